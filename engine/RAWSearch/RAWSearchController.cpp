#include "RAWSearchController.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <utility>

#include "Bitmap.h"
#include "DirectoryTreeBuilder.h"
#include "FFmpegCalls.h"
#include "InnerStarts.h"
#include "RawFileAnalyserList.h"
#include "RawUtility.h"
#include "ScanStopDevice.h"
#include "SearchedPartitionInfo.h"
#include "SectorPrefetch.h"
#include "StorageDevice.h"
#include "UsableProcessors.h"

namespace {

constexpr int64_t kTypeTreeRoot = 1;

bool Accepts(IRawFileAnalyser* analyser, unsigned char* sector, CRawFileInfo& probe,
             long long sectorSize, long long number, const CRawFileInfo::SearchContext& context) {
    if (ISpecialRawFileAnalyser* special = analyser->GetSpecialRawFile()) {
        return special->AnalyseBufferEx(sector, probe, sectorSize, number, context.windowStart,
                                        context.windowEnd) != 0;
    }
    return analyser->AnalyseBuffer(sector, probe) == 1;
}

}  // namespace

ICompleteFileSystemSearchController* CreateRAWSearcher() {
    return new CRAWSearchController();
}

// The walk waits for a check only where the ring is to reuse its bytes or
// its filing is due: it sleeps till then rather than taking on another
// check, which would hold up every check it hands over next.
CRAWSearchController::CRAWSearchController(size_t checkThreads)
    : checks_(checkThreads, CheckWorkers::Waiting::kSleeps) {}

size_t CRAWSearchController::DefaultCheckThreads() {
    // The walk costs a fraction of what the checks do: every processor
    // checks, the walk's thread taking its turn beside them. Alone, the
    // walk's thread checks each file at once.
    const size_t processors = UsableProcessors();
    return processors > 1 ? processors : 0;
}

CRAWSearchController::~CRAWSearchController() {
    FreeRecords();
}

void CRAWSearchController::FreeRecords() {
    DropHandedWalks();
    for (WaitingBlock& block : waiting_) {
        for (FilingStep& step : block.steps) {
            // A check reads the ring's bytes, not the record: it ends before
            // the ring is made anew. What it threw goes with the search.
            if (step.checked) {
                try {
                    checks_.Wait(step.check);
                } catch (...) {
                }
            }
            if (step.kind == FilingStep::kKeep)
                delete step.record;
        }
    }
    waiting_.clear();
    copiedWalkBytes_ = 0;
    filing_ = nullptr;
    walkedTo_ = 0;
    handedOver_ = nullptr;
    unsized_.clear();
    for (CRawFileInfo* record : open_)
        delete record;
    for (CRawFileInfo* record : pending_)
        delete record;
    for (CRawFileInfo* record : sized_)
        delete record;
    for (CRawFileInfo* record : held_)
        delete record;
    open_.clear();
    pending_.clear();
    sized_.clear();
    held_.clear();
    provenStarts_.clear();
    scannedTo_ = 0;
    guessing_.clear();
}

int CRAWSearchController::GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) {
    if (records != nullptr && capacity >= 1) {
        const uint32_t sectorSize = device_ != nullptr ? device_->GetSectorSize() : 512;
        auto* record = new CSearchedPartitionInfo(sectorSize == 0 ? 512 : sectorSize);
        record->sectorsPerCluster = 1;
        record->startSector = 0;
        record->firstDataSector = 0;
        record->score = 1.0;
        records[0] = record;
    }
    return 1;
}

void CRAWSearchController::SetDevice(IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    device_ = device;
}

void CRAWSearchController::SetBlockSize(int sectorsPerBlock) {
    assert(sectorsPerBlock > 0 && "0 < iSectorsperBlock");
    sectorsPerBlock_ = sectorsPerBlock;
}

void CRAWSearchController::PreparetoSearch() {
    CRawFileAnalyserListSingle* registry = CRawFileAnalyserListSingle::CreateInstance();
    if (builder_ != nullptr)
        registry->ReinitAnalyzeList(nullptr);
    context_.ResetCounters();
    FreeRecords();
    ending_ = false;
    ffmpegAsked_ = false;
    ring_.Close();
    if (device_ == nullptr || sectorsPerBlock_ <= 0)
        return;
    const uint32_t reported = device_->GetSectorSize();
    sectorSize_ = IsValidSectorSize(reported) ? reported : 512;
    ring_.InitBufferDevice(device_, sectorSize_, static_cast<uint32_t>(sectorsPerBlock_),
                           kHeldRingBlocks, &context_);
    fileTypes_.Initialize();
    listStarts_.Build(registry->GetAnalyserList(0));
    keyedStarts_.reset();
    for (const RawAnalyserKey& entry : CRawFileAnalyserListSingle::MapKeys())
        keyedStarts_.set(entry.key & 0xFFFF);
    for (const RawAnalyserKey& entry : CRawFileAnalyserListSingle::MultimapKeys())
        keyedStarts_.set(entry.key & 0xFFFF);
    if (builder_ != nullptr) {
        builder_->AddSearcherInfo(SEARCHER_RAW_BY_TYPE, kTypeTreeRoot);
        builder_->AddSearcherInfo(SEARCHER_RAW_BY_TAG, CLABELRAWTreeBuilder::kRootId);
    }
}

IRawFileAnalyser* CRAWSearchController::FindAnalyser(const AnalyserSets& analysers,
                                                     unsigned char* sector, CRawFileInfo& probe,
                                                     long long number,
                                                     const CRawFileInfo::SearchContext& context) {
    uint32_t key = 0;
    std::memcpy(&key, sector, 4);
    // Each candidate gets a fresh probe, so a rejecting one leaves nothing behind.
    auto accepts = [&](IRawFileAnalyser* analyser) {
        probe.Clear();
        return Accepts(analyser, sector, probe, sectorSize_, number, context);
    };
    if (StartsKey(key)) {
        const auto found = analysers.map.find(key);
        if (found != analysers.map.end() && accepts(found->second))
            return found->second;
        const auto [first, last] = analysers.multimap.equal_range(static_cast<unsigned short>(key));
        for (auto it = first; it != last; ++it) {
            if (accepts(it->second))
                return it->second;
        }
    }
    if (!listStarts_.MayStart(sector))
        return nullptr;
    for (IRawFileAnalyser* analyser : analysers.list) {
        probe.Clear();
        if (analyser->AnalyseBuffer(sector, probe) != 0)
            return analyser;
    }
    return nullptr;
}

CRawFileInfo* CRAWSearchController::CreateRawFileInfo(const CRawFileInfo& probe, long long number,
                                                      IRawFileAnalyser* analyser) {
    CRawFileInfo* record = analyser->CreateRawFileInfo();
    if (record == nullptr)
        return nullptr;
    record->fileType = probe.fileType;
    record->size = probe.size;
    record->endProven = probe.endProven;
    record->startSector = number;
    record->analyser = analyser;
    record->analyserType = analyser->analyserType;
    if (fileSectorMap_ != nullptr)
        fileSectorMap_->emplace(number, probe.fileType);
    return record;
}

void CRAWSearchController::AddRawFileInfoToList(CRawFileInfo* record, unsigned char* sector,
                                                long long number) {
    AddUnsized(record);
    if (!record->WhetherImplementGuess() && record->size <= 0) {
        pending_.push_back(record);
        return;
    }
    if (record->WhetherImplementGuess() && record->size <= 0) {
        if (guessing_.size() >= static_cast<size_t>(kMostGuessing)) {
            // The oldest leaves the streaming set; it waits in the open list
            // for the end of the search.
            guessing_.front()->WillBeRemove(sector, number);
            guessing_.erase(guessing_.begin());
        }
        guessing_.push_back(record);
    }
    open_.push_back(record);
}

CRAWFileManager* CRAWSearchController::GetFileManager(RAW_FILE_TYPE type) {
    if (type >= kRawFileExtensionSlots)
        return nullptr;
    const int category = fileTypes_.GetFileTypeID(g_s_strFileExtName[type]);
    std::unique_ptr<CRAWFileManager>& manager = managers_[category];
    if (!manager) {
        manager = std::make_unique<CRAWFileManager>(kTypeTreeRoot, category, builder_, context_);
    }
    return manager.get();
}

bool CRAWSearchController::Keep(CRawFileInfo* record) {
    if (GetFileManager(record->fileType) == nullptr)
        return false;
    CountUnreadable(record);
    // A size that runs past the device's end is a file the end cut: its
    // bytes up to there are part of it.
    const int64_t total = device_ != nullptr ? device_->GetTotalSectors() : 0;
    const int64_t toEnd = (total - record->startSector) * int64_t{sectorSize_};
    if (record->size > toEnd) {
        if (toEnd <= 0) {
            delete record;
            return true;
        }
        record->size = toEnd;
        record->endProven = false;
        record->contentFails = false;
    }
    if (record->endProven)
        SettleSharedSectors(record);
    if (record->endProven && MayHoldUnsizedStart(record)) {
        held_.push_back(record);
        CountWaiting(record, 1);
    } else {
        Deliver(record);
    }
    return true;
}

void CRAWSearchController::Deliver(CRawFileInfo* record) {
    if (!ending_ && MayBeListedLater(record->startSector)) {
        sized_.push_back(record);
        CountWaiting(record, 1);
    } else {
        File(record);
    }
}

void CRAWSearchController::CountWaiting(const CRawFileInfo* record, int change) {
    if (builder_ != nullptr && record->fileType < kRawFileExtensionSlots)
        builder_->CountFoundLater(g_s_strFileExtName[record->fileType], change);
}

void CRAWSearchController::SettleSharedSectors(CRawFileInfo* record) {
    const int64_t sectorSize = sectorSize_;
    const auto cut = [sectorSize](CRawFileInfo* outer, int64_t at) {
        outer->size = (at - outer->startSector) * sectorSize;
        outer->endProven = false;
    };
    // Held files (whole when sized) that hold its start.
    for (CRawFileInfo* outer : held_) {
        if (outer->startSector < record->startSector &&
            (record->startSector - outer->startSector) * sectorSize < outer->size &&
            !KeepsInnerFile(*outer, record->startSector, record->size, device_, sectorSize_))
            cut(outer, record->startSector);
    }
    // Files proven before it whose start it holds, the first it cannot keep.
    const int64_t size = record->size;
    const int64_t start = record->startSector;
    for (auto inner = provenStarts_.upper_bound(start);
         inner != provenStarts_.end() && (inner->first - start) * sectorSize < size; ++inner) {
        if (!KeepsInnerFile(*record, inner->first, inner->second, device_, sectorSize_)) {
            cut(record, inner->first);
            break;
        }
    }
    provenStarts_.emplace(start, size);
}

int64_t CRAWSearchController::EndSector(const CRawFileInfo* record) const {
    return record->startSector + (record->size + sectorSize_ - 1) / sectorSize_;
}

bool CRAWSearchController::MayHoldUnsizedStart(const CRawFileInfo* record) const {
    const int64_t end = EndSector(record);
    if (!ending_ && end > scannedTo_)
        return true;
    const auto next = unsized_.upper_bound(record->startSector);
    return next != unsized_.end() && *next < end;
}

void CRAWSearchController::ReleaseHeld() {
    // Runs after every block: most find nothing held to sort the records for.
    if (held_.empty() && provenStarts_.empty())
        return;
    std::erase_if(held_, [&](CRawFileInfo* record) {
        const int64_t end = EndSector(record);
        const auto next = unsized_.upper_bound(record->startSector);
        if (!ending_ && (end > scannedTo_ || (next != unsized_.end() && *next < end)))
            return false;
        CountWaiting(record, -1);
        Deliver(record);
        return true;
    });
    // A record sized later starts before every start it may hold: starts
    // before the first record still to be sized are no one's any more.
    const int64_t first =
        unsized_.empty() ? scannedTo_ : std::min<int64_t>(*unsized_.begin(), scannedTo_);
    provenStarts_.erase(provenStarts_.begin(), provenStarts_.lower_bound(first));
}

bool CRAWSearchController::IsKnownFileNow(int64_t startSector) const {
    if (bitmap_ == nullptr || bitmap_->GetBitmapData() == nullptr || startSector < 0)
        return false;
    const int64_t perBit = std::max(1u, bitmap_->GetSectorsPerBit());
    return bitmap_->GetBit(startSector / perBit) != 0;
}

void CRAWSearchController::File(CRawFileInfo* record) {
    if (!IsKnownFile(record->startSector)) {
        if (CRAWFileManager* manager = GetFileManager(record->fileType))
            manager->AddRawFileInfo(record);
    }
    delete record;
}

void CRAWSearchController::FileSizedRecords() {
    for (CRawFileInfo* record : sized_) {
        CountWaiting(record, -1);
        File(record);
    }
    sized_.clear();
}

void CRAWSearchController::RemoveFromOpen(CRawFileInfo* record) {
    const auto found = std::find(open_.begin(), open_.end(), record);
    if (found != open_.end())
        open_.erase(found);
}

void CRAWSearchController::CalcRawFileSize(unsigned char* sector, CRawFileInfo* created,
                                           long long number, CRawFileInfo::SearchContext& context) {
    for (size_t i = 0; i < guessing_.size();) {
        CRawFileInfo* record = guessing_[i];
        context.otherNewRecord = created != record ? created : nullptr;
        if (record->CalcRawSize(sector, static_cast<int>(sectorSize_), number, context) != 1) {
            ++i;
            continue;
        }
        guessing_.erase(guessing_.begin() + static_cast<std::ptrdiff_t>(i));
        if (handedOver_ == record) {
            // Sized or no file once its check answers: it leaves the open
            // list either way.
            handedOver_ = nullptr;
            RemoveFromOpen(record);
            DropUnsized(record->startSector);
        } else if (record->size > 0) {
            // Keeping it may file and free it: it leaves the open list first.
            if (GetFileManager(record->fileType) != nullptr) {
                const int64_t start = record->startSector;
                RemoveFromOpen(record);
                KeepInOrder(record);
                DropUnsized(start);
            }
        } else if (record->analyser != nullptr) {
            // Handed to the analyser that measures it by a walk over the device.
            record->WillBeRemove(sector, number);
            RemoveFromOpen(record);
            if (record->analyser != nullptr) {
                pending_.push_back(record);
            } else {
                DropUnsized(record->startSector);
                delete record;
            }
        } else {
            // The stream proved it no file.
            RemoveFromOpen(record);
            DropUnsized(record->startSector);
            delete record;
        }
    }
}

void CRAWSearchController::AnalyzeSectors(const AnalyserSets& analysers, unsigned char* block,
                                          long long first, long long count,
                                          const ZeroSectorMap& zeros) {
    const TBitmap* bitmap =
        bitmap_ != nullptr && bitmap_->GetBitmapData() != nullptr ? bitmap_ : nullptr;
    const long long perBit = bitmap != nullptr ? std::max(1u, bitmap->GetSectorsPerBit()) : 1;
    CRawFileInfo::SearchContext context;
    if (checks_.HasThreads())
        context.checks = this;
    context.windowStart = first > 0 ? first - sectorsPerBlock_ : first;
    context.windowEnd = first + count;
    CRawFileInfo probe;
    const uint32_t sectorSize = sectorSize_;
    for (long long i = 0; i < count;) {
        // A zero sector starts no file, and with no record streaming it
        // changes nothing: the whole run of them is passed over unread.
        if (guessing_.empty() && zeros.IsZero(i)) {
            i += zeros.ZeroRun(i);
            continue;
        }
        const long long number = first + i;
        if (bitmap != nullptr && bitmap->GetBit(number / perBit)) {
            i += number % perBit == 0 ? perBit : 1;
            continue;
        }
        if (!context_.Continue())
            break;
        unsigned char* sector = block + static_cast<size_t>(i) * sectorSize;
        // A sector further on is asked for whole now, so that it arrives
        // from memory while this one is analysed.
        PrefetchFirstLinesAhead(sector, sectorSize, sectorSize / kCacheLineBytes);
        uint32_t head = 0;
        std::memcpy(&head, sector, 4);
        ++i;

        // No file of any kind starts with a sector of zeros.
        IRawFileAnalyser* analyser = nullptr;
        if (MayStartFile(sector, head) &&
            (head != 0 || !ZeroSectorMap::IsZeroSector(sector, sectorSize)))
            analyser = FindAnalyser(analysers, sector, probe, number, context);
        CRawFileInfo* created = nullptr;
        if (analyser != nullptr) {
            created = CreateRawFileInfo(probe, number, analyser);
            if (created == nullptr)
                continue;
            if (created->size > 0 && KeepInOrder(created))
                continue;
            AddRawFileInfoToList(created, sector, number);
        }
        // Only the streaming records are told how the sector starts and ends.
        if (!guessing_.empty()) {
            context.leadingZeroBytes = head == 0 ? 4 : 0;
            context.trailingZeroBytes =
                BruteForce::RawUtility::TrailingZeroBytes(sector, sectorSize);
            CalcRawFileSize(sector, created, number, context);
        }
    }
    for (CRawFileInfo* record : guessing_)
        record->StreamBlockEnds(block, first, static_cast<int>(sectorSize));
}

void CRAWSearchController::SizeFromRing() {
    while (!pending_.empty()) {
        CRawFileInfo* record = pending_.front();
        if (!context_.Continue())
            return;
        // Wait while the file still starts in a block newer than the
        // oldest of those it is sized over.
        if (record->startSector >= ring_.NewestBlocksFirstEnd(kRingBlocks))
            return;
        pending_.pop_front();
        DropUnsized(record->startSector);
        if (KeepBehindHandedWalk(record))
            continue;
        if (TakeHandedWalk(record)) {
            if (record->size > 0 && KeepInOrder(record))
                continue;
        } else if (record->analyser != nullptr) {
            try {
                record->analyser->GetRawFileSize(*record, &ring_);
            } catch (...) {
                // A walk that throws leaves the record unsized.
            }
            if (record->size > 0 && KeepInOrder(record))
                continue;
        }
        delete record;
    }
}

void CRAWSearchController::AnalyzeBlock(long long firstSector, long long sectorCount) {
    CRawFileAnalyserListSingle* registry = CRawFileAnalyserListSingle::CreateInstance();
    const AnalyserSets analysers{registry->GetAnalyserMap(0), registry->GetAnalyserMultimap(0),
                                 registry->GetAnalyserList(0)};
    if (analysers.map.empty() && analysers.multimap.empty() && analysers.list.empty())
        return;
    if (device_ == nullptr || firstSector < 0 || sectorCount <= 0)
        return;
    // The block is analysed where the look-back ring holds it: the previous
    // block lies right before it, zeros right after it.
    const long long count = std::min<long long>(sectorCount, sectorsPerBlock_);
    // The next block covers the oldest one's first bytes, then takes its place.
    if (ring_.IsFullBuffer())
        SettleWalksBefore(ring_.GetOldestBlockEnd());
    unsigned char* block = ring_.ReadNextBlock(firstSector, count);
    if (block == nullptr) {
        // The ring keeps the gap, so walks over it read the device itself.
        ring_.AddNextBlock(firstSector, count, false);
        walkedTo_ = std::max(walkedTo_, firstSector + count);
        // Nothing is released after a gap: the filing in line waits for no check.
        FileWaitingBlocks(true);
        scannedTo_ = walkedTo_;
        return;
    }

    // Loading FFmpeg's libraries takes a check thread some 60 ms, which the
    // first movie's check and those in line behind it would wait for. Asked
    // with the first block, once the scan's threads have started: a thread
    // starts only while no library is being loaded.
    if (!ffmpegAsked_ && checks_.HasThreads()) {
        ffmpegAsked_ = true;
        checks_.Add([] { FFmpeg(); });
    }
    AnalyzeSectors(analysers, block, firstSector, count,
                   device_->HeldZeroSectors(firstSector, count));

    // The oldest block stays readable while the records that started in it
    // are sized.
    ring_.CloseNextBlock();
    if (ring_.HoldsBlocks(kRingBlocks))
        SizeFromRing();
    ring_.AddNextBlock(firstSector, count, true);
    walkedTo_ = std::max(walkedTo_, firstSector + count);
    HandOverWalks();
    EndBlock(walkedTo_);
}

void CRAWSearchController::EndSearch(int build) {
    // The walk is done: this thread checks beside the check threads, the
    // movies placed first in line first, rather than waiting for them.
    checks_.RunWaiting();
    FileWaitingBlocks(true);
    if (build == 0)
        return;
    // The file systems have listed their files: what waited for them is filed
    // first, then each file as soon as it is sized.
    FileSizedRecords();
    ending_ = true;
    for (CRawFileInfo* record : guessing_)
        record->WillBeRemove(nullptr, -1);
    guessing_.clear();
    // What is left is walked over the device as the search ends, but for
    // the files whose walks were handed over: their answers are taken.
    open_.splice(open_.end(), pending_);
    std::printf("--------------%s:%d:list size = %d--------\n", "EndSearch", __LINE__,
                static_cast<int>(open_.size()));

    // After a stop the device is read no more: what was sized before it is
    // kept, and the files found before it are sized from the blocks the ring
    // still holds in memory (those it no longer holds are dropped).
    CScanStopDevice device(device_, &context_);
    const bool stopped = !context_.Continue();
    if (stopped)
        ring_.ReadOnlyFromMemory();
    IStorageDevice* sizing = stopped ? static_cast<IStorageDevice*>(&ring_) : &device;
    while (!open_.empty()) {
        CRawFileInfo* record = open_.front();
        open_.pop_front();
        DropUnsized(record->startSector);
        if (record->size <= 0 && record->analyser != nullptr && device_ != nullptr &&
            !TakeHandedWalk(record)) {
            try {
                record->analyser->GetRawFileSize(*record, sizing);
            } catch (...) {
                // A walk that throws leaves the record unsized.
            }
        }
        // Records sized earlier (by their hand-over, say) are filed as well.
        if (record->size > 0 && Keep(record))
            continue;
        delete record;
    }
    DropHandedWalks();
    // Every file is sized: no start is left to settle.
    ReleaseHeld();
    std::printf("--------------%s:%d:--------\n", "EndSearch", __LINE__);

    context_.progress = nullptr;
    ring_.Close();
    if (builder_ != nullptr) {
        builder_->FlashBuild(SEARCHER_RAW_BY_TYPE);
        builder_->FlashBuild(SEARCHER_RAW_BY_TAG);
    }
    bitmap_ = nullptr;
}
