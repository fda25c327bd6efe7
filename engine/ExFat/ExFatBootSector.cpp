/*
 * Decodes fields of an exFAT boot sector from fixed little-endian offsets and checks their
 * consistency with each other and with the device's sector size. The getters read raw bytes with
 * no checks, so their values are meaningful only once IsValid has passed.
 */
#include "ExFatBootSector.h"

#include <cstring>

#include "LittleEndian.h"

uint64_t CExFatDBR::GetVolumeLength() const {
    return ReadLE64(sector_ + 72);
}
uint32_t CExFatDBR::GetFatOffset() const {
    return ReadLE32(sector_ + 80);
}
uint32_t CExFatDBR::GetFatLength() const {
    return ReadLE32(sector_ + 84);
}
uint32_t CExFatDBR::GetClusterHeapOffset() const {
    return ReadLE32(sector_ + 88);
}
uint32_t CExFatDBR::GetClusterCount() const {
    return ReadLE32(sector_ + 92);
}
uint32_t CExFatDBR::GetRootCluster() const {
    return ReadLE32(sector_ + 96);
}
uint16_t CExFatDBR::GetVolumeFlags() const {
    return ReadLE16(sector_ + 106);
}

uint32_t CExFatDBR::GetSectorSize() const {
    // Shifting by 32 or more is undefined in C++, so such a shift gives 0 instead.
    return GetBytesPerSectorShift() < 32 ? 1u << GetBytesPerSectorShift() : 0;
}

uint32_t CExFatDBR::GetSectorsPerCluster() const {
    return GetSectorsPerClusterShift() < 32 ? 1u << GetSectorsPerClusterShift() : 0;
}

bool CExFatDBR::HasName(const uint8_t* sector) {
    return std::memcmp(sector + 3, "EXFAT   ", 8) == 0;
}

bool CExFatDBR::IsValid(uint32_t deviceSectorSize) const {
    // The end signature, the exFAT name and zeros in bytes 11 to 63 must all be present.
    if (sector_[510] != 0x55 || sector_[511] != 0xAA)
        return false;
    if (!HasName(sector_))
        return false;
    for (int i = 11; i < 64; ++i) {
        if (sector_[i] != 0)
            return false;
    }
    const uint32_t sectorShift = GetBytesPerSectorShift();
    const uint32_t clusterShift = GetSectorsPerClusterShift();
    // Sector sizes of 512 to 4096 bytes, equal to the device's: a shift of 9 fits a 512-byte
    // device.
    if (sectorShift < 9 || sectorShift > 12 || (1u << sectorShift) != deviceSectorSize)
        return false;
    // A cluster can be at most 2^25 bytes, for example shift 9 with 16.
    if (sectorShift + clusterShift > 25)
        return false;
    if (GetNumberOfFats() != 1 && GetNumberOfFats() != 2)
        return false;
    const uint64_t length = GetVolumeLength();
    if (GetFatLength() == 0 || GetClusterHeapOffset() == 0 || GetFatOffset() == 0 || length == 0)
        return false;
    if (GetClusterCount() == 0 || GetRootCluster() < 2)
        return false;
    if (GetFatOffset() > length || GetClusterHeapOffset() > length)
        return false;
    // Widened to 64 bits so the sum cannot wrap; the FAT must end before the cluster heap starts.
    if (uint64_t{GetFatOffset()} + GetFatLength() > GetClusterHeapOffset())
        return false;
    // The last cluster must start inside the volume. With 1000 clusters, a cluster shift of 3 and
    // the heap at 2048, (999 << 3) + 2048 = 10040 must not exceed the length.
    return ((uint64_t{GetClusterCount()} - 1) << clusterShift) + GetClusterHeapOffset() <= length;
}
