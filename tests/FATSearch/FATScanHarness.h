/*
 * Runs the FAT quick searcher over a storage device, optionally with a real tree builder, and
 * records what the builder shows through a stub tree and a stub progress. The found FAT nodes are
 * then indexed by their path below the tree's top folder. Call Run before Partition or any lookup
 * in byPath. The free helpers then turn a folder's first cluster into a sector, or read a file's
 * bytes through its extents.
 */
#pragma once

// Runs the FAT quick search over a test device into a real tree builder and
// gives the found nodes by path.

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DirectoryTree.h"
#include "DirectoryTreeBuilder.h"
#include "FATFileNode.h"
#include "FATImageDevice.h"
#include "FATQuickSearcher.h"
#include "FATSearchedPartitionInfo.h"
#include "Progress.h"
#include "RecoveryFilter.h"

namespace harbex::test {

class RecordingTree : public IDrirectoryTree {
public:
    // Keeps every shown node in arrival order. The third argument is ignored.
    void ShowNodes(IFileNode** nodes, unsigned int count, int) override {
        this->nodes.insert(this->nodes.end(), nodes, nodes + count);
    }
    void ShowFilesystemNode(IFilesystemNode* root) override { roots.push_back(root); }
    std::vector<IFileNode*> nodes;
    std::vector<IFilesystemNode*> roots;
};

class RecordingProgress : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO* info) override {
        records.push_back(*info);
        return 0;
    }
    // Answers 1 while the countdown stays above zero. A test can lower continueAnswers to stop the
    // search after that many answers.
    int Continued() override { return continueAnswers-- > 0 ? 1 : 0; }
    int shouldBuild() override { return 1; }
    std::vector<_PROGRESS_INFO> records;
    long continueAnswers = 1L << 40;
};

// "/a/b/c" from the names c, b, a. Built by appending: prepending to a
// string gives GCC 12 at -O3 a false -Wrestrict alarm.
inline std::string PathFromTop(const std::vector<const char*>& namesUpwards) {
    std::string path;
    for (auto name = namesUpwards.rbegin(); name != namesUpwards.rend(); ++name) {
        path += '/';
        path += *name;
    }
    return path;
}

// The path of a node below its tree's top folder ("/Docs/NOTE.TXT").
inline std::string NodePath(IFileNode* node) {
    std::vector<const char*> names;
    // Climbs parents until the tree's top CFilesystemNode or a null parent. A null name becomes an
    // empty segment. NOTE.TXT under Docs gives {NOTE.TXT, Docs}, which becomes "/Docs/NOTE.TXT".
    for (IFileNode* n = node; n && !dynamic_cast<CFilesystemNode*>(n); n = n->GetParent())
        names.push_back(n->GetFileName() ? n->GetFileName() : "");
    return PathFromTop(names);
}

struct QuickScan {
    RESULT_CODE code = 0;
    RecordingTree tree;
    RecordingProgress progress;
    IDirecotryTreeBuilder* builder = nullptr;
    std::unique_ptr<IQuickFileSystemSearchController> searcher;
    std::map<std::string, CFATFileNode*> byPath;
    std::vector<CFATFileNode*> all;

    QuickScan() = default;
    QuickScan(const QuickScan&) = delete;
    // The builder is a raw pointer from CreateTreeBuilder, released only when Run made one.
    ~QuickScan() {
        if (builder)
            builder->Release();
    }

    // With withBuilder false, nothing reaches the tree, so byPath and all stay empty. Nodes that
    // are not CFATFileNode are skipped. On a duplicate path, emplace keeps the first node, while
    // all keeps every node.
    void Run(IStorageDevice* device, bool withBuilder = true) {
        IRecoveryFilter* filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        searcher.reset(CreateFATQuickSearcher());
        if (withBuilder) {
            builder = CreateTreeBuilder(false, std::chrono::milliseconds::zero());
            builder->Initialize("volume", &tree, filter);
            searcher->SetDirecotryTreeBuilder(builder);
        }
        code = searcher->QuickSearchFiles(device, &progress);
        for (IFileNode* node : tree.nodes) {
            auto* fat = dynamic_cast<CFATFileNode*>(node);
            if (!fat)
                continue;
            all.push_back(fat);
            byPath.emplace(NodePath(fat), fat);
        }
    }

    // Asks for exactly one record and returns null on any other count. The caller owns the
    // returned record.
    std::unique_ptr<CSearchedPartitionInfo> Partition() {
        CSearchedPartitionInfo* record = nullptr;
        if (searcher->GetSearchedPartitionInfo(&record, 1) != 1)
            return nullptr;
        return std::unique_ptr<CSearchedPartitionInfo>(record);
    }
};

// The first sector of the folder at `path` of the volume `image`, found by a
// quick scan of it.
inline int64_t FolderFirstSector(const char* image, uint32_t fsType, const std::string& path) {
    FATImageDevice device(FATFixtureImage(image), 512);
    device.DescribeAsVolume(fsType);
    QuickScan scan;
    scan.Run(&device);
    const auto partition = scan.Partition();
    // at throws when no node was found at that path.
    CFATFileNode* folder = scan.byPath.at(path);
    // Clusters are numbered from 2. With firstDataSector 600, cluster 5 and 4 sectors per cluster,
    // this gives 600 + 3*4 = 612.
    return static_cast<int64_t>(partition->firstDataSector) +
           (folder->GetFileProperties()->GetFirstClusterNum() - 2) * partition->sectorsPerCluster;
}

// The file's bytes read through its extents, cut to its size.
inline std::vector<uint8_t> ReadThroughExtents(IStorageDevice* device,
                                               const CSearchedPartitionInfo& partition,
                                               CFATFileNode* node) {
    std::vector<uint8_t> data;
    IDataRunList* runs = node->GetDataRunList();
    const uint64_t size = static_cast<uint64_t>(node->GetFileSize());
    if (!runs)
        return data;
    const uint32_t clusterBytes = partition.sectorsPerCluster * partition.sectorSize;
    // The loop stops once the bytes read reach the file's size. A run's firstCluster counts from
    // the data area's start, where 0 is cluster 2.
    for (DataRun* run = runs->GetFirst(); run && data.size() < size; run = runs->GetNext()) {
        std::vector<uint8_t> bytes(run->clusterCount * clusterBytes);
        const int64_t sector = static_cast<int64_t>(partition.firstDataSector) +
                               run->firstCluster * partition.sectorsPerCluster;
        if (!device->ReadSector(
                bytes.data(), sector,
                static_cast<int64_t>(run->clusterCount) * partition.sectorsPerCluster)) {
            // A failed read ends the copy early, keeping the bytes read so far.
            break;
        }
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    // The last cluster's tail is trimmed. A 3000-byte file in 2048-byte clusters reads 4096 bytes,
    // which are cut back to 3000.
    if (data.size() > size)
        data.resize(size);
    return data;
}

}  // namespace harbex::test
