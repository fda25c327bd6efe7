#pragma once

// The complete search fed block by block as the scan controller feeds it, the
// notes a scan left, and the copy-out of every file a scan listed, as a
// recovery makes it.

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DataRecovery.h"
#include "ExFatCompleteSearch.h"
#include "ExFatTestSupport.h"
#include "FileReader.h"
#include "StorageDeviceWithCache.h"

namespace harbex::test {

// The complete search fed block by block as the scan controller does.
struct CompleteScan {
    NoWaitClock clock;
    RecordingTree tree;
    RecordingProgress progress;
    IDirecotryTreeBuilder* builder = nullptr;
    std::unique_ptr<ICompleteFileSystemSearchController> searcher{CreateEXFatSearcher()};
    std::unique_ptr<CStorageDeviceWithCache> cache;
    ~CompleteScan() {
        if (builder)
            builder->Release();
    }
    // With `cached`, the blocks come from a read-ahead cache, as in a scan
    // the controller runs, which tells the searcher of their zero sectors.
    int Run(IStorageDevice* device, int blockSectors, bool cached = false) {
        IRecoveryFilter* filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        builder = CreateTreeBuilder(false, &clock);
        builder->Initialize("disk", &tree, filter);
        if (cached) {
            cache = std::make_unique<CStorageDeviceWithCache>(device);
            EXPECT_TRUE(cache->SetBlockSize(uint32_t(blockSectors)));
            cache->BeginCache();
            device = cache.get();
        }
        searcher->SetDevice(device);
        searcher->SetBlockSize(blockSectors);
        searcher->SetDirecotryTreeBuilder(builder);
        searcher->SetIProgressSink(&progress);
        searcher->PreparetoSearch();
        for (int64_t first = 0; first < device->GetTotalSectors(); first += blockSectors) {
            if (cache)
                cache->SetCurCacheBlock(first / blockSectors);
            searcher->AnalyzeBlock(
                first, std::min<int64_t>(blockSectors, device->GetTotalSectors() - first));
        }
        if (cache)
            cache->EndCache();
        searcher->EndSearch(1);
        return searcher->GetSearchedPartitionInfo(nullptr, 0);
    }
    // The data start and cluster size of each partition found.
    std::vector<std::pair<uint64_t, uint32_t>> Geometries() const {
        std::vector<std::pair<uint64_t, uint32_t>> geometries;
        std::vector<CSearchedPartitionInfo*> records(
            size_t(searcher->GetSearchedPartitionInfo(nullptr, 0)));
        searcher->GetSearchedPartitionInfo(records.data(), int(records.size()));
        for (CSearchedPartitionInfo* record : records) {
            geometries.emplace_back(record->firstDataSector, record->sectorsPerCluster);
            delete record;
        }
        return geometries;
    }
    // The partitions found and every file listed with its size and state.
    std::vector<std::string> Listing() const {
        std::vector<std::string> lines;
        std::vector<CSearchedPartitionInfo*> records(
            size_t(searcher->GetSearchedPartitionInfo(nullptr, 0)));
        searcher->GetSearchedPartitionInfo(records.data(), int(records.size()));
        for (CSearchedPartitionInfo* record : records) {
            lines.push_back("partition " + std::to_string(record->startSector) + " " +
                            std::to_string(record->firstDataSector) + " " +
                            std::to_string(record->sectorsPerCluster));
            delete record;
        }
        for (IFileNode* node : tree.nodes) {
            if (auto* exfat = dynamic_cast<CExFatFileNode*>(node)) {
                lines.push_back(ExFatPath(exfat) + " " + std::to_string(exfat->GetFileSize()) +
                                (exfat->IsDeleted() ? " deleted" : ""));
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }
    // The files and folders listed, by path below the top folder.
    std::map<std::string, CExFatFileNode*> ByPath() const {
        std::map<std::string, CExFatFileNode*> byPath;
        for (IFileNode* node : tree.nodes) {
            if (auto* exfat = dynamic_cast<CExFatFileNode*>(node))
                byPath.emplace(ExFatPath(exfat), exfat);
        }
        return byPath;
    }
};

// The notes a scan told its progress sink, in order.
inline std::vector<std::string> NotesOf(const RecordingProgress& progress) {
    std::vector<std::string> notes;
    for (const _PROGRESS_INFO& record : progress.records) {
        if (record.text[0] != '\0')
            notes.emplace_back(record.text);
    }
    return notes;
}

enum class Copied { kWhole, kPartly, kNotWritten };

struct CopyResult {
    Copied copied = Copied::kNotWritten;
    std::string reason;  // why not whole, in the recovery's words
    int64_t length = -1;
    std::string sha256;
};

// Copies every file (not folder) of `byPath` out of `device` through the
// copy-out bound to `searcher`'s partitions, the copies judged by `check`
// where given; by path.
inline std::map<std::string, CopyResult> CopyEveryFile(
    IFileSystemSearchController& searcher, IStorageDevice& device,
    const std::map<std::string, CExFatFileNode*>& byPath, ContentCheck check = nullptr) {
    std::map<std::string, CopyResult> results;
    std::unique_ptr<IDataRecovery, DataRecoveryRelease> recovery(CreateDataRecoveryObj());
    recovery->SetContentCheck(check);
    if (recovery->Initialize(&searcher, &device) != kResultSuccess)
        return results;
    TempDir dir;
    std::vector<std::vector<uint8_t>> copies;
    std::vector<std::string> copied;
    for (const auto& [path, node] : byPath) {
        if (node->IsDirectory())
            continue;
        CopyResult& result = results[path];
        IFileReader* reader = recovery->SetRecoverNode(node);
        if (reader == nullptr) {
            // Nothing to read: an empty file is copied whole by creating it.
            if (node->GetFileSize() == 0)
                result = {Copied::kWhole, "", 0, Sha256Of({})};
            continue;
        }
        reader->Release();
        const std::filesystem::path target = dir / std::to_string(copies.size());
        const RESULT_CODE code = recovery->RecoverTo(target.c_str(), nullptr, 0);
        result.reason = recovery->GetLastFailureReason();
        if (!std::filesystem::exists(target))
            continue;
        result.copied = IsFailure(code) ? Copied::kPartly : Copied::kWhole;
        copies.push_back(ReadFile(target));
        result.length = int64_t(copies.back().size());
        copied.push_back(path);
    }
    const std::vector<std::string> sums = Sha256Each(copies);
    for (size_t i = 0; i < sums.size() && i < copied.size(); ++i)
        results[copied[i]].sha256 = sums[i];
    return results;
}

}  // namespace harbex::test
