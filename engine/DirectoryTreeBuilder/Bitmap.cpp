/*
 * Keeps a bitmap of one bit per unit as a zero-filled byte array. CreateBitmap must succeed before
 * SetBit or FillBitmap do anything. DestroyBitmap frees the array and resets the sizes.
 */
#include "Bitmap.h"

#include <cstring>
#include <limits>
#include <new>

bool TBitmap::CreateBitmap(long long bitCount, unsigned int sectorsPerBit) {
    if (bitCount < 1) {
        return false;
    }
    DestroyBitmap();
    // Rounds up to whole bytes: 10 bits take 2 bytes, and highestIndex_ becomes 9. The earlier
    // DestroyBitmap means a size refused here leaves no bitmap at all.
    const uint64_t bytes = (static_cast<uint64_t>(bitCount) + 7) / 8;
    if (bytes > std::numeric_limits<uint32_t>::max()) {
        return false;
    }
    bits_.reset(new (std::nothrow) uint8_t[bytes]());
    if (!bits_) {
        return false;
    }
    byteCount_ = bytes;
    highestIndex_ = bitCount - 1;
    sectorsPerBit_ = sectorsPerBit;
    return true;
}

// Sets or clears `count` bits from `index`, stopping at the last bit. An index outside the bitmap
// fails.
bool TBitmap::SetBit(long long index, int value, unsigned int count) {
    if (!bits_ || index < 0 || index > highestIndex_) {
        return false;
    }
    if (count == 0) {
        return true;
    }
    long long last = index + static_cast<long long>(count) - 1;
    if (last > highestIndex_) {
        last = highestIndex_;
    }
    long long i = index;
    // Loose bits up to a byte boundary, whole bytes, then the loose tail.
    for (; i <= last && i % 8 != 0; ++i) {
        const uint8_t mask = static_cast<uint8_t>(1u << (i % 8));
        bits_[i / 8] = value ? (bits_[i / 8] | mask) : (bits_[i / 8] & ~mask);
    }
    // Example: index 5 with count 20 gives last 24. Bits 5 to 7 go one by one, then i is 8 and (24
    // - 8 + 1) / 8 = 2 bytes are filled. Bit 24 is done by the tail loop.
    const long long wholeBytes = (last - i + 1) / 8;
    if (wholeBytes > 0) {
        std::memset(&bits_[i / 8], value ? 0xFF : 0x00, static_cast<size_t>(wholeBytes));
        i += wholeBytes * 8;
    }
    for (; i <= last; ++i) {
        const uint8_t mask = static_cast<uint8_t>(1u << (i % 8));
        bits_[i / 8] = value ? (bits_[i / 8] | mask) : (bits_[i / 8] & ~mask);
    }
    return true;
}

// A non-zero `clear` zeroes every bit; zero sets them all.
bool TBitmap::FillBitmap(int clear) {
    if (!bits_) {
        return false;
    }
    std::memset(bits_.get(), clear ? 0x00 : 0xFF, static_cast<size_t>(byteCount_));
    return true;
}

bool TBitmap::DestroyBitmap() {
    bits_.reset();
    byteCount_ = 0;
    highestIndex_ = 0;
    return true;
}
