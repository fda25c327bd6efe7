#pragma once

#include <cstddef>
#include <cstdint>

// Whether a run of Photoshop image resources (a JPEG's APP13 segment after
// its identifier) reads true: blocks with a known signature, an even-padded
// name and a length, chaining exactly to the end; an IPTC block's records
// chaining to its end (zeros may pad it), their text values text. A run of a sector's length of
// zeros inside a block's data, which nothing else in it can show, fails it too.
bool PhotoshopResourcesHold(const uint8_t* p, size_t size);
