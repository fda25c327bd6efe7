#include "HFSPlusCompleteSearcher.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <set>

#include "Bitmap.h"
#include "ByteOrder.h"
#include "DirectoryTreeBuilder.h"
#include "HFSPlusBTNode.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusDirectoryTreeBuilder.h"
#include "HFSPlusEndian.h"
#include "HFSPlusFileNode.h"
#include "HFSPlusLeafRecords.h"
#include "HFSPlusNodeSalvage.h"
#include "HFSPlusPrivateData.h"
#include "HFSPlusProgress.h"
#include "HFSPlusTablePartitions.h"
#include "HFSPlusVolume.h"
#include "PartitionDevice.h"
#include "Progress.h"
#include "SectorPrefetch.h"
#include "StorageDevice.h"

namespace {

constexpr uint32_t kPiece = 512;
constexpr uint32_t kFirstUserCatalogId = 16;
// The scan's bit map stays below this many bits (128 MiB).
constexpr long long kMostBitmapBits = 1LL << 30;

// Whether a node salvaged from what read holds a record.
bool HoldsRecords(const std::vector<unsigned char>& node, uint16_t size) {
    if (node.empty())
        return false;
    CHFSPlusBTNode readable(node.data(), size, 0);
    return readable.GetDescriptor() != nullptr && readable.GetRecordCount() != 0;
}

bool LooksLikeHeader(const uint8_t* piece) {
    const uint16_t signature = ReadBE16(piece);
    const uint16_t version = ReadBE16(piece + 2);
    return (signature == kHFSPlusSigWord && version == 4) ||
           (signature == kHFSXSigWord && version == 5);
}

// Every structure the search looks for is told apart from data by bytes of
// the sector's first line: a volume header's signature and version, a journal
// header's magic (in either byte order), a journal info block's zero reserved
// bytes 52 to 63, a leaf node descriptor's kind, height and zero reserved
// field. A sector failing them all holds none, and the rest of it is left
// unread. The tests are or'ed, not chained: data fails each at random.
bool FirstLineMayMatch(const uint8_t* bytes) {
    const uint32_t head = ReadBE32(bytes);
    const bool header =
        head == (uint32_t{kHFSPlusSigWord} << 16 | 4) || head == (uint32_t{kHFSXSigWord} << 16 | 5);
    const bool journal = head == kJournalMagic || head == __builtin_bswap32(kJournalMagic);
    const bool infoBlock = (ReadLE32(bytes + 52) | ReadLE64(bytes + 56)) == 0;
    const bool leaf =
        (ReadBE32(bytes + 8) & 0xFFFF'0000) == 0xFF01'0000 && ReadBE16(bytes + 12) == 0;
    return header | journal | infoBlock | leaf;
}

// False when the sector can hold no volume header, journal info block,
// journal header or leaf node, so the tests that read further are skipped.
bool MayHoldStructure(const uint8_t* bytes, uint32_t sectorSize) {
    if (FirstLineMayMatch(bytes))
        return true;
    // A larger sector may hold a volume header in any of its 512-byte pieces.
    for (uint32_t at = kPiece; at + kPiece <= sectorSize; at += kPiece) {
        if (LooksLikeHeader(bytes + at))
            return true;
    }
    return false;
}

uint64_t VolumeBytes(const HFSPlusVolumeHeader& header) {
    return uint64_t{header.blockSize} * header.totalBlocks;
}

// Keeps a stray leaf record in a volume's collection unless an equal key is there.
template <typename Tree>
void KeepStrayRecords(CHFSPlusBTNode& node, HFSPlusDeletedRecords& kept, size_t most) {
    ForEachLeafRecord<Tree>(node, [&](HFSPlusDeletedRecord entry) {
        if (kept.size() >= most)
            return false;
        const bool known = std::any_of(kept.begin(), kept.end(), [&](const auto& other) {
            return Tree::CompareKey(other.Key(), entry.Key()) == 0;
        });
        if (!known)
            kept.push_back(std::move(entry));
        return true;
    });
}

}  // namespace

void CHFSPlusCompleteFileSystemSearchController::SetDevice(IStorageDevice* device) {
    device_ = device;
    if (device_ == nullptr)
        return;
    sectorSize_ = device_->GetSectorSize();
    if (sectorSize_ < kPiece || sectorSize_ % kPiece != 0)
        sectorSize_ = kPiece;
    totalSectors_ = device_->GetTotalSectors();
}

void CHFSPlusCompleteFileSystemSearchController::PreparetoSearch() {
    partitions_.clear();
    unlistedVolumes_.clear();
    pendingAlternates_.clear();
    journalPlaced_.reset();
    unreadable_.clear();
    treeOpened_ = false;
    foundNodes_ = 0;
    lost_.Reset(FallbackStart(), sectorSize_);
}

// Where a volume without headers is first looked for: behind a GPT
// protective MBR the first partition's usual start, else the device's start.
int64_t CHFSPlusCompleteFileSystemSearchController::FallbackStart() {
    std::vector<uint8_t> first(sectorSize_);
    if (device_ == nullptr || totalSectors_ <= 0 || !device_->ReadSector(first.data(), 0, 1))
        return 0;
    if (first[450] != 0xEE || first[510] != 0x55 || first[511] != 0xAA)
        return 0;
    return ((2 * int64_t{sectorSize_} + 20479) / 4096 * 4096) / sectorSize_;
}

// The files of a volume whose headers are lost, from the catalog records met
// outside every opened volume. Their data is read only where the volume's
// start and block size are known (from its own records, or guessed) and
// every copy of a record agrees; a guess is counted as one. A record only
// the journal holds is of a deleted file, as long as catalog leaves outside
// the journal were found to say which files live.
void CHFSPlusCompleteFileSystemSearchController::AddLostVolume() {
    if (builder_ == nullptr || partitions_.size() >= kMostPartitions)
        return;
    const CHFSPlusLostVolume::Placement placement =
        lost_.Place([this](int64_t sector) { return ListedPartitionHolding(sector) != nullptr; },
                    totalSectors_, [this] { return TablePartitionsOf(device_); },
                    [this](uint64_t byte, uint8_t* into, size_t length) {
                        return ReadBytes(byte, into, length);
                    });
    if (lost_.Records().empty() || placement.startSector >= totalSectors_)
        return;
    auto partition = std::make_unique<CompleteSearchPatition>();
    partition->startSector = placement.startSector;
    partition->sectorCount = std::min(placement.sectorCount, totalSectors_ - placement.startSector);
    if (placement.blockSize != 0)
        partition->blockSize = placement.blockSize;
    partition->partitionIndex = static_cast<uint32_t>(partitions_.size());
    if (placement.readable)
        partition->volume = PlacedVolume(*partition);
    auto idOf = [](const HFSPlusCatalogRecord& data) {
        return data.recordType == kHFSPlusFileRecord ? data.file.fileID : data.folder.folderID;
    };
    std::set<uint32_t> live;
    for (const CHFSPlusLostVolume::Record& record : lost_.Records()) {
        if (!record.inJournal)
            live.insert(idOf(*record.Data()));
    }
    // One node per catalog id; copies that disagree about the data make it unreadable.
    struct Kept {
        const CHFSPlusLostVolume::Record* record;
        bool agreed;
    };
    std::map<uint32_t, Kept> byId;
    for (const CHFSPlusLostVolume::Record& record : lost_.Records()) {
        const HFSPlusCatalogRecord& data = *record.Data();
        const uint32_t id = idOf(data);
        if (record.inJournal && (live.empty() || live.count(id) != 0))
            continue;
        auto [at, added] = byId.try_emplace(id, Kept{&record, true});
        if (!added && data.recordType == kHFSPlusFileRecord) {
            const HFSPlusCatalogFile& kept = at->second.record->Data()->file;
            if (std::memcmp(&kept.dataFork, &data.file.dataFork, sizeof(HFSPlusForkData)) != 0 ||
                std::memcmp(&kept.resourceFork, &data.file.resourceFork, sizeof(HFSPlusForkData)) !=
                    0)
                at->second.agreed = false;
        }
    }
    if (byId.empty())
        return;
    for (const auto& [id, kept] : byId) {
        const CHFSPlusLostVolume::Record& record = *kept.record;
        auto* node = new (std::nothrow) CHFSPlusFileNode(
            partition->volume.get(), record.sector,
            static_cast<unsigned short>(partition->partitionIndex), record.Key(), record.Data());
        if (node == nullptr)
            break;
        if (!placement.readable || !kept.agreed)
            node->DropExtents();
        else if (placement.Guessed())
            node->AddPlacementDoubt(PlacementDoubt::kGuessed);
        if (record.inJournal)
            node->MarkDeleted();
        OpenTree();
        if (node->GetCurrentNodeID() > 0 && builder_->AddNode(node, SEARCHER_HFSPLUS))
            ++(node->IsDirectory() ? partition->foldersFound : partition->filesFound);
        else
            node->Release();
    }
    TellLostVolumePlaced(placement);
    if (placement.source == CHFSPlusLostVolume::Source::kJournal && partition->volume)
        journalPlaced_ = {partition->startSector, partition->sectorCount};
    partitions_.push_back(std::move(partition));
}

// The volume whose headers are lost, opened where it was placed: its files'
// forks are read through it, and the compression attributes of its leaves
// found in place answer for its attributes tree. None when memory fails.
std::shared_ptr<CHFSPlusVolume> CHFSPlusCompleteFileSystemSearchController::PlacedVolume(
    const CompleteSearchPatition& partition) {
    const uint64_t blocks = std::min<uint64_t>(
        uint64_t(partition.sectorCount) * sectorSize_ / partition.blockSize, UINT32_MAX);
    std::vector<HFSPlusDeletedRecord> attributes = lost_.Attributes().Take(
        partition.startSector, partition.sectorCount, partition.blockSize, sectorSize_);
    auto* window = new (std::nothrow) CPartitionVirtualVolumeDevice(
        device_, partition.startSector, partition.sectorCount, sectorSize_);
    auto* volume = window != nullptr
                       ? new (std::nothrow)
                             CHFSPlusVolume(window, partition.blockSize,
                                            static_cast<uint32_t>(blocks), std::move(attributes))
                       : nullptr;
    if (volume == nullptr || volume->GetHeader() == nullptr) {
        delete volume;
        delete window;
        return nullptr;
    }
    try {
        return std::shared_ptr<CHFSPlusVolume>(volume, [window](CHFSPlusVolume* v) {
            delete v;
            delete window;
        });
    } catch (const std::bad_alloc&) {
        return nullptr;  // the deleter ran
    }
}

// How the volume whose headers are lost was placed, unless its journal did.
void CHFSPlusCompleteFileSystemSearchController::TellLostVolumePlaced(
    const CHFSPlusLostVolume::Placement& placement) {
    using Source = CHFSPlusLostVolume::Source;
    if (placement.source == Source::kNone || placement.source == Source::kJournal ||
        !placement.readable)
        return;
    // Where the alternate header lay is not known: the volume's size was in the headers.
    const int64_t first = placement.startSector + CHFSPlusVolume::kHeaderOffset / sectorSize_;
    const bool unread = unreadable_.count(first) != 0;
    const std::string at = "sector " + std::to_string(placement.startSector) + " with " +
                           std::to_string(placement.blockSize) + "-byte blocks";
    std::string how;
    switch (placement.source) {
        case Source::kAllocationFile:
            how = "the volume's own records place it at " + at +
                  ": its files' sizes give the block size, " +
                  (placement.partitionStart ? "the partition holding its catalog"
                                            : "the device's layout") +
                  " the start, and its allocation file (sector " +
                  std::to_string(placement.allocationSector) +
                  ") marks every block its catalog uses";
            break;
        case Source::kPartition:
            how = "the volume is taken to start at " + at +
                  ", where the partition holding its catalog starts; nothing of the volume "
                  "confirms it, so its files are copied as placed by that guess";
            break;
        case Source::kFallback:
            how = "the volume is taken to start at " + at +
                  ", where such a volume usually starts; nothing of the volume confirms it, so "
                  "its files are copied as placed by that guess";
            break;
        default:
            how = "the volume is taken to start at " + at + ", where " +
                  std::to_string(placement.guessedFrom) +
                  " of its files have content of the kind their names say; its files are copied "
                  "as placed by that guess";
            break;
    }
    ReportScanNote(progress_, 0, 0, unread ? ScanNote::kNotRead : ScanNote::kReadThroughBackup,
                   "HFS+ volume header (sector " + std::to_string(first) + ") " +
                       (unread ? "could not be read" : "is damaged") +
                       " and no alternate header was found; " + how);
}

void CHFSPlusCompleteFileSystemSearchController::OpenTree() {
    if (!treeOpened_ && builder_ != nullptr)
        builder_->AddSearcherInfo(SEARCHER_HFSPLUS, kHFSRootFolderID);
    treeOpened_ = true;
}

void CHFSPlusCompleteFileSystemSearchController::EnsureBitmap() {
    if (bitmap_ == nullptr || bitmap_->GetBitmapData() != nullptr || totalSectors_ <= 0)
        return;
    unsigned int perBit = 1;
    while ((totalSectors_ + perBit - 1) / perBit > kMostBitmapBits)
        perBit *= 2;
    bitmap_->CreateBitmap((totalSectors_ + perBit - 1) / perBit, perBit);
}

bool CHFSPlusCompleteFileSystemSearchController::ReadBytes(uint64_t byte, uint8_t* into,
                                                           size_t length) {
    const uint64_t first = byte / sectorSize_;
    const uint64_t last = (byte + length + sectorSize_ - 1) / sectorSize_;
    if (last > uint64_t(totalSectors_))
        return false;
    std::vector<uint8_t> sectors;
    try {
        sectors.resize((last - first) * sectorSize_);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!device_->ReadSector(sectors.data(), int64_t(first), int64_t(last - first)))
        return false;
    std::memcpy(into, sectors.data() + byte % sectorSize_, length);
    return true;
}

bool CHFSPlusCompleteFileSystemSearchController::HasCatalogAt(uint64_t startByte,
                                                              uint64_t headerByte,
                                                              const HFSPlusVolumeHeader& header,
                                                              UnlistedVolume* unlisted) {
    const HFSPlusExtentDescriptor& first = header.catalogFile.extents[0];
    if (first.blockCount == 0 || first.startBlock >= header.totalBlocks)
        return false;
    const uint64_t nodeByte = startByte + uint64_t{first.startBlock} * header.blockSize;
    uint8_t head[kPiece];
    const bool headRead = ReadBytes(nodeByte, head, sizeof(head));
    const uint16_t nodeSize = headRead ? ReadBE16(head + sizeof(BTNodeDescriptor) + 18) : 0;
    if (headRead && static_cast<int8_t>(head[8]) == kBTHeaderNode && nodeSize >= kPiece &&
        nodeSize <= CHFSPlusBTNode::kMostNodeSize && (nodeSize & (nodeSize - 1)) == 0) {
        std::vector<uint8_t> node(nodeSize);
        if (ReadBytes(nodeByte, node.data(), node.size()) &&
            CHFSPlusBTNode::IsValidNode(node.data(), nodeSize)) {
            return true;
        }
    }
    // A damaged or unreadable header node: the catalog is rebuilt from its
    // other nodes, as far as the volume opened there has any.
    const auto start = static_cast<int64_t>(startByte / sectorSize_);
    const auto sectors = static_cast<int64_t>(std::min<uint64_t>(
        (VolumeBytes(header) + sectorSize_ - 1) / sectorSize_, uint64_t(totalSectors_ - start)));
    CPartitionVirtualVolumeDevice window(device_, start, sectors, sectorSize_);
    CHFSPlusVolume volume(&window, false, headerByte - startByte);
    if (IsSuccess(volume.GetLastError()) && volume.GetCatalogTree() != nullptr)
        return true;
    if (unlisted != nullptr) {
        volume.SetStartOnDevice(static_cast<uint64_t>(start));
        unlisted->notes = volume.Damage().Take(static_cast<uint64_t>(start));
        unlisted->notes.push_back(volume.WhyCatalogUnlisted());
    }
    return false;
}

void CHFSPlusCompleteFileSystemSearchController::TellUnlistedVolumes() {
    std::vector<const UnlistedVolume*> told;
    // A header inside a volume opened, by its headers or where its journal
    // placed it when they were lost, is a stale copy.
    const auto opened = [this](int64_t sector) {
        return ListedPartitionHolding(sector) != nullptr ||
               (journalPlaced_ && sector >= journalPlaced_->startSector &&
                sector - journalPlaced_->startSector < journalPlaced_->sectorCount);
    };
    for (const UnlistedVolume& volume : unlistedVolumes_) {
        const bool copy = opened(volume.headerSector) ||
                          std::any_of(told.begin(), told.end(), [&](const UnlistedVolume* other) {
                              return volume.headerSector >= other->start &&
                                     volume.headerSector - other->start < other->sectors;
                          });
        if (copy)
            continue;
        for (const std::string& note : volume.notes)
            ReportScanNote(progress_, 0, 0, ScanNote::kNotRead, note);
        told.push_back(&volume);
    }
    unlistedVolumes_.clear();
}

bool CHFSPlusCompleteFileSystemSearchController::IsKnownStart(int64_t start) const {
    return std::any_of(partitions_.begin(), partitions_.end(),
                       [start](const auto& p) { return p->startSector == start; });
}

// A header is the volume's first (1024 bytes after its start) or its
// alternate (1024 bytes before its end); the catalog's header node tells
// which. Starts come from the header's byte place, whatever the sector size.
// A volume known by its alternate header only waits for the scan's end: stale
// copies of headers inside a volume pass for alternates of a smaller volume.
void CHFSPlusCompleteFileSystemSearchController::RegisterVolume(uint64_t headerByte,
                                                                const HFSPlusVolumeHeader& header) {
    const uint64_t volumeBytes = VolumeBytes(header);
    const uint64_t deviceBytes = uint64_t(totalSectors_) * sectorSize_;
    auto placeable = [&](uint64_t startByte) {
        return startByte % sectorSize_ == 0 && startByte < deviceBytes &&
               !IsKnownStart(static_cast<int64_t>(startByte / sectorSize_));
    };
    auto usable = [&](uint64_t startByte) {
        return placeable(startByte) && HasCatalogAt(startByte, headerByte, header);
    };
    if (headerByte >= CHFSPlusVolume::kHeaderOffset) {
        const uint64_t startByte = headerByte - CHFSPlusVolume::kHeaderOffset;
        // The first header of a volume the device holds whole, whose catalog
        // gives nothing: the damage is said at the scan's end, never a silent
        // "nothing found", unless the header proves a stale copy inside a
        // volume found.
        const bool whole = volumeBytes <= deviceBytes - startByte;
        UnlistedVolume unlisted{static_cast<int64_t>(headerByte / sectorSize_),
                                static_cast<int64_t>(startByte / sectorSize_),
                                static_cast<int64_t>((volumeBytes + sectorSize_ - 1) / sectorSize_),
                                {}};
        if (placeable(startByte) &&
            HasCatalogAt(startByte, headerByte, header, whole ? &unlisted : nullptr)) {
            AddVolume({startByte, headerByte, header}, true);
            return;
        }
        // A catalog past rebuilding: the journal's copies of its leaves, if
        // it keeps any, list the volume as the quick scan does.
        if (!unlisted.notes.empty() && AddVolume({startByte, headerByte, header}, true))
            return;
        if (!unlisted.notes.empty() && unlistedVolumes_.size() < kMostPartitions)
            unlistedVolumes_.push_back(std::move(unlisted));
    }
    if (volumeBytes > 2 * CHFSPlusVolume::kHeaderOffset &&
        headerByte + CHFSPlusVolume::kHeaderOffset >= volumeBytes &&
        pendingAlternates_.size() < kMostPartitions &&
        usable(headerByte + CHFSPlusVolume::kHeaderOffset - volumeBytes)) {
        pendingAlternates_.push_back(
            {headerByte + CHFSPlusVolume::kHeaderOffset - volumeBytes, headerByte, header});
    }
}

bool CHFSPlusCompleteFileSystemSearchController::AddVolume(const FoundHeader& found, bool list) {
    const HFSPlusVolumeHeader& header = found.header;
    const auto start = static_cast<int64_t>(found.startByte / sectorSize_);
    if (partitions_.size() >= kMostPartitions || IsKnownStart(start))
        return false;
    auto partition = std::make_unique<CompleteSearchPatition>();
    partition->startSector = start;
    partition->sectorCount = static_cast<int64_t>(std::min<uint64_t>(
        (VolumeBytes(header) + sectorSize_ - 1) / sectorSize_, uint64_t(totalSectors_ - start)));
    partition->blockSize = header.blockSize;
    partition->volumeHeader = header;
    partition->volumeHeaderSector = static_cast<int64_t>(found.headerByte / sectorSize_);
    partition->partitionIndex = static_cast<uint32_t>(partitions_.size());
    auto* window = new (std::nothrow) CPartitionVirtualVolumeDevice(
        device_, partition->startSector, partition->sectorCount, sectorSize_);
    auto* volume = window != nullptr
                       ? new (std::nothrow)
                             CHFSPlusVolume(window, false, found.headerByte - found.startByte)
                       : nullptr;
    if (volume != nullptr)
        volume->SetStartOnDevice(static_cast<uint64_t>(start));
    // A volume whose catalog failed is listed only from its journal's copies.
    std::vector<std::unique_ptr<CHFSPlusFileNode>> fromJournal;
    if (volume != nullptr && IsFailure(volume->GetLastError()) && volume->GetHeader() != nullptr) {
        CHFSPlusQuickFileSystemSearchProgress progress(progress_, true);
        fromJournal = volume->JournalledCatalogNodes(&progress);
    }
    if (volume == nullptr || (IsFailure(volume->GetLastError()) && fromJournal.empty())) {
        delete volume;
        delete window;
        return false;
    }
    try {
        partition->volume.reset(volume, [window](CHFSPlusVolume* v) {
            delete v;
            delete window;
        });
    } catch (const std::bad_alloc&) {
        return false;  // the shared pointer deleted both
    }
    if (list && !fromJournal.empty())
        ListJournalledCatalog(*partition, std::move(fromJournal));
    else if (list)
        ListVolume(*partition);
    partitions_.push_back(std::move(partition));
    return true;
}

// An alternate header that the volume's own journal, placed at the same
// start, reaches past lies inside that volume: a copy left where a volume
// since grown used to end, describing the older, smaller volume. Said and
// passed over; the volume's own records then place it.
bool CHFSPlusCompleteFileSystemSearchController::IsOlderAlternate(const FoundHeader& found) {
    const auto start = static_cast<int64_t>(found.startByte / sectorSize_);
    const auto at = static_cast<int64_t>(found.headerByte / sectorSize_);
    if (!lost_.JournalReachesPast(start, at))
        return false;
    ReportScanNote(progress_, 0, 0, ScanNote::kReadThroughBackup,
                   "HFS+ alternate header at sector " + std::to_string(at) +
                       " lies inside the volume at sector " + std::to_string(start) +
                       ", whose journal reaches past it: it is an older copy and is not used");
    return true;
}

void CHFSPlusCompleteFileSystemSearchController::TellReadThroughAlternate(
    const FoundHeader& found) {
    const auto first =
        static_cast<int64_t>((found.startByte + CHFSPlusVolume::kHeaderOffset) / sectorSize_);
    const std::string header = "HFS+ volume header (sector " + std::to_string(first) + ")";
    const std::string where = "; the volume is read through its alternate header at sector " +
                              std::to_string(found.headerByte / sectorSize_);
    if (unreadable_.count(first) != 0) {
        ReportScanNote(progress_, 0, 0, ScanNote::kNotRead, header + " could not be read" + where);
    } else {
        const bool known = unreadable_.size() < kMostUnreadableKept;
        ReportScanNote(
            progress_, 0, 0, ScanNote::kReadThroughBackup,
            header + (known ? " is damaged" : " is damaged or could not be read") + where);
    }
}

void CHFSPlusCompleteFileSystemSearchController::KeepUnreadable(
    const std::vector<int64_t>& unreadable) {
    for (const int64_t sector : unreadable) {
        if (unreadable_.size() >= kMostUnreadableKept)
            return;
        unreadable_.insert(sector);
    }
}

CHFSPlusDirectoryTreeBuilder CHFSPlusCompleteFileSystemSearchController::BuilderFor(
    const CompleteSearchPatition& partition) {
    OpenTree();
    EnsureBitmap();
    CHFSPlusDirectoryTreeBuilder adapter(builder_, partition.blockSize / sectorSize_,
                                         partition.partitionIndex,
                                         static_cast<unsigned long long>(partition.startSector));
    adapter.SetBitmap(bitmap_);
    return adapter;
}

void CHFSPlusCompleteFileSystemSearchController::ListVolume(CompleteSearchPatition& partition) {
    if (builder_ == nullptr)
        return;
    CHFSPlusDirectoryTreeBuilder adapter = BuilderFor(partition);
    CHFSPlusQuickFileSystemSearchProgress progress(progress_, true);
    const RESULT_CODE listed = partition.volume->QuickSearchFiles(&adapter, &progress);
    const uint32_t kind = ResultKindOf(listed);
    if (IsFailure(listed) && kind != kResultStopped && kind != kResultOutOfMemory)
        progress.NoteNotRead(partition.volume->WhyCatalogUnlisted());
    partition.filesFound += partition.volumeHeader.fileCount;
    partition.foldersFound += partition.volumeHeader.folderCount;
}

void CHFSPlusCompleteFileSystemSearchController::ListJournalledCatalog(
    CompleteSearchPatition& partition, std::vector<std::unique_ptr<CHFSPlusFileNode>> nodes) {
    if (builder_ == nullptr)
        return;
    CHFSPlusDirectoryTreeBuilder adapter = BuilderFor(partition);
    size_t listed = 0;
    for (auto& node : nodes) {
        if (!adapter.AddNode(node.get(), SEARCHER_HFSPLUS))
            continue;
        ++(node->IsDirectory() ? partition.foldersFound : partition.filesFound);
        node.release();  // the builder's now
        ++listed;
    }
    ReportScanNote(progress_, 0, 0, ScanNote::kNotRead,
                   partition.volume->ListedFromJournalNote(listed));
}

bool CHFSPlusCompleteFileSystemSearchController::CheckVolumeHeader(int64_t sector,
                                                                   const uint8_t* bytes) {
    bool found = false;
    for (uint32_t at = 0; at + kPiece <= sectorSize_; at += kPiece) {
        const uint8_t* piece = bytes + at;
        if (!LooksLikeHeader(piece) || !CHFSPlusVolume::IsValidVolumeHeader(piece, kPiece))
            continue;
        HFSPlusVolumeHeader header;
        std::memcpy(&header, piece, sizeof(header));
        flipVolumeHeader(&header);
        RegisterVolume(uint64_t(sector) * sectorSize_ + at, header);
        found = true;
    }
    return found;
}

CompleteSearchPatition* CHFSPlusCompleteFileSystemSearchController::ListedPartitionHolding(
    int64_t sector) {
    for (auto& partition : partitions_) {
        if (partition->volume && partition->volumeHeaderSector >= 0 &&
            partition->startSector <= sector &&
            sector - partition->startSector < partition->sectorCount)
            return partition.get();
    }
    return nullptr;
}

long long CHFSPlusCompleteFileSystemSearchController::CheckBTNodeDescriptor(int64_t sector,
                                                                            const uint8_t* bytes,
                                                                            long long remaining,
                                                                            long long inBuffer) {
    // Only leaf nodes hold records; the cheap descriptor test comes first.
    if (static_cast<int8_t>(bytes[8]) != kBTLeafNode || bytes[9] != 1 || ReadBE16(bytes + 12) != 0)
        return 0;
    CompleteSearchPatition* partition = ListedPartitionHolding(sector);
    const uint8_t* node = bytes;
    const long long wanted = CHFSPlusBTNode::kMostNodeSize;
    long long held = inBuffer;
    std::vector<int64_t> unreadable;
    if (inBuffer < wanted) {
        nodeBuffer_.assign(wanted, 0);
        const long long sectors = std::min<long long>(wanted / sectorSize_, totalSectors_ - sector);
        if (sectors <= 0 ||
            !device_->ReadReadableSectors(nodeBuffer_.data(), sector, sectors, unreadable))
            return 0;
        KeepUnreadable(unreadable);
        held = sectors * sectorSize_;
        node = nodeBuffer_.data();
    } else {
        const auto from =
            std::lower_bound(blockUnreadable_.begin(), blockUnreadable_.end(), sector);
        const auto to =
            std::lower_bound(from, blockUnreadable_.end(), sector + wanted / sectorSize_);
        unreadable.assign(from, to);
    }
    std::sort(unreadable.begin(), unreadable.end());
    // A freed catalog leaf whose record offsets could not be read is known
    // only by the size of its volume's nodes.
    const uint16_t catalogSize = partition != nullptr ? FreedCatalogNodeSize(*partition) : 0;
    if (catalogSize != 0 && catalogSize <= held && !unreadable.empty() &&
        unreadable.front() < sector + catalogSize / sectorSize_ &&
        !CHFSPlusBTNode::IsValidNode(node, catalogSize) &&
        AnalyzeReadablePart(partition, sector, node, catalogSize, unreadable)) {
        return std::max<long long>(1, std::min<long long>(remaining, catalogSize / sectorSize_));
    }
    for (uint32_t size = sectorSize_; size <= CHFSPlusBTNode::kMostNodeSize && size <= held;
         size *= 2) {
        if (!CHFSPlusBTNode::IsValidNode(node, static_cast<unsigned short>(size)))
            continue;
        const uint16_t nodeSize = static_cast<uint16_t>(size);
        const bool whole = unreadable.empty() || unreadable.front() >= sector + size / sectorSize_;
        // Offsets read past a gap may be the next node's: a node of a volume
        // found has the size of one of its trees' nodes.
        if (!whole && catalogSize != 0 && !IsTreeNodeSize(*partition, size))
            continue;
        if (whole) {
            CHFSPlusBTNode found(node, nodeSize, 0);
            if (partition != nullptr)
                AnalyzeNode(*partition, sector, found);
            else
                KeepLostLeaf(sector, found);
        } else if (!AnalyzeReadablePart(partition, sector, node, nodeSize, unreadable)) {
            continue;
        }
        return std::max<long long>(1, std::min<long long>(remaining, size / sectorSize_));
    }
    // Without a volume to give the node's size, a node whose last sector,
    // where its record offsets lie, could not be read is taken to end there;
    // its records are walked from its start.
    if (catalogSize != 0)
        return 0;
    for (uint32_t size = sectorSize_; size <= CHFSPlusBTNode::kMostNodeSize && size <= held;
         size *= 2) {
        const int64_t last = sector + size / sectorSize_ - 1;
        if (std::binary_search(unreadable.begin(), unreadable.end(), last) &&
            AnalyzeReadablePart(partition, sector, node, static_cast<uint16_t>(size), unreadable))
            return std::max<long long>(1, std::min<long long>(remaining, size / sectorSize_));
    }
    return 0;
}

uint16_t CHFSPlusCompleteFileSystemSearchController::FreedCatalogNodeSize(
    const CompleteSearchPatition& partition) const {
    const CHFSPlusCatalog* catalog =
        partition.volume != nullptr ? partition.volume->GetCatalogTree() : nullptr;
    const uint16_t size = catalog != nullptr ? catalog->GetNodeSize() : 0;
    return size >= sectorSize_ && size % sectorSize_ == 0 ? size : 0;
}

bool CHFSPlusCompleteFileSystemSearchController::IsTreeNodeSize(
    const CompleteSearchPatition& partition, uint32_t size) const {
    const CHFSPlusVolume& volume = *partition.volume;
    const CHFSPlusBTreeOptionBase* trees[] = {volume.GetCatalogTree(), volume.GetExtentsTree(),
                                              volume.GetAttributesTree()};
    return std::any_of(std::begin(trees), std::end(trees), [size](const auto* tree) {
        return tree != nullptr && tree->GetNodeSize() == size;
    });
}

bool CHFSPlusCompleteFileSystemSearchController::AnalyzeReadablePart(
    CompleteSearchPatition* partition, int64_t sector, const uint8_t* node, uint16_t size,
    const std::vector<int64_t>& unreadable) {
    HFSPlusReadGaps gaps;
    for (const int64_t bad : unreadable) {
        if (bad - sector < size / sectorSize_)
            gaps.Add(uint64_t(bad - sector) * sectorSize_, sectorSize_);
    }
    // Offsets that read place the records of any tree. Where they were lost
    // the records are walked from the node's start, as a catalog leaf's or
    // else as an attributes leaf's: a volume found without its headers has
    // its compressed files' attributes from such leaves alone.
    std::vector<unsigned char> kept =
        SalvageNode(node, size, gaps, 1, &CHFSPlusCatalog::CatalogRecordLength);
    if (!HoldsRecords(kept, size))
        kept = SalvageNode(node, size, gaps, 1, &CHFSPlusAttribute::AttributeRecordLength);
    if (!HoldsRecords(kept, size))
        return false;
    CHFSPlusBTNode readable(kept.data(), size, 0);
    if (partition == nullptr) {
        KeepLostLeaf(sector, readable);
        return true;
    }
    const bool catalog = readable.TestNodeBelongToFile() == CHFSPlusVolume::kCatalogTree;
    AnalyzeNode(*partition, sector, readable);
    // A node of the live catalog is named by the catalog's own walk.
    const uint64_t volumeSector = uint64_t(sector - partition->startSector);
    if (catalog && partition->volume->GetNodeBelongToFile(volumeSector * sectorSize_) !=
                       CHFSPlusVolume::kCatalogTree) {
        const uint64_t firstBad = uint64_t(unreadable.front() - partition->startSector);
        partition->volume->Damage().Note("HFS+ freed catalog node", firstBad, true,
                                         "the deleted files and folders it listed there are lost",
                                         "HFS+ freed catalog node at " + std::to_string(sector));
    }
    return true;
}

void CHFSPlusCompleteFileSystemSearchController::KeepLostLeaf(int64_t sector,
                                                              CHFSPlusBTNode& node) {
    // An attributes leaf of compression attributes alone holds inline data
    // only, which tells no tree: its records' keys and data are asked.
    if (node.TestNodeBelongToFile() == CHFSPlusVolume::kCatalogTree)
        lost_.KeepLeaf(sector, node);
    else
        lost_.KeepAttributeLeaf(sector, node);
}

void CHFSPlusCompleteFileSystemSearchController::AnalyzeNode(CompleteSearchPatition& partition,
                                                             int64_t sector, CHFSPlusBTNode& node) {
    CHFSPlusVolume& volume = *partition.volume;
    switch (node.TestNodeBelongToFile()) {
        case CHFSPlusVolume::kCatalogTree:
            AddDeletedCatalogRecords(partition, sector, node);
            break;
        case CHFSPlusVolume::kExtentsTree:
            KeepStrayRecords<CHFSPlusExtents>(node, volume.DeletedExtents(), kMostFoundRecords);
            break;
        case CHFSPlusVolume::kAttributesTree:
            KeepStrayRecords<CHFSPlusAttribute>(node, volume.DeletedAttributes(),
                                                kMostFoundRecords);
            break;
        default:
            break;
    }
}

// Records of a catalog leaf whose files and folders the live catalog no
// longer holds: what is left of deleted files in freed nodes.
void CHFSPlusCompleteFileSystemSearchController::AddDeletedCatalogRecords(
    CompleteSearchPatition& partition, int64_t sector, CHFSPlusBTNode& node) {
    ForEachLeafRecord<CHFSPlusCatalog>(node, [&](HFSPlusDeletedRecord record) {
        return foundNodes_ < kMostFoundNodes &&
               AddDeletedCatalogRecord(
                   partition, sector, record.Key(),
                   reinterpret_cast<const HFSPlusCatalogRecord*>(record.record.get()));
    });
}

// Leaves met before the volume holding them was opened (through its
// alternate header, at the scan's end) are its freed nodes as well.
void CHFSPlusCompleteFileSystemSearchController::AddDeletedRecordsMetEarlier() {
    for (const CHFSPlusLostVolume::Record& record : lost_.Records()) {
        CompleteSearchPatition* partition = ListedPartitionHolding(record.sector);
        if (partition != nullptr && foundNodes_ < kMostFoundNodes &&
            !AddDeletedCatalogRecord(*partition, record.sector, record.Key(), record.Data())) {
            return;
        }
    }
}

bool CHFSPlusCompleteFileSystemSearchController::AddDeletedCatalogRecord(
    CompleteSearchPatition& partition, int64_t sector, const BTKey* key,
    const HFSPlusCatalogRecord* record) {
    if (builder_ == nullptr)
        return false;
    CHFSPlusVolume* volume = partition.volume.get();
    uint32_t id = 0;
    uint32_t created = 0;
    if (record->recordType == kHFSPlusFileRecord) {
        id = record->file.fileID;
        created = record->file.createDate;
    } else if (record->recordType == kHFSPlusFolderRecord) {
        id = record->folder.folderID;
        created = record->folder.createDate;
    } else {
        return true;  // thread records
    }
    if (id < kFirstUserCatalogId || created == 0 ||
        volume->FindCatalogId(id) != CHFSPlusVolume::CatalogAnswer::kGone) {
        return true;
    }
    auto* found = new (std::nothrow) CHFSPlusFileNode(
        volume, sector, static_cast<unsigned short>(partition.partitionIndex), key, record);
    if (found == nullptr)
        return false;
    found->MarkDeleted();
    found->MarkOverwrittenBlocks();
    OpenTree();
    if (builder_->AddNode(found, SEARCHER_HFSPLUS)) {
        ++foundNodes_;
        ++(found->IsDirectory() ? partition.foldersFound : partition.filesFound);
    } else {
        found->Release();
    }
    return true;
}

void CHFSPlusCompleteFileSystemSearchController::AnalyzeBlock(long long firstSector,
                                                              long long sectorCount) {
    if (device_ == nullptr || firstSector < 0 || sectorCount <= 0 || firstSector >= totalSectors_)
        return;
    sectorCount = std::min<long long>(sectorCount, totalSectors_ - firstSector);
    // A block the device holds in memory is analysed where it lies.
    const uint8_t* block = device_->HeldSectors(firstSector, sectorCount);
    // A zero sector holds no header, journal block or node descriptor, and
    // the search leaves it as it came: runs of them are passed in one step.
    const ZeroSectorMap zeros = block != nullptr && device_->GetSectorSize() == sectorSize_
                                    ? device_->HeldZeroSectors(firstSector, sectorCount)
                                    : ZeroSectorMap();
    blockUnreadable_.clear();
    if (block != nullptr) {
        const UnreadableSectorMap held = device_->HeldUnreadableSectors(firstSector, sectorCount);
        for (long long i = 0; i < sectorCount; ++i) {
            if (held.IsUnreadable(i))
                blockUnreadable_.push_back(firstSector + i);
        }
        KeepUnreadable(blockUnreadable_);
    }
    if (zeros.AllZero())
        return;
    if (block == nullptr) {
        try {
            block_.resize(size_t(sectorCount) * sectorSize_);
        } catch (const std::bad_alloc&) {
            return;
        }
        // Sectors that cannot be read are zeros: they hold nothing to find.
        if (!device_->ReadReadableSectors(block_.data(), firstSector, sectorCount,
                                          blockUnreadable_))
            return;
        std::sort(blockUnreadable_.begin(), blockUnreadable_.end());
        KeepUnreadable(blockUnreadable_);
        block = block_.data();
    }
    const bool useBitmap = bitmap_ != nullptr && bitmap_->GetBitmapData() != nullptr;
    const long long perBit = useBitmap ? std::max(1u, bitmap_->GetSectorsPerBit()) : 1;
    for (long long i = 0; i < sectorCount;) {
        const long long sector = firstSector + i;
        // The sectors of files a listed volume accounts for hold nothing to
        // find, and are passed without a look at their bytes. A bit is one
        // sector unless the device is huge; the division, dearer than all
        // else a skipped sector costs, is then left out.
        if (useBitmap && bitmap_->GetBit(perBit == 1 ? sector : sector / perBit)) {
            i += perBit == 1 ? 1 : perBit - sector % perBit;
            continue;
        }
        const uint8_t* bytes = block + size_t(i) * sectorSize_;
        PrefetchFirstLinesAhead(bytes, sectorSize_);
        lost_.CheckContentStart(sector, bytes);
        // Nearly every sector of data is ruled out here, before the zero map
        // is looked up. A zero sector passes and is then skipped with its run.
        if (!MayHoldStructure(bytes, sectorSize_)) {
            ++i;
            continue;
        }
        if (zeros.IsZero(i)) {
            i += zeros.ZeroRun(i);
            continue;
        }
        if (CheckVolumeHeader(sector, bytes) || lost_.CheckJournalInfoBlock(sector, bytes) ||
            lost_.CheckJournalHeader(sector, bytes)) {
            ++i;
            continue;
        }
        const long long inBuffer = (sectorCount - i) * sectorSize_;
        const long long covered = CheckBTNodeDescriptor(sector, bytes, sectorCount - i, inBuffer);
        i += covered > 0 ? covered : 1;
    }
}

bool CHFSPlusCompleteFileSystemSearchController::MayListAtEnd(long long sector) {
    // Catalog leaves outside every opened volume may belong to a volume whose
    // alternate header is still ahead: where that volume starts is unknown.
    if (!lost_.Records().empty())
        return true;
    const uint64_t byte = uint64_t(sector) * sectorSize_;
    return sector >= 0 && std::any_of(pendingAlternates_.begin(), pendingAlternates_.end(),
                                      [byte](const FoundHeader& found) {
                                          return byte >= found.startByte &&
                                                 byte < found.headerByte + kPiece;
                                      });
}

void CHFSPlusCompleteFileSystemSearchController::EndSearch(int build) {
    // Of the alternates claiming one start, the largest volume is the real one.
    std::stable_sort(pendingAlternates_.begin(), pendingAlternates_.end(),
                     [](const FoundHeader& a, const FoundHeader& b) {
                         return a.header.totalBlocks > b.header.totalBlocks;
                     });
    for (const FoundHeader& found : pendingAlternates_) {
        if (IsOlderAlternate(found))
            continue;
        if (AddVolume(found, build != 0))
            TellReadThroughAlternate(found);
    }
    pendingAlternates_.clear();
    if (build != 0) {
        AddDeletedRecordsMetEarlier();
        AddLostVolume();
    }
    if (build != 0 && treeOpened_ && builder_ != nullptr)
        builder_->FlashBuild(SEARCHER_HFSPLUS);
    TellUnlistedVolumes();
    // What the files found in freed nodes met that could not be read.
    CHFSPlusQuickFileSystemSearchProgress notes(progress_, true);
    for (const auto& partition : partitions_) {
        if (partition->volume)
            partition->volume->TellDamage(&notes);
    }
    bitmap_ = nullptr;
}

int CHFSPlusCompleteFileSystemSearchController::GetSearchedPartitionInfo(
    CSearchedPartitionInfo** records, int capacity) {
    const int count = static_cast<int>(partitions_.size());
    if (records == nullptr || capacity < count)
        return count;
    int made = 0;
    for (const auto& partition : partitions_) {
        auto* record = new (std::nothrow)
            CHFSPlusSearchedPartitionInfo(sectorSize_, CHFSPlusPrivateData(partition->volume));
        if (record == nullptr)
            break;
        record->partitionIndex = static_cast<uint16_t>(partition->partitionIndex);
        record->firstDataSector = static_cast<uint64_t>(partition->startSector);
        record->startSector = static_cast<uint64_t>(partition->startSector);
        record->SetTotalSectors(static_cast<uint64_t>(partition->sectorCount));
        record->fileSystemType = FILE_SYSTEM_HFSPLUS;
        record->sectorsPerCluster = partition->blockSize / sectorSize_;
        if (record->sectorsPerCluster == 0)
            record->sectorsPerCluster = 1;  // blocks smaller than a sector
        records[made++] = record;
    }
    return made;
}

ICompleteFileSystemSearchController* CreateHFSPlusSearcher() {
    return new (std::nothrow) CHFSPlusCompleteFileSystemSearchController();
}
