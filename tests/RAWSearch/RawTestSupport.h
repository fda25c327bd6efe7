#pragma once

// Small stand-ins for what the raw search talks to: a device in memory, a
// tree builder that keeps what it is offered, a progress sink that stops on
// request, and a scope that puts a test analyser in the registry's place.

#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "DirectoryTreeBuilder.h"
#include "FileNode.h"
#include "Progress.h"
#include "RAWSearchController.h"
#include "RawFileAnalyserList.h"
#include "StorageDevice.h"
#include "StorageDeviceWithCache.h"

namespace harbex::test {

// The sector size of the images built in memory here.
constexpr int kSector = 512;

// Writes `value` little-endian at `at`.
inline void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t k = 0; k < 4; ++k)
        bytes[at + k] = uint8_t(value >> (8 * k));
}

// Sectors in memory; sectors listed in `bad` cannot be read.
class MemoryDevice : public IStorageDevice {
public:
    MemoryDevice(std::vector<uint8_t> bytes, uint32_t sectorSize)
        : bytes_(std::move(bytes)), sectorSize_(sectorSize) {
        bytes_.resize((bytes_.size() + sectorSize - 1) / sectorSize * sectorSize);
    }
    bool Open(char*) override { return true; }
    bool Close() override { return true; }
    bool ReadSector(void* buffer, int64_t first, int64_t count) override {
        ++reads;
        if (first < 0 || count <= 0 || first + count > GetTotalSectors())
            return false;
        for (int64_t s = first; s < first + count; ++s) {
            if (bad.count(s))
                return false;
        }
        std::memcpy(buffer, bytes_.data() + first * sectorSize_, size_t(count) * sectorSize_);
        return true;
    }
    uint32_t GetSectorSize() override { return sectorSize_; }
    int64_t GetTotalSectors() override { return int64_t(bytes_.size() / sectorSize_); }
    bool IOCtl(uint64_t, void*) override { return false; }
    IStorageDeviceData* GetPrivateData() override { return nullptr; }
    void SetPrivateData(IStorageDeviceData*) override {}
    uint32_t GetType() override { return kStorageDeviceDisk; }
    RESULT_CODE GetLastError() override { return 0; }

    std::vector<uint8_t>& bytes() { return bytes_; }
    std::set<int64_t> bad;
    int reads = 0;

private:
    std::vector<uint8_t> bytes_;
    uint32_t sectorSize_;
};

// As a disk read sector by sector where a run fails: the sectors listed in
// `bad` come back as zeros, named unreadable, and the rest of the run is read.
class SectorFailingDevice : public MemoryDevice {
public:
    using MemoryDevice::MemoryDevice;
    bool ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                             std::vector<int64_t>& unreadable) override {
        unreadable.clear();
        if (first < 0 || count <= 0 || first + count > GetTotalSectors())
            return false;
        ++reads;
        const uint32_t size = GetSectorSize();
        auto* out = static_cast<uint8_t*>(buffer);
        for (int64_t s = first; s < first + count; ++s) {
            uint8_t* sector = out + (s - first) * size;
            if (bad.count(s)) {
                std::memset(sector, 0, size);
                unreadable.push_back(s);
            } else {
                std::memcpy(sector, bytes().data() + s * size, size);
            }
        }
        return true;
    }
};

// A device of `sectors` sectors that repeats `fill` except where `head` lies.
class FilledDevice : public MemoryDevice {
public:
    FilledDevice(std::vector<uint8_t> head, uint32_t sectorSize, int64_t sectors, uint8_t fill)
        : MemoryDevice(std::move(head), sectorSize), sectors_(sectors), fill_(fill) {}
    bool ReadSector(void* buffer, int64_t first, int64_t count) override {
        if (first < 0 || count <= 0 || first + count > sectors_)
            return false;
        const uint32_t size = GetSectorSize();
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, fill_, size_t(count) * size);
        const int64_t held = MemoryDevice::GetTotalSectors();
        for (int64_t s = first; s < first + count && s < held; ++s)
            std::memcpy(out + (s - first) * size, bytes().data() + s * size, size);
        return true;
    }
    int64_t GetTotalSectors() override { return sectors_; }

private:
    int64_t sectors_;
    uint8_t fill_;
};

// Keeps every node it takes, in order; `refuse` turns nodes away.
class RecordingBuilder : public IDirecotryTreeBuilder {
public:
    struct Added {
        IFileNode* node;
        _tagSearcherType type;
    };
    ~RecordingBuilder() override {
        for (Added& added : this->added)
            added.node->Release();
    }
    bool Initialize(const char*, IDrirectoryTree*, IRecoveryFilter*) override { return true; }
    bool AddNode(IFileNode* node, _tagSearcherType type) override {
        if (node == nullptr || (refuse && refuse(node)))
            return false;
        added.push_back({node, type});
        return true;
    }
    bool AddSearcherInfo(_tagSearcherType type, long long topId) override {
        opened.push_back({type, topId});
        return true;
    }
    void FlashBuild(_tagSearcherType type) override { flashed.push_back(type); }
    void CountFoundLater(const char*, int change) override { waiting += change; }
    void Release() override {}
    void SetPartitonDevice(CSearchedPartitionInfo*, IStorageDevice*) override {}

    // The files of one tree, in the order they were added.
    std::vector<IFileNode*> Files(_tagSearcherType type) const {
        std::vector<IFileNode*> files;
        for (const Added& entry : added) {
            if (entry.type == type && !entry.node->IsDirectory())
                files.push_back(entry.node);
        }
        return files;
    }

    std::vector<Added> added;
    std::vector<std::pair<_tagSearcherType, long long>> opened;
    std::vector<_tagSearcherType> flashed;
    std::function<bool(IFileNode*)> refuse;
    // The files found that wait to be offered, as the search counts them.
    int64_t waiting = 0;
};

// Answers "go on" `goOn` times, then "stop".
class StoppingProgress : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO*) override { return 0; }
    int Continued() override { return goOn-- > 0 ? 1 : 0; }
    int shouldBuild() override { return 1; }
    long goOn = 1L << 40;
};

// Puts a factory in the registry's place for one analyser class name.
class ScopedAnalyser {
public:
    ScopedAnalyser(std::string name, CRawFileAnalyserListSingle::Factory factory)
        : name_(std::move(name)),
          previous_(
              CRawFileAnalyserListSingle::RegisterAnalyserFactory(name_, std::move(factory))) {}
    ~ScopedAnalyser() { CRawFileAnalyserListSingle::RegisterAnalyserFactory(name_, previous_); }
    ScopedAnalyser(const ScopedAnalyser&) = delete;
    ScopedAnalyser& operator=(const ScopedAnalyser&) = delete;

private:
    std::string name_;
    CRawFileAnalyserListSingle::Factory previous_;
};

// The bytes of a PNG picture: signature, IHDR, the given IDAT lengths, IEND.
inline std::vector<uint8_t> MakePng(const std::vector<uint32_t>& idatLengths, bool withEnd = true) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    auto chunk = [&png](const char* type, uint32_t length, uint8_t fill) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(length >> shift));
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), length, fill);
        const uLong crc = crc32(0, png.data() + png.size() - length - 4, length + 4);
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(crc >> shift));
    };
    chunk("IHDR", 13, 0x01);
    for (uint32_t length : idatLengths)
        chunk("IDAT", length, 0x5A);
    if (withEnd)
        chunk("IEND", 0, 0);
    return png;
}

// Writes a chunk length (big-endian) at byte `at` of a picture.
inline void SetChunkLength(std::vector<uint8_t>& png, size_t at, uint32_t length) {
    for (int k = 0; k < 4; ++k)
        png[at + size_t(k)] = uint8_t(length >> (24 - 8 * k));
}

// The analyser of registry set 0 that takes `sector` (with the bytes after
// it), picked as the raw search picks it: by the first four bytes, then the
// first two, then the list. Null when none does.
inline IRawFileAnalyser* Recognise(const uint8_t* sector, CRawFileInfo& info) {
    auto* registry = CRawFileAnalyserListSingle::CreateInstance();
    uint32_t key = 0;
    std::memcpy(&key, sector, 4);
    auto accepts = [&](IRawFileAnalyser* analyser) {
        info = CRawFileInfo();
        return analyser->AnalyseBuffer(const_cast<uint8_t*>(sector), info) == 1;
    };
    auto& map = registry->GetAnalyserMap(0);
    if (auto found = map.find(key); found != map.end() && accepts(found->second))
        return found->second;
    auto [first, last] = registry->GetAnalyserMultimap(0).equal_range(uint16_t(key));
    for (auto it = first; it != last; ++it) {
        if (accepts(it->second))
            return it->second;
    }
    for (IRawFileAnalyser* analyser : registry->GetAnalyserList(0)) {
        if (accepts(analyser))
            return analyser;
    }
    return nullptr;
}

// A file name's extension, after its last dot (the whole name without one).
inline std::string Extension(const std::string& name) {
    return name.substr(name.rfind('.') + 1);
}

// Puts `data` at byte `at` of `image`, growing it as needed.
inline void Place(std::vector<uint8_t>& image, size_t at, const std::vector<uint8_t>& data) {
    if (data.empty())
        return;
    if (image.size() < at + data.size())
        image.resize(at + data.size());
    std::memcpy(image.data() + at, data.data(), data.size());
}

// One file the raw search carved: where, how long, its node's name, the tree
// it went to, and for the tag tree the folder it sits in (the tag's value).
struct CarvedFile {
    int64_t start = 0;
    int64_t size = 0;
    std::string name;
    _tagSearcherType tree = SEARCHER_RAW_BY_TYPE;
    std::string folder;
    bool partial = false;           // copied, it counts as part of a file
    bool endNotFound = false;       // ... as its walk stopped before its end
    bool placementGuessed = false;  // ... as nothing checked where it lies
};

// Expects what the search carved at sector `start`: no file when `size` is
// negative, else one of `size` bytes, counted partly or whole.
inline void ExpectCarved(const std::map<int64_t, CarvedFile>& carved, int64_t start, int64_t size,
                         bool partial) {
    const auto found = carved.find(start);
    if (size < 0) {
        EXPECT_EQ(found, carved.end()) << found->second.size;
        return;
    }
    ASSERT_NE(found, carved.end());
    EXPECT_EQ(found->second.size, size);
    EXPECT_EQ(found->second.partial, partial);
}

// An ADTS frame of `length` bytes: a header, then bytes without a frame sync.
inline std::vector<uint8_t> AdtsFrame(uint32_t length, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random() % 0xFE);
    const uint8_t header[7] = {0xFF,
                               0xF1,
                               0x50,
                               uint8_t(0x80 | (length >> 11)),
                               uint8_t(length >> 3),
                               uint8_t((length & 7) << 5 | 0x1F),
                               0xFC};
    std::copy(header, header + 7, bytes.begin());
    return bytes;
}

// The files `builder` was given, by start sector, each with its folder.
inline std::map<int64_t, CarvedFile> CarvedFiles(const RecordingBuilder& builder) {
    std::map<int64_t, CarvedFile> carved;
    for (const auto tree : {SEARCHER_RAW_BY_TYPE, SEARCHER_RAW_BY_TAG}) {
        for (IFileNode* node : builder.Files(tree)) {
            auto* file = dynamic_cast<CFileNode*>(node);
            CarvedFile entry;
            entry.start = file->GetDataRunList()->GetFirst()->firstCluster;
            entry.size = node->GetFileSize();
            entry.name = node->GetFileName();
            entry.tree = tree;
            entry.endNotFound = node->EndNotFound();
            entry.placementGuessed = node->GetPlacementDoubt() != PlacementDoubt::kNone;
            entry.partial = entry.endNotFound || node->ContentFails() || entry.placementGuessed;
            for (const auto& added : builder.added) {
                auto* folder = dynamic_cast<CFileNode*>(added.node);
                if (folder != nullptr && folder->IsDirectory() &&
                    folder->GetCurrentNodeID() == file->GetParentNodeID() && added.type == tree)
                    entry.folder = folder->GetFileName();
            }
            carved[entry.start] = entry;
        }
    }
    return carved;
}

// Readies `search` with the registry's analysers to walk `device` in blocks
// of `perBlock` sectors, giving what it finds to `builder`.
inline void PrepareSearch(CRAWSearchController& search, StoppingProgress& progress,
                          IStorageDevice& device, int perBlock, RecordingBuilder& builder) {
    search.SetIProgressSink(&progress);
    search.SetDevice(&device);
    search.SetBlockSize(perBlock);
    search.SetDirecotryTreeBuilder(&builder);
    search.PreparetoSearch();
}

// Runs the raw search over `device` in blocks of `perBlock` sectors, giving
// what it finds to `builder`.
inline void SearchDevice(IStorageDevice& device, int perBlock, RecordingBuilder& builder) {
    StoppingProgress progress;
    CRAWSearchController search;
    PrepareSearch(search, progress, device, perBlock, builder);
    const int64_t total = device.GetTotalSectors();
    for (int64_t first = 0; first < total; first += perBlock)
        search.AnalyzeBlock(first, std::min<int64_t>(perBlock, total - first));
    search.EndSearch(1);
}

// The files that search carves, by start sector.
inline std::map<int64_t, CarvedFile> CarveDevice(IStorageDevice& device, int perBlock) {
    RecordingBuilder builder;
    SearchDevice(device, perBlock, builder);
    return CarvedFiles(builder);
}

// The same over bytes in memory with the given sector size.
inline std::map<int64_t, CarvedFile> CarveImage(std::vector<uint8_t> image, uint32_t sectorSize) {
    MemoryDevice device(std::move(image), sectorSize);
    return CarveDevice(device, int(0x400000 / sectorSize));
}

// The calls the complete scan makes, block by block, through the cache.
inline std::map<int64_t, CarvedFile> CarveThroughCache(IStorageDevice& device, int perBlock) {
    CStorageDeviceWithCache cache(&device);
    EXPECT_TRUE(cache.SetBlockSize(uint32_t(perBlock)));
    RecordingBuilder builder;
    StoppingProgress progress;
    CRAWSearchController search;
    PrepareSearch(search, progress, cache, perBlock, builder);
    cache.BeginCache();
    const int64_t total = device.GetTotalSectors();
    for (int64_t first = 0; first < total; first += perBlock) {
        EXPECT_TRUE(cache.SetCurCacheBlock(first / perBlock));
        // The search asked the cache to keep its blocks.
        if (first == 0) {
            EXPECT_NE(cache.KeptSectors(0, 1), nullptr);
        }
        search.AnalyzeBlock(first, std::min<int64_t>(perBlock, total - first));
    }
    cache.EndCache();
    search.EndSearch(1);

    return CarvedFiles(builder);
}

}  // namespace harbex::test
