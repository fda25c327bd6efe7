#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "HFSPlusAllocationPlacement.h"
#include "HFSPlusContentPlacement.h"
#include "HFSPlusFormat.h"
#include "HFSPlusLostAttributes.h"

class CHFSPlusBTNode;

// What the complete search meets of an HFS+ volume whose headers are both
// lost: its journal's info block and header, and catalog leaf records lying
// outside every volume it could open. At the end they become the files of one
// volume, placed by its own records whatever its files hold: its block size
// is the one every file record's fork agrees with; its start the journal
// header's place less the journal offset the info block gives, else that of
// the partition holding its catalog leaves (or the fallback one: sector 0, or
// the first partition behind a GPT protective MBR). A start the journal
// fixes, or where the allocation file agrees with the catalog, is known; any
// other is a guess. Where several block sizes fit, or no partition holds the
// leaves, where content of the kinds the files' names give lies decides (a
// guess).
class CHFSPlusLostVolume {
public:
    // Records kept per scan: enough for a large catalog, bounded in memory.
    static constexpr size_t kMostRecords = 1u << 16;

    struct Record {
        int64_t sector;  // of the leaf node that holds it
        std::unique_ptr<unsigned char[]> key;
        std::unique_ptr<unsigned char[]> data;
        // An old copy of a leaf kept in the journal: its file may be gone.
        bool inJournal = false;
        const BTKey* Key() const { return reinterpret_cast<const BTKey*>(key.get()); }
        const HFSPlusCatalogRecord* Data() const {
            return reinterpret_cast<const HFSPlusCatalogRecord*>(data.get());
        }
    };

    // A span of the device's sectors: a partition of its table.
    struct Span {
        int64_t startSector;
        int64_t sectorCount;
    };

    // What fixed the placement.
    enum class Source : uint8_t {
        kNone,
        kJournal,         // the journal's info block and header: known
        kAllocationFile,  // the allocation file marks the catalog's blocks: known
        kPartition,       // the partition holding the catalog: a guess
        kFallback,        // where a volume usually starts: a guess
        kContent,         // where the files' content lies: a guess
    };

    struct Placement {
        int64_t startSector = 0;
        int64_t sectorCount = 0;
        uint32_t blockSize = 0;  // 0: the records do not agree on one
        bool readable = false;   // start and block size both known
        Source source = Source::kNone;
        // kContent: the number of files whose content lies where the
        // placement puts it.
        size_t guessedFrom = 0;
        // kAllocationFile: where the allocation file starts on the device,
        // and whether the start is that of the partition holding the catalog.
        int64_t allocationSector = -1;
        bool partitionStart = false;
        bool Guessed() const {
            return source == Source::kPartition || source == Source::kFallback ||
                   source == Source::kContent;
        }
    };

    void Reset(int64_t fallbackStart, uint32_t sectorSize);
    // A journal info block or journal header in the sector; both are kept.
    bool CheckJournalInfoBlock(int64_t sector, const uint8_t* bytes);
    bool CheckJournalHeader(int64_t sector, const uint8_t* bytes);
    // Keeps the folder and file records of a catalog leaf node.
    void KeepLeaf(int64_t sector, CHFSPlusBTNode& node);
    // Keeps the compression attributes of an attributes leaf node.
    void KeepAttributeLeaf(int64_t sector, CHFSPlusBTNode& node) {
        attributes_.KeepLeaf(sector, node);
    }
    // Once catalog leaves were met, sectors that begin as a known kind of
    // file does may be where the volume's files start.
    void CheckContentStart(int64_t sector, const uint8_t* bytes) {
        if (!records_.empty())
            content_.CheckSector(sector, bytes);
    }

    // Where the volume lies on a device of `totalSectors` whose table lists
    // `partitions` (asked only when records are left), its bytes read through `read`. Records of
    // leaves `claimed` answers true for (an opened volume holds them) are dropped, catalog
    // records outside the volume too (once known: from its start the journal fixes to the end of
    // a partition starting there, or the partition holding the catalog); records inside the
    // journal are marked so.
    Placement Place(const std::function<bool(int64_t sector)>& claimed, int64_t totalSectors,
                    const std::function<std::vector<Span>()>& partitions,
                    const HFSPlusAllocationPlacement::ByteReader& read);
    // True when the journal met places a volume at `startSector` and its info
    // block or the journal itself lies at or past `sector`: a header there
    // lies inside that volume.
    bool JournalReachesPast(int64_t startSector, int64_t sector) const;
    const std::vector<Record>& Records() const { return records_; }
    CHFSPlusLostAttributes& Attributes() { return attributes_; }

private:
    struct JournalInfo {
        int64_t sector;
        uint64_t offset;
        uint64_t size;
    };
    struct Journal {
        int64_t sector;
        uint64_t size;
    };

    void KeepRecordsInside(const Span& volume);
    bool FindJournalStart(int64_t& start, const JournalInfo*& info, const Journal*& journal) const;
    // The block sizes every file record's fork allows.
    std::vector<uint32_t> FittingBlockSizes() const;
    // Adds the files whose names give a kind of content to the content placement.
    void AddFilesOfKnownKinds();
    // The partition holding the most catalog leaves; none when none does.
    std::optional<Span> PartitionHoldingLeaves(const std::vector<Span>& partitions) const;
    // The blocks the catalog's file records give their forks.
    std::vector<HFSPlusAllocationPlacement::Extent> FileBlocks() const;
    // Where the allocation file of the volume in `span` with blocks of
    // `blockSize` lies, marking every block the catalog's files and leaves
    // use; -1 when nowhere.
    int64_t AllocationFileSector(const Span& span, uint32_t blockSize,
                                 const HFSPlusAllocationPlacement::ByteReader& read) const;
    // Placed by the records: `span`'s start, confirmed by the allocation file
    // under exactly one fitting block size; else the one fitting size, or
    // the one of them most files' content agrees with, as a guess.
    Placement PlaceInSpan(const Span& span, Source guess, const std::vector<uint32_t>& fitting,
                          const HFSPlusAllocationPlacement::ByteReader& read);

    int64_t fallbackStart_ = 0;
    uint32_t sectorSize_ = 512;
    std::vector<JournalInfo> infos_;
    std::vector<Journal> journals_;
    std::vector<Record> records_;
    CHFSPlusLostAttributes attributes_;
    CHFSPlusContentPlacement content_;
};
