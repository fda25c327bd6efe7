// NTFS volumes (made with mkntfs and ntfs-3g) scanned from a disk whose chosen
// sectors of metadata cannot be read: what could not be read is named, and each
// file is copied whole only with its own bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "FailingSectorsDevice.h"
#include "NTFSScanHarness.h"

using namespace harbex::test;

namespace {

constexpr const char* kUnchecked = "could not be checked against the allocation map";
constexpr const char* kUnlocated = "parts the file system no longer locates";

struct FailingScan {
    std::map<std::string, NTFSCopy> copies;
    std::vector<std::string> notes;
    // The extents of each file as the scan found them.
    std::map<std::string, std::vector<DataRun>> extents;
    // "/name" of each node filed among the lost files.
    std::set<std::string> lost;
};

bool IsLost(IFileNode* node) {
    for (IFileNode* up = node->GetParent(); up != nullptr; up = up->GetParent()) {
        if (dynamic_cast<CFilesystemNode*>(up) && up->GetFileName() != nullptr &&
            std::string(up->GetFileName()) == "Other lost files")
            return true;
    }
    return false;
}

std::vector<DataRun> ExtentsOf(CNTFSFileNode& node) {
    std::vector<DataRun> extents;
    if (IDataRunList* runs = node.GetDataRunList(); runs != nullptr && !runs->IsResident()) {
        for (DataRun* run = runs->GetFirst(); run != nullptr; run = runs->GetNext())
            extents.push_back(*run);
    }
    return extents;
}

FailingScan ScanDevice(FailingSectorsDevice& device, bool complete) {
    FailingScan result;
    auto take = [&](IFileSystemSearchController* searcher, const auto& byPath,
                    const NTFSRecordingProgress& progress) {
        result.copies = CopyOutFiles(searcher, &device, byPath);
        result.notes = progress.Notes(false);
        for (const auto& [path, node] : byPath) {
            result.extents[path] = ExtentsOf(*node);
            if (IsLost(node))
                result.lost.insert("/" + std::string(node->GetFileName()));
        }
    };
    if (complete) {
        CompleteScan scan(device, 8192, true);
        take(scan.searcher.get(), scan.byPath, scan.progress);
    } else {
        NTFSQuickScan scan;
        scan.Run(&device);
        EXPECT_EQ(scan.code, kResultSuccess);
        take(scan.searcher.get(), scan.byPath, scan.progress);
    }
    return result;
}

FailingScan ScanFailing(const std::string& image, std::set<int64_t> failing, bool complete) {
    FailingSectorsDevice device(NTFSFixtureImage(image).string(), 512, std::move(failing));
    return ScanDevice(device, complete);
}

// The device sectors of `count` clusters from `first` in a volume of
// `clusterBytes` clusters read in 512-byte sectors.
std::set<int64_t> ClusterSectors(int64_t first, int64_t count, uint64_t clusterBytes) {
    std::set<int64_t> sectors;
    const auto perCluster = static_cast<int64_t>(clusterBytes / 512);
    for (int64_t sector = first * perCluster; sector < (first + count) * perCluster; ++sector)
        sectors.insert(sector);
    return sectors;
}

bool NamesClustersIn(const std::vector<DataRun>& extents, uint64_t first, uint64_t end) {
    for (const DataRun& run : extents) {
        if (run.firstCluster >= 0 && static_cast<uint64_t>(run.firstCluster) < end &&
            static_cast<uint64_t>(run.firstCluster) + run.clusterCount > first)
            return true;
    }
    return false;
}

size_t NotesWith(const std::vector<std::string>& notes, const std::string& words) {
    size_t count = 0;
    for (const std::string& note : notes)
        count += note.find(words) != std::string::npos;
    return count;
}

// Each file of the sound disk's scan is copied again, as it was there.
void ExpectCopiedAsOnSoundDisk(const FailingScan& scan, const FailingScan& sound) {
    ASSERT_EQ(scan.copies.size(), sound.copies.size());
    for (const auto& [path, copy] : sound.copies) {
        SCOPED_TRACE(path);
        ASSERT_EQ(scan.copies.count(path), 1u);
        EXPECT_EQ(scan.copies.at(path).outcome, copy.outcome);
        EXPECT_EQ(scan.copies.at(path).sha256, copy.sha256);
    }
}

}  // namespace

// With $Bitmap unreadable, its record or its data, nothing tells which
// clusters of the deleted files newer files took: every deleted file is
// copied but counted partly, never whole, and the live files are whole.
TEST(NTFSFailingDisk, UnreadableBitmapLeavesDeletedFilesUnchecked) {
    FailingSectorsDevice plain(NTFSFixtureImage("ntfs_reused").string(), 512, {});
    uint64_t clusterBytes = 0;
    const uint64_t recordByte = NTFSRecordByte(plain, 6, &clusterBytes);
    const CNTFSDataRunList bitmap = NTFSRecordDataRuns(plain, 6);
    ASSERT_FALSE(bitmap.IsEmpty());
    const struct {
        const char* name;
        std::set<int64_t> failing;
        const char* note;
    } cases[] = {
        {"its data", ClusterSectors(bitmap.GetLCN(0), 1, clusterBytes), "$Bitmap sector"},
        {"its record",
         {static_cast<int64_t>(recordByte / 512), static_cast<int64_t>(recordByte / 512) + 1},
         "the $Bitmap file record (sector"},
    };
    const NTFSManifest manifest = ReadNTFSManifest("ntfs_reused");
    for (const auto& c : cases) {
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (complete ? " complete" : " quick"));
            const FailingScan scan = ScanFailing("ntfs_reused", c.failing, complete);
            EXPECT_EQ(NotesWith(scan.notes, c.note), 1u) << testing::PrintToString(scan.notes);
            for (const NTFSManifestEntry& entry : manifest.entries) {
                SCOPED_TRACE(entry.path);
                ASSERT_EQ(scan.copies.count(entry.path), 1u);
                const NTFSCopy& copy = scan.copies.at(entry.path);
                if (entry.deleted()) {
                    EXPECT_EQ(copy.outcome, NTFSCopy::kPartly);
                    EXPECT_EQ(copy.reason, kUnchecked);
                } else {
                    EXPECT_EQ(copy.outcome, NTFSCopy::kWhole);
                    EXPECT_EQ(copy.sha256, entry.sha256);
                }
            }
        }
    }
}

// One sector of a larger $Bitmap that cannot be read, or that reads but
// contradicts the file records (zeroed: the live files' clusters marked free;
// random: clusters no record holds marked in use), leaves unchecked only the
// deleted files with clusters in what it maps. They are copied with their own
// bytes, never taken for overwritten; the others are checked as before, and
// no live file changes.
TEST(NTFSFailingDisk, OneBitmapSectorCostsOnlyTheClustersItMaps) {
    const std::string image = "ntfs_512_1k";
    const std::vector<uint8_t> sound =
        FailingSectorsDevice::FileBytes(NTFSFixtureImage(image).string());
    FailingSectorsDevice plain(sound, 512);
    uint64_t clusterBytes = 0;
    NTFSRecordByte(plain, 6, &clusterBytes);
    const CNTFSDataRunList bitmap = NTFSRecordDataRuns(plain, 6);
    ASSERT_FALSE(bitmap.IsEmpty());
    constexpr uint64_t kClustersPerSector = 512 * 8;
    const NTFSManifest manifest = ReadNTFSManifest(image);
    std::mt19937 random(20261214);
    std::vector<uint8_t> noise(512);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    const struct {
        const char* what;
        std::vector<uint8_t> sector;  // empty: it cannot be read
    } kinds[] = {{"unreadable", {}}, {"zeroed", std::vector<uint8_t>(512, 0)}, {"random", noise}};
    for (const bool complete : {false, true}) {
        const FailingScan clean = ScanFailing(image, {}, complete);
        // The sector of the bitmap that maps the first cluster of a deleted file.
        const std::vector<DataRun>& gone = clean.extents.at("/GONE.TXT");
        ASSERT_FALSE(gone.empty());
        const uint64_t index = static_cast<uint64_t>(gone[0].firstCluster) / kClustersPerSector;
        const int64_t failing = bitmap.GetLCN(0) * static_cast<int64_t>(clusterBytes / 512) +
                                static_cast<int64_t>(index);
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + (complete ? " complete" : " quick"));
            std::vector<uint8_t> bytes = sound;
            std::copy(kind.sector.begin(), kind.sector.end(), bytes.begin() + failing * 512);
            FailingSectorsDevice device(
                bytes, 512, kind.sector.empty() ? std::set<int64_t>{failing} : std::set<int64_t>{});
            const FailingScan scan = ScanDevice(device, complete);
            EXPECT_EQ(NotesWith(scan.notes, "$Bitmap sector " + std::to_string(failing)), 1u)
                << testing::PrintToString(scan.notes);
            int unchecked = 0;
            int checked = 0;
            for (const NTFSManifestEntry& entry : manifest.entries) {
                SCOPED_TRACE(entry.path);
                if (!clean.copies.count(entry.path))
                    continue;
                ASSERT_EQ(scan.copies.count(entry.path), 1u);
                const NTFSCopy& copy = scan.copies.at(entry.path);
                const NTFSCopy& before = clean.copies.at(entry.path);
                const bool mapped =
                    NamesClustersIn(clean.extents.at(entry.path), index * kClustersPerSector,
                                    (index + 1) * kClustersPerSector);
                if (entry.deleted() && mapped) {
                    ++unchecked;
                    EXPECT_EQ(copy.outcome, NTFSCopy::kPartly);
                    EXPECT_EQ(copy.reason, kUnchecked);
                    if (before.outcome == NTFSCopy::kWhole) {
                        EXPECT_EQ(copy.sha256, before.sha256);
                    }
                } else {
                    checked += entry.deleted() && !clean.extents.at(entry.path).empty();
                    EXPECT_EQ(copy.outcome, before.outcome);
                    EXPECT_EQ(copy.sha256, before.sha256);
                }
            }
            EXPECT_GT(unchecked, 0);
            EXPECT_GT(checked, 0);
        }
    }
}

namespace {

// The sectors of index block `block` of the root folder of a volume of 512-byte
// sectors, and the one among them that holds `name` (UTF-16).
struct RootIndexBlock {
    std::vector<int64_t> sectors;
    int64_t holding = -1;
};

RootIndexBlock FindRootIndexBlock(const std::string& image, const std::u16string& name) {
    FailingSectorsDevice device(NTFSFixtureImage(image).string(), 512, {});
    uint64_t clusterBytes = 0;
    const uint64_t byte = NTFSRecordByte(device, 5, &clusterBytes);
    std::vector<uint8_t> record(1024);
    device.ReadSector(record.data(), static_cast<int64_t>(byte / 512), 2);
    NTFSUpdateSequence::Undo(record.data(), 1024);
    const uint8_t* allocation = CNTFSFileRecord::FindAttibute(record.data(), 1024, 0xA0, 0);
    RootIndexBlock found;
    CNTFSDataRunList runs;
    if (allocation == nullptr || !runs.InitFromBuffer(allocation + ReadLE16(allocation + 32), 32))
        return found;
    const std::vector<uint8_t> bytes = ReadFile(NTFSFixtureImage(image));
    const auto* units = reinterpret_cast<const uint8_t*>(name.data());
    const int64_t first = runs.GetLCN(0) * static_cast<int64_t>(clusterBytes / 512);
    for (int64_t sector = first; sector < first + 8; ++sector) {
        found.sectors.push_back(sector);
        const auto at = bytes.begin() + sector * 512;
        if (std::search(at, at + 512, units, units + name.size() * 2) != at + 512)
            found.holding = sector;
    }
    return found;
}

// The file's bytes as its extents locate them, zeros past the first range
// whose place is unknown.
std::vector<uint8_t> LocatedPart(std::vector<uint8_t> bytes, const std::vector<DataRun>& extents,
                                 uint64_t clusterBytes) {
    uint64_t located = 0;
    for (const DataRun& run : extents) {
        if (run.firstCluster == kUnknownDataRun)
            break;
        located += run.clusterCount * clusterBytes;
    }
    if (located < bytes.size())
        std::fill(bytes.begin() + static_cast<long>(located), bytes.end(), 0);
    return bytes;
}

}  // namespace

// A FILE record whose first sector cannot be read: its file is listed from its
// folder's index (name, size), though where its data lie is unknown. One whose
// second sector cannot be read keeps what the first says: its name, size and
// the runs before the sector, the rest unknown; where the first sector holds
// all its attributes, its file is whole. Each is named, and every other file
// is copied as from a sound disk.
TEST(NTFSFailingDisk, UnreadableRecordKeepsWhatCanBeKnown) {
    const std::string image = "ntfs_512";
    const NTFSManifest manifest = ReadNTFSManifest(image);
    FailingSectorsDevice plain(NTFSFixtureImage(image).string(), 512, {});
    uint64_t clusterBytes = 0;
    const auto recordSector = static_cast<int64_t>(NTFSRecordByte(plain, 82, &clusterBytes) / 512);
    const auto smallSector = static_cast<int64_t>(NTFSRecordByte(plain, 66, &clusterBytes) / 512);
    const std::string fragmented = "/Fragments/fragmented.bin";
    const struct {
        const char* name;
        int64_t failing;
        std::string victim;
        NTFSCopy::Outcome outcome;
        const char* note;
    } cases[] = {
        {"first sector", recordSector, fragmented, NTFSCopy::kNotWritten,
         "file record 82 (sector 196) could not be read; its file \"fragmented.bin\" is listed"},
        {"second sector", recordSector + 1, fragmented, NTFSCopy::kPartly,
         "file record 82 (sector 197) could not be read in part; its file is listed from the part"},
        {"second sector past the attributes", smallSector + 1, "/Ünïcödé 名前.txt",
         NTFSCopy::kWhole,
         "file record 66 (sector 165) could not be read in part; its file's attributes all lie in "
         "the part that was read"},
    };
    ASSERT_EQ(recordSector, 196);
    for (const auto& c : cases) {
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (complete ? " complete" : " quick"));
            const FailingScan clean = ScanFailing(image, {}, complete);
            const FailingScan scan = ScanFailing(image, {c.failing}, complete);
            EXPECT_EQ(NotesWith(scan.notes, c.note), 1u) << testing::PrintToString(scan.notes);
            for (const NTFSManifestEntry& entry : manifest.entries) {
                SCOPED_TRACE(entry.path);
                if (entry.directory || !clean.copies.count(entry.path))
                    continue;
                ASSERT_EQ(scan.copies.count(entry.path), 1u);
                const NTFSCopy& copy = scan.copies.at(entry.path);
                if (entry.path != c.victim || c.outcome == NTFSCopy::kWhole) {
                    EXPECT_EQ(copy.outcome, clean.copies.at(entry.path).outcome);
                    EXPECT_EQ(copy.sha256, clean.copies.at(entry.path).sha256);
                    continue;
                }
                EXPECT_EQ(copy.outcome, c.outcome);
                EXPECT_EQ(copy.reason, "parts the file system no longer locates (not written)");
                if (c.outcome == NTFSCopy::kPartly) {
                    const std::vector<uint8_t> located =
                        LocatedPart(clean.copies.at(entry.path).bytes, scan.extents.at(entry.path),
                                    clusterBytes);
                    EXPECT_EQ(copy.sha256, Sha256Of(located));
                    EXPECT_NE(copy.sha256, entry.sha256);
                }
            }
        }
    }
}

// A folder whose FILE record cannot be read is listed under the name its
// parent's index gives it, with the files it held below it. Where that entry
// of the index could not be read either, its files go among the lost files,
// and both are named.
TEST(NTFSFailingDisk, UnreadableFolderRecordKeepsItsFilesInPlace) {
    const std::string image = "ntfs_512";
    const NTFSManifest manifest = ReadNTFSManifest(image);
    FailingSectorsDevice plain(NTFSFixtureImage(image).string(), 512, {});
    uint64_t clusterBytes = 0;
    const auto folderSector = static_cast<int64_t>(NTFSRecordByte(plain, 70, &clusterBytes) / 512);
    const RootIndexBlock root = FindRootIndexBlock(image, u"Docs");
    ASSERT_NE(root.holding, -1);
    // A sector of the block past its header that does not hold the entry.
    const int64_t other =
        root.holding == root.sectors.back() ? root.sectors[1] : root.sectors.back();
    const struct {
        const char* name;
        std::set<int64_t> failing;
        bool placed;
        const char* note;
    } cases[] = {
        {"its record",
         {folderSector, folderSector + 1},
         true,
         "could not be read; its folder \"Docs\" is listed as its parent's index names it"},
        {"its record and another part of the index",
         {folderSector, folderSector + 1, other},
         true,
         "index block 0 of folder record 5 (sector"},
        {"its record and its entry in the index",
         {folderSector, folderSector + 1, root.holding},
         false,
         "its folder is named nowhere else, and the"},
    };
    for (const auto& c : cases) {
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (complete ? " complete" : " quick"));
            const FailingScan scan = ScanFailing(image, c.failing, complete);
            EXPECT_EQ(NotesWith(scan.notes, c.note), 1u) << testing::PrintToString(scan.notes);
            int below = 0;
            for (const NTFSManifestEntry& entry : manifest.entries) {
                if (entry.directory || entry.path.rfind("/Docs/", 0) != 0)
                    continue;
                SCOPED_TRACE(entry.path);
                ++below;
                EXPECT_EQ(scan.copies.count(entry.path), c.placed ? 1u : 0u);
                const std::string name = entry.path.substr(entry.path.rfind('/'));
                if (!c.placed && entry.path.find("/Nested/") == std::string::npos) {
                    ASSERT_EQ(scan.lost.count(name), 1u);
                }
                if (c.placed && !entry.deleted() && scan.copies.count(entry.path)) {
                    EXPECT_EQ(scan.copies.at(entry.path).outcome, NTFSCopy::kWhole);
                    EXPECT_EQ(scan.copies.at(entry.path).sha256, entry.sha256);
                }
            }
            EXPECT_GT(below, 2);
        }
    }
}

// The master file table's own record and the log's, and a page of the log,
// that cannot be read are named; the table is read through its mirror, and
// every file is listed and copied as from a sound disk.
TEST(NTFSFailingDisk, UnreadableTableAndLogRecordsAreNamed) {
    const std::string image = "ntfs_512";
    FailingSectorsDevice plain(NTFSFixtureImage(image).string(), 512, {});
    uint64_t clusterBytes = 0;
    const auto table = static_cast<int64_t>(NTFSRecordByte(plain, 0, &clusterBytes) / 512);
    const auto log = static_cast<int64_t>(NTFSRecordByte(plain, 2, &clusterBytes) / 512);
    const int64_t page =
        LogFileFirstCluster(plain) * static_cast<int64_t>(clusterBytes / 512) + 4 * 4096 / 512;
    const struct {
        const char* name;
        std::set<int64_t> failing;
        std::string note;
    } cases[] = {
        {"the table's record",
         {table, table + 1},
         "the $MFT file record (sector " + std::to_string(table) +
             ") could not be read; the master file table is read through the copy $MFTMirr "
             "keeps"},
        {"the log's record",
         {log + 1},
         "the $LogFile file record (sector " + std::to_string(log + 1) +
             ") could not be read in part"},
        {"a page of the log", {page}, "$LogFile sector " + std::to_string(page) + " could not"},
    };
    const FailingScan clean = ScanFailing(image, {}, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FailingScan scan = ScanFailing(image, c.failing, false);
        EXPECT_EQ(NotesWith(scan.notes, c.note), 1u) << testing::PrintToString(scan.notes);
        ASSERT_NO_FATAL_FAILURE(ExpectCopiedAsOnSoundDisk(scan, clean));
    }
}

// Sectors failing at random among the volume's metadata and data: every scan
// ends, and no copy counted whole differs from what the sound disk gives.
TEST(NTFSFailingDisk, NoCopyCountedWholeDiffersWhereverSectorsFail) {
    const std::string image = "ntfs_512";
    const std::map<bool, FailingScan> clean = {{false, ScanFailing(image, {}, false)},
                                               {true, ScanFailing(image, {}, true)}};
    std::mt19937 random(20261213);
    for (int round = 0; round < 6; ++round) {
        std::set<int64_t> failing;
        // The first sectors hold the tables, the log and the first files.
        while (failing.size() < 24)
            failing.insert(std::uniform_int_distribution<int64_t>(1, 8191)(random));
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "round " << round << (complete ? " complete" : " quick"));
            const FailingScan scan = ScanFailing(image, failing, complete);
            for (const auto& [path, copy] : scan.copies) {
                if (copy.outcome != NTFSCopy::kWhole)
                    continue;
                SCOPED_TRACE(path);
                ASSERT_EQ(clean.at(complete).copies.count(path), 1u);
                EXPECT_EQ(copy.sha256, clean.at(complete).copies.at(path).sha256);
            }
        }
    }
}

// A record that cannot be read where a block of the table's records would
// begin (record 64, the first after the table's first 128 sectors) is still
// looked for: the complete scan lists its file and names it as the quick scan
// does.
TEST(NTFSFailingDisk, AnUnreadableRecordAtABlocksStartIsNamed) {
    const std::string image = "ntfs_512";
    FailingSectorsDevice plain(NTFSFixtureImage(image).string(), 512, {});
    uint64_t clusterBytes = 0;
    const auto recordSector = static_cast<int64_t>(NTFSRecordByte(plain, 64, &clusterBytes) / 512);
    ASSERT_EQ(recordSector, 160);
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "quick");
        const FailingScan scan = ScanFailing(image, {recordSector, recordSector + 1}, complete);
        EXPECT_EQ(NotesWith(scan.notes,
                            "file record 64 (sector 160) could not be read; its file "
                            "\"README.txt\" is listed"),
                  1u)
            << testing::PrintToString(scan.notes);
        ASSERT_EQ(scan.copies.count("/README.txt"), 1u);
        EXPECT_EQ(scan.copies.at("/README.txt").outcome, NTFSCopy::kNotWritten);
    }
}

// The file system's own records that cannot be read are named once each, by
// name and sector, quick and complete; no file the scan lists depends on them,
// so every file is listed and copied as from a sound disk.
TEST(NTFSFailingDisk, TheFileSystemsOwnRecordsAreNamedOnce) {
    const std::string image = "ntfs_512";
    FailingSectorsDevice plain(NTFSFixtureImage(image).string(), 512, {});
    uint64_t clusterBytes = 0;
    auto sector = [&](int64_t number) {
        return static_cast<int64_t>(NTFSRecordByte(plain, number, &clusterBytes) / 512);
    };
    const int64_t root = sector(5);
    const int64_t upCase = sector(10);
    const int64_t table = sector(0);
    const struct {
        const char* name;
        std::set<int64_t> failing;
        std::string note;
        bool complete;  // the complete scan names it too
    } cases[] = {
        {"the root folder's record",
         {root, root + 1},
         "the root folder's file record (sector " + std::to_string(root) + ") could not be read",
         true},
        {"the root folder's second sector",
         {root + 1},
         "the root folder's file record (sector " + std::to_string(root + 1) + ") could not be",
         true},
        {"$UpCase",
         {upCase},
         "the $UpCase file record (sector " + std::to_string(upCase) +
             ") could not be read; no file listed depends on it",
         true},
        // Said once, where the table is read: the quick scan reads it through its mirror.
        {"the table's second sector",
         {table + 1},
         "(sector " + std::to_string(table + 1) + ")",
         false},
    };
    const std::map<bool, FailingScan> clean = {{false, ScanFailing(image, {}, false)},
                                               {true, ScanFailing(image, {}, true)}};
    for (const auto& c : cases) {
        for (const bool complete : {false, true}) {
            if (complete && !c.complete)
                continue;
            SCOPED_TRACE(testing::Message() << c.name << (complete ? " complete" : " quick"));
            const FailingScan scan = ScanFailing(image, c.failing, complete);
            EXPECT_EQ(NotesWith(scan.notes, c.note), 1u) << testing::PrintToString(scan.notes);
            ASSERT_NO_FATAL_FAILURE(ExpectCopiedAsOnSoundDisk(scan, clean.at(complete)));
        }
    }
}

// The table's own record lost, unreadable or zeroed (wiped or overwritten):
// both scans read the table through the copy of it $MFTMirr keeps, name the
// record once, and list and copy every file as from a sound disk, the deleted
// ones checked against the allocation map the table places.
TEST(NTFSFailingDisk, ATableRecordLostIsReadThroughItsMirror) {
    const std::string image = "ntfs_512";
    const std::vector<uint8_t> bytes =
        FailingSectorsDevice::FileBytes(NTFSFixtureImage(image).string());
    FailingSectorsDevice plain(bytes, 512);
    uint64_t clusterBytes = 0;
    const auto table = static_cast<int64_t>(NTFSRecordByte(plain, 0, &clusterBytes) / 512);
    std::vector<uint8_t> boot(512);
    ASSERT_TRUE(plain.ReadSector(boot.data(), 0, 1));
    const auto mirror = static_cast<int64_t>(ReadLE64(boot.data() + 56) * clusterBytes / 512);
    const std::string throughMirror =
        "; the master file table is read through the copy $MFTMirr keeps (sector " +
        std::to_string(mirror) + ")";
    auto unread = [&](int64_t sector) {
        return "the $MFT file record (sector " + std::to_string(sector) + ") could not be read" +
               throughMirror;
    };
    std::vector<uint8_t> zeroed = bytes;
    std::fill(zeroed.begin() + table * 512, zeroed.begin() + (table + 2) * 512, 0);
    const struct {
        const char* name;
        const std::vector<uint8_t>& bytes;
        std::set<int64_t> failing;
        std::string note;
    } cases[] = {
        {"unreadable", bytes, {table, table + 1}, unread(table)},
        {"its second sector unreadable", bytes, {table + 1}, unread(table + 1)},
        {"zeroed",
         zeroed,
         {},
         "the $MFT file record (sector " + std::to_string(table) +
             ") reads but fails its checks (wiped or overwritten)" + throughMirror},
    };
    for (const bool complete : {false, true}) {
        const FailingScan clean = ScanFailing(image, {}, complete);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (complete ? " complete" : " quick"));
            FailingSectorsDevice device(c.bytes, 512, c.failing);
            const FailingScan scan = ScanDevice(device, complete);
            EXPECT_EQ(std::count(scan.notes.begin(), scan.notes.end(), c.note), 1)
                << testing::PrintToString(scan.notes);
            ASSERT_NO_FATAL_FAILURE(ExpectCopiedAsOnSoundDisk(scan, clean));
        }
    }
}

// Records that hold part of a file its attribute list spreads over several:
// one that cannot be read is named once, by the file that needs it, not again
// by the walk over the table. A file whose name lay only there is listed as
// its folder's index names it, its data where the records read place them.
TEST(NTFSFailingDisk, AnUnreadableExtensionRecordIsNamedOnce) {
    TempDir folder;
    const auto image = folder / "attribute_lists.img";
    ASSERT_TRUE(DecompressXz(FixturePath("ntfs-disks/attribute_lists.img.xz"), image));
    const std::vector<uint8_t> disk = FailingSectorsDevice::FileBytes(image.string());
    // The volume of the disk's one partition.
    ASSERT_GE(disk.size(), (2048u + 12288u) * 512u);
    const std::vector<uint8_t> volume(disk.begin() + 2048 * 512,
                                      disk.begin() + (2048 + 12288) * 512);
    FailingSectorsDevice plain(volume, 512);
    uint64_t clusterBytes = 0;
    // Record 65 is "server log.txt" and holds its first 255 clusters; 66 its
    // name, 67 its later runs. Record 68 is "annual report.txt", 69 its name.
    const auto name = static_cast<int64_t>(NTFSRecordByte(plain, 66, &clusterBytes) / 512);
    const auto runs = static_cast<int64_t>(NTFSRecordByte(plain, 67, &clusterBytes) / 512);
    const auto otherName = static_cast<int64_t>(NTFSRecordByte(plain, 69, &clusterBytes) / 512);
    const std::string server = "/Reports/server log.txt";
    const std::string annual = "/Reports/annual report.txt";
    const struct {
        const char* name;
        std::vector<int64_t> failing;
        std::string file;           // the file the records belong to
        NTFSCopy::Outcome outcome;  // of that file
        uint64_t knownBytes;        // of it, as the original's, when copied partly
    } cases[] = {
        {"the record with its name", {name}, server, NTFSCopy::kWhole, 0},
        {"the second sector of the record with its later runs",
         {runs + 1},
         server,
         NTFSCopy::kPartly,
         255 * clusterBytes},
        {"the records with its name and its later runs",
         {name, runs},
         server,
         NTFSCopy::kPartly,
         255 * clusterBytes},
        {"the record with the name of a file its base record maps",
         {otherName},
         annual,
         NTFSCopy::kWhole,
         0},
    };
    for (const bool complete : {false, true}) {
        FailingSectorsDevice clean(volume, 512);
        const FailingScan sound = ScanDevice(clean, complete);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (complete ? " complete" : " quick"));
            ASSERT_EQ(sound.copies.count(c.file), 1u);
            const NTFSCopy& original = sound.copies.at(c.file);
            ASSERT_EQ(original.outcome, NTFSCopy::kWhole);
            FailingSectorsDevice device(volume, 512, {c.failing.begin(), c.failing.end()});
            const FailingScan scan = ScanDevice(device, complete);
            for (const int64_t failing : c.failing) {
                EXPECT_EQ(NotesWith(scan.notes, "(sector " + std::to_string(failing) + ")"), 1u)
                    << testing::PrintToString(scan.notes);
            }
            ASSERT_EQ(scan.copies.size(), sound.copies.size());
            for (const auto& [path, copy] : scan.copies) {
                SCOPED_TRACE(path);
                ASSERT_EQ(sound.copies.count(path), 1u);
                if (path != c.file) {
                    EXPECT_EQ(copy.outcome, sound.copies.at(path).outcome);
                    EXPECT_EQ(copy.sha256, sound.copies.at(path).sha256);
                    continue;
                }
                EXPECT_EQ(copy.outcome, c.outcome) << copy.reason;
                if (c.outcome == NTFSCopy::kWhole) {
                    EXPECT_EQ(copy.sha256, original.sha256);
                    continue;
                }
                EXPECT_NE(copy.reason.find(kUnlocated), std::string::npos) << copy.reason;
                ASSERT_GE(copy.bytes.size(), c.knownBytes);
                EXPECT_TRUE(std::equal(copy.bytes.begin(), copy.bytes.begin() + c.knownBytes,
                                       original.bytes.begin()));
                EXPECT_NE(copy.sha256, original.sha256);
            }
        }
    }
}

// A boot sector that reads but fails its checks, wiped or overwritten, is as
// unknown as one that cannot be read: the quick scan reads the volume through
// the backup at its last sector, the complete scan finds it by that backup,
// both say so, and copy every file as from the sound volume.
TEST(NTFSFailingDisk, ADamagedBootSectorIsReplacedByItsBackup) {
    const std::string image = "ntfs_512";
    const std::vector<uint8_t> sound =
        FailingSectorsDevice::FileBytes(NTFSFixtureImage(image).string());
    ASSERT_FALSE(sound.empty());
    const std::string backup = "; the volume is read through its backup at sector " +
                               std::to_string(sound.size() / 512 - 1);
    std::mt19937 random(20261213);
    std::vector<uint8_t> noise(512);
    for (uint8_t& byte : noise)
        byte = static_cast<uint8_t>(random());
    const struct {
        const char* what;
        std::vector<uint8_t> sector;  // empty: it cannot be read
        std::string note;
    } cases[] = {
        {"unreadable", {}, "the NTFS boot sector could not be read (read error at sector 0)"},
        {"zeroed", std::vector<uint8_t>(512, 0),
         "the NTFS boot sector fails its checks (sector 0 is zeros)"},
        {"random", noise,
         "the NTFS boot sector fails its checks (sector 0 holds no NTFS boot sector)"},
    };
    for (const bool complete : {false, true}) {
        const FailingScan clean = ScanFailing(image, {}, complete);
        ASSERT_GT(clean.copies.size(), 10u);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (complete ? ", complete" : ", quick"));
            std::vector<uint8_t> bytes = sound;
            std::copy(c.sector.begin(), c.sector.end(), bytes.begin());
            FailingSectorsDevice device(
                bytes, 512, c.sector.empty() ? std::set<int64_t>{0} : std::set<int64_t>{});
            const FailingScan scan = ScanDevice(device, complete);
            EXPECT_EQ(std::count(scan.notes.begin(), scan.notes.end(), c.note + backup), 1)
                << testing::PrintToString(scan.notes);
            ASSERT_NO_FATAL_FAILURE(ExpectCopiedAsOnSoundDisk(scan, clean));
        }
    }
}

// What no copy replaces, the complete scan names with its sectors in the
// quick scan's words: the table's own record unreadable with the copy
// $MFTMirr keeps (the quick scan gives the volume up), and both boot sectors
// (the quick scan cannot tell the file system). Every file it lists is
// copied as from the sound disk or counted partly.
TEST(NTFSFailingDisk, TheCompleteScanNamesWhatNoCopyReplaces) {
    const std::string image = "ntfs_512";
    FailingSectorsDevice plain(NTFSFixtureImage(image).string(), 512, {});
    uint64_t clusterBytes = 0;
    const auto table = static_cast<int64_t>(NTFSRecordByte(plain, 0, &clusterBytes) / 512);
    std::vector<uint8_t> boot(512);
    ASSERT_TRUE(plain.ReadSector(boot.data(), 0, 1));
    const auto mirror = static_cast<int64_t>(ReadLE64(boot.data() + 56) * clusterBytes / 512);
    const int64_t last = plain.GetTotalSectors() - 1;
    const std::string tableNote = "the $MFT file record (sector " + std::to_string(table) +
                                  ") could not be read, nor its copy in $MFTMirr (sector " +
                                  std::to_string(mirror) + ")";
    const struct {
        const char* name;
        std::set<int64_t> failing;
        std::string quick;  // empty: the quick scan does not reach the volume's searcher
        std::string complete;
    } cases[] = {
        {"the table's record and its mirror",
         {table, table + 1, mirror, mirror + 1},
         tableNote,
         tableNote + "; the files are listed from the records the scan found"},
        {"both boot sectors",
         {0, last},
         "",
         "the NTFS boot sector could not be read (read error at sector 0), nor its backup at the "
         "volume's end (read error at sector " +
             std::to_string(last) + "); the volume is placed by its master file table"},
    };
    const FailingScan clean = ScanFailing(image, {}, true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.quick.empty()) {
            FailingSectorsDevice device(NTFSFixtureImage(image).string(), 512, c.failing);
            NTFSQuickScan quick;
            quick.Run(&device);
            EXPECT_EQ(quick.progress.Notes(false), std::vector<std::string>{c.quick});
        }
        const FailingScan scan = ScanFailing(image, c.failing, true);
        EXPECT_EQ(std::count(scan.notes.begin(), scan.notes.end(), c.complete), 1)
            << testing::PrintToString(scan.notes);
        EXPECT_GT(scan.copies.size(), 10u);
        for (const auto& [path, copy] : scan.copies) {
            SCOPED_TRACE(path);
            ASSERT_EQ(clean.copies.count(path), 1u);
            if (copy.outcome == NTFSCopy::kWhole) {
                EXPECT_EQ(copy.sha256, clean.copies.at(path).sha256);
            }
        }
    }
}
