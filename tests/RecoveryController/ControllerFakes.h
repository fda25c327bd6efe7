/*
 * Test doubles for driving the recovery controller. They cover engine objects released through
 * owning pointers, progress sinks that record a scan or stop it, directory trees that discard or
 * collect listed nodes, a device with no stored data, and searchers and a restore source whose
 * answers are scripted or written to a journal. A test builds a device and may attach a volume
 * record with AttachVolumeRecord. It then hands these fakes to the controller and afterwards
 * inspects their public fields. The fake searchers report partitions through ReportPartitions,
 * which allocates each record with new and leaves it to the caller.
 */
#pragma once

#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "DataRecovery.h"
#include "DirectoryTree.h"
#include "FileNode.h"
#include "FileSystemSearcher.h"
#include "Progress.h"
#include "RecoveryController.h"
#include "RestoreScanSink.h"
#include "SearchedPartitionInfo.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"

namespace harbex::test {

// Owners that release what the engine hands out.
struct ControllerDeleter {
    // The engine objects are freed by calling Release, never delete; unique_ptr calls this only
    // for a non-null pointer.
    void operator()(IRecoveryController* controller) const { controller->Release(); }
};
using ControllerPtr = std::unique_ptr<IRecoveryController, ControllerDeleter>;
struct RecoveryDeleter {
    void operator()(IDataRecovery* recovery) const { recovery->Release(); }
};
using RecoveryPtr = std::unique_ptr<IDataRecovery, RecoveryDeleter>;

// One snapshot of a progress update; the defaulted equality lets tests compare whole sequences of
// records at once.
struct ProgressRecord {
    uint32_t state;
    uint64_t total;
    uint64_t done;
    RESULT_CODE result;
    bool operator==(const ProgressRecord&) const = default;
};

// Keeps every record; Continued() answers 0 once `stopAfter` calls were made.
class RecordingProgress : public IProgress {
public:
    // Every update is kept in order, but its text is kept only when not empty, so notes can be
    // shorter than records.
    int UpdateProgress(_PROGRESS_INFO* info) override {
        records.push_back({info->state, info->total, info->done, info->result});
        if (info->text[0] != '\0')
            notes.emplace_back(info->text);
        return 0;
    }
    // The counter is incremented before the comparison: with stopAfter 2, the first two calls
    // answer 1 and the third answers 0. The default of 1<<30 in practice never stops.
    int Continued() override { return ++continuedCalls > stopAfter ? 0 : 1; }
    int shouldBuild() override { return 1; }

    std::vector<uint32_t> States() const {
        std::vector<uint32_t> states;
        for (const ProgressRecord& record : records)
            states.push_back(record.state);
        return states;
    }

    std::vector<ProgressRecord> records;
    std::vector<std::string> notes;
    int continuedCalls = 0;
    int stopAfter = 1 << 30;
};

// Counts the blocks walked, with the files found after each; stops after
// `stopAfter` of them and then, like a stop by the user, asks for no trees
// to be built.
class BlockProgress : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO* info) override {
        // Only running updates with a total above 1 count as a walked block. For each one, the
        // current value of found, which the test sets, is saved.
        if (info->state == PROGRESS_STATE_RUNNING && info->total > 1) {
            ++blocksWalked;
            foundAfterBlocks.push_back(found);
        }
        return 0;
    }
    // With stopAfter 3, the answer is 1 until three blocks are counted. shouldBuild gives the same
    // answer, so a stopped scan also declines to build trees.
    int Continued() override { return blocksWalked < stopAfter ? 1 : 0; }
    int shouldBuild() override { return Continued(); }

    int blocksWalked = 0;
    int stopAfter = INT_MAX;
    int64_t found = 0;
    std::vector<int64_t> foundAfterBlocks;
};

class NullTree : public IDrirectoryTree {
public:
    void ShowNodes(IFileNode**, unsigned int, int) override {}
    void ShowFilesystemNode(IFilesystemNode*) override {}
};

// Each listed node as its path below its volume and its size.
class PathSizeTree : public IDrirectoryTree {
public:
    void ShowNodes(IFileNode** nodes, unsigned int count, int) override {
        for (unsigned int i = 0; i < count; ++i) {
            std::string path;
            // The walk climbs parents up to but not including the CFilesystemNode, prepending each
            // name. File b in folder a of size 42 becomes "/a/b 42". A null name adds an empty
            // segment, and the set collapses duplicates.
            for (IFileNode* n = nodes[i]; n && !dynamic_cast<CFilesystemNode*>(n);
                 n = n->GetParent()) {
                path.insert(0, std::string("/") + (n->GetFileName() ? n->GetFileName() : ""));
            }
            paths.insert(path + " " + std::to_string(nodes[i]->GetFileSize()));
        }
    }
    void ShowFilesystemNode(IFilesystemNode*) override {}
    std::set<std::string> paths;
};

// Sectors that read as a pattern of their own number; nothing is stored.
class PatternDevice : public IStorageDevice {
public:
    PatternDevice(uint32_t type, int64_t sectors, uint32_t sectorSize = 512)
        : type_(type), sectors_(sectors), sectorSize_(sectorSize) {}
    ~PatternDevice() override { delete data_; }

    bool Open(char*) override { return true; }
    bool Close() override { return true; }
    bool ReadSector(void* buffer, int64_t first, int64_t count) override {
        // A read must lie wholly inside the device: with 100 sectors, first 99 and count 2 fails.
        // Any read that passes is zero-filled.
        if (first < 0 || first + count > sectors_)
            return false;
        std::memset(buffer, 0, size_t(count) * sectorSize_);
        return true;
    }
    uint32_t GetSectorSize() override { return sectorSize_; }
    int64_t GetTotalSectors() override { return sectors_; }
    bool IOCtl(uint64_t, void*) override { return false; }
    IStorageDeviceData* GetPrivateData() override { return data_; }
    // The device owns its private data: setting new data deletes the old, and the destructor
    // deletes the last.
    void SetPrivateData(IStorageDeviceData* data) override {
        delete data_;
        data_ = data;
    }
    uint32_t GetType() override { return type_; }
    RESULT_CODE GetLastError() override { return 0; }

private:
    uint32_t type_;
    int64_t sectors_;
    uint32_t sectorSize_;
    IStorageDeviceData* data_ = nullptr;
};

// Attaches a volume record of that file system to a device.
inline void AttachVolumeRecord(IStorageDevice& device, uint32_t fileSystem, const char* name = "") {
    auto* record = new CCollectedVolumeDeviceInfoStruct{};
    record->fileSystemType = fileSystem;
    // Copying at most size-1 bytes into the value-initialised record leaves the final byte zero,
    // so a truncated name stays terminated.
    std::strncpy(record->volumeName, name, sizeof(record->volumeName) - 1);
    device.SetPrivateData(CreateVolumeDeviceData(record));
}

// Hands out `count` partition records like a searcher that found them.
inline int ReportPartitions(int count, CSearchedPartitionInfo** records, int capacity) {
    // Only min(count, capacity) records are filled, but count itself is returned even when the
    // capacity is smaller.
    for (int i = 0; i < count && i < capacity; ++i) {
        records[i] = new CSearchedPartitionInfo(512);
        records[i]->partitionIndex = static_cast<uint16_t>(i);
        records[i]->sectorsPerCluster = 8;
    }
    return count;
}

class FakeQuickSearcher : public IQuickFileSystemSearchController {
public:
    // searches, when set, counts QuickSearchFiles calls; builder, when set, receives the tree
    // builder the controller hands over.
    struct Script {
        RESULT_CODE result = 0;
        bool reportsFinished = true;
        int partitions = 1;
        int* searches = nullptr;
        IDirecotryTreeBuilder** builder = nullptr;
    };
    explicit FakeQuickSearcher(Script script) : script_(script) {}

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder) override {
        if (script_.builder != nullptr)
            *script_.builder = builder;
    }
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override {
        return ReportPartitions(script_.partitions, records, capacity);
    }
    RESULT_CODE QuickSearchFiles(IStorageDevice*, IProgress* progress) override {
        if (script_.searches != nullptr)
            ++*script_.searches;
        if (script_.reportsFinished) {
            _PROGRESS_INFO info{};
            // A completed report, state 3 with done equal to total, is sent before the scripted
            // result is returned.
            info.state = 3;
            info.total = info.done = 100;
            progress->UpdateProgress(&info);
        }
        return script_.result;
    }

private:
    Script script_;
};

// Writes every call it gets into a shared journal as "<type>:<call>"; a
// block may be analysed by several searchers at once.
class JournalingBlockSearcher : public ICompleteFileSystemSearchController {
public:
    JournalingBlockSearcher(int type, std::vector<std::string>& journal, int partitions = 1)
        : type_(std::to_string(type)), journal_(journal), partitions_(partitions) {}

    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder*) override { Note("builder"); }
    int GetSearchedPartitionInfo(CSearchedPartitionInfo** records, int capacity) override {
        return ReportPartitions(partitions_, records, capacity);
    }
    void SetDevice(IStorageDevice* device) override {
        Note(device->GetType() == kStorageDeviceCache ? "device:cache" : "device:other");
    }
    void SetBlockSize(int sectors) override { Note("block:" + std::to_string(sectors)); }
    void PreparetoSearch() override { Note("prepare"); }
    void EndSearch(int build) override { Note("end:" + std::to_string(build)); }
    void AnalyzeBlock(long long first, long long count) override {
        Note("analyze:" + std::to_string(first) + "+" + std::to_string(count));
    }
    void SetIProgressSink(IProgress*) override { Note("sink"); }
    void SetBitmap(TBitmap* bitmap) override { Note(bitmap != nullptr ? "bitmap" : "no-bitmap"); }
    void SetFileSectorMap(std::map<long long, unsigned int>*) override { Note("map"); }
    void SetActivePartition(bool active) override { Note(active ? "active" : "inactive"); }

private:
    void Note(const std::string& call) {
        // The mutex is a function-local static, so it is shared by every JournalingBlockSearcher,
        // and searchers analysing blocks at once do not interleave writes.
        static std::mutex lock;
        std::lock_guard<std::mutex> guard(lock);
        journal_.push_back(type_ + ":" + call);
    }

    std::string type_;
    // Only a reference is held, so the journal must outlive the searcher.
    std::vector<std::string>& journal_;
    int partitions_;
};

// A saved result that records what it was asked.
class FakeRestoreSource : public RestoreScanSink {
public:
    // One saved partition with 4 sectors per cluster, which tells it apart from the 8 that
    // ReportPartitions sets.
    FakeRestoreSource() {
        saved_.push_back(new CSearchedPartitionInfo(512));
        saved_.back()->sectorsPerCluster = 4;
    }
    ~FakeRestoreSource() override {
        for (CSearchedPartitionInfo* partition : saved_)
            delete partition;
    }
    void SetDirecotryTreeBuilder(IDirecotryTreeBuilder* builder, IProgress*,
                                 IStorageDevice*) override {
        replayedInto = builder;
    }
    // Each requested type is logged. Only savedType, 32 by default, gets the saved partitions; any
    // other type gets an empty vector. The fake keeps ownership and deletes the partitions in its
    // destructor.
    std::vector<CSearchedPartitionInfo*>& GetSearchedPartition(int type) override {
        askedTypes.push_back(type);
        return type == savedType ? saved_ : empty_;
    }

    IDirecotryTreeBuilder* replayedInto = nullptr;
    std::vector<int> askedTypes;
    int savedType = 32;

private:
    std::vector<CSearchedPartitionInfo*> saved_;
    std::vector<CSearchedPartitionInfo*> empty_;
};

}  // namespace harbex::test
