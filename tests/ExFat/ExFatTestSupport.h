/*
 * Supplies the exFAT tests with an in-memory device, readers for fixture images and manifests,
 * builders for hand-made entry sets and volumes, and a quick-scan harness. HandVolume lays out a
 * boot region, one FAT and a cluster heap in a byte buffer. Entry sets from FileSet are written
 * into its clusters with WriteEntries, and Device copies the buffer into a MemoryDevice.
 * ExFatQuickScan runs the quick searcher over such a device into a tree builder and indexes the
 * nodes it records by ExFatPath, and ReadNode and Sha256Each read and hash their contents. Edits
 * made through bytes() after Device() don't reach the device already made, and the boot checksum
 * matches only the state at the last SealBootRegion.
 */
#pragma once

// Devices, fixture images, hand-built entries and volumes and the quick-scan
// harness shared by the exFAT tests.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ExFatBootRegion.h"
#include "ExFatFileNode.h"
#include "ExFatQuickSearch.h"
#include "FATScanHarness.h"
#include "TreeBuilderClock.h"

namespace harbex::test {

// The decompressed image `relative` ("exfat/exfat_512"), made once per test process.
inline std::filesystem::path ExFatImage(const std::string& relative) {
    return FixtureImage(relative);
}

// Two-field lines keyed "#label", "#sector_size" or "#total_sectors" set the header. Six-field
// lines become entries: kind, path, size, sha256, mtime ("-" meaning 0) and state. Any other line
// is skipped, and a missing file gives an empty manifest because the first getline fails.
inline FATManifest ReadExFatManifest(const std::string& name) {
    FATManifest manifest;
    std::ifstream in(FixturePath("exfat/" + name + ".manifest"));
    std::string line;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 2 && f[0] == "#label")
            manifest.label = f[1];
        if (f.size() == 2 && f[0] == "#sector_size")
            manifest.sectorSize = static_cast<uint32_t>(std::stoul(f[1]));
        if (f.size() == 2 && f[0] == "#total_sectors")
            manifest.totalSectors = std::stoll(f[1]);
        if (f.size() == 6) {
            FATManifestEntry entry;
            entry.directory = f[0] == "dir";
            entry.path = f[1];
            entry.size = std::stoll(f[2]);
            entry.sha256 = f[3];
            entry.mtime = f[4] == "-" ? 0 : std::stoll(f[4]);
            entry.state = f[5];
            manifest.entries.push_back(entry);
        }
    }
    return manifest;
}

// Whether the manifest's file is a deleted one written in pieces whose chain
// the driver cleared on delete ("deleted-chained", or "deleted-guessed" where
// the guess takes another file's bytes): past its first cluster only a guess
// places it, so its copy is counted partly, "placement guessed".
inline bool PlacementGuessed(const FATManifestEntry& entry) {
    return entry.state == "deleted-chained" || entry.state == "deleted-guessed";
}

// A device over bytes in memory; sectors can be made unreadable.
class MemoryDevice : public IStorageDevice {
public:
    MemoryDevice(std::vector<uint8_t> bytes, uint32_t sectorSize)
        : bytes_(std::move(bytes)), sectorSize_(sectorSize) {}
    bool Open(char*) override { return true; }
    bool Close() override { return true; }
    // One listed bad sector fails the whole read and nothing is copied: with unreadable = {5},
    // ReadSector(buf, 4, 2) returns false.
    bool ReadSector(void* buffer, int64_t first, int64_t count) override {
        if (first < 0 || count <= 0 || first + count > GetTotalSectors())
            return false;
        for (int64_t s = first; s < first + count; ++s) {
            if (unreadable.count(s))
                return false;
        }
        std::memcpy(buffer, bytes_.data() + first * sectorSize_, size_t(count) * sectorSize_);
        return true;
    }
    uint32_t GetSectorSize() override { return sectorSize_; }
    // A trailing partial sector of bytes is not counted.
    int64_t GetTotalSectors() override { return int64_t(bytes_.size() / sectorSize_); }
    bool IOCtl(uint64_t, void*) override { return false; }
    IStorageDeviceData* GetPrivateData() override { return nullptr; }
    // Takes the data and deletes it at once, since GetPrivateData always returns null.
    void SetPrivateData(IStorageDeviceData* data) override { delete data; }
    uint32_t GetType() override { return kStorageDeviceVolume; }
    RESULT_CODE GetLastError() override { return 0; }

    std::vector<uint8_t>& bytes() { return bytes_; }
    std::set<int64_t> unreadable;

private:
    std::vector<uint8_t> bytes_;
    uint32_t sectorSize_;
};

inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
inline void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

using Entry = std::array<uint8_t, 32>;

// 2021-03-04 05:06:08, local time.
constexpr uint32_t kStamp = (41u << 25) | (3u << 21) | (4u << 16) | (5u << 11) | (6u << 5) | 4u;

struct FileSpec {
    std::string name;  // ASCII
    uint64_t length = 0;
    uint32_t firstCluster = 0;
    bool contiguous = true;
    bool directory = false;
    bool deleted = false;
    int vendorSecondaries = 0;  // benign secondaries after the names
    uint32_t time = kStamp;     // made, modified and read then
};

// The entry set of a file: file entry, stream extension, names and any
// vendor secondaries, with its checksum.
inline std::vector<Entry> FileSet(const FileSpec& spec) {
    // One name entry holds 15 characters, so the count rounds up: a 16-character name needs 2, an
    // empty name 0.
    const size_t names = (spec.name.size() + 14) / 15;
    std::vector<Entry> set(2 + names + size_t(spec.vendorSecondaries));
    for (Entry& e : set)
        e.fill(0);
    // Clearing bit 0x80 marks the set deleted, turning 0x85 into 0x05, 0xC0 into 0x40 and 0xC1
    // into 0x41. Vendor secondaries get 0xE0 either way.
    const uint8_t used = spec.deleted ? 0 : 0x80;
    set[0][0] = 0x05 | used;
    // The secondary count covers every entry after the file entry.
    set[0][1] = uint8_t(set.size() - 1);
    Put16(&set[0][4], spec.directory ? 0x10 : 0x20);
    Put32(&set[0][8], spec.time);
    Put32(&set[0][12], spec.time);
    Put32(&set[0][16], spec.time);
    set[1][0] = 0x40 | used;
    // Bit 0 marks the allocation as possible, and bit 1 is set only for a contiguous file, whose
    // clusters then need no FAT chain.
    set[1][1] = uint8_t(1 | (spec.contiguous ? 2 : 0));
    set[1][3] = uint8_t(spec.name.size());
    // Both the valid data length (offset 8) and the data length (offset 24) are set to the same
    // length.
    Put64(&set[1][8], spec.length);
    Put32(&set[1][20], spec.firstCluster);
    Put64(&set[1][24], spec.length);
    for (size_t i = 0; i < spec.name.size(); ++i) {
        Entry& e = set[2 + i / 15];
        e[0] = 0x41 | used;
        // Each character is the low byte of a UTF-16 unit from byte 2 of its name entry. The high
        // byte stays zero, so only ASCII names come out as meant.
        e[2 + 2 * (i % 15)] = uint8_t(spec.name[i]);
    }
    for (int i = 0; i < spec.vendorSecondaries; ++i)
        set[2 + names + size_t(i)][0] = 0xE0;
    std::vector<uint8_t> flat;
    for (const Entry& e : set)
        flat.insert(flat.end(), e.begin(), e.end());
    uint16_t sum = 0;
    // The set checksum rotates the 16-bit sum right by one bit and adds each byte, skipping bytes
    // 2 and 3 where it is stored. It runs after every other field is filled, so all of them are
    // covered.
    for (size_t i = 0; i < flat.size(); ++i) {
        if (i != 2 && i != 3)
            sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + flat[i]);
    }
    Put16(&set[0][2], sum);
    return set;
}

// A lone entry with the given type and second byte and all other bytes zero.
inline Entry OneEntry(uint8_t type, uint8_t second = 0) {
    Entry e{};
    e[0] = type;
    e[1] = second;
    return e;
}

inline std::vector<uint8_t> Flatten(const std::vector<Entry>& entries) {
    std::vector<uint8_t> bytes;
    for (const Entry& e : entries)
        bytes.insert(bytes.end(), e.begin(), e.end());
    return bytes;
}

// A small exFAT volume built by hand: boot sector, one FAT, cluster heap.
// Folders and files are written straight into clusters.
class HandVolume {
public:
    static constexpr uint32_t kFatOffset = 24;
    static constexpr uint32_t kFatLength = 8;
    static constexpr uint32_t kHeapOffset = 32;
    static constexpr uint32_t kRootCluster = 4;

    HandVolume(uint32_t sectorSize, uint32_t sectorsPerCluster, uint32_t clusters)
        : sectorSize_(sectorSize), spc_(sectorsPerCluster), clusters_(clusters) {
        // The buffer holds the 32 sectors before the heap plus clusters * spc sectors. Heap
        // clusters are numbered from 2, so the last one, clusters + 1, ends exactly at the
        // buffer's end.
        bytes_.assign(size_t(kHeapOffset + clusters * spc_) * sectorSize_, 0);
        uint8_t* b = bytes_.data();
        std::memcpy(b + 3, "EXFAT   ", 8);
        // The volume length, FAT offset and length, heap offset, cluster count and root cluster go
        // at boot-sector offsets 72 to 96.
        Put64(b + 72, kHeapOffset + uint64_t(clusters) * spc_);
        Put32(b + 80, kFatOffset);
        Put32(b + 84, kFatLength);
        Put32(b + 88, kHeapOffset);
        Put32(b + 92, clusters);
        Put32(b + 96, kRootCluster);
        // Each shift is log2 of its size, rounded up when the size is not a power of two: 512-byte
        // sectors give 9, and 8 sectors per cluster give 3.
        int shift = 0;
        while ((1u << shift) < sectorSize)
            ++shift;
        b[108] = uint8_t(shift);
        shift = 0;
        while ((1u << shift) < sectorsPerCluster)
            ++shift;
        b[109] = uint8_t(shift);
        b[110] = 1;
        b[510] = 0x55;
        b[511] = 0xAA;
        // FAT entries 0 and 1 hold the media and end markers. The root is marked end-of-chain, so
        // it spans one cluster unless SetFat extends it.
        SetFat(0, 0xFFFFFFF8);
        SetFat(1, 0xFFFFFFFF);
        SetFat(kRootCluster, 0xFFFFFFFF);
        SealBootRegion();
    }

    // Writes the checksum sector of the main boot region and copies the
    // region to the backup, as a formatter does.
    void SealBootRegion() {
        // Sector 11 is filled with the 32-bit checksum repeated. Sectors 0 to 11 are then copied
        // to 12 to 23 as the backup, which ends right where the FAT starts at kFatOffset 24.
        const uint32_t sum = ExFatBootChecksum(bytes_.data(), sectorSize_);
        uint8_t* checksums = bytes_.data() + size_t(11) * sectorSize_;
        for (uint32_t offset = 0; offset < sectorSize_; offset += 4)
            Put32(checksums + offset, sum);
        std::memcpy(bytes_.data() + size_t(12) * sectorSize_, bytes_.data(),
                    size_t(12) * sectorSize_);
    }

    void SetFat(uint32_t cluster, uint32_t next) {
        // Each entry takes 4 bytes from sector 24. The 8 FAT sectors hold 1024 entries at 512
        // bytes per sector, so `cluster` must stay below that.
        Put32(bytes_.data() + size_t(kFatOffset) * sectorSize_ + 4 * size_t(cluster), next);
    }
    // Writes entries from the start of `cluster` on (into the clusters after it too).
    void WriteEntries(uint32_t cluster, const std::vector<Entry>& entries) {
        const std::vector<uint8_t> flat = Flatten(entries);
        // Entries past the cluster's end go on into the next clusters in byte order. The FAT is
        // not touched, so chaining those clusters is left to SetFat.
        std::memcpy(bytes_.data() + ClusterOffset(cluster), flat.data(), flat.size());
    }
    int64_t ClusterSector(uint32_t cluster) const {
        // Cluster 2 is the first in the heap: with 8 sectors per cluster, cluster 4 starts at
        // sector 32 + 16 = 48.
        return kHeapOffset + int64_t(cluster - 2) * spc_;
    }
    size_t ClusterOffset(uint32_t cluster) const {
        return size_t(ClusterSector(cluster)) * sectorSize_;
    }
    uint32_t ClusterBytes() const { return sectorSize_ * spc_; }
    std::vector<uint8_t>& bytes() { return bytes_; }
    std::unique_ptr<MemoryDevice> Device() const {
        // The device gets a copy of the current bytes.
        return std::make_unique<MemoryDevice>(bytes_, sectorSize_);
    }

private:
    uint32_t sectorSize_;
    uint32_t spc_;
    uint32_t clusters_;
    std::vector<uint8_t> bytes_;
};

// The path of a node below its tree's top folder ("/Docs/NOTE.TXT").
inline std::string ExFatPath(IFileNode* node) {
    std::vector<std::string> names;
    // Names are gathered leaf first while climbing parents until a CFilesystemNode or null is
    // reached. The top node adds no name, and a null name becomes empty. Reversed and each
    // prefixed with "/", they give "/Docs/NOTE.TXT".
    for (IFileNode* n = node; n && !dynamic_cast<CFilesystemNode*>(n); n = n->GetParent())
        names.emplace_back(n->GetFileName() ? n->GetFileName() : "");
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        path.append("/").append(*name);
    return path;
}

// Hands batches over at once and never waits.
class NoWaitClock : public ITreeBuilderClock {
public:
    TimePoint Now() override { return TimePoint{}; }
    void Wait(std::chrono::milliseconds) override {}
};

// The quick search of one volume into a real tree builder, nodes by path.
struct ExFatQuickScan {
    NoWaitClock clock;
    RecordingTree tree;
    RecordingProgress progress;
    IDirecotryTreeBuilder* builder = nullptr;
    std::unique_ptr<IQuickFileSystemSearchController> searcher;
    std::map<std::string, CExFatFileNode*> byPath;
    RESULT_CODE code = kResultSuccess;

    ExFatQuickScan() = default;
    ExFatQuickScan(const ExFatQuickScan&) = delete;
    ~ExFatQuickScan() {
        if (builder)
            builder->Release();
    }

    // The builder is initialized with the tree and filter before the searcher gets it. byPath is
    // filled only after QuickSearchFiles returns, from every node the tree recorded, whatever
    // `code` says. When two nodes share a path, emplace keeps the first.
    void Run(IStorageDevice* device) {
        IRecoveryFilter* filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        searcher.reset(CreateEXFatQuickSearcher());
        builder = CreateTreeBuilder(false, &clock);
        builder->Initialize("volume", &tree, filter);
        searcher->SetDirecotryTreeBuilder(builder);
        code = searcher->QuickSearchFiles(device, &progress);
        for (IFileNode* node : tree.nodes) {
            if (auto* exfat = dynamic_cast<CExFatFileNode*>(node))
                byPath.emplace(ExFatPath(exfat), exfat);
        }
    }

    std::unique_ptr<CSearchedPartitionInfo> Partition() {
        CSearchedPartitionInfo* record = nullptr;
        // Asks for at most one record, which the caller then owns. If the call fills none, the
        // pointer stays null.
        searcher->GetSearchedPartitionInfo(&record, 1);
        return std::unique_ptr<CSearchedPartitionInfo>(record);
    }
};

// The bytes of a node read through its extents, cut to its size.
inline std::vector<uint8_t> ReadNode(IStorageDevice* device, const CSearchedPartitionInfo& part,
                                     CFileNode* node) {
    std::vector<uint8_t> data;
    IDataRunList* runs = node->GetDataRunList();
    const uint64_t size = uint64_t(node->GetFileSize());
    const uint32_t clusterBytes = part.sectorsPerCluster * part.sectorSize;
    for (DataRun* run = runs ? runs->GetFirst() : nullptr; run && data.size() < size;
         run = runs->GetNext()) {
        // Each run is read whole and the data is cut to the file size afterwards. With 4096-byte
        // clusters, size 5000 and one 2-cluster run, 8192 bytes are read and 5000 kept. A failed
        // read ends the loop, leaving the data shorter than the size.
        std::vector<uint8_t> bytes(run->clusterCount * clusterBytes);
        // Run clusters are counted from firstDataSector with no offset of 2: cluster 0 starts at
        // the data start.
        const int64_t sector =
            int64_t(part.firstDataSector) + run->firstCluster * part.sectorsPerCluster;
        if (!device->ReadSector(bytes.data(), sector,
                                int64_t(run->clusterCount) * part.sectorsPerCluster))
            break;
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    if (data.size() > size)
        data.resize(size);
    return data;
}

// The SHA-256 of each byte string, with one run of sha256sum.
inline std::vector<std::string> Sha256Each(const std::vector<std::vector<uint8_t>>& contents) {
    TempDir dir;
    std::ostringstream command;
    // The contents are written to files named 0, 1, 2 and so on, and hashed in one sha256sum call.
    // The first 64 characters of each output line, in order, are the sums in the order of
    // `contents`. If the command fails, fewer sums may come back.
    command << "cd '" << dir.path().string() << "' && sha256sum";
    for (size_t i = 0; i < contents.size(); ++i) {
        WriteFile(dir / std::to_string(i), contents[i]);
        command << ' ' << i;
    }
    std::vector<std::string> sums;
    // With no contents the command is not run at all.
    if (contents.empty())
        return sums;
    const CommandResult result = RunCommand(command.str());
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line))
        sums.push_back(line.substr(0, 64));
    return sums;
}

}  // namespace harbex::test
