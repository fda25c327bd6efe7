#pragma once

#include <cstdint>
#include <cstring>

#include "ByteOrder.h"

// Unaligned little-endian writes of on-disk fields; the reads are the engine's.
inline void WriteLE16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}
