#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ExFatEntries.h"
#include "ExFatFileSet.h"
#include "ExFatNames.h"

// What the walk over a sector's entries does with an entry of each type, in
// the order of how much it passes over.
enum class ExFatEntryWalk : uint8_t {
    kStops,                // of no type the walk reads: the sector ends there
    kReads,                // a type the walk checks and may accept
    kPassesOverSecondary,  // in-use benign secondaries: they count towards a set being read
    kPassesOver,           // in-use benign primaries
};

constexpr std::array<ExFatEntryWalk, 256> MakeExFatEntryWalks() {
    std::array<ExFatEntryWalk, 256> walks{};
    for (int type = 0; type < 256; ++type) {
        if ((type & (kExFatInUse | kExFatBenign)) == (kExFatInUse | kExFatBenign)) {
            walks[size_t(type)] = (type & kExFatSecondary) ? ExFatEntryWalk::kPassesOverSecondary
                                                           : ExFatEntryWalk::kPassesOver;
        }
    }
    for (const uint8_t type :
         {kExFatBitmap, kExFatUpCase, kExFatLabel, ExFatBaseType(kExFatLabel), kExFatFile,
          ExFatBaseType(kExFatFile), kExFatStream, ExFatBaseType(kExFatStream), kExFatName,
          ExFatBaseType(kExFatName)}) {
        walks[type] = ExFatEntryWalk::kReads;
    }
    return walks;
}

inline constexpr std::array<ExFatEntryWalk, 256> kExFatEntryWalks = MakeExFatEntryWalks();

// Reads the directory sectors a complete scan meets into file sets: runs of
// consecutive directory sectors with the files and folders their entries
// describe. Entry sets cut at a cluster end are joined with their
// continuation wherever on the device it turns up, and the two file sets
// linked.
class CFDTPreAnaylze {
public:
    void PrepareAnayze(uint32_t sectorShift, uint32_t clusterShift, uint64_t totalSectors);
    // `bytes` holds the sector and `available` bytes from its start on (the
    // sectors after it when they are in memory and could be read); with
    // `unreadableNext` the sector after those could not be read. True when the
    // current file set ends with this sector.
    bool Analyze(int64_t sector, const uint8_t* bytes, uint32_t available,
                 bool unreadableNext = false);
    // A sector that could not be read: the entry set it cuts is lost, and the
    // current file set ends before it (true when one was under way); a set
    // that begins right after it may have begun in it.
    bool PassUnreadable(int64_t sector);
    // Whether Analyze would find nothing in the sector and change nothing:
    // no file set is under way and the walk stops before any entry it reads.
    // Most sectors of other data are told by their first byte.
    bool FindsNothingIn(const uint8_t* bytes) const;
    // The current file set, handed over; a new one starts with the next sector.
    std::unique_ptr<CFileSet> GetFileSet();
    // The current file set, still held; null when none was started.
    const CFileSet* CurrentFileSet() const { return current_.get(); }
    // Drops the current file set: a new one starts with the next sector. The
    // set is cleared where it is, so a scan of sectors that hold no entries
    // allocates nothing.
    void DropFileSet();
    // The first sector of the file set that continues (or precedes) the one
    // beginning at `first`; -1 when none.
    int64_t GetNext(int64_t first) const;
    int64_t GetLast(int64_t first) const;
    void FinisAnayze();

private:
    struct WorkRecord {
        int state = 0;
        uint8_t secondariesLeft = 0;
        _tagFileBaseInfo file;
        std::vector<uint8_t> nameUnits;
    };

    bool AnalyzeEntry(int64_t sector, const uint8_t* entry, uint32_t index, uint32_t available,
                      bool unreadableNext, bool& counted, bool seen[3]);
    void PushPrimaryEntry(const uint8_t* entry, int64_t sector);
    void PushStreamEntry(const uint8_t* entry, bool firstInSector);
    void PushNameEntry(const uint8_t* entry, bool firstInSector);
    void PushSecondaryWithoutPrimary(bool firstInSector);
    bool FollowsUnreadable(int64_t sector) const {
        return unreadableTo_ >= 0 && unreadableTo_ == sector - 1;
    }
    void CountSecondary();
    bool IsAcceptableStream(const uint8_t* entry) const;
    bool CheckAndRecordNotEnd(int64_t sector, const uint8_t* entry, uint32_t index,
                              uint32_t available, bool unreadableNext);
    void RecordAbrige(int64_t sector, const uint8_t* bytes);
    // Whether the sector after this one, no set being under way, begins with
    // the secondaries of a set cut elsewhere: a cluster, maybe another
    // folder's, begins there, and its sector begins a file set of its own.
    bool TailFollows(const uint8_t* bytes, uint32_t available) const;
    // The set's bytes from its file `entry` (the index-th of its sector) up to
    // the sector's end, zeros after.
    std::vector<uint8_t> CutHead(const uint8_t* entry, uint32_t index, uint32_t setBytes) const;
    // Whether the set cut into `head` and `tail` holds together; `set` gets it.
    bool JoinedSet(const std::vector<uint8_t>& head, const uint8_t* tail, size_t tailBytes,
                   uint8_t* set) const;
    // Whether the secondaries at `bytes`, a sector's start, end a set whose
    // head is waiting for them.
    bool CompletesAWaitingHead(const uint8_t* bytes, uint32_t available) const;
    bool Joint(int64_t headKey, const std::vector<uint8_t>& head, const std::vector<uint8_t>& tail);
    int64_t CurrentKey(int64_t sector) const;

    uint64_t totalSectors_ = 0;
    uint32_t clusterShift_ = 25;
    uint32_t sectorShift_ = 9;
    uint32_t sectorSize_ = 512;
    std::map<int64_t, std::vector<uint8_t>> heads_;
    std::map<int64_t, std::vector<uint8_t>> tails_;
    std::map<int64_t, int64_t> links_;
    std::map<int64_t, int64_t> backLinks_;
    std::unique_ptr<CFileSet> current_;
    WorkRecord work_;
    int64_t unreadableFrom_ = -1;  // the run of unreadable sectors last met
    int64_t unreadableTo_ = -1;
    CExFatNameConverter converter_;
};

inline bool CFDTPreAnaylze::FindsNothingIn(const uint8_t* bytes) const {
    if (current_ && !current_->IsUnchanged())
        return false;
    // Benign secondaries count towards a set read up to its stream entry.
    const ExFatEntryWalk leastPassed =
        work_.state > 1 ? ExFatEntryWalk::kPassesOver : ExFatEntryWalk::kPassesOverSecondary;
    // Whether the first entry is passed over is worked out without a branch:
    // one in four bytes of other data is of a benign type.
    uint32_t offset = kExFatEntryWalks[bytes[0]] >= leastPassed ? kExFatEntrySize : 0;
    while (offset < sectorSize_ && kExFatEntryWalks[bytes[offset]] >= leastPassed)
        offset += kExFatEntrySize;
    return offset == sectorSize_ || kExFatEntryWalks[bytes[offset]] == ExFatEntryWalk::kStops;
}
