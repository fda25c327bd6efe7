/*
 * Opens an HFS+ volume on a storage device and answers reads and tree lookups for it. The main
 * constructor reads the volume header and byte-flips it, checks the block size, and then opens the
 * journal, the extents and attributes trees and the catalog, in that order; result_ records how
 * far it got, and a damaged extents or attributes tree is dropped and flagged in damagedTrees_. A
 * second constructor builds a header-less volume from a block size, a block count and attribute
 * records sorted by key. Read and ReadReadable share one sector-sized bounce buffer.
 * QuickSearchFiles has the journal fill the deleted-record lists, turns the deleted catalog
 * records into nodes, and only then traverses the live catalog.
 */
#include "HFSPlusVolume.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>

#include "DirectoryTreeBuilder.h"
#include "HFSPlusAllocationMap.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusEndian.h"
#include "HFSPlusFileNode.h"
#include "HFSPlusJournal.h"
#include "HFSPlusProgress.h"
#include "HFSPlusRawfile.h"
#include "HFSPlusResult.h"
#include "HFSPlusVolumeHeader.h"
#include "Progress.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

// Scans a journal-deleted list in order and stops at the first equal key; because the list is kept
// newest first, that is the latest journal copy. It answers success whether or not anything
// matched, and found tells which. A matching record is cloned for the caller.
RESULT_CODE FindDeleted(HFSPlusDeletedRecords& records, const BTKey* key,
                        HFSPlusSearchResult& result, unsigned char** record,
                        int (*equal)(const BTKey*, const BTKey*, uint8_t), uint8_t compareType,
                        unsigned char* (*clone)(const unsigned char*)) {
    // Cleared before any early return, so a caller sees found == 0 and a null record even when the
    // key is null.
    std::memset(&result, 0, sizeof(result));
    if (record != nullptr)
        *record = nullptr;
    if (key == nullptr)
        return HFS_FAILURE(kResultBadArgument);
    for (const HFSPlusDeletedRecord& entry : records) {
        if (equal(entry.Key(), key, compareType) != 0)
            continue;
        if (record != nullptr)
            *record = clone(entry.record.get());
        result.found = 1;
        break;
    }
    return kResultSuccess;
}

// These adapters give the extents and attributes comparisons the three-argument shape that
// FindDeleted takes; the compare type is ignored.
int CompareExtentKeys(const BTKey* a, const BTKey* b, uint8_t) {
    return CHFSPlusExtents::CompareKey(a, b);
}
int CompareAttributeKeys(const BTKey* a, const BTKey* b, uint8_t) {
    return CHFSPlusAttribute::CompareKey(a, b);
}

}  // namespace

bool CHFSPlusVolume::IsValidVolumeHeader(const unsigned char* buffer, unsigned short length) {
    return IsValidHFSPlusVolumeHeader(buffer, length);
}

CHFSPlusVolume::CHFSPlusVolume(IStorageDevice* device, bool noCatalog, uint64_t headerOffset)
    : device_(device), result_(HFS_QUIET_FAILURE(kResultNotInitialised)) {
    if (device == nullptr) {
        result_ = HFS_FAILURE(kResultBadArgument);
        return;
    }
    // A device that reports 0 falls back to 512, so the later divisions by sectorSize_ never
    // divide by zero.
    sectorSize_ = device->GetSectorSize();
    if (sectorSize_ == 0)
        sectorSize_ = 512;
    try {
        // Read and ReadReadable copy partial sectors through this buffer, so it must exist before
        // the header read below.
        bounce_.resize(sectorSize_);
    } catch (const std::bad_alloc&) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return;
    }

    auto header = std::make_unique<HFSPlusVolumeHeader>();
    HFSPlusReadGaps gaps;
    // ReadReadable zero-fills any sector it cannot read and records it in gaps. Any gap rejects
    // the header outright, and headerUnreadable_ separates this case from a header that reads but
    // is bad.
    ReadReadable(headerOffset, header.get(), sizeof(HFSPlusVolumeHeader), gaps);
    if (!gaps.Empty()) {
        headerUnreadable_ = true;
        result_ = HFS_FAILURE(kResultShortRead);
        return;
    }
    flipVolumeHeader(header.get());
    // Every offset below is a block number times the block size.
    const uint32_t blockSize = header->blockSize;
    // Accepts only a power of two of 512 or more. For 4096, 4096 & 4095 == 0 passes; for 3072,
    // 3072 & 3071 == 2048 fails.
    if (blockSize < 512 || (blockSize & (blockSize - 1)) != 0) {
        result_ = HFS_FAILURE(kResultMalformed);
        return;
    }
    // header_ stays null on every earlier failure, so GetBlockSize then answers 0 and Search
    // answers a quiet failure.
    header_ = std::move(header);

    journal_ = new (std::nothrow) CHFSPlusJournal(this);
    if (journal_ == nullptr) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return;
    }

    // A damaged extents or attributes tree costs only the files that need
    // it: their reads come back short or fail; the catalog is still read.
    if (!OpenExtentsTree() || !OpenAttributesTree())
        return;
    // The journal, extents and attributes trees are already open here, so such a volume can still
    // read files, though result_ stays a failure.
    if (noCatalog) {
        result_ = HFS_QUIET_FAILURE(kResultMalformed);
        return;
    }
    catalogFile_ =
        new (std::nothrow) CHFSPlusFileCache(this, kHFSCatalogFileID, header_->catalogFile);
    if (catalogFile_ == nullptr || IsFailure(catalogFile_->GetLastError())) {
        result_ = catalogFile_ ? catalogFile_->GetLastError() : HFS_FAILURE(kResultOutOfMemory);
        return;
    }
    catalogTree_ = new (std::nothrow) CHFSPlusCatalog(this, catalogFile_);
    // A tree without a header record is treated as malformed, even when its own error code says
    // success.
    if (catalogTree_ == nullptr || IsFailure(catalogTree_->GetLastError()) ||
        catalogTree_->GetHeaderRec() == nullptr) {
        result_ = catalogTree_ && IsFailure(catalogTree_->GetLastError())
                      ? catalogTree_->GetLastError()
                      : HFS_FAILURE(catalogTree_ ? kResultMalformed : kResultOutOfMemory);
        // Only the tree is dropped; catalogFile_ stays set and is freed by the destructor.
        delete catalogTree_;
        catalogTree_ = nullptr;
        return;
    }
    // FindDeleteCatalog compares keys with this value, so it stays 0 on every path that returns
    // before this line.
    keyCompareType_ = catalogTree_->GetHeaderRec()->keyCompareType;
    result_ = kResultSuccess;
}

// result_ stays a quiet failure even when construction succeeds. With no trees and no journal,
// Search answers missing object, and getAttribute is answered by PlacedAttribute alone.
CHFSPlusVolume::CHFSPlusVolume(IStorageDevice* device, uint32_t blockSize, uint32_t totalBlocks,
                               std::vector<HFSPlusDeletedRecord> attributes)
    : device_(device),
      result_(HFS_QUIET_FAILURE(kResultMalformed)),
      placedAttributes_(std::move(attributes)),
      placedWithoutHeaders_(true) {
    if (device == nullptr || blockSize < 512 || (blockSize & (blockSize - 1)) != 0) {
        result_ = HFS_FAILURE(kResultBadArgument);
        return;
    }
    sectorSize_ = device->GetSectorSize() != 0 ? device->GetSectorSize() : 512;
    try {
        bounce_.resize(sectorSize_);
        header_ = std::make_unique<HFSPlusVolumeHeader>();
    } catch (const std::bad_alloc&) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return;
    }
    header_->signature = kHFSPlusSigWord;
    header_->version = 4;
    header_->blockSize = blockSize;
    header_->totalBlocks = totalBlocks;
}

// Answers false only when the raw file cannot be allocated. A file or tree that fails to open
// leaves extentsTree_ null and sets kExtentsTreeDamaged, and the constructor goes on to the
// catalog.
bool CHFSPlusVolume::OpenExtentsTree() {
    extentsFile_ =
        new (std::nothrow) CHFSPlusRawfile(this, kHFSExtentsFileID, header_->extentsFile);
    if (extentsFile_ == nullptr) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return false;
    }
    // When the raw file itself reports an error, no tree is built; extentsTree_ stays null and the
    // check below flags the damage.
    if (IsSuccess(extentsFile_->GetLastError()))
        extentsTree_ = new (std::nothrow) CHFSPlusExtents(this, extentsFile_);
    if (extentsTree_ == nullptr || IsFailure(extentsTree_->GetLastError())) {
        delete extentsTree_;
        extentsTree_ = nullptr;
        damagedTrees_ |= kExtentsTreeDamaged;
    }
    return true;
}

bool CHFSPlusVolume::OpenAttributesTree() {
    // Volumes without extended attributes have an empty attributes file.
    if (header_->attributesFile.totalBlocks == 0)
        return true;
    // An attributes file of zero blocks returns before this point, leaving the tree null without a
    // damage flag.
    attributesFile_ =
        new (std::nothrow) CHFSPlusRawfile(this, kHFSAttributesFileID, header_->attributesFile);
    if (attributesFile_ == nullptr) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return false;
    }
    if (IsSuccess(attributesFile_->GetLastError()))
        attributesTree_ = new (std::nothrow) CHFSPlusAttribute(this, attributesFile_);
    if (attributesTree_ == nullptr || IsFailure(attributesTree_->GetLastError())) {
        delete attributesTree_;
        attributesTree_ = nullptr;
        damagedTrees_ |= kAttributesTreeDamaged;
    }
    return true;
}

CHFSPlusVolume::~CHFSPlusVolume() {
    // The journal goes first, and each tree is deleted before the raw file or cache it was built
    // on.
    delete journal_;
    delete catalogTree_;
    delete catalogFile_;
    delete attributesTree_;
    delete attributesFile_;
    delete extentsTree_;
    delete extentsFile_;
}

// The device takes signed 64-bit sector numbers, so values above INT64_MAX are refused rather than
// wrapped to negatives.
bool CHFSPlusVolume::ReadSectors(uint64_t firstSector, uint64_t count, unsigned char* into) {
    if (firstSector > INT64_MAX || count > INT64_MAX)
        return false;
    return device_->ReadSector(into, static_cast<int64_t>(firstSector),
                               static_cast<int64_t>(count));
}

// Reads in up to three steps. With 512-byte sectors, offset 700 and length 1000: the head is 188,
// so 324 bytes are copied from sector 1; one whole sector (2) goes straight into out+324; the last
// 164 bytes come from sector 3.
uint64_t CHFSPlusVolume::Read(uint64_t offset, void* buffer, uint64_t length) {
    if (device_ == nullptr || buffer == nullptr || bounce_.empty()) {
        result_ = HFS_FAILURE(kResultHFSJournalInvalid);
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    uint64_t done = 0;
    bool failed = false;
    // A partial first sector, whole sectors straight into the buffer, a partial last one.
    const uint64_t head = offset % sectorSize_;
    if (length > 0 && head != 0) {
        const uint64_t piece = std::min<uint64_t>(length, sectorSize_ - head);
        if (ReadSectors(offset / sectorSize_, 1, bounce_.data())) {
            std::memcpy(out, bounce_.data() + head, piece);
            done = piece;
        } else {
            failed = true;
        }
    }
    // Once the head read fails nothing more is read, so the count returned is always an unbroken
    // prefix starting at offset.
    const uint64_t whole = failed ? 0 : (length - done) / sectorSize_;
    if (whole > 0) {
        if (ReadSectors((offset + done) / sectorSize_, whole, out + done))
            done += whole * sectorSize_;
        else
            failed = true;
    }
    if (!failed && done < length) {
        if (ReadSectors((offset + done) / sectorSize_, 1, bounce_.data())) {
            std::memcpy(out + done, bounce_.data(), length - done);
            done = length;
        } else {
            failed = true;
        }
    }
    // result_ is set and the place where reading stopped is printed, along with the bytes still
    // unread; the caller gets the bytes read so far.
    if (failed) {
        result_ = HFS_FAILURE(kResultHFSJournalInvalid);
        std::printf("Location %" PRIu64 " Size: %" PRIu64 "\n", offset + done, length - done);
    }
    return done;
}

void CHFSPlusVolume::ReadReadable(uint64_t offset, void* buffer, uint64_t length,
                                  HFSPlusReadGaps& gaps) {
    auto* out = static_cast<unsigned char*>(buffer);
    // A negative sector count from the device becomes 0, which sends the whole range into the
    // past-the-end branch as one zeroed gap.
    const uint64_t total = static_cast<uint64_t>(std::max<int64_t>(device_->GetTotalSectors(), 0));
    uint64_t done = 0;
    // A partial first or last sector goes through the bounce buffer, whole
    // sectors straight into the caller's.
    while (done < length) {
        const uint64_t at = offset + done;
        const uint64_t sector = at / sectorSize_;
        const uint64_t head = at % sectorSize_;
        // Each pass takes either a run of whole sectors straight into the caller's buffer, or one
        // partial sector through bounce_. With 512-byte sectors, offset 1000 and length 100: the
        // first pass takes 24 bytes of sector 1 from head 488, and the second takes 76 bytes of
        // sector 2.
        const bool whole = head == 0 && length - done >= sectorSize_;
        // The run is capped at the sectors left on the device; min(sector, total) keeps the
        // subtraction from wrapping.
        const uint64_t sectors = whole ? std::min<uint64_t>((length - done) / sectorSize_,
                                                            total - std::min(sector, total))
                                       : 1;
        const uint64_t piece =
            whole ? sectors * sectorSize_ : std::min<uint64_t>(length - done, sectorSize_ - head);
        // Everything from here to the end is zeroed and recorded as one gap, and the loop ends.
        if (sector >= total || sectors == 0) {
            std::memset(out + done, 0, length - done);
            gaps.Add(done, length - done);
            return;
        }
        unsigned char* into = whole ? out + done : bounce_.data();
        for (int64_t bad : ReadKeepingReadableSectors(*device_, into, static_cast<int64_t>(sector),
                                                      static_cast<int64_t>(sectors))) {
            // Each bad sector's bytes are clipped to this pass's piece and recorded relative to
            // offset. Bad sector 5 at 512 bytes covers bytes 2560 to 3072, intersected with [at,
            // at + piece).
            const uint64_t badByte = static_cast<uint64_t>(bad) * sectorSize_;
            const uint64_t from = std::max(badByte, at);
            const uint64_t to = std::min(badByte + sectorSize_, at + piece);
            gaps.Add(from - offset, to - from);
        }
        if (!whole)
            std::memcpy(out + done, bounce_.data() + head, piece);
        done += piece;
    }
}

RESULT_CODE CHFSPlusVolume::Search(int tree, const BTKey* key, HFSPlusSearchResult& result,
                                   unsigned char** record) {
    // result and record are cleared first, so every failure below leaves them empty.
    std::memset(&result, 0, sizeof(result));
    if (record != nullptr)
        *record = nullptr;
    if (!header_)
        return HFS_QUIET_FAILURE(kResultBadArgument);
    CHFSPlusBTreeOptionBase* option = nullptr;
    switch (tree) {
        case kAttributesTree:
            option = attributesTree_;
            break;
        case kCatalogTree:
            option = catalogTree_;
            break;
        case kExtentsTree:
            option = extentsTree_;
            break;
        default:
            return HFS_FAILURE(kResultNotSupported);
    }
    // A tree that was never opened or was dropped as damaged gives a quiet missing-object failure
    // rather than a loud one.
    if (option == nullptr)
        return HFS_QUIET_FAILURE(kResultMissingObject);
    return option->Search(key, result, record);
}

CHFSPlusVolume::CatalogAnswer CHFSPlusVolume::FindCatalogId(uint32_t id) {
    // Every live folder and file has a thread record keyed by its own id.
    HFSPlusCatalogKey key{};
    // A thread key is six bytes with an empty name and the parentID set to the object's own id.
    key.keyLength = 6;
    key.parentID = id;
    HFSPlusSearchResult found{};
    const RESULT_CODE code =
        Search(kCatalogTree, reinterpret_cast<const BTKey*>(&key), found, nullptr);
    if (found.found == 1)
        return IsSuccess(code) ? CatalogAnswer::kLive : CatalogAnswer::kUnknown;
    // A catalog rebuilt from what was left of it, or one whose node that
    // would hold the thread could not be read whole, may have lost it.
    if (IsFailure(code) || catalogTree_->IsPartial() || catalogTree_->LastSearchUncertain())
        return CatalogAnswer::kUnknown;
    return CatalogAnswer::kGone;
}

uint64_t CHFSPlusVolume::getAttribute(uint32_t fileId, const char* name, unsigned char** data) {
    if (data != nullptr)
        *data = nullptr;
    if (!header_ || name == nullptr || data == nullptr)
        return 0;
    HFSPlusAttrKey key{};
    // The name is cut at kHFSMaxNameLength, and each char becomes one name element. keyLength is 2
    // * length + 14, so a 20-char name gives 54.
    const size_t length = std::min<size_t>(std::strlen(name), kHFSMaxNameLength);
    key.fileID = fileId;
    key.nameLength = static_cast<uint16_t>(length);
    key.keyLength = static_cast<uint16_t>(2 * length + 14);
    for (size_t i = 0; i < length; ++i)
        key.name[i] = static_cast<unsigned char>(name[i]);
    HFSPlusSearchResult found{};
    unsigned char* record = nullptr;
    const BTKey* asKey = reinterpret_cast<const BTKey*>(&key);
    const RESULT_CODE code = Search(kAttributesTree, asKey, found, &record);
    // The lookup order is the live attributes tree, then the placed records, then the journal's
    // deleted records. A record left by a failed search is freed before the fallbacks run.
    if (IsFailure(code) || !found.found) {
        delete[] record;
        record = PlacedAttribute(asKey);
        if (record == nullptr)
            FindDeleteAttribute(asKey, found, &record);
    }
    if (record == nullptr)
        return 0;
    uint64_t size = 0;
    const auto* attribute = reinterpret_cast<const HFSPlusAttrRecord*>(record);
    // Only inline data is returned; any other record type answers 0 with *data left null.
    if (attribute->recordType != kHFSPlusAttrInlineData) {
        std::fprintf(stderr, "unsupported attribute node format\n");
    } else {
        size = attribute->inlineData.attrSize;
        *data = new (std::nothrow) unsigned char[size > 0 ? size : 1];
        if (*data == nullptr)
            size = 0;
        else
            std::memcpy(*data, record + kHFSPlusAttrDataHead, size);
    }
    delete[] record;
    return size;
}

unsigned char* CHFSPlusVolume::PlacedAttribute(const BTKey* key) const {
    // The binary search relies on placedAttributes_ being sorted by CHFSPlusAttribute::CompareKey;
    // the caller frees the returned clone with delete[].
    const auto at =
        std::lower_bound(placedAttributes_.begin(), placedAttributes_.end(), key,
                         [](const HFSPlusDeletedRecord& entry, const BTKey* wanted) {
                             return CHFSPlusAttribute::CompareKey(entry.Key(), wanted) < 0;
                         });
    if (at == placedAttributes_.end() || CHFSPlusAttribute::CompareKey(at->Key(), key) != 0)
        return nullptr;
    return CHFSPlusAttribute::CloneRecord(at->record.get());
}

RESULT_CODE CHFSPlusVolume::FindDeleteExtent(const BTKey* key, HFSPlusSearchResult& result,
                                             unsigned char** record) {
    return FindDeleted(deletedExtents_, key, result, record, CompareExtentKeys, 0,
                       CHFSPlusExtents::CloneRecord);
}

RESULT_CODE CHFSPlusVolume::FindDeleteAttribute(const BTKey* key, HFSPlusSearchResult& result,
                                                unsigned char** record) {
    return FindDeleted(deletedAttributes_, key, result, record, CompareAttributeKeys, 0,
                       CHFSPlusAttribute::CloneRecord);
}

RESULT_CODE CHFSPlusVolume::FindDeleteCatalog(const BTKey* key, HFSPlusSearchResult& result,
                                              unsigned char** record) {
    // keyCompareType_ is taken from the catalog's header record and stays 0 when the catalog did
    // not open.
    return FindDeleted(deletedCatalog_, key, result, record, CHFSPlusCatalog::CompareKey,
                       keyCompareType_, CHFSPlusCatalog::CloneRecord);
}

void CHFSPlusVolume::SetProgressTotal(CHFSPlusQuickFileSystemSearchProgress* progress) {
    if (progress == nullptr || progress->GetRecord() == nullptr || !header_)
        return;
    // The total counts each deleted catalog record, each live file and folder, and one more. For 3
    // deleted, 10 files and 5 folders it is 19. It is set both before and after the journal fills
    // deletedCatalog_.
    progress->GetRecord()->total =
        deletedCatalog_.size() + uint64_t{header_->fileCount} + header_->folderCount + 1;
}

RESULT_CODE CHFSPlusVolume::QuickSearchFiles(IDirecotryTreeBuilder* builder,
                                             CHFSPlusQuickFileSystemSearchProgress* progress) {
    if (journal_ == nullptr)
        return HFS_FAILURE(kResultNotInitialised);
    SetProgressTotal(progress);
    // This fills all three deleted lists; the extents and attributes lists stay on for later
    // FindDeleteExtent and FindDeleteAttribute lookups.
    journal_->GetDeleteRecord(progress, deletedCatalog_, deletedExtents_, deletedAttributes_);
    SetProgressTotal(progress);
    int going = progress != nullptr ? progress->Continued() : 1;

    while (going != 0 && !deletedCatalog_.empty()) {
        // Continued is polled at the top of each pass. The record taken in the pass where it first
        // answers 0 is still processed, and the loop ends after it.
        going = progress != nullptr ? progress->Continued() : 1;
        HFSPlusDeletedRecord entry = std::move(deletedCatalog_.front());
        deletedCatalog_.pop_front();
        auto* node = new (std::nothrow)
            CHFSPlusFileNode(this, entry.Key(),
                             reinterpret_cast<const HFSPlusCatalogRecord*>(entry.record.get()), 1);
        if (node == nullptr)
            return HFS_FAILURE(kResultOutOfMemory);
        // A node with no id, no builder, or one the builder refuses is deleted here; a node the
        // builder accepts is not.
        if (node->GetCurrentNodeID() == -1 || builder == nullptr ||
            !builder->AddNode(node, SEARCHER_HFSPLUS)) {
            delete node;
            continue;
        }
        if (progress != nullptr)
            progress->UpdateProgress();
    }
    // Whatever is left after a stop is dropped, so a later call starts from a fresh journal read.
    deletedCatalog_.clear();
    if (going == 0)
        return HFS_FAILURE(kResultStopped);
    const RESULT_CODE listed =
        catalogTree_ != nullptr ? catalogTree_->Traverse(builder, progress) : result_;
    TellDamage(progress);
    return listed;
}

bool CHFSPlusVolume::HasJournal() const {
    return journal_ != nullptr && journal_->IsOpen();
}

std::vector<std::unique_ptr<CHFSPlusFileNode>> CHFSPlusVolume::JournalledCatalogNodes(
    CHFSPlusQuickFileSystemSearchProgress* progress) {
    std::vector<std::unique_ptr<CHFSPlusFileNode>> nodes;
    // Answers only when there is an open journal and no catalog tree; otherwise it returns an
    // empty list.
    if (!HasJournal() || catalogTree_ != nullptr)
        return nodes;
    journal_->GetDeleteRecord(progress, deletedCatalog_, deletedExtents_, deletedAttributes_);
    while (!deletedCatalog_.empty() && (progress == nullptr || progress->Continued() != 0)) {
        HFSPlusDeletedRecord entry = std::move(deletedCatalog_.front());
        deletedCatalog_.pop_front();
        std::unique_ptr<CHFSPlusFileNode> node(new (std::nothrow) CHFSPlusFileNode(
            this, entry.Key(), reinterpret_cast<const HFSPlusCatalogRecord*>(entry.record.get()),
            0));
        // A failed allocation ends the list early, keeping the nodes already made.
        if (node == nullptr)
            break;
        if (node->GetCurrentNodeID() == -1)
            continue;
        node->DoubtPlacementUnlessAllocated();
        nodes.push_back(std::move(node));
    }
    deletedCatalog_.clear();
    return nodes;
}

void CHFSPlusVolume::TellDamage(CHFSPlusQuickFileSystemSearchProgress* progress) {
    // Damage notes are sent to the progress when there is one, or reported directly otherwise.
    for (const std::string& note : damage_.Take(startOnDevice_)) {
        if (progress != nullptr)
            progress->NoteNotRead(note);
        else
            ReportScanNote(nullptr, 0, 0, ScanNote::kNotRead, note);
    }
}

std::string CHFSPlusVolume::WhyCatalogUnlisted() const {
    return CatalogLoss() + "; nothing of the volume can be listed";
}

std::string CHFSPlusVolume::ListedFromJournalNote(size_t listed) const {
    return CatalogLoss() + "; " + std::to_string(listed) +
           (listed == 1 ? " file or folder is" : " files and folders are") +
           " listed from the journal's copies of its leaves, as existing; where a file's blocks "
           "are not all in use by the allocation file, its place is a guess";
}

std::string CHFSPlusVolume::CatalogLoss() const {
    // The catalog's first sector on the device. For start block 100, 4096-byte blocks, 512-byte
    // sectors and startOnDevice_ 2048, it is 2048 + 800 = 2848.
    const uint64_t catalog = header_ ? uint64_t{header_->catalogFile.extents[0].startBlock} *
                                           header_->blockSize / sectorSize_
                                     : 0;
    const std::string where =
        "HFS+ catalog (sector " + std::to_string(startOnDevice_ + catalog) + ")";
    // Nodes that read but hold nonsense are damage, not a failing disk.
    const std::string what = damage_.Mentions("HFS+ catalog")
                                 ? " could not be read, nor rebuilt from its nodes"
                                 : " is damaged and could not be rebuilt from its nodes";
    return where + what;
}

uint64_t CHFSPlusVolume::CapacityBytes() const {
    if (!header_)
        return 0;
    // The header's size is capped by the device when the device's size is known. For 1000 blocks
    // of 4096 bytes on a 7000-sector device with 512-byte sectors, this gives 3,584,000 rather
    // than 4,096,000.
    uint64_t bytes = uint64_t{header_->totalBlocks} * header_->blockSize;
    if (device_ != nullptr && device_->GetTotalSectors() > 0)
        bytes = std::min(bytes, static_cast<uint64_t>(device_->GetTotalSectors()) * sectorSize_);
    return bytes;
}

CHFSPlusAllocationMap& CHFSPlusVolume::AllocationMap() {
    // Built on first use; later calls return the same map.
    if (!allocation_)
        allocation_ = std::make_unique<CHFSPlusAllocationMap>(this);
    return *allocation_;
}

// offset is a byte offset from the volume's start. The five special files are checked in this
// order, and the first whose fork covers the offset gives its id.
int CHFSPlusVolume::GetNodeBelongToFile(uint64_t offset) {
    if (!header_) {
        result_ = HFS_FAILURE(kResultNotInitialised);
        return 0;
    }
    const struct {
        uint32_t id;
        const HFSPlusForkData* fork;
    } files[] = {{kHFSCatalogFileID, &header_->catalogFile},
                 {kHFSExtentsFileID, &header_->extentsFile},
                 {kHFSAttributesFileID, &header_->attributesFile},
                 {kHFSAllocationFileID, &header_->allocationFile},
                 {kHFSStartupFileID, &header_->startupFile}};
    for (const auto& file : files) {
        if (IsBelongToFile(file.id, *file.fork, offset) == 1)
            return static_cast<int>(file.id);
    }
    return 0;
}

int CHFSPlusVolume::IsBelongToFile(uint32_t fileId, const HFSPlusForkData& fork, uint64_t offset) {
    const uint64_t blockSize = GetBlockSize();
    if (blockSize == 0)
        return 0;
    auto covers = [&](const HFSPlusExtentDescriptor& extent) {
        // blockSize is 64-bit, so the products here are computed in 64 bits.
        const uint64_t start = extent.startBlock * blockSize;
        return start <= offset && offset < start + extent.blockCount * blockSize;
    };
    std::vector<HFSPlusExtentDescriptor> extents;
    uint64_t remaining = fork.totalBlocks;
    // walked counts the fork blocks already described, and it is the start block each overflow key
    // asks for.
    uint64_t walked = AppendForkExtents(fork.extents, remaining, extents);
    for (;;) {
        for (const HFSPlusExtentDescriptor& extent : extents) {
            if (covers(extent))
                return 1;
        }
        if (remaining == 0)
            return 0;
        // The extents file cannot look itself up in its own tree, so needing more of its extents
        // counts as malformed.
        if (fileId == kHFSExtentsFileID) {
            result_ = HFS_FAILURE(kResultMalformed);
            return 0;
        }
        // The key fields are a key length of 10, the data fork, a zero pad, the file id and walked
        // as the start block.
        HFSPlusExtentKey key{10, kHFSDataForkType, 0, fileId, static_cast<uint32_t>(walked)};
        HFSPlusSearchResult found{};
        unsigned char* record = nullptr;
        const RESULT_CODE code =
            Search(kExtentsTree, reinterpret_cast<const BTKey*>(&key), found, &record);
        extents.clear();
        const uint64_t added =
            IsSuccess(code) && found.found && record != nullptr
                ? AppendForkExtents(reinterpret_cast<const HFSPlusExtentDescriptor*>(record),
                                    remaining, extents)
                : 0;
        delete[] record;
        // Not found, or a record adding no blocks: the fork ends here.
        if (added == 0) {
            result_ = HFS_FAILURE(kResultMalformed);
            return 0;
        }
        walked += added;
    }
}
