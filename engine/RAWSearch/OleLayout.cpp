/*
 * Reads the layout fields of a compound file's header and scans single FAT sectors, for their last
 * used entry and for links past the file's end.
 */
#include "OleLayout.h"

#include "ByteOrder.h"

OleLayout OleLayout::Read(const uint8_t* header) {
    OleLayout layout;
    // Version 4 files have 4096-byte sectors; anything else is read as 512.
    if (ReadLE16(header + 26) == 4 && ReadLE16(header + 30) == 12)
        layout.sectorBytes = 4096;
    layout.firstDirectory = ReadLE32(header + 48);
    layout.firstDifat = ReadLE32(header + 68);
    return layout;
}

uint32_t OleLayout::UsedEntries(const uint8_t* fatSector) const {
    // Scans from the last entry back: with 128 entries and only the first 10 not 0xFFFFFFFF, it
    // returns 10.
    for (uint32_t entry = EntriesPerSector(); entry > 0; --entry) {
        if (ReadLE32(fatSector + (entry - 1) * 4) != 0xFFFFFFFF)
            return entry;
    }
    return 0;
}

bool OleLayout::HoldsOnlyFileSectors(const uint8_t* fatSector, uint64_t sectors) const {
    constexpr uint32_t kFirstMark = 0xFFFFFFFC;  // DIFAT sector, FAT sector, chain end, free
    for (uint32_t entry = 0; entry < EntriesPerSector(); ++entry) {
        const uint32_t value = ReadLE32(fatSector + entry * 4);
        // Marks pass; any other value must name one of the file's sectors, so with 20 sectors a
        // link of 19 passes and 20 fails.
        if (value < kFirstMark && value >= sectors)
            return false;
    }
    return true;
}
