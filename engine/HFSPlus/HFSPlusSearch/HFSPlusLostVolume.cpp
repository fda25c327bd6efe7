/*
 * Gathers what a scan meets of an HFS+ volume whose headers are lost: journal info blocks and
 * headers, catalog folder and file records, compression attributes and content starts. Reset sets
 * the sector size and fallback start before the scan's Check and Keep calls; Place runs once the
 * scan is done. Place takes the start from a matching info block and journal header when there is
 * one. Otherwise it uses the partition holding the most catalog records, or the fallback span, and
 * settles the block size by fork sizes, the allocation file or file content. Records outside the
 * chosen volume are then dropped.
 */
#include "HFSPlusLostVolume.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "ByteOrder.h"
#include "HFSPlusBTNode.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusLeafRecords.h"
#include "HFSPlusText.h"

namespace {

constexpr size_t kInfoBlockBytes = sizeof(JournalInfoBlock);
constexpr uint8_t kInfoBlockFill = 0xDB;
constexpr size_t kMostJournalFinds = 64;
// Block sizes are tried by powers of two from kSmallestBlock to kLargestBlock, eight in all.
constexpr uint32_t kSmallestBlock = 512;
constexpr uint32_t kLargestBlock = 1u << 16;

}  // namespace

void CHFSPlusLostVolume::Reset(int64_t fallbackStart, uint32_t sectorSize) {
    fallbackStart_ = fallbackStart;
    sectorSize_ = sectorSize;
    infos_.clear();
    journals_.clear();
    records_.clear();
    attributes_.Reset();
    content_.Reset(sectorSize);
}

bool CHFSPlusLostVolume::CheckJournalInfoBlock(int64_t sector, const uint8_t* bytes) {
    // The reserved bytes in the sector's first line rule out most sectors of
    // data before the fill, in a line not yet fetched, is looked at.
    if (std::any_of(bytes + 52, bytes + 64, [](uint8_t b) { return b != 0; }) ||
        sectorSize_ <= kInfoBlockBytes || bytes[kInfoBlockBytes] != kInfoBlockFill ||
        bytes[sectorSize_ - 1] != kInfoBlockFill) {
        return false;
    }
    // Every byte from the block's end to the sector's end must be the fill; the probes above only
    // reject most sectors early.
    for (size_t i = kInfoBlockBytes; i < sectorSize_; ++i) {
        if (bytes[i] != kInfoBlockFill)
            return false;
    }
    // 36: offset, 44: size, 52: 128 reserved bytes.
    const uint64_t offset = ReadBE64(bytes + 36);
    const uint64_t size = ReadBE64(bytes + 44);
    // Offset and size must be multiples of 512, with a nonzero size, and the whole reserved area
    // must be zero.
    if ((offset & 511) != 0 || (size & 511) != 0 || size == 0 ||
        std::any_of(bytes + 52, bytes + kInfoBlockBytes, [](uint8_t b) { return b != 0; })) {
        return false;
    }
    // Past kMostJournalFinds a match still answers true but is not kept.
    if (infos_.size() < kMostJournalFinds)
        infos_.push_back({sector, offset, size});
    return true;
}

bool CHFSPlusLostVolume::CheckJournalHeader(int64_t sector, const uint8_t* bytes) {
    // Written in the byte order of the machine that wrote it.
    uint64_t size = 0;
    // Example: a header written little-endian matches through ReadLE32, and its size at byte 24 is
    // then read in that same order.
    if (ReadLE32(bytes) == kJournalMagic && ReadLE32(bytes + 4) == kJournalEndianMarker)
        size = ReadLE64(bytes + 24);
    else if (ReadBE32(bytes) == kJournalMagic && ReadBE32(bytes + 4) == kJournalEndianMarker)
        size = ReadBE64(bytes + 24);
    else
        return false;
    if (journals_.size() < kMostJournalFinds)
        journals_.push_back({sector, size});
    return true;
}

void CHFSPlusLostVolume::KeepLeaf(int64_t sector, CHFSPlusBTNode& node) {
    ForEachLeafRecord<CHFSPlusCatalog>(node, [&](HFSPlusDeletedRecord found) {
        // At kMostRecords the record is not kept and the callback answers false.
        if (records_.size() >= kMostRecords)
            return false;
        Record record{sector, std::move(found.key), std::move(found.record)};
        const int16_t type = record.Data()->recordType;
        // Only folder and file records are kept: thread and other records name no file of the
        // volume.
        if (type == kHFSPlusFolderRecord || type == kHFSPlusFileRecord)
            records_.push_back(std::move(record));
        return true;
    });
}

bool CHFSPlusLostVolume::FindJournalStart(int64_t& start, const JournalInfo*& info,
                                          const Journal*& journal) const {
    // The info block names the journal's byte offset in the volume; the
    // journal header found there, of the same size, fixes the volume's start.
    for (const JournalInfo& i : infos_) {
        for (const Journal& j : journals_) {
            const uint64_t at = uint64_t(j.sector) * sectorSize_;
            // Example: an info block at sector 2050 gives offset 2097152, and a journal of the
            // same size has its header at sector 6144, with sectors of 512. Then `at` is 3145728,
            // less the offset 1048576 bytes, start 2048.
            if (j.size != i.size || at < i.offset || (at - i.offset) % sectorSize_ != 0)
                continue;
            const auto candidate = static_cast<int64_t>((at - i.offset) / sectorSize_);
            // The info block must lie in the volume before the journal; the first pair in the
            // order met that passes wins.
            if (candidate <= i.sector && i.sector < j.sector) {
                start = candidate;
                info = &i;
                journal = &j;
                return true;
            }
        }
    }
    return false;
}

bool CHFSPlusLostVolume::JournalReachesPast(int64_t startSector, int64_t sector) const {
    int64_t start = 0;
    const JournalInfo* info = nullptr;
    const Journal* journal = nullptr;
    if (!FindJournalStart(start, info, journal) || start != startSector)
        return false;
    // The journal runs from its header for size / sectorSize sectors.
    const auto end = static_cast<int64_t>(journal->sector + info->size / sectorSize_);
    return info->sector >= sector || end > sector;
}

// A file of n blocks of size b holding s bytes has (n - 1) x b < s <= n x b;
// none when no file record tells.
std::vector<uint32_t> CHFSPlusLostVolume::FittingBlockSizes() const {
    std::vector<uint32_t> fitting;
    for (uint32_t size = kSmallestBlock; size <= kLargestBlock; size *= 2) {
        bool fits = true;
        bool tested = false;
        for (const Record& record : records_) {
            if (record.Data()->recordType != kHFSPlusFileRecord)
                continue;
            const HFSPlusForkData& fork = record.Data()->file.dataFork;
            // Empty forks say nothing of the block size, and totalBlocks of 0 would make blocks -
            // 1 wrap below.
            if (fork.totalBlocks == 0 || fork.logicalSize == 0)
                continue;
            tested = true;
            const uint64_t blocks = fork.totalBlocks;
            // Example: a fork of 3 blocks holding 10000 bytes fits 4096 (8192 < 10000 <= 12288),
            // but not 8192 (16384 >= 10000) nor 2048 (6144 < 10000).
            if (fork.logicalSize > blocks * size || fork.logicalSize <= (blocks - 1) * size) {
                fits = false;
                break;
            }
        }
        // With no file record to test, the list is empty at once.
        if (!tested)
            return {};
        if (fits)
            fitting.push_back(size);
    }
    return fitting;
}

void CHFSPlusLostVolume::AddFilesOfKnownKinds() {
    std::set<uint32_t> added;
    for (const Record& record : records_) {
        if (record.Data()->recordType != kHFSPlusFileRecord)
            continue;
        const HFSPlusCatalogFile& file = record.Data()->file;
        const HFSPlusExtentDescriptor& first = file.dataFork.extents[0];
        // Each file ID is added once, from the first of its records met; later copies are skipped.
        if (file.dataFork.logicalSize == 0 || first.blockCount == 0 ||
            !added.insert(file.fileID).second)
            continue;
        const HFSUniStr255& name = record.Key()->catalog.nodeName;
        // AddFile drops names that give no kind.
        content_.AddFile(first.startBlock, CHFSPlusContentPlacement::KindOfName(
                                               HFSPlusNameToUtf8(name.unicode, name.length)));
    }
}

std::optional<CHFSPlusLostVolume::Span> CHFSPlusLostVolume::PartitionHoldingLeaves(
    const std::vector<Span>& partitions) const {
    std::optional<Span> best;
    size_t bestLeaves = 0;
    for (const Span& span : partitions) {
        // Counts records, not leaf nodes; only a strictly larger count replaces the best, so among
        // equals the earlier partition stays.
        const size_t leaves = static_cast<size_t>(
            std::count_if(records_.begin(), records_.end(), [&](const Record& r) {
                return r.sector >= span.startSector &&
                       r.sector - span.startSector < span.sectorCount;
            }));
        if (leaves > bestLeaves) {
            best = span;
            bestLeaves = leaves;
        }
    }
    return best;
}

std::vector<HFSPlusAllocationPlacement::Extent> CHFSPlusLostVolume::FileBlocks() const {
    std::vector<HFSPlusAllocationPlacement::Extent> used;
    for (const Record& record : records_) {
        if (record.Data()->recordType != kHFSPlusFileRecord)
            continue;
        const HFSPlusCatalogFile& file = record.Data()->file;
        for (const HFSPlusForkData* fork : {&file.dataFork, &file.resourceFork}) {
            // Every extent slot of both forks is listed, those of zero blocks too.
            for (const HFSPlusExtentDescriptor& extent : fork->extents)
                used.push_back({extent.startBlock, extent.blockCount});
        }
    }
    return used;
}

int64_t CHFSPlusLostVolume::AllocationFileSector(
    const Span& span, uint32_t blockSize,
    const HFSPlusAllocationPlacement::ByteReader& read) const {
    if (span.startSector < 0 || span.sectorCount <= 0)
        return -1;
    const uint64_t startByte = uint64_t(span.startSector) * sectorSize_;
    std::vector<uint64_t> leaves;
    for (const Record& record : records_) {
        // Each record's leaf as a block index from the span's start: a leaf at sector 2304, in a
        // span from 2048 with sectors of 512 and blocks of 4096, is block 32.
        if (record.sector >= span.startSector)
            leaves.push_back(uint64_t(record.sector - span.startSector) * sectorSize_ / blockSize);
    }
    const auto block = HFSPlusAllocationPlacement::FindAllocationFile(
        read, startByte, uint64_t(span.sectorCount) * sectorSize_, blockSize, FileBlocks(), leaves);
    // The block found is turned back into a device sector.
    return block ? static_cast<int64_t>((startByte + *block * blockSize) / sectorSize_) : -1;
}

CHFSPlusLostVolume::Placement CHFSPlusLostVolume::PlaceInSpan(
    const Span& span, Source guess, const std::vector<uint32_t>& fitting,
    const HFSPlusAllocationPlacement::ByteReader& read) {
    Placement placement;
    placement.startSector = span.startSector;
    placement.sectorCount = span.sectorCount;
    size_t confirmations = 0;
    for (const uint32_t size : fitting) {
        const int64_t at = AllocationFileSector(span, size, read);
        if (at >= 0) {
            ++confirmations;
            placement.blockSize = size;
            placement.allocationSector = at;
        }
    }
    // Only a single confirming size settles the start; none, or several, leave it a guess.
    if (confirmations == 1) {
        placement.readable = true;
        placement.source = Source::kAllocationFile;
        // Tells whether the span came from the partition table rather than the fallback.
        placement.partitionStart = guess == Source::kPartition;
        return placement;
    }
    // Values left by a failed or ambiguous confirmation are cleared.
    placement.allocationSector = -1;
    placement.blockSize = 0;
    placement.source = guess;
    if (fitting.size() == 1) {
        placement.blockSize = fitting.front();
        placement.readable = true;
        return placement;
    }
    // Several block sizes fit: the files' content breaks the tie.
    bool tied = false;
    for (const uint32_t size : fitting) {
        const size_t agreeing = content_.FilesAgreeing(span.startSector, size);
        // A strictly higher count takes the size and clears a tie; an equal nonzero count ties.
        // Tied, all-zero or empty `fitting` results are all unreadable, the last two with
        // blockSize 0.
        if (agreeing > placement.guessedFrom) {
            placement.guessedFrom = agreeing;
            placement.blockSize = size;
            tied = false;
        } else if (agreeing != 0 && agreeing == placement.guessedFrom) {
            tied = true;
        }
    }
    placement.readable = placement.blockSize != 0 && !tied;
    return placement;
}

CHFSPlusLostVolume::Placement CHFSPlusLostVolume::Place(
    const std::function<bool(int64_t sector)>& claimed, int64_t totalSectors,
    const std::function<std::vector<Span>()>& partitions,
    const HFSPlusAllocationPlacement::ByteReader& read) {
    // Records of leaves inside volumes already opened go first, so they neither place this one nor
    // become its files.
    std::erase_if(records_, [&](const Record& r) { return claimed(r.sector); });
    attributes_.Forget(claimed);
    Placement placement;
    placement.startSector = fallbackStart_;
    // With no record left: the fallback start, 0 sectors, unreadable, source kNone.
    if (records_.empty())
        return placement;
    const JournalInfo* info = nullptr;
    const Journal* journal = nullptr;
    if (FindJournalStart(placement.startSector, info, journal)) {
        const int64_t first = journal->sector;
        const auto last = static_cast<int64_t>(first + info->size / sectorSize_);
        // The journal's sectors are known only now that the start is found, so the marks are set
        // here.
        for (Record& record : records_)
            record.inJournal = record.sector >= first && record.sector < last;
        attributes_.MarkInJournal(first, last);
        // A partition starting where the journal puts the volume bounds it.
        placement.sectorCount = totalSectors - placement.startSector;
        // Only a partition beginning exactly at the start bounds the volume, and only by shrinking
        // it.
        for (const Span& span : partitions()) {
            if (span.startSector == placement.startSector)
                placement.sectorCount = std::min(span.sectorCount, placement.sectorCount);
        }
        KeepRecordsInside({placement.startSector, placement.sectorCount});
        // Pruning comes before sizes are tested, so other volumes' files cannot rule a size out;
        // on this path content is not consulted.
        const std::vector<uint32_t> fitting = FittingBlockSizes();
        placement.blockSize = fitting.size() == 1 ? fitting.front() : 0;
        placement.source = Source::kJournal;
        // The info block lies in a block of its own.
        placement.readable =
            placement.blockSize != 0 &&
            (uint64_t(info->sector - placement.startSector) * sectorSize_) % placement.blockSize ==
                0;
        return placement;
    }
    const auto span = PartitionHoldingLeaves(partitions());
    if (span)
        KeepRecordsInside(*span);
    // After pruning, so only this volume's files feed the content placement.
    AddFilesOfKnownKinds();
    const std::vector<uint32_t> fitting = FittingBlockSizes();
    if (span) {
        placement = PlaceInSpan(*span, Source::kPartition, fitting, read);
    } else {
        const Span fallback{fallbackStart_, totalSectors - fallbackStart_};
        placement = PlaceInSpan(fallback, Source::kFallback, fitting, read);
        // Nothing but the device's usual layout puts the volume there: where
        // the files' content lies says more.
        const auto byContent = placement.source == Source::kAllocationFile
                                   ? std::nullopt
                                   : content_.Place(fitting, totalSectors);
        // The content placement replaces the fallback one whole and runs to the device's end.
        if (byContent) {
            placement = Placement{};
            placement.startSector = byContent->startSector;
            placement.sectorCount = totalSectors - byContent->startSector;
            placement.blockSize = byContent->blockSize;
            placement.readable = true;
            placement.source = Source::kContent;
            placement.guessedFrom = byContent->filesAgreeing;
        }
    }
    // For a content placement this also drops every record before its start.
    KeepRecordsInside({placement.startSector, placement.sectorCount});
    return placement;
}

// Leaves outside the volume are no leaves of it: they would spoil its block
// size and the allocation file's confirmation, and list other volumes' files
// as its own.
void CHFSPlusLostVolume::KeepRecordsInside(const Span& volume) {
    std::erase_if(records_, [&](const Record& r) {
        // The subtraction runs only once r.sector >= start holds; a sectorCount of 0 drops every
        // record.
        return r.sector < volume.startSector || r.sector - volume.startSector >= volume.sectorCount;
    });
}
