#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class IStorageDevice;

// Reads the entries of an exFAT FAT through 1 MiB windows, at most nine held
// at once; the window with the lowest sector goes first. A FAT sector that
// cannot be read leaves its entries unknown, never free or the end of a chain;
// so does a first sector that does not begin as every FAT does (the media
// entry and the one after it), which was wiped or overwritten.
class CFatTable {
public:
    static constexpr uint32_t kWindowBytes = 1u << 20;
    static constexpr uint32_t kEntriesPerWindow = kWindowBytes / 4;
    static constexpr size_t kMaxWindows = 9;
    static constexpr uint32_t kNoEntry = 0xFFFFFFFF;
    // Every FAT begins with the media entry and an end of chain.
    static constexpr uint8_t kFatStart[8] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

    CFatTable() = default;
    virtual ~CFatTable() = default;
    CFatTable(const CFatTable&) = delete;
    CFatTable& operator=(const CFatTable&) = delete;

    // Prepares the reader for the FAT at `firstSector` of `length` sectors and
    // loads its first window; nothing is held when the FAT does not lie on the
    // device. A window is held however few of its sectors could be read.
    void CreateFatTable(IStorageDevice* device, int64_t firstSector, uint32_t length,
                        uint32_t unused = 0);
    // The FAT entry of `cluster`; nothing when it lies outside the FAT, no FAT
    // is held or its sector cannot be read.
    std::optional<uint32_t> ReadEntry(uint32_t cluster);
    // The FAT entry of `cluster`; kNoEntry whenever ReadEntry knows none.
    uint32_t GetNextCluster(uint32_t cluster) { return ReadEntry(cluster).value_or(kNoEntry); }
    bool IsValid() const { return !windows_.empty(); }
    size_t WindowCount() const { return windows_.size(); }
    // The FAT sectors met that could not be read since the last call; each
    // is answered once in the object's life, whatever FAT it was opened on.
    std::vector<int64_t> TakeUnreadableSectors();
    // The first sector, once in the object's life, where it read but does
    // not begin as a FAT does.
    std::optional<int64_t> TakeWipedFirstSector();
    void ClearFatData();

private:
    struct Window {
        std::unique_ptr<uint32_t[]> entries;
        std::vector<int64_t> unreadable;  // sectors of the window, in order
    };
    bool ReadWindow(int64_t key, Window& window);

    IStorageDevice* device_ = nullptr;
    int64_t firstSector_ = 0;
    uint32_t length_ = 0;
    uint32_t sectorsPerWindow_ = 0;
    uint32_t sectorSize_ = 0;
    std::map<int64_t, Window> windows_;
    std::vector<int64_t> unreadableMet_;
    bool firstSectorWiped_ = false;      // of the FAT held
    bool wipedFirstToldOf_ = false;      // for the object's life
    std::set<int64_t> unreadableKnown_;  // every unreadable sector met, for the object's life
};
