// FAT volumes on a failing disk: chosen sectors of the FAT (in both copies),
// of folders and of boot sectors cannot be read. What could not be read is
// unknown: no file is counted whole with bytes that are not its own, and what
// could be read is still listed and copied. Quick and complete scans alike.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "FATBootSector.h"
#include "FATCopyHarness.h"
#include "FATDirEntry.h"
#include "FATScanHarness.h"
#include "LittleEndian.h"

namespace harbex::test {
namespace {

constexpr const char* kUnlocated = "parts the file system no longer locates (not written)";
constexpr const char* kUnchecked = "could not be checked against the allocation map";

// Where the parts of a fixture volume lie, from its boot sector.
struct VolumeGeometry {
    bool fat32 = false;
    int64_t reserved = 0;
    int64_t perFat = 0;
    int64_t firstData = 0;
    int64_t spc = 0;
    int64_t rootStart = 0;  // FAT16: the fixed root folder

    explicit VolumeGeometry(const std::vector<uint8_t>& image) {
        const uint8_t* boot = image.data();
        fat32 = ReadLE16(boot + 22) == 0;
        reserved = ReadLE16(boot + 14);
        perFat = fat32 ? ReadLE32(boot + 36) : ReadLE16(boot + 22);
        spc = boot[13];
        rootStart = reserved + 2 * perFat;
        firstData = rootStart + (fat32 ? 0 : ReadLE16(boot + 17) * 32 / 512);
    }
    // The sector of `cluster`'s entry in copy 0 or 1 of the FAT.
    int64_t FATSector(uint32_t cluster, int copy) const {
        return reserved + copy * perFat + int64_t{cluster} * (fat32 ? 4 : 2) / 512;
    }
    int64_t ClusterSector(uint32_t cluster) const { return firstData + (cluster - 2) * spc; }
    // The first copy's entry of `cluster`.
    uint32_t NextCluster(const std::vector<uint8_t>& image, uint32_t cluster) const {
        const uint8_t* fat = image.data() + reserved * 512;
        return fat32 ? ReadLE32(fat + size_t{cluster} * 4) & 0x0FFFFFFF
                     : ReadLE16(fat + size_t{cluster} * 2);
    }
};

const std::vector<uint8_t>& ImageBytes(const std::string& name) {
    static std::map<std::string, std::vector<uint8_t>> read;
    auto found = read.find(name);
    if (found == read.end())
        found = read.emplace(name, FailingSectorsDevice::FileBytes(FATFixtureImage(name))).first;
    return found->second;
}

// Each file's clusters (a folder: its first) as a quick scan of the clean
// image places them, by path.
const std::map<std::string, std::vector<uint32_t>>& ClustersByPath(const std::string& image) {
    static std::map<std::string, std::map<std::string, std::vector<uint32_t>>> made;
    auto found = made.find(image);
    if (found != made.end())
        return found->second;
    FATImageDevice device(FATFixtureImage(image), 512);
    device.DescribeAsVolume(VolumeGeometry(ImageBytes(image)).fat32 ? FILE_SYSTEM_FAT32
                                                                    : FILE_SYSTEM_FAT16);
    QuickScan scan;
    scan.Run(&device);
    std::map<std::string, std::vector<uint32_t>>& clusters = made[image];
    for (const auto& [path, node] : scan.byPath) {
        std::vector<uint32_t>& list = clusters[path];
        IDataRunList* runs = node->GetDataRunList();
        if (node->IsDirectory() || runs == nullptr) {
            list.push_back(static_cast<uint32_t>(node->GetFileProperties()->GetFirstClusterNum()));
            continue;
        }
        for (DataRun* run = runs->GetFirst(); run; run = runs->GetNext()) {
            for (uint64_t i = 0; run->firstCluster >= 0 && i < run->clusterCount; ++i)
                list.push_back(static_cast<uint32_t>(run->firstCluster + 2 + i));
        }
    }
    return clusters;
}

ScannedCopies ScanBytes(std::vector<uint8_t> bytes, std::set<int64_t> failing,
                        _RECOVERY_CONTROLLER_TYPE type) {
    if (type == RECOVERY_CONTROLLER_DELETED) {
        FailingVolume volume(std::move(bytes), 512, std::move(failing));
        return ScanAndCopy(volume, type);
    }
    FailingSectorsDevice disk(std::move(bytes), 512, std::move(failing));
    return ScanAndCopy(disk, type);
}

ScannedCopies Scan(const std::string& image, std::set<int64_t> failing,
                   _RECOVERY_CONTROLLER_TYPE type) {
    return ScanBytes(ImageBytes(image), std::move(failing), type);
}

// How a structure's sectors are damaged: they cannot be read, or they read
// as zeros, or as random bytes.
// kRandomPassing: random bytes among which one slot passes for a file's
// entry and one for a long-name piece, as one overwritten folder sector in
// four has some.
enum class Damage { kUnreadable, kZeros, kRandom, kRandomPassing };

// Puts over the random `sector` a file entry and a long-name piece that pass
// the entries' checks.
void PlantPassingSlots(std::vector<uint8_t>::iterator sector) {
    const uint8_t file[32] = {'G',  'A',  'R',  'B',  'A',  'G',  'E',  ' ',  'T',  'X', 'T',
                              0x20, 0,    0,    0,    0x60, 0x21, 0x5A, 0x21, 0x5A, 0,   0,
                              0,    0x60, 0x21, 0x5A, 3,    0,    0x88, 0x13, 0,    0};
    std::copy(std::begin(file), std::end(file), sector + 9 * 32);
    sector[3 * 32 + 11] = 0x0F;  // a long-name piece's attribute
}

// Scans the image with `sectors` damaged so.
ScannedCopies ScanDamaged(const std::string& image, const std::set<int64_t>& sectors, Damage damage,
                          _RECOVERY_CONTROLLER_TYPE type) {
    if (damage == Damage::kUnreadable)
        return Scan(image, sectors, type);
    std::vector<uint8_t> bytes = ImageBytes(image);
    std::mt19937 random(81);  // every run damages alike
    for (const int64_t sector : sectors) {
        const auto at = bytes.begin() + sector * 512;
        if (damage == Damage::kZeros)
            std::fill(at, at + 512, 0);
        else
            std::generate(at, at + 512, [&] { return static_cast<uint8_t>(random()); });
        if (damage == Damage::kRandomPassing)
            PlantPassingSlots(at);
    }
    return ScanBytes(std::move(bytes), {}, type);
}

const char* const kDamageNames[] = {"unreadable", "zeros", "random",
                                    "random with slots passing as entries"};

const ScannedCopies& CleanScan(const std::string& image, _RECOVERY_CONTROLLER_TYPE type) {
    static std::map<std::pair<std::string, int>, ScannedCopies> made;
    auto found = made.find({image, type});
    if (found == made.end())
        found = made.emplace(std::make_pair(image, type), Scan(image, {}, type)).first;
    return found->second;
}

// Whether the clean disk gave the file at `path` those bytes, or, for a
// file the damage lists elsewhere (in a folder found as an orphan, among the
// lost files, by its short name), any of its files.
bool CleanDiskGave(const ScannedCopies& clean, const std::string& path, const std::string& sha) {
    if (const auto found = clean.files.find(path); found != clean.files.end())
        return found->second.sha256 == sha;
    return std::any_of(clean.files.begin(), clean.files.end(),
                       [&](const auto& file) { return file.second.sha256 == sha; });
}

std::string Describe(const CopyOutcome& outcome) {
    const char* kinds[] = {"whole", "partly", "not written"};
    return std::string(kinds[outcome.kind]) + (outcome.reason.empty() ? "" : ": " + outcome.reason);
}

// Where entries of a folder could not be read, a deleted file lost with them
// may have taken any deleted file's clusters: what the clean disk copied whole
// comes back with the same bytes (a file whose long name was lost under its
// short one), the deleted files among them counted partly; no copy is whole
// that the clean disk did not copy so.
void ExpectTheCleanDisksCopiesWithDeletedOnesUnchecked(const ScannedCopies& clean,
                                                       const ScannedCopies& scan,
                                                       const std::set<std::string>& lost) {
    std::map<std::string, const CopyOutcome*> bySha;
    for (const auto& [path, outcome] : scan.files)
        bySha.emplace(outcome.sha256, &outcome);
    for (const auto& [path, outcome] : clean.files) {
        if (outcome.kind != CopyOutcome::kWhole || lost.count(path))
            continue;
        SCOPED_TRACE(path);
        const auto found = bySha.find(outcome.sha256);
        ASSERT_NE(found, bySha.end());
        if (found->second->kind != CopyOutcome::kWhole) {
            EXPECT_EQ(Describe(*found->second),
                      "partly: could not be checked against the allocation map");
        }
    }
    for (const auto& [path, outcome] : scan.files) {
        if (outcome.kind != CopyOutcome::kWhole)
            continue;
        SCOPED_TRACE(path);
        EXPECT_TRUE(CleanDiskGave(clean, path, outcome.sha256));
        if (const auto same = clean.files.find(path); same != clean.files.end()) {
            EXPECT_EQ(Describe(same->second), "whole");
        }
    }
}

const char* const kImages[] = {"fat16_fragmented_folders", "fat32_fragmented_folders"};
const _RECOVERY_CONTROLLER_TYPE kScans[] = {RECOVERY_CONTROLLER_DELETED,
                                            RECOVERY_CONTROLLER_COMPLETE};

// The files of the manifest by the path they are listed under, with their bytes.
std::map<std::string, std::string> ManifestContents(const std::string& image) {
    std::map<std::string, std::string> contents;
    for (const FATManifestEntry& entry : ReadFATManifest(image).entries) {
        if (!entry.directory)
            contents[ListedPath(entry)] = entry.sha256;
    }
    return contents;
}

struct FATSectorCase {
    const char* name;
    // The cluster whose FAT sector fails in both copies.
    std::function<uint32_t(const std::string& image)> cluster;
    // The folder whose chain runs through it first, read on past it by
    // guess ("/": the root); none when empty.
    std::function<std::string(const std::string& image)> folderReadOn;
};

// A FAT sector that neither copy can read: a live file whose chain runs
// through it is copied up to there and counted partly, the rest located
// nowhere (never taken to follow on, which would copy the other woven file's
// bytes); a deleted file guessed over clusters whose entries it holds is
// copied but counted partly, unchecked. A folder's chain is no end there: the
// folder is read on in the cluster found by guess, which is its own, so
// every file stays listed in its place, and a file listed past the guess is
// counted partly with its own bytes. Every other file comes out as on the
// clean disk, and the scan names the sector and the folder read on.
TEST(FATFailingDisk, FATSectorUnreadableInBothCopiesEndsFileChainsButNoFolder) {
    auto none = [](const std::string&) { return std::string(); };
    const FATSectorCase cases[] = {
        {"in the middle of the woven files",
         [](const std::string& image) {
             const auto& a = ClustersByPath(image).at("/Woven/A.BIN");
             return a[a.size() * 3 / 4];
         },
         none},
        {"of the deleted files",
         [](const std::string& image) {
             return ClustersByPath(image).at("/Gone/#ONE3.BIN").front();
         },
         none},
        // It maps the FAT32 root and Photos, whose walk the root's waits
        // for; on FAT16, Photos and Spacers.
        {"the first of the FAT", [](const std::string&) { return 2u; },
         [](const std::string& image) {
             return std::string(VolumeGeometry(ImageBytes(image)).fat32 ? "/" : "/Photos");
         }},
    };
    for (const char* image : kImages) {
        const VolumeGeometry geometry(ImageBytes(image));
        const auto& clusters = ClustersByPath(image);
        const std::map<std::string, std::string> originals = ManifestContents(image);
        std::set<std::string> deleted;
        for (const FATManifestEntry& entry : ReadFATManifest(image).entries) {
            if (entry.deleted())
                deleted.insert(ListedPath(entry));
        }
        for (const FATSectorCase& c : cases) {
            const uint32_t cluster = c.cluster(image);
            const int64_t sector = geometry.FATSector(cluster, 0);
            auto unknown = [&](uint32_t at) { return geometry.FATSector(at, 0) == sector; };
            std::vector<std::string> notes{"FAT sector " + std::to_string(sector) +
                                           " could not be read in either copy; chains "
                                           "through it end there"};
            if (const std::string folder = c.folderReadOn(image); !folder.empty()) {
                const uint32_t first = folder == "/" ? 2 : clusters.at(folder).front();
                ASSERT_TRUE(unknown(first));
                notes.push_back(
                    (folder == "/" ? std::string("the FAT root folder")
                                   : "the FAT folder \"" + folder.substr(1) + "\"") +
                    " goes on past cluster " + std::to_string(first) +
                    ", whose FAT entry is unknown, at cluster " +
                    std::to_string(geometry.NextCluster(ImageBytes(image), first)) +
                    " by guess; folders are so read on past every unknown entry, and the files "
                    "listed past it copied counted partly");
            }
            for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
                SCOPED_TRACE(std::string(image) + ", " + c.name + ", scan type " +
                             std::to_string(type));
                const ScannedCopies& clean = CleanScan(image, type);
                const ScannedCopies scan =
                    Scan(image, {sector, geometry.FATSector(cluster, 1)}, type);
                ASSERT_EQ(scan.code, kResultSuccess);
                EXPECT_EQ(scan.notes, notes);
                // Every file in its place, and no other.
                EXPECT_EQ(scan.folders, clean.folders);
                ASSERT_EQ(scan.files.size(), clean.files.size());
                for (const auto& [path, outcome] : scan.files) {
                    SCOPED_TRACE(path + ": " + Describe(outcome));
                    const auto before = clean.files.find(path);
                    ASSERT_NE(before, clean.files.end());
                    if (outcome.kind == CopyOutcome::kWhole) {
                        EXPECT_EQ(before->second.kind, CopyOutcome::kWhole);
                        EXPECT_EQ(outcome.sha256, originals.at(path));
                    }
                    if (outcome.kind == CopyOutcome::kNotWritten) {
                        EXPECT_EQ(Describe(outcome), Describe(before->second));
                    }
                    const auto placed = clusters.find(path);
                    if (placed == clusters.end() || before->second.kind != CopyOutcome::kWhole)
                        continue;
                    const std::vector<uint32_t>& own = placed->second;
                    if (!deleted.count(path)) {
                        // Live: broken where an entry before its last is unknown. A
                        // file the complete scan finds through a folder whose chain
                        // broke is guessed like a deleted one: unchecked, or past
                        // its first cluster a guess. One listed past a folder's
                        // guessed cluster is whole but for that guess.
                        const bool broken = std::any_of(own.begin(), own.end() - 1, unknown);
                        const bool touched = std::any_of(own.begin(), own.end(), unknown);
                        const std::string unchecked = std::string("partly: ") + kUnchecked;
                        const std::string unconfirmed = std::string("partly: ") + kUnconfirmed;
                        const bool asDeleted = Describe(outcome) == unchecked ||
                                               (own.size() > 1 && Describe(outcome) == unconfirmed);
                        if (broken) {
                            EXPECT_TRUE(Describe(outcome) == std::string("partly: ") + kUnlocated ||
                                        asDeleted);
                        } else if (Describe(outcome) == unconfirmed) {
                            EXPECT_EQ(outcome.sha256, originals.at(path));
                        } else if (!touched || !asDeleted) {
                            EXPECT_EQ(Describe(outcome), "whole");
                        }
                        continue;
                    }
                    // Deleted: its guess walked every cluster from its first to its last.
                    bool touched = false;
                    for (uint32_t at = own.front(); at <= own.back(); ++at)
                        touched = touched || unknown(at);
                    if (touched) {
                        EXPECT_EQ(outcome.kind, CopyOutcome::kPartly);
                    } else {
                        EXPECT_EQ(Describe(outcome), "whole");
                    }
                }
                if (c.folderReadOn(image).empty())
                    continue;
                // Photos' later files, lost with its chain once, come out counted
                // partly, their bytes their own.
                for (int i = 1; i <= 40; ++i) {
                    const std::string path = std::string("/Photos/Photo number ") +
                                             (i < 10 ? "0" : "") + std::to_string(i) + ".jpg";
                    SCOPED_TRACE(path);
                    ASSERT_TRUE(scan.files.count(path));
                    EXPECT_EQ(scan.files.at(path).sha256, originals.at(path));
                    EXPECT_EQ(
                        Describe(scan.files.at(path)),
                        i <= 10 ? std::string("whole") : std::string("partly: ") + kUnconfirmed);
                }
            }
        }
    }
}

struct FolderSectorCase {
    const char* name;
    // The folder sector that fails.
    std::function<int64_t(const std::string& image, const VolumeGeometry&)> sector;
    std::string folder;             // as the note names it
    std::vector<std::string> lost;  // the files whose entries it held
};

// A folder sector that cannot be read costs only the entries it held: the
// folder's other sectors, the readable sector after it among them, are
// listed, every other file comes out as on the clean disk (a file found
// through a folder the scan reached as an orphan included), and the scan
// names the folder and the sector.
TEST(FATFailingDisk, UnreadableFolderSectorCostsOnlyItsEntries) {
    auto rootSector = [](const VolumeGeometry& geometry) {
        return geometry.fat32 ? geometry.ClusterSector(2) : geometry.rootStart;
    };
    auto photosSecond = [](const std::string& image, const VolumeGeometry& geometry) {
        const uint32_t first = ClustersByPath(image).at("/Photos").front();
        return geometry.ClusterSector(geometry.NextCluster(ImageBytes(image), first));
    };
    const FolderSectorCase cases[] = {
        {"the root's first sector",
         [&](const std::string&, const VolumeGeometry& g) { return rootSector(g); },
         "the FAT root folder",
         {"/Root file 01.txt", "/Root file 02.txt", "/Root file 03.txt", "/Root file 04.txt",
          "/Root file 05.txt"}},
        {"the root's second sector",
         [&](const std::string&, const VolumeGeometry& g) { return rootSector(g) + 1; },
         "the FAT root folder",
         {"/Root file 06.txt", "/Root file 07.txt", "/Root file 08.txt", "/Root file 09.txt",
          "/Root file 10.txt"}},
        {"a sub-folder's second cluster",
         [&](const std::string& image, const VolumeGeometry& g) { return photosSecond(image, g); },
         "the FAT folder \"Photos\"",
         {"/Photos/Photo number 11.jpg", "/Photos/Photo number 12.jpg",
          "/Photos/Photo number 13.jpg", "/Photos/Photo number 14.jpg",
          "/Photos/Photo number 15.jpg"}},
    };
    for (const char* image : kImages) {
        const VolumeGeometry geometry(ImageBytes(image));
        for (const FolderSectorCase& c : cases) {
            const int64_t sector = c.sector(image, geometry);
            for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
                SCOPED_TRACE(std::string(image) + ", " + c.name + ", scan type " +
                             std::to_string(type));
                const ScannedCopies& clean = CleanScan(image, type);
                const ScannedCopies scan = Scan(image, {sector}, type);
                ASSERT_EQ(scan.code, kResultSuccess);
                EXPECT_EQ(scan.notes,
                          std::vector<std::string>{c.folder + " could not be read at sector " +
                                                   std::to_string(sector) +
                                                   "; the entries it held there are lost"});
                for (const std::string& lost : c.lost) {
                    ASSERT_TRUE(clean.files.count(lost)) << lost;
                    EXPECT_FALSE(scan.files.count(lost)) << lost;
                }
                ExpectTheCleanDisksCopiesWithDeletedOnesUnchecked(clean, scan,
                                                                  {c.lost.begin(), c.lost.end()});
                EXPECT_EQ(scan.With(CopyOutcome::kNotWritten),
                          clean.With(CopyOutcome::kNotWritten));
            }
        }
    }
}

// A sector of a deleted folder's first cluster that cannot be read is no end
// of the folder: the guess of its further clusters reads on, so only the
// files whose entries lay in that sector are lost; the scan names it.
TEST(FATFailingDisk, UnreadableSectorOfADeletedFolderIsNoEndOfIt) {
    for (const char* image : kImages) {
        const FATManifest manifest = ReadFATManifest(image);
        const VolumeGeometry geometry(ImageBytes(image));
        const int64_t sector = geometry.ClusterSector(ClustersByPath(image).at("/Old").front()) + 1;
        int entriesThere = 0;
        const uint8_t* bytes = ImageBytes(image).data() + sector * 512;
        for (int offset = 0; offset < 512; offset += 32)
            entriesThere += bytes[offset] == kFATErasedMark && bytes[offset + 11] != 0x0F;
        ASSERT_GT(entriesThere, 0);
        for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
            SCOPED_TRACE(std::string(image) + ", scan type " + std::to_string(type));
            const ScannedCopies scan = Scan(image, {sector}, type);
            ASSERT_EQ(scan.code, kResultSuccess);
            EXPECT_EQ(scan.notes,
                      std::vector<std::string>{"the deleted FAT folder \"Old\" could not "
                                               "be read at sector " +
                                               std::to_string(sector) +
                                               "; the entries it held there are lost"});
            // A file whose long name began in that sector keeps its short name.
            // Its clusters are unchecked, past the first a guess.
            std::map<std::string, int64_t> sizeOf;
            for (const FATManifestEntry& entry : manifest.entries)
                sizeOf[entry.sha256] = entry.size;
            std::multiset<std::string> contents;
            for (const auto& [path, copy] : scan.files) {
                if (path.rfind("/Old/", 0) != 0)
                    continue;
                contents.insert(copy.sha256);
                const bool guessed = sizeOf[copy.sha256] > geometry.spc * 512;
                EXPECT_EQ(Describe(copy),
                          std::string("partly: ") + (guessed ? kUnconfirmed : kUnchecked))
                    << path;
            }
            int listed = 0;
            for (const FATManifestEntry& entry : manifest.entries) {
                if (!entry.directory && entry.path.rfind("/Old/", 0) == 0)
                    listed += static_cast<int>(contents.count(entry.sha256));
            }
            EXPECT_EQ(contents.size(), static_cast<size_t>(listed));
            EXPECT_EQ(listed, 30 - entriesThere);
        }
    }
}

bool NotesHold(const ScannedCopies& scan, const std::string& words) {
    return std::any_of(scan.notes.begin(), scan.notes.end(), [&](const std::string& note) {
        return note.find(words) != std::string::npos;
    });
}

// Space used again: INTERLEAVED.BIN, deleted last, took the clusters of the
// files deleted before it. With the root sector that held its entry
// unreadable, zeroed or random (the root then reads as empty, but the FAT
// holds chains no listed entry begins), nothing shows they were taken, so
// none of them is copied whole; the sector that reads is named.
TEST(FATFailingDisk, DeletedFilesAreUncheckedWhereANewerEntryMayBeLost) {
    for (const char* image : {"fat16_reused", "fat32_reused"}) {
        const VolumeGeometry geometry(ImageBytes(image));
        const int64_t root = geometry.fat32 ? geometry.ClusterSector(2) : geometry.rootStart;
        for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
            for (const Damage damage :
                 {Damage::kUnreadable, Damage::kZeros, Damage::kRandom, Damage::kRandomPassing}) {
                SCOPED_TRACE(std::string(image) + ", " + kDamageNames[int(damage)] +
                             ", scan type " + std::to_string(type));
                const ScannedCopies& clean = CleanScan(image, type);
                const ScannedCopies scan = ScanDamaged(image, {root}, damage, type);
                std::set<std::string> lost;
                for (const auto& [path, outcome] : clean.files) {
                    if (!scan.files.count(path))
                        lost.insert(path);
                }
                ExpectTheCleanDisksCopiesWithDeletedOnesUnchecked(clean, scan, lost);
                if (damage != Damage::kUnreadable) {
                    EXPECT_TRUE(NotesHold(scan,
                                          "the FAT root folder holds no entries at its first "
                                          "sector (sector " +
                                              std::to_string(root) +
                                              ": zeros, or bytes that fail the entries' checks), "
                                              "where the FAT holds chains that no listed entry "
                                              "begins"))
                        << ::testing::PrintToString(scan.notes);
                }
            }
        }
    }
}

// Whether `sha256` is the bytes of the file listed at `path`, or, under a
// folder made up for one whose entry is lost, of the manifest's file of that
// name; or, for a file listed by its short name (its long name lost), of any
// of the manifest's files.
bool IsOriginal(const std::map<std::string, std::string>& originals, const std::string& path,
                const std::string& sha256) {
    if (const auto found = originals.find(path); found != originals.end())
        return found->second == sha256;
    const std::string name = path.substr(path.rfind('/'));
    for (const auto& [listed, original] : originals) {
        if (listed.size() > name.size() && listed.ends_with(name))
            return original == sha256;
    }
    return name.find('~') != std::string::npos &&
           std::any_of(originals.begin(), originals.end(),
                       [&](const auto& file) { return file.second == sha256; });
}

// Every file comes out of `scan` as out of `expected`, under the same path,
// counted alike and with the same bytes; no copy counted whole differs from
// its original, save a live file whose chain runs into another's.
void ExpectTheSameCopies(const std::string& image, const ScannedCopies& expected,
                         const ScannedCopies& scan) {
    EXPECT_EQ(scan.code, expected.code);
    EXPECT_EQ(scan.folders, expected.folders);
    std::set<std::string> crosslinked;
    for (const FATManifestEntry& entry : ReadFATManifest(image).entries) {
        if (entry.state == "crosslinked")
            crosslinked.insert(entry.path);
    }
    const std::map<std::string, std::string> originals = ManifestContents(image);
    ASSERT_EQ(scan.files.size(), expected.files.size());
    for (const auto& [path, outcome] : scan.files) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(expected.files.count(path));
        EXPECT_EQ(Describe(outcome), Describe(expected.files.at(path)));
        EXPECT_EQ(outcome.sha256, expected.files.at(path).sha256);
        if (outcome.kind == CopyOutcome::kWhole && !crosslinked.count(path)) {
            EXPECT_TRUE(IsOriginal(originals, path, outcome.sha256));
        }
    }
}

// A folder sector that holds no entry (zeros, or random bytes, some of which
// may pass for entries) where entries in use follow it was wiped or
// overwritten: it is lost as an unreadable one
// is (a sub-folder's first too, whose dot entries are gone), every file comes
// out as with that sector unreadable, and the scan names it. Zeros after the
// folder's last entry in use, a stale erased entry past them, still end it.
TEST(FATFailingDisk, FolderSectorWithoutEntriesBeforeEntriesInUseIsLostAsAnUnreadableOne) {
    const struct {
        const char* name;
        std::function<int64_t(const std::string& image, const VolumeGeometry&)> sector;
        std::string folder;  // as the note names it
    } cases[] = {
        {"the root's first sector",
         [](const std::string&, const VolumeGeometry& g) {
             return g.fat32 ? g.ClusterSector(2) : g.rootStart;
         },
         "the FAT root folder"},
        {"the root's second sector",
         [](const std::string&, const VolumeGeometry& g) {
             return (g.fat32 ? g.ClusterSector(2) : g.rootStart) + 1;
         },
         "the FAT root folder"},
        {"a sub-folder's first sector",
         [](const std::string& image, const VolumeGeometry& g) {
             return g.ClusterSector(ClustersByPath(image).at("/Photos").front());
         },
         "the FAT folder \"Photos\""},
        {"a sub-folder's second cluster",
         [](const std::string& image, const VolumeGeometry& g) {
             const uint32_t first = ClustersByPath(image).at("/Photos").front();
             return g.ClusterSector(g.NextCluster(ImageBytes(image), first));
         },
         "the FAT folder \"Photos\""},
    };
    for (const char* image : kImages) {
        const VolumeGeometry geometry(ImageBytes(image));
        for (const auto& c : cases) {
            const int64_t sector = c.sector(image, geometry);
            for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
                const ScannedCopies unreadable = Scan(image, {sector}, type);
                for (const Damage damage :
                     {Damage::kZeros, Damage::kRandom, Damage::kRandomPassing}) {
                    SCOPED_TRACE(std::string(image) + ", " + c.name + ", " +
                                 kDamageNames[int(damage)] + ", scan type " + std::to_string(type));
                    const ScannedCopies scan = ScanDamaged(image, {sector}, damage, type);
                    ExpectTheSameCopies(image, unreadable, scan);
                    EXPECT_EQ(
                        scan.notes,
                        std::vector<std::string>{
                            c.folder + " holds no entries at sector " + std::to_string(sector) +
                            " (zeros, or bytes that fail the entries' checks), where "
                            "entries in use follow: it was wiped or overwritten, and the "
                            "entries it held are lost"});
                }
            }
        }
    }
    // FAT16's fixed root: zeros after its last entry in use, then a stale
    // erased copy of that entry.
    const char* image = "fat16_fragmented_folders";
    std::vector<uint8_t> bytes = ImageBytes(image);
    const VolumeGeometry geometry(bytes);
    int64_t last = geometry.rootStart;
    while (std::any_of(bytes.begin() + (last + 1) * 512, bytes.begin() + (last + 2) * 512,
                       [](uint8_t b) { return b != 0; }))
        ++last;
    const auto stale = bytes.begin() + (last + 2) * 512;
    std::copy(bytes.begin() + last * 512, bytes.begin() + last * 512 + 32, stale);
    *stale = kFATErasedMark;
    for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
        SCOPED_TRACE("a stale entry past zeros, scan type " + std::to_string(type));
        const ScannedCopies scan = ScanBytes(bytes, {}, type);
        EXPECT_EQ(scan.code, kResultSuccess);
        EXPECT_EQ(scan.notes, std::vector<std::string>{});
    }
}

// The first sector of both FATs zeroed or random reads, but fails its checks
// (no media byte and end marks): it is unknown, as where it cannot be read,
// and both scans read the volume as they do then, naming both sectors.
TEST(FATFailingDisk, FATFirstSectorsFailingTheirChecksAreUnknownAsUnreadableOnes) {
    for (const char* image : kImages) {
        const VolumeGeometry geometry(ImageBytes(image));
        const int64_t fat1 = geometry.FATSector(0, 0);
        const int64_t fat2 = geometry.FATSector(0, 1);
        for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
            const ScannedCopies unreadable = Scan(image, {fat1, fat2}, type);
            ASSERT_EQ(unreadable.code, kResultSuccess);
            for (const Damage damage : {Damage::kZeros, Damage::kRandom}) {
                SCOPED_TRACE(std::string(image) + ", " + kDamageNames[int(damage)] +
                             ", scan type " + std::to_string(type));
                const ScannedCopies scan = ScanDamaged(image, {fat1, fat2}, damage, type);
                ExpectTheSameCopies(image, unreadable, scan);
                EXPECT_TRUE(NotesHold(scan, "FAT sectors " + std::to_string(fat1) + " and " +
                                                std::to_string(fat2) +
                                                " read but fail their checks: each begins "
                                                "without a FAT's media byte and end marks"))
                    << ::testing::PrintToString(scan.notes);
            }
        }
    }
}

// A FAT32 boot sector that reads but is no boot sector gives way to its
// backup, as one that cannot be read: every file comes out as on the clean
// disk, and both scans say why the boot sector was passed over.
TEST(FATFailingDisk, FAT32BootSectorFailingItsChecksGivesWayToTheBackup) {
    const char* image = "fat32_fragmented_folders";
    for (const _RECOVERY_CONTROLLER_TYPE type : kScans) {
        const ScannedCopies& clean = CleanScan(image, type);
        for (const Damage damage : {Damage::kUnreadable, Damage::kZeros, Damage::kRandom}) {
            SCOPED_TRACE(std::string(kDamageNames[int(damage)]) + ", scan type " +
                         std::to_string(type));
            const ScannedCopies scan = ScanDamaged(image, {0}, damage, type);
            ExpectTheSameCopies(image, clean, scan);
            const std::string problem =
                damage == Damage::kUnreadable ? "read error at sector 0" : "it is damaged";
            EXPECT_TRUE(NotesHold(scan, "the FAT32 boot sector is not usable (" + problem +
                                            "); the volume is read through its backup at "
                                            "sector 6"))
                << ::testing::PrintToString(scan.notes);
        }
    }
}

// Without its boot sectors (unreadable, zeros or random) the complete scan
// places the volume by its FATs' two copies and finds the root folder by its
// entries (FAT32) or after the FATs (FAT16): every file comes out as on the
// clean disk, live files live under their names and folders, copied along
// their chains, never with another file's bytes.
TEST(FATFailingDisk, CompleteScanReadsAVolumeWithoutItsBootSectorsByItsFATs) {
    const struct {
        const char* image;
        std::set<int64_t> bootSectors;
        std::string says;
    } cases[] = {
        {"fat32_fragmented_folders",
         {0, kFAT32BackupBootSector},
         "no boot sector was found for the FAT32 volume whose FAT copies are at sectors 32 and "},
        {"fat32_crosslinked",
         {0, kFAT32BackupBootSector},
         "no boot sector was found for the FAT32 volume whose FAT copies are at sectors 32 and "
         "662"},
        {"fat16_fragmented_folders",
         {0},
         "no boot sector was found for the FAT16 volume whose FAT copies are at sectors "},
    };
    for (const auto& c : cases) {
        const ScannedCopies& clean = CleanScan(c.image, RECOVERY_CONTROLLER_COMPLETE);
        for (const Damage damage : {Damage::kUnreadable, Damage::kZeros, Damage::kRandom}) {
            SCOPED_TRACE(std::string(c.image) + ", " + kDamageNames[int(damage)]);
            const ScannedCopies scan =
                ScanDamaged(c.image, c.bootSectors, damage, RECOVERY_CONTROLLER_COMPLETE);
            ExpectTheSameCopies(c.image, clean, scan);
            EXPECT_TRUE(NotesHold(scan, c.says)) << ::testing::PrintToString(scan.notes);
            const std::string unread = c.bootSectors.size() == 2
                                           ? "(sectors 0 and 6 could not be read)"
                                           : "(sector 0 could not be read)";
            EXPECT_EQ(NotesHold(scan, unread), damage == Damage::kUnreadable)
                << ::testing::PrintToString(scan.notes);
        }
    }
}

// Erased flash (0xFF) before a volume whose boot sectors cannot be read: the
// complete scan still places the volume by its own FATs, and every file comes
// out as where the volume begins the disk.
TEST(FATFailingDisk, CompleteScanPlacesAVolumeBehindErasedFlashByItsFATs) {
    const char* image = "fat32_fragmented_folders";
    // More erased sectors than FAT first sectors are remembered.
    const int64_t erased = 70000;
    std::vector<uint8_t> bytes(static_cast<size_t>(erased) * 512, 0xFF);
    bytes.insert(bytes.end(), ImageBytes(image).begin(), ImageBytes(image).end());
    const ScannedCopies scan = ScanBytes(
        std::move(bytes), {erased, erased + kFAT32BackupBootSector}, RECOVERY_CONTROLLER_COMPLETE);
    ExpectTheSameCopies(
        image, Scan(image, {0, kFAT32BackupBootSector}, RECOVERY_CONTROLLER_COMPLETE), scan);
    const VolumeGeometry geometry(ImageBytes(image));
    EXPECT_TRUE(NotesHold(scan, "whose FAT copies are at sectors " +
                                    std::to_string(erased + geometry.FATSector(0, 0)) + " and " +
                                    std::to_string(erased + geometry.FATSector(0, 1))))
        << ::testing::PrintToString(scan.notes);
}

}  // namespace
}  // namespace harbex::test
