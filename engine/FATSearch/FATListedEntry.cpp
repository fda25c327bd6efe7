/*
 * Sorts one folder entry into a listing kind; the first test that fits decides, so a long-name
 * piece is never taken for a label.
 */
#include "FATListedEntry.h"

#include "FATDirEntry.h"

FATListedEntry ListedEntryKind(const CTempFATDirEntry& entry, const uint8_t* bytes,
                               int64_t volumeSectors, uint32_t sectorsPerCluster) {
    if (!entry.IsValidFATDirEntry(0))
        return FATListedEntry::kNotAnEntry;
    if (entry.IsLongFileNameEntry())
        return FATListedEntry::kLongName;
    if (entry.IsVolumeLabel())
        return FATListedEntry::kLabel;
    if (bytes[0] == '.')
        return FATListedEntry::kDot;
    const uint64_t cluster = entry.GetFirstClusterNO();
    // Clusters below 3 always pass; e.g. cluster 10 at 8 sectors per cluster gives 64, outside
    // when the volume has under 64 sectors.
    if (cluster >= 3 && static_cast<uint32_t>((cluster - 2) * sectorsPerCluster) >
                            static_cast<uint64_t>(volumeSectors))
        return FATListedEntry::kOutside;
    return FATListedEntry::kListed;
}
