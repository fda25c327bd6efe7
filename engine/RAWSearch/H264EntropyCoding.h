#pragma once

// Which entropy coding an H.264 stream's slices use, read from its picture
// parameter sets. The decoder checks that a CAVLC slice's coded data ends
// exactly at its stop bit; it cannot check that of a CABAC slice, whose
// arithmetic decoding stops after the last macroblock whatever bytes follow.

#include <cstddef>
#include <cstdint>
#include <optional>

// Whether the picture parameter set `nal` (its header byte first, emulation
// bytes in place) selects CABAC; nothing when it is too short to tell.
std::optional<bool> PictureSetUsesCabac(const uint8_t* nal, size_t size);

// Whether every picture parameter set of the avcC record `config` selects
// CAVLC (false when it holds none or one that does not read).
bool ConfigUsesOnlyCavlc(const uint8_t* config, size_t size);
