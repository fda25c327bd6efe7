/*
 * Runs the NTFS quick searcher or the complete searcher over a device into a real tree builder,
 * records what the builder shows and every progress report, and indexes the found NTFS nodes by
 * their path. NTFSQuickScan::Run and the CompleteScan constructor follow the same order: they
 * create a deep-scan filter, create a tree builder bound to an NTFSRecordingTree, hand the builder
 * to the searcher, run the search, then walk the recorded nodes through NTFSNodePath. ReadNode and
 * CopyOutFiles read found files back through the engine's readers or its copy-out. NTFSRecordByte,
 * NTFSRecordDataRuns and LogFileFirstCluster read a record straight from where the boot sector
 * places the table.
 */
#pragma once

// Runs the NTFS quick search over a test device into a real tree builder and
// gives the found nodes by path.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "DataRecovery.h"
#include "DirectoryTree.h"
#include "DirectoryTreeBuilder.h"
#include "FileReader.h"
#include "NTFSCompleteSearch.h"
#include "NTFSFileNode.h"
#include "NTFSFileRecord.h"
#include "NTFSFixtures.h"
#include "NTFSQuickSearch.h"
#include "NTFSRunList.h"
#include "NTFSUpdateSequence.h"
#include "Progress.h"
#include "RecoveryFilter.h"
#include "SearchedPartitionInfo.h"
#include "StorageDeviceWithCache.h"
#include "TestSupport.h"

namespace harbex::test {

// Keeps every node pointer the builder shows, in order and with repeats. The third argument of
// ShowNodes is ignored, and nothing shown here is released by this class.
class NTFSRecordingTree : public IDrirectoryTree {
public:
    void ShowNodes(IFileNode** shown, unsigned int count, int) override {
        nodes.insert(nodes.end(), shown, shown + count);
    }
    void ShowFilesystemNode(IFilesystemNode* root) override { roots.push_back(root); }
    std::vector<IFileNode*> nodes;
    std::vector<IFilesystemNode*> roots;
};

// Copies each progress report by value. Continued reads continueAnswers and then lowers it by one,
// answering 1 while the value read was above zero: with 2, the first two calls continue and the
// third stops. shouldBuild always answers 1.
class NTFSRecordingProgress : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO* info) override {
        records.push_back(*info);
        return 0;
    }
    int Continued() override { return continueAnswers-- > 0 ? 1 : 0; }
    int shouldBuild() override { return 1; }
    // The notes told, in order: of what could not be read, or of everything.
    std::vector<std::string> Notes(bool notReadOnly = true) const {
        std::vector<std::string> notes;
        for (const _PROGRESS_INFO& record : records) {
            // Reports with empty text are never returned, whichever list is asked for.
            if (record.text[0] != '\0' &&
                (!notReadOnly || ResultKindOf(record.result) == kResultShortRead))
                notes.emplace_back(record.text);
        }
        return notes;
    }
    std::vector<_PROGRESS_INFO> records;
    // Large enough that Continued never stops a scan unless a test lowers it.
    long continueAnswers = 1L << 40;
};

// Climbs parents until none is left or a CFilesystemNode is reached, then joins the names from the
// top, each after a slash. NOTE.TXT under Deep, Nested and Docs gives /Docs/Nested/Deep/NOTE.TXT.
// A node without a name adds an empty part, and a CFilesystemNode passed itself gives an empty
// string.
inline std::string NTFSNodePath(IFileNode* node) {
    std::vector<std::string> upwards;
    for (IFileNode* n = node; n && !dynamic_cast<CFilesystemNode*>(n); n = n->GetParent())
        upwards.emplace_back(n->GetFileName() ? n->GetFileName() : "");
    std::string path;
    for (auto name = upwards.rbegin(); name != upwards.rend(); ++name)
        path.append("/").append(*name);
    return path;
}

// The file's bytes through the engine's file readers, as the copy-out reads them.
inline std::vector<uint8_t> ReadNode(IStorageDevice* device, CSearchedPartitionInfo* partition,
                                     CNTFSFileNode* node) {
    // The buffer takes the node's file size, so a zero size returns at once without opening any
    // reader.
    std::vector<uint8_t> data(static_cast<size_t>(node->GetFileSize()));
    if (data.empty())
        return data;
    // Data inside the record are copied the plain way, compressed or not.
    IDataRunList* extents = node->GetDataRunList();
    // The compressed reader is used only for compressed data held outside the record.
    const bool compressed = node->IsCompressed() && extents && !extents->IsResident();
    std::unique_ptr<CFileReader> reader(compressed ? new CCompressFileReader() : new CFileReader());
    // A reader that cannot open gives an empty result, the same as an empty file.
    if (!reader->Open(device, node, partition))
        return {};
    int error = 0;
    uint32_t delivered = 0;
    // The compressed reader is called through its own three-argument ReadData. The plain one also
    // reports an error code, which is not looked at.
    if (auto* compressed = dynamic_cast<CCompressFileReader*>(reader.get()))
        delivered = compressed->ReadData(0, reinterpret_cast<char*>(data.data()),
                                         static_cast<uint32_t>(data.size()));
    else
        delivered = reader->ReadData(0, reinterpret_cast<char*>(data.data()),
                                     static_cast<uint32_t>(data.size()), &error);
    // A short read shrinks the result to the bytes delivered, so the hashes callers compare are of
    // what was really read.
    data.resize(delivered);
    return data;
}

// Where a volume of 1 KiB records keeps record `number` of the first run of
// its table, in device bytes; its clusters are `clusterBytes` long.
inline uint64_t NTFSRecordByte(IStorageDevice& device, int64_t number, uint64_t* clusterBytes) {
    // The cluster size is bytes per sector (offset 11) times sectors per cluster (byte 13). The
    // table's first cluster (offset 48) times that, plus 1024 per record, gives the byte. Example:
    // 512-byte sectors, 8 per cluster and the table at cluster 4 put record 2 at 4 × 4096 + 2048 =
    // 18432.
    std::vector<uint8_t> boot(device.GetSectorSize());
    device.ReadSector(boot.data(), 0, 1);
    *clusterBytes = uint64_t{ReadLE16(boot.data() + 11)} * boot[13];
    return ReadLE64(boot.data() + 48) * *clusterBytes + static_cast<uint64_t>(number) * 1024;
}

// The runs of record `number`'s unnamed data (as its record states them).
inline CNTFSDataRunList NTFSRecordDataRuns(IStorageDevice& device, int64_t number) {
    uint64_t clusterBytes = 0;
    const uint64_t byte = NTFSRecordByte(device, number, &clusterBytes);
    // Reads whole sectors from the one holding the record's first byte. The extra sector's worth
    // of room covers a record starting inside that sector, and `at` is then moved to it.
    std::vector<uint8_t> record(1024 + device.GetSectorSize());
    device.ReadSector(record.data(), static_cast<int64_t>(byte / device.GetSectorSize()),
                      static_cast<int64_t>(record.size() / device.GetSectorSize()));
    uint8_t* at = record.data() + byte % device.GetSectorSize();
    // The update-sequence fixups are undone before any attribute is parsed. Until then, the last
    // bytes of each sector hold the sequence number instead of record data.
    NTFSUpdateSequence::Undo(at, 1024);
    const uint8_t* data = CNTFSFileRecord::FindAttibute(at, 1024, 0x80, 0);
    CNTFSDataRunList runs;
    // The run list starts at the offset stored at byte 32 of the attribute and is read from at
    // most 64 bytes. A record without the attribute gives an empty list.
    if (data)
        runs.InitFromBuffer(data + ReadLE16(data + 32), 64);
    return runs;
}

// The first cluster of $LogFile (record 2 of a table of 1 KiB records).
inline int64_t LogFileFirstCluster(IStorageDevice& device) {
    const CNTFSDataRunList runs = NTFSRecordDataRuns(device, 2);
    // -1 means the record's data attribute gave no runs.
    return runs.IsEmpty() ? -1 : runs.GetLCN(0);
}

// Holds one quick scan: the recorded tree and progress, the builder and filter it releases, and
// the found NTFS nodes by path. Copying is deleted because the destructor releases the builder and
// filter.
struct NTFSQuickScan {
    RESULT_CODE code = 0;
    NTFSRecordingTree tree;
    NTFSRecordingProgress progress;
    IDirecotryTreeBuilder* builder = nullptr;
    IRecoveryFilter* filter = nullptr;
    std::unique_ptr<IQuickFileSystemSearchController> searcher;
    std::map<std::string, CNTFSFileNode*> byPath;

    NTFSQuickScan() = default;
    NTFSQuickScan(const NTFSQuickScan&) = delete;
    // Builder and filter are released only if Run created them, so a scan that never ran is still
    // destroyed without harm.
    ~NTFSQuickScan() {
        if (builder)
            builder->Release();
        if (filter)
            filter->Release();
    }

    void Run(IStorageDevice* device) {
        filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        searcher.reset(CreateNTFSQuickSearcher());
        builder = CreateTreeBuilder(false, std::chrono::milliseconds::zero());
        // The builder is bound to the recording tree and the filter before the searcher gets it,
        // so each node the search shows lands in tree.nodes.
        builder->Initialize("volume", &tree, filter);
        searcher->SetDirecotryTreeBuilder(builder);
        // The code is kept for the tests, and the nodes are indexed even when the search fails.
        code = searcher->QuickSearchFiles(device, &progress);
        for (IFileNode* node : tree.nodes) {
            if (auto* ntfs = dynamic_cast<CNTFSFileNode*>(node))
                byPath.emplace(NTFSNodePath(ntfs), ntfs);
        }
    }

    std::unique_ptr<CSearchedPartitionInfo> Partition() {
        CSearchedPartitionInfo* record = nullptr;
        // Asks for one partition record and returns null unless exactly one came back. The
        // returned pointer then owns it.
        if (searcher->GetSearchedPartitionInfo(&record, 1) != 1)
            return nullptr;
        return std::unique_ptr<CSearchedPartitionInfo>(record);
    }
};

// Runs the searcher over `device` in blocks of `blockSectors` into a real tree
// builder; through a read-ahead cache, as a scan does, when asked.
struct CompleteScan {
    NTFSRecordingTree tree;
    NTFSRecordingProgress progress;
    IDirecotryTreeBuilder* builder = nullptr;
    IRecoveryFilter* filter = nullptr;
    std::unique_ptr<CStorageDeviceWithCache> cache;
    std::unique_ptr<ICompleteFileSystemSearchController> searcher{CreateNTFSSearcher()};
    std::map<std::string, int64_t> sizeByPath;
    std::map<std::string, CNTFSFileNode*> byPath;

    CompleteScan(const CompleteScan&) = delete;
    // Prepares the search, then calls AnalyzeBlock once per block of blockSectors from sector 0,
    // then ends the search. The last block is shorter when the size does not divide: 1000 sectors
    // in blocks of 128 end with sectors 896 to 999, a block of 104. With the cache on, its block
    // size is the same count of sectors, and its current block is set before each block is
    // analysed.
    CompleteScan(IStorageDevice& device, int blockSectors, bool throughCache = false) {
        filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        builder = CreateTreeBuilder(false, std::chrono::milliseconds::zero());
        builder->Initialize("disk", &tree, filter);
        IStorageDevice* scanned = &device;
        if (throughCache) {
            cache = std::make_unique<CStorageDeviceWithCache>(&device);
            cache->SetBlockSize(static_cast<uint32_t>(blockSectors));
            cache->BeginCache();
            scanned = cache.get();
        }
        searcher->SetDirecotryTreeBuilder(builder);
        searcher->SetIProgressSink(&progress);
        // The searcher reads through the cache when there is one, while the loop still counts the
        // device's own sectors.
        searcher->SetDevice(scanned);
        searcher->SetBlockSize(blockSectors);
        searcher->PreparetoSearch();
        for (int64_t first = 0; first < device.GetTotalSectors(); first += blockSectors) {
            if (cache)
                cache->SetCurCacheBlock(first / blockSectors);
            searcher->AnalyzeBlock(
                first, std::min<int64_t>(blockSectors, device.GetTotalSectors() - first));
        }
        searcher->EndSearch(1);
        if (cache)
            cache->EndCache();
        for (IFileNode* node : tree.nodes) {
            if (auto* ntfs = dynamic_cast<CNTFSFileNode*>(node)) {
                // For a repeated path, sizeByPath keeps the last node's size and byPath keeps the
                // first node.
                sizeByPath[NTFSNodePath(ntfs)] = ntfs->GetFileSize();
                byPath.emplace(NTFSNodePath(ntfs), ntfs);
            }
        }
    }
    ~CompleteScan() {
        // Released without a check, since the constructor always creates both.
        builder->Release();
        filter->Release();
    }
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> Partitions() {
        // Asks for the count with no buffer first, then fetches that many records and owns each.
        const int count = searcher->GetSearchedPartitionInfo(nullptr, 0);
        std::vector<CSearchedPartitionInfo*> raw(static_cast<size_t>(count));
        EXPECT_EQ(searcher->GetSearchedPartitionInfo(raw.data(), count), count);
        std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
        for (CSearchedPartitionInfo* record : raw)
            owned.emplace_back(record);
        return owned;
    }
};

// How a found file came out of the engine's copy-out, as harbex-scan --recover
// counts it.
struct NTFSCopy {
    // Stays kNotWritten until a copy-out result is judged.
    enum Outcome { kWhole, kPartly, kNotWritten } outcome = kNotWritten;
    std::string reason;  // empty for a whole copy
    std::string sha256;  // of what was written
    std::vector<uint8_t> bytes;
};

// Copies every file of `byPath` (folders are not copied) through the copy-out
// bound to what `searcher` found, the copies judged by `check` where given.
inline std::map<std::string, NTFSCopy> CopyOutFiles(
    IFileSystemSearchController* searcher, IStorageDevice* device,
    const std::map<std::string, CNTFSFileNode*>& byPath, ContentCheck check = nullptr) {
    std::map<std::string, NTFSCopy> copies;
    std::unique_ptr<IDataRecovery, DataRecoveryRelease> recovery(CreateDataRecoveryObj());
    recovery->SetContentCheck(check);
    // If the recovery object fails to initialise, the map comes back empty, so every path counts
    // as absent.
    if (IsFailure(recovery->Initialize(searcher, device)))
        return copies;
    TempDir folder;
    for (const auto& [path, node] : byPath) {
        if (node->IsDirectory())
            continue;
        NTFSCopy& copy = copies[path];
        // The reader handed back when a node is chosen is not used and is released at once.
        if (IFileReader* reader = recovery->SetRecoverNode(node))
            reader->Release();
        // Every file goes to the same target, which is removed after each copy. A later copy that
        // writes nothing is then never judged by an earlier file's bytes.
        const std::string target = (folder / "copy").string();
        const RESULT_CODE result = recovery->RecoverTo(target.c_str(), nullptr, 0);
        // A success counts as whole, a failure of the short-read kind as partly copied, and any
        // other failure as not written. The failure reason is taken in every case.
        copy.outcome = IsSuccess(result)                          ? NTFSCopy::kWhole
                       : ResultKindOf(result) == kResultShortRead ? NTFSCopy::kPartly
                                                                  : NTFSCopy::kNotWritten;
        copy.reason = recovery->GetLastFailureReason();
        if (std::filesystem::exists(target)) {
            copy.sha256 = Sha256OfFile(target);
            copy.bytes = ReadFile(target);
            std::filesystem::remove(target);
        }
    }
    return copies;
}

}  // namespace harbex::test
