#pragma once

#include <cstdint>

class CTempFATDirEntry;

// What one 32-byte folder entry is to a listing of the folder's files.
enum class FATListedEntry {
    kNotAnEntry,  // fails the entry checks: a lost folder's reading ends there
    kLongName,    // a piece of the long name of the entry after it
    kLabel,       // the volume's label
    kDot,         // "." or "..": a third means no folder
    kOutside,     // a first cluster past the volume's end: a lost folder's reading ends there
    kListed,      // a file or folder the listing takes
};

// How the listing of a folder of a volume of `volumeSectors` sectors and
// `sectorsPerCluster` takes `entry`, whose 32 bytes are `bytes`. The listing
// and the count of the files it will list ask the same question here.
FATListedEntry ListedEntryKind(const CTempFATDirEntry& entry, const uint8_t* bytes,
                               int64_t volumeSectors, uint32_t sectorsPerCluster);
