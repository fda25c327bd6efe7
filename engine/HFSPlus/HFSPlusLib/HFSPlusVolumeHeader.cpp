/*
 * Checks whether bytes hold a plausible HFS+ or HFSX volume header; the raw-buffer form swaps a
 * copy to host order and applies the same tests as the host-order form.
 */
#include "HFSPlusVolumeHeader.h"

#include <cstring>

#include "HFSPlusEndian.h"
#include "HFSPlusFormat.h"

namespace {

constexpr uint16_t kMostVersion = 16;

bool IsValidBlockSize(uint32_t size) {
    // A power of two has one set bit, so clearing it leaves zero: 4096 & 4095 is 0, while 4608 &
    // 4607 is not.
    return size >= 512 && (size & (size - 1)) == 0;
}

}  // namespace

bool IsValidHFSPlusVolumeHeader(const unsigned char* buffer, unsigned short length) {
    if (buffer == nullptr || length < sizeof(HFSPlusVolumeHeader))
        return false;
    HFSPlusVolumeHeader header;
    // Only the local copy is flipped; the caller's bytes stay big-endian.
    std::memcpy(&header, buffer, sizeof(header));
    flipVolumeHeader(&header);
    return IsSoundHFSPlusVolumeHeader(header);
}

bool IsSoundHFSPlusVolumeHeader(const HFSPlusVolumeHeader& header) {
    if (header.signature != kHFSPlusSigWord && header.signature != kHFSXSigWord)
        return false;
    // Every later offset divides by or multiplies with the block size.
    if (!IsValidBlockSize(header.blockSize))
        return false;
    if (header.version > kMostVersion)
        return false;
    if (header.freeBlocks > header.totalBlocks || header.journalInfoBlock > header.totalBlocks)
        return false;
    // Widening to 64 bits keeps the product from wrapping: 4096-byte blocks times 2^20 blocks is
    // 2^32.
    return uint64_t{header.blockSize} * header.catalogFile.totalBlocks ==
           header.catalogFile.logicalSize;
}
