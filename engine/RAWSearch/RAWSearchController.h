#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "BufferStorageDevice.h"
#include "CheckWorkers.h"
#include "FileSystemSearcher.h"
#include "FileTypeManager.h"
#include "RawFileAnalyser.h"
#include "RawFileManager.h"
#include "RawScanContext.h"
#include "RawStartFilter.h"
#include "ZeroSectorMap.h"

class IRawFileAnalyser;

// The raw signature search of a complete scan: every sector that no known
// file covers is looked up in the analyser registry; each file found becomes
// a carving record that is sized from its header, while the scan streams past
// it, or by its analyser's walk (over the look-back ring or, at the end, the
// device), and is then filed into the type tree or the content-tag tree.
//
// The costly checks of a file's content (decoding a picture's data) run on
// threads of the search's own beside its walk, on the bytes already read
// where the look-back ring holds them. Meanwhile the filing of what follows waits in line, block by
// block, and is done as it would have been had each check answered at once: with what the file
// systems said of each file when its block was walked. So the files, their verdicts and their order
// are the same however many threads there are. A file left to its analyser's
// walk over the device, its bytes all read, is walked on those threads too, over
// the ring's memory or a copy of it, and its answer taken when its turn to be
// sized comes.
class CRAWSearchController : public ICompleteFileSystemSearchController,
                             private ContentCheckHandOver {
public:
    static constexpr int kMostGuessing = 32;
    // A file left to its analyser's walk is sized once its start is this
    // many blocks behind the walk.
    static constexpr uint32_t kRingBlocks = 20;
    // The blocks the look-back ring holds: twice those, so that the walks
    // handed over for the files it sizes, and the checks in line, may run
    // on while the walk goes on.
    static constexpr uint32_t kHeldRingBlocks = 2 * kRingBlocks;
    // The sectors the walks handed over hold copies of at most, so that the
    // ring and the filing line need not wait for them; a walk past that reads
    // the ring's memory in place.
    static constexpr uint64_t kMostCopiedWalkBytes = 256 * 1024 * 1024;
    // A check of fewer bytes costs less than handing it over.
    static constexpr uint64_t kLeastHandedBytes = 64 * 1024;
    // Blocks walked whose filing waits in line at most. A check in line that
    // reads the ring's memory holds up only the ring: before the ring drops
    // and overwrites its oldest block the walk waits for the checks and walks
    // that read it (SettleWalksBefore), so the walk runs on up to the ring's
    // length ahead of the oldest check, and the check threads find files to
    // check while a large picture is checked.
    static constexpr size_t kMostWaitingBlocks = 256;

    // Checks run on `checkThreads` threads beside the walk; with none, at once.
    explicit CRAWSearchController(size_t checkThreads = DefaultCheckThreads());
    ~CRAWSearchController() override;
    CRAWSearchController(const CRAWSearchController&) = delete;
    CRAWSearchController& operator=(const CRAWSearchController&) = delete;

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override { builder_ = builder; }
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override;
    void SetDevice(IStorageDevice* device) override;
    void SetBlockSize(int sectorsPerBlock) override;
    void PreparetoSearch() override;
    void EndSearch(int build) override;
    void AnalyzeBlock(long long firstSector, long long sectorCount) override;
    void SetIProgressSink(IProgress* progress) override { context_.progress = progress; }
    void SetBitmap(TBitmap* bitmap) override { bitmap_ = bitmap; }
    void SetFileSectorMap(std::map<long long, unsigned int>* map) override { fileSectorMap_ = map; }
    TBitmap* GetBitmap() override { return bitmap_; }
    void SetLaterListing(ILaterListing* listing) override { laterListing_ = listing; }

    // A thread for each processor, none where there is only one.
    static size_t DefaultCheckThreads();

private:
    // A step of filing, kept in line while a check handed over before it
    // has not answered: a sized record to keep (with its check's ticket when
    // it waits for one), or a start that began or ceased to be unsized.
    struct FilingStep {
        enum Kind { kKeep, kUnsized, kSized };
        Kind kind = kKeep;
        CRawFileInfo* record = nullptr;  // owned by the step while kKeep
        int64_t start = 0;
        bool checked = false;
        // The check reads the ring's memory, which it keeps till it has run.
        bool readsRing = true;
        CheckWorkers::Ticket check;
        std::function<void()> finish;
        // Its answer was taken before its turn, while the ring still held
        // the bytes a walk made again over the ring reads.
        bool finished = false;
    };
    // What the file systems said of a start sector when a block was walked.
    struct Listing {
        bool mayBeListedLater = false;
        bool known = false;
    };
    // The filing of one block that waits in line: its steps in order and,
    // once the block is walked, where the walk had come to and what the
    // file systems said then of every start that may be filed with it.
    struct WaitingBlock {
        std::vector<FilingStep> steps;
        bool walked = false;
        int64_t scannedTo = 0;
        std::unordered_map<int64_t, Listing> listings;
    };

    // What a size walk handed to a check thread answered: the record as the
    // walk left it, unless it read past the sectors held for it or threw.
    struct WalkAnswer {
        std::unique_ptr<CRawFileInfo> sized;
        bool usable = false;
    };
    // A walk handed over for a file left to its analyser's walk; no answer
    // where the file is walked on the search's thread.
    struct HandedWalk {
        CheckWorkers::Ticket check;
        std::shared_ptr<WalkAnswer> answer;
        // The bytes of the copy it walks; none where it walks the ring.
        uint64_t copiedBytes = 0;
    };

    bool Takes(const CRawFileInfo& record, uint64_t bytes) override;
    void HandOver(CRawFileInfo& record, uint64_t bytes, std::function<void()> check,
                  std::function<void()> finish) override;
    // The steps of the block being walked, once filing waits in line.
    WaitingBlock& WalkedBlockFiling();
    // Keeps the record, or puts it in line behind a check still running.
    // False (the record stays the caller's) when its type has no category.
    bool KeepInOrder(CRawFileInfo* record);
    // The record is (no longer) one still to be sized.
    void AddUnsized(const CRawFileInfo* record);
    void DropUnsized(int64_t start);
    // Forgets one start still to be sized at `start`, if there is one.
    void EraseUnsized(int64_t start);
    // Ends the walk of a block up to `walkedTo`: releases what no unsized
    // file can start in any more, or, while filing waits, notes what the
    // file systems say now and files the blocks whose turn has come.
    void EndBlock(int64_t walkedTo);
    // Files the waiting blocks, oldest first: all of them, or while more
    // than allowed wait or their checks have answered.
    void FileWaitingBlocks(bool all);
    bool ChecksAnswered(const WaitingBlock& block);
    // Takes the block's steps as they would have been taken had each check
    // answered at once.
    void FileBlock(WaitingBlock& block);
    // What the file systems say of the start: now, or, while a waiting
    // block is filed, when it was walked.
    bool MayBeListedLater(int64_t startSector) const;
    bool IsKnownFile(int64_t startSector) const;
    bool IsKnownFileNow(int64_t startSector) const;

    // The registry's analysers the search asks, fetched once per block.
    struct AnalyserSets {
        std::map<unsigned int, IRawFileAnalyser*>& map;
        std::multimap<unsigned short, IRawFileAnalyser*>& multimap;
        std::list<IRawFileAnalyser*>& list;
    };

    // Whether some key starts as the sector's first four bytes (little-endian) do.
    bool StartsKey(uint32_t head) const { return head != 0 && keyedStarts_.test(head & 0xFFFF); }
    // False when no analyser can accept the sector: no key starts as it
    // does and it holds none of the unkeyed analysers' start bytes.
    bool MayStartFile(const unsigned char* sector, uint32_t head) const {
        return StartsKey(head) || listStarts_.MayStart(sector);
    }
    // The first analyser that accepts the sector: map, then multimap, then
    // list; the two keyed sets only when some key starts as the sector does.
    IRawFileAnalyser* FindAnalyser(const AnalyserSets& analysers, unsigned char* sector,
                                   CRawFileInfo& probe, long long number,
                                   const CRawFileInfo::SearchContext& context);
    CRawFileInfo* CreateRawFileInfo(const CRawFileInfo& probe, long long number,
                                    IRawFileAnalyser* analyser);
    void AddRawFileInfoToList(CRawFileInfo* record, unsigned char* sector, long long number);
    void CalcRawFileSize(unsigned char* sector, CRawFileInfo* created, long long number,
                         CRawFileInfo::SearchContext& context);
    CRAWFileManager* GetFileManager(RAW_FILE_TYPE type);
    // Takes a sized record: cuts it at the device's end, part of a file;
    // settles the sectors it shares with files proven whole; holds it while
    // a file may still start inside it, else delivers it. False (the record
    // stays the caller's) when its type has no category.
    bool Keep(CRawFileInfo* record);
    // What could not be read is unknown: no check covers a file's sectors
    // that could not be read, and an end its stream or walk met in them, or
    // right before them, is none: the file runs on through them, part of a
    // file, so that its copy reads them and tells of them.
    void CountUnreadable(CRawFileInfo* record) const;
    // Files the record at once, or keeps it to be filed at the end when a
    // file system may still list it then.
    void Deliver(CRawFileInfo* record);
    // Two files counted whole never share a sector: a whole file that holds
    // the start of the proven file `record` (or whose start `record` holds)
    // without its checks placing it there as its own is cut at that start,
    // part of a file, as far as it held.
    void SettleSharedSectors(CRawFileInfo* record);
    // Whether a file not yet sized may still start inside the whole record:
    // the scan has not passed its end, or a record starting inside it waits.
    bool MayHoldUnsizedStart(const CRawFileInfo* record) const;
    // The sector after the record's last.
    int64_t EndSector(const CRawFileInfo* record) const;
    // Delivers the held records no unsized file can start inside any more
    // (all of them once the search has ended), and forgets the proven starts
    // no record still to be sized can hold.
    void ReleaseHeld();
    // The sized record waits to be filed (`change` 1) or no longer does
    // (-1): meanwhile it counts with the files found.
    void CountWaiting(const CRawFileInfo* record, int change);
    // Files the record unless it is a known file's, and deletes it.
    void File(CRawFileInfo* record);
    // Files the kept records in the order they were sized.
    void FileSizedRecords();
    void SizeFromRing();
    // Hands the walks of the files left to their analysers' walks whose bytes
    // the ring now holds to the check threads, each over the ring's memory.
    void HandOverWalks();
    // Returns once the walks handed over for files starting before `sector`
    // have run, so that the ring may reuse their blocks' memory.
    void SettleWalksBefore(int64_t sector);
    // Sizes the record as the walk handed over for it answered; false when
    // none did, and the record is to be walked here.
    bool TakeHandedWalk(CRawFileInfo* record);
    // Puts the record in line behind the walk handed over for it, still
    // running, to be sized as it answers; false where there is none.
    bool KeepBehindHandedWalk(CRawFileInfo* record);
    // Waits for every walk handed over and forgets their answers.
    void DropHandedWalks();
    // The sectors from the record's start to `end`, copied out of the ring
    // for a walk handed over; empty past the copies' bound.
    std::shared_ptr<uint8_t[]> CopyHeld(const std::vector<CBufferStorageDevice::HeldPiece>& pieces,
                                        int64_t end, uint64_t& copied);
    void RemoveFromOpen(CRawFileInfo* record);
    // Analyses the block's sectors; `zeros` marks those known to hold only zeros.
    void AnalyzeSectors(const AnalyserSets& analysers, unsigned char* block, long long first,
                        long long count, const ZeroSectorMap& zeros);
    void FreeRecords();

    CFileTypeManager fileTypes_;
    std::map<int, std::unique_ptr<CRAWFileManager>> managers_;
    IStorageDevice* device_ = nullptr;  // not owned
    int sectorsPerBlock_ = 0;
    IDirecotryTreeBuilder* builder_ = nullptr;  // not owned
    CBufferStorageDevice ring_;
    std::list<CRawFileInfo*> open_;     // owned
    std::list<CRawFileInfo*> pending_;  // owned
    // Sized records that a file system may still list, filed at the end once
    // the file systems have said which files they list; owned.
    std::vector<CRawFileInfo*> sized_;
    // Whole records held back while a file may still start inside them; owned.
    std::vector<CRawFileInfo*> held_;
    // Start sector and size of each file proven whole, for records sized
    // after it that may hold its start.
    std::map<int64_t, int64_t> provenStarts_;
    // The sector after the last block analysed, as the filing sees it.
    long long scannedTo_ = 0;
    long long walkedTo_ = 0;                 // the sector after the last block walked
    ILaterListing* laterListing_ = nullptr;  // not owned
    bool ending_ = false;                    // the file systems have listed their files
    bool ffmpegAsked_ = false;               // its libraries are being loaded
    std::map<long long, unsigned int>* fileSectorMap_ = nullptr;  // not owned
    TBitmap* bitmap_ = nullptr;                                   // not owned
    uint32_t sectorSize_ = 512;
    std::vector<CRawFileInfo*> guessing_;  // streaming records, oldest first; in open_
    RawScanContext context_;
    CheckWorkers checks_;
    // The record whose check was handed over while it was streamed, until
    // the search takes it out of the streaming set.
    const CRawFileInfo* handedOver_ = nullptr;
    // The walks handed over for the records in pending_.
    std::unordered_map<const CRawFileInfo*, HandedWalk> handedWalks_;
    // Blocks whose filing waits in line behind a check, oldest first.
    std::deque<WaitingBlock> waiting_;
    uint64_t copiedWalkBytes_ = 0;          // held by the walks handed over
    const WaitingBlock* filing_ = nullptr;  // the waiting block being filed
    // The start sectors of open_ and pending_, as the filing sees them.
    std::multiset<int64_t> unsized_;
    // The first two bytes (little-endian) of every analyser key.
    std::bitset<65536> keyedStarts_;
    // Passes the sectors one of the unkeyed analysers may accept.
    RawStartFilter listStarts_;
};
