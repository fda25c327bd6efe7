#pragma once

#include <cstddef>
#include <cstdint>

// Whether an ICC colour profile reads true: its header (its size, signature,
// version, class and colour spaces, reserved bytes zero), its tag table
// (every tag's data within the profile, starting with a type signature and
// zeros), the own structure of common tag types (curves must rise or fall
// throughout), and zeros in the bytes no tag names. A run of a sector's
// length of zeros inside a tag's data other than a curve's, which the data's
// structure cannot show, fails it too. A profile of version 4 or later
// that carries its ID must match it, a check of every byte; one without an
// ID that holds look-up tables, whose entries any bytes pass for, fails.
bool IccProfileHolds(const uint8_t* p, size_t size);
