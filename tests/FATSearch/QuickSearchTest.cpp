/*
 * Runs the FAT quick scan over fixture disk images and checks what it lists against each image's
 * manifest of expected files. Each test opens a fixture as an image device, describes it as a
 * FAT16, FAT32 or FAT12 volume, sometimes overlays, zeroes or makes sectors unreadable, then calls
 * QuickScan::Run and inspects the result code, the byPath map of listed nodes, the searched
 * partition record and the progress records. ExpectScanMatchesManifest is the shared check: every
 * manifest entry must be listed with matching attributes and content, and any extra entry must be
 * a deleted one. Notes gathers the progress texts the scan wrote about regions it could not read.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "FATBootSector.h"
#include "FATScanHarness.h"
#include "LittleEndian.h"

using namespace harbex::test;

namespace {

// The number of 100-nanosecond intervals from 1601-01-01 to the Unix epoch, which is the FILETIME
// value of 1970-01-01; manifest times in Unix seconds are converted with it.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

// One fixture image name paired with the file system type the device is described as, so one loop
// can run the same checks over every image.
struct ImageCase {
    const char* image;
    enumFILE_SYSTEM_TYPE type;
};

const ImageCase kImages[] = {
    {"fat16_512", FILE_SYSTEM_FAT16},  {"fat16_4096", FILE_SYSTEM_FAT16},
    {"fat16_8192", FILE_SYSTEM_FAT16},  // sectors larger than any fixed buffer
    {"fat32_512", FILE_SYSTEM_FAT32},  {"fat32_4096", FILE_SYSTEM_FAT32},
};

// Every file and folder of the manifest at its path, with its size, time,
// deleted state and content; nothing else but deleted leftovers.
void ExpectScanMatchesManifest(const char* image, QuickScan& scan, FATImageDevice& device) {
    // The manifest is read again here from the image name, so callers only pass the name, the
    // finished scan and the device that served it.
    const FATManifest manifest = ReadFATManifest(image);
    auto partition = scan.Partition();
    ASSERT_NE(partition, nullptr);
    // Collects every manifest path so that the final loop can find listed entries the manifest
    // does not name.
    std::set<std::string> expected;
    for (const FATManifestEntry& entry : manifest.entries) {
        const std::string path = ListedPath(entry);
        expected.insert(path);
        SCOPED_TRACE(path);
        const auto found = scan.byPath.find(path);
        // A missing path is fatal for this entry only; the SCOPED_TRACE above names it in the
        // failure.
        ASSERT_NE(found, scan.byPath.end());
        CFATFileNode* node = found->second;
        EXPECT_EQ(node->IsDirectory() != 0, entry.directory);
        EXPECT_EQ(node->IsDeleted() != 0, entry.deleted());
        // Folders are checked only for kind and deleted state; size, time and content apply to
        // files.
        if (entry.directory)
            continue;
        EXPECT_EQ(node->GetFileSize(), entry.size);
        if (entry.mtime != 0) {
            // Worked example: an mtime of 1 second gives 1 * 10000000 + kUnixEpochAsFileTime, one
            // second after the epoch in FILETIME units. An mtime of 0 skips the check.
            EXPECT_EQ(node->GetModificationTime(),
                      static_cast<uint64_t>(entry.mtime) * 10000000 + kUnixEpochAsFileTime);
        }
        if (entry.size == 0) {
            // Empty files own no clusters to read, so instead their node ID must be at least 2^32;
            // content is not compared.
            EXPECT_GE(static_cast<uint64_t>(node->GetCurrentNodeID()), 1ull << 32);
            continue;
        }
        // Content is read through the node's extents on the same device and hashed, so a wrong
        // chain shows up as a hash mismatch.
        const std::string content = Sha256Of(ReadThroughExtents(&device, *partition, node));
        if (entry.state == "crosslinked") {
            // A cross-linked chain runs on into another file's clusters.
            EXPECT_NE(content, entry.sha256);
        } else {
            EXPECT_EQ(content, entry.sha256);
        }
    }
    // Entries beyond the manifest are allowed only if they are deleted leftovers; a live one fails
    // with its path.
    for (const auto& [path, node] : scan.byPath) {
        if (!expected.count(path)) {
            EXPECT_TRUE(node->IsDeleted()) << "unexpected live entry " << path;
        }
    }
}

}  // namespace

TEST(FATQuickSearch, ListsEveryFileOfTheFixtureImages) {
    // Pins the time zone to UTC so that the modification times compared in the manifest check do
    // not depend on the host's zone.
    ScopedTimeZone zone("UTC");
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.image);
        const FATManifest manifest = ReadFATManifest(c.image);
        FATImageDevice device(FATFixtureImage(c.image), manifest.sectorSize);
        device.DescribeAsVolume(c.type);
        QuickScan scan;
        scan.Run(&device);
        ASSERT_EQ(scan.code, kResultSuccess);
        ExpectScanMatchesManifest(c.image, scan, device);

        // A null buffer of size 0 is passed, and the call must report exactly one searched
        // partition.
        EXPECT_EQ(scan.searcher->GetSearchedPartitionInfo(nullptr, 0), 1);
        auto partition = scan.Partition();
        EXPECT_EQ(partition->GetType(), 1u);
        EXPECT_EQ(partition->fileSystemType, static_cast<uint32_t>(c.type));
        EXPECT_EQ(partition->GetTotalSectors(), static_cast<uint64_t>(manifest.totalSectors));
        // The partition must be the FAT-specific record; its flag is expected to differ between
        // FAT16 and FAT32.
        const auto* fat = dynamic_cast<CFATSearchedPartitionInfo*>(partition.get());
        ASSERT_NE(fat, nullptr);
        EXPECT_EQ(fat->GetFlag(), c.type == FILE_SYSTEM_FAT32 ? 0x3CCu : 0x3C3u);

        // The last progress record must say finished at 100 percent.
        ASSERT_FALSE(scan.progress.records.empty());
        EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
        EXPECT_EQ(scan.progress.records.back().done, 100u);
    }
}

TEST(FATQuickSearch, FragmentedLiveFileFollowsItsChain) {
    FATImageDevice device(FATFixtureImage("fat16_512"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT16);
    QuickScan scan;
    scan.Run(&device);
    // at() throws if the path is missing, which fails the test.
    CFATFileNode* node = scan.byPath.at("/Fragments/fragmented live.bin");
    int runs = 0;
    // Counts the data runs of the file; a fragmented file in two pieces must give two runs rather
    // than one run or a truncated chain.
    for (DataRun* run = node->GetDataRunList()->GetFirst(); run;
         run = node->GetDataRunList()->GetNext()) {
        ++runs;
    }
    EXPECT_EQ(runs, 2);
}

TEST(FATQuickSearch, RefusedVolumesAndArguments) {
    FATImageDevice volume(FATFixtureImage("fat16_512"), 512);
    // The FAT16 fixture described as FAT12, which the scan must refuse.
    volume.DescribeAsVolume(FILE_SYSTEM_FAT12);
    // The same image presented as a whole disk instead of a volume.
    FATImageDevice disk(FATFixtureImage("fat16_512"), 512, kStorageDeviceDisk);
    // No DescribeAsVolume call, so the device carries no volume description.
    FATImageDevice undescribed(FATFixtureImage("fat16_512"), 512);
    struct Case {
        const char* what;
        IStorageDevice* device;
        bool withBuilder;
        uint32_t kind;
    } cases[] = {
        {"FAT12 volume", &volume, true, kResultNoFATFileSystem},
        {"no device", nullptr, true, kResultBadArgument},
        {"no tree builder", &volume, false, kResultMissingObject},
        {"a whole disk", &disk, true, kResultNotSupported},
        {"no volume description", &undescribed, true, kResultMissingObject},
    };
    // Each refusal must be a failure from the FAT module with the listed kind, must still post
    // exactly one finished progress record, and must list nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QuickScan scan;
        scan.Run(c.device, c.withBuilder);
        EXPECT_TRUE(IsFailure(scan.code));
        EXPECT_EQ(ResultModuleOf(scan.code), kModuleFAT);
        EXPECT_EQ(ResultKindOf(scan.code), c.kind);
        ASSERT_EQ(scan.progress.records.size(), 1u);
        EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
        EXPECT_TRUE(scan.all.empty());
    }
}

TEST(FATQuickSearch, BackupBootSectorStandsInOnFAT32Only) {
    {
        FATImageDevice device(FATFixtureImage("fat32_512"), 512);
        device.DescribeAsVolume(FILE_SYSTEM_FAT32);
        // Zeroing sector 0 of a FAT32 image leaves the backup boot sector to stand in, so the scan
        // still succeeds and finds a deeply nested file.
        device.Overlay(0, std::vector<uint8_t>(512, 0));
        QuickScan scan;
        scan.Run(&device);
        EXPECT_EQ(scan.code, kResultSuccess);
        EXPECT_TRUE(scan.byPath.count("/Docs/Nested/Deep/NOTE.TXT"));
    }
    {
        FATImageDevice device(FATFixtureImage("fat32_512"), 512);
        device.DescribeAsVolume(FILE_SYSTEM_FAT32);
        // An unreadable sector 0 is handled like a zeroed one and the backup is used.
        device.MakeUnreadable(0);
        QuickScan scan;
        scan.Run(&device);
        EXPECT_EQ(scan.code, kResultSuccess) << "an unreadable boot sector is no boot sector";
    }
    {
        FATImageDevice device(FATFixtureImage("fat16_512"), 512);
        device.DescribeAsVolume(FILE_SYSTEM_FAT16);
        // FAT16 has no backup boot sector, so a zeroed sector 0 leaves no FAT file system.
        device.Overlay(0, std::vector<uint8_t>(512, 0));
        QuickScan scan;
        scan.Run(&device);
        EXPECT_EQ(ResultKindOf(scan.code), kResultNoFATFileSystem);
    }
}

TEST(FATQuickSearch, SecondFATStandsInForABrokenFirst) {
    for (const ImageCase& c : kImages) {
        SCOPED_TRACE(c.image);
        ScopedTimeZone zone("UTC");
        const FATManifest manifest = ReadFATManifest(c.image);
        FATImageDevice device(FATFixtureImage(c.image), manifest.sectorSize);
        device.DescribeAsVolume(c.type);
        const auto boot = device.Sector(0);
        // Offset 14 of the boot sector holds the reserved sector count, so the first FAT starts at
        // sector reserved.
        const uint16_t reserved = ReadLE16(boot.data() + 14);
        // Zeroes the first sector of the first FAT copy; the scan must still list the whole
        // manifest, taking entries from the second copy.
        device.Overlay(reserved, std::vector<uint8_t>(manifest.sectorSize, 0));
        QuickScan scan;
        scan.Run(&device);
        ASSERT_EQ(scan.code, kResultSuccess);
        ExpectScanMatchesManifest(c.image, scan, device);
    }
}

// Both copies fail the table tests (here for a cross-link in free clusters, which
// harms no file): the copies are read all the same and every file is found.
TEST(FATQuickSearch, BothFATsDamagedAreStillRead) {
    // Only the 512-byte-sector FAT16 and FAT32 images are damaged here.
    for (const ImageCase& c : {kImages[0], kImages[3]}) {
        SCOPED_TRACE(c.image);
        ScopedTimeZone zone("UTC");
        const FATManifest manifest = ReadFATManifest(c.image);
        FATImageDevice device(FATFixtureImage(c.image), manifest.sectorSize);
        device.DescribeAsVolume(c.type);
        const auto boot = device.Sector(0);
        const uint16_t reserved = ReadLE16(boot.data() + 14);
        // Sectors per FAT sit at offset 22 for FAT16 and at offset 36 for FAT32.
        const uint32_t perFat =
            c.type == FILE_SYSTEM_FAT16 ? ReadLE16(boot.data() + 22) : ReadLE32(boot.data() + 36);
        for (int copy = 0; copy < 2; ++copy) {
            // The last sector of each copy maps free clusters at the volume's end.
            const int64_t sector = reserved + int64_t{copy + 1} * perFat - 1;
            auto fat = device.Sector(sector);
            const uint32_t width = c.type == FILE_SYSTEM_FAT16 ? 2 : 4;
            // Index of the first cluster entry in that last sector: with 512-byte sectors and
            // 2-byte entries, 256 entries per sector times 99 earlier sectors gives 25344.
            const uint32_t first = (manifest.sectorSize / width) * (perFat - 1);
            for (uint32_t i = 0; i < 3; ++i) {
                // Entries first and first+1 both point to first+2, which ends a chain, making a
                // cross-link among free clusters; for FAT16 the cast leaves the end mark as
                // 0xFFFF.
                const uint32_t value = i < 2 ? first + 2 : 0x0FFFFFFF;
                if (width == 2)
                    WriteLE16(fat.data() + i * 2, static_cast<uint16_t>(value));
                else
                    for (uint32_t b = 0; b < 4; ++b)
                        fat[i * 4 + b] = static_cast<uint8_t>(value >> (8 * b));
            }
            // The same damage is written into both copies, so neither copy is clean and the scan
            // must read them anyway.
            device.Overlay(sector, fat);
        }
        QuickScan scan;
        scan.Run(&device);
        ASSERT_EQ(scan.code, kResultSuccess);
        ExpectScanMatchesManifest(c.image, scan, device);
    }
}

// Both copies hold a cross-link that breaks CROSSED.BIN; the first copy also
// breaks the fragmented FRAG.BIN, so the second copy, less damaged, is read.
TEST(FATQuickSearch, CrossLinkedFATsGiveEveryIntactFileWhole) {
    ScopedTimeZone zone("UTC");
    // This fixture carries the cross-links the comment above describes; its manifest marks
    // CROSSED.BIN as crosslinked, so its hash is expected to differ.
    FATImageDevice device(FATFixtureImage("fat32_crosslinked"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT32);
    QuickScan scan;
    scan.Run(&device);
    ASSERT_EQ(scan.code, kResultSuccess);
    ExpectScanMatchesManifest("fat32_crosslinked", scan, device);
}

// The notes the scan gave of what it could not read.
std::vector<std::string> Notes(const QuickScan& scan) {
    std::vector<std::string> notes;
    for (const _PROGRESS_INFO& record : scan.progress.records) {
        // Only records with a non-empty text count as notes; plain progress updates carry an empty
        // text.
        if (record.text[0] != '\0')
            notes.emplace_back(record.text);
    }
    return notes;
}

// The same FAT sector unreadable in both copies: its entries are unknown,
// the chains through them end there, and the scan says where.
TEST(FATQuickSearch, FATUnreadableInBothCopiesListsTheRestAndSaysWhere) {
    FATImageDevice device(FATFixtureImage("fat16_512"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT16);
    const auto boot = device.Sector(0);
    const uint16_t reserved = ReadLE16(boot.data() + 14);
    const uint16_t perFat = ReadLE16(boot.data() + 22);
    // The middle sector of the first FAT copy and the matching sector of the second copy are both
    // made unreadable.
    device.MakeUnreadable(reserved + perFat / 2);
    device.MakeUnreadable(reserved + perFat + perFat / 2);
    QuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.code, kResultSuccess);
    EXPECT_TRUE(scan.byPath.count("/Docs/Nested/Deep/NOTE.TXT"));
    // Exactly one note is expected, naming the sector in the first copy.
    EXPECT_EQ(Notes(scan), std::vector<std::string>{
                               "FAT sector " + std::to_string(reserved + perFat / 2) +
                               " could not be read in either copy; chains through it end there"});
}

// One corruption of a 32-bit FAT32 boot sector field, with the text expected in the scan's note.
struct DamagedFieldCase {
    const char* name;
    size_t offset;    // of the 32-bit field in the boot sector
    uint32_t value;   // written over it
    const char* why;  // what the note says of the boot sector
};

// A boot sector that classifies but places its root folder or FATs where
// nothing can be read: the backup stands in where it is sound, and where it
// is damaged too the volume is unreadable, with the damage named, never a
// bare engine failure.
TEST(FATQuickSearch, BootSectorPlacingNothingReadableGivesWayOrSaysWhy) {
    // Offset 44 is the FAT32 root cluster and offset 36 the sectors per FAT. In the last case,
    // 81874 four-byte entries take 327496 bytes, a little over 639 sectors of 512, so 640 is the
    // minimum.
    const DamagedFieldCase cases[] = {
        {"root folder past the volume", 44, 0x0FFFFF00,
         "puts the root folder at cluster 268435200, outside the volume's clusters 2 to 80629"},
        {"root folder at cluster 0", 44, 0, "puts the root folder at cluster 0, outside"},
        {"sectors per FAT too few", 36, 7,
         "gives 7 sectors per FAT where the volume's 81874 clusters need at least 640"},
    };
    for (const DamagedFieldCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool backupToo : {false, true}) {
            SCOPED_TRACE(backupToo ? "backup damaged too" : "backup sound");
            FATImageDevice device(FATFixtureImage("fat32_512"), 512);
            device.DescribeAsVolume(FILE_SYSTEM_FAT32);
            // Sector 0 is always damaged; the backup boot sector is damaged only when backupToo is
            // set, and -1 stands for skipping it.
            for (const int64_t sector : {int64_t{0}, backupToo ? kFAT32BackupBootSector : -1}) {
                if (sector < 0)
                    continue;
                auto boot = device.Sector(sector);
                // Writes the value little-endian over the four bytes of the field.
                for (int b = 0; b < 4; ++b)
                    boot[c.offset + b] = static_cast<uint8_t>(c.value >> (8 * b));
                device.Overlay(sector, boot);
            }
            QuickScan scan;
            scan.Run(&device);
            const std::vector<std::string> notes = Notes(scan);
            // In both variants the scan must give exactly one note.
            ASSERT_EQ(notes.size(), 1u);
            if (!backupToo) {
                EXPECT_EQ(scan.code, kResultSuccess);
                EXPECT_TRUE(scan.byPath.count("/Docs/Nested/Deep/NOTE.TXT"));
                // rfind with position 0 checks that the note starts with this prefix: the primary
                // boot sector was set aside in favor of the backup.
                EXPECT_EQ(notes[0].rfind("the FAT32 boot sector is not usable (it ", 0), 0u)
                    << notes[0];
            } else {
                EXPECT_EQ(ResultKindOf(scan.code), kResultVolumeUnreadable);
                EXPECT_TRUE(scan.byPath.empty());
                // With both boot sectors damaged, the note's opening depends on the field: the
                // root cluster gives a root folder message, the FAT size a FAT message.
                const bool root = c.offset == 44;
                EXPECT_EQ(notes[0].rfind(root ? "the FAT32 root folder could not be read: "
                                              : "the FAT could not be read: ",
                                         0),
                          0u)
                    << notes[0];
            }
            // Every note, with either outcome, must name the specific damage.
            EXPECT_NE(notes[0].find(c.why), std::string::npos) << notes[0];
        }
    }
}

// FATs sized past the volume, which reads as zeros after its reserved
// sectors: the check for wiped FATs reads no further than the volume.
TEST(FATQuickSearch, FATsSizedPastTheVolumeAreReadToItsEndOnly) {
    FATImageDevice device(FATFixtureImage("fat32_512"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT32);
    const uint16_t reserved = ReadLE16(device.Sector(0).data() + 14);
    for (const int64_t sector : {int64_t{0}, kFAT32BackupBootSector}) {
        auto boot = device.Sector(sector);
        for (int b = 0; b < 4; ++b)
            boot[36 + b] = 0xFF;
        device.Overlay(sector, boot);
    }
    // The volume is cut to 8 zeroed sectors after the reserved area, so the FAT area reads only as
    // zeros up to the end.
    const int64_t total = reserved + 8;
    for (int64_t sector = reserved; sector < total; ++sector)
        device.Overlay(sector, std::vector<uint8_t>(512, 0));
    device.SetTotalSectors(total);
    QuickScan scan;
    scan.Run(&device);
    // The scan must fail and list nothing rather than read past the volume's last sector.
    EXPECT_TRUE(IsFailure(scan.code));
    EXPECT_TRUE(scan.byPath.empty());
}

// The files the root's first cluster lists in fat32_512; BIG.BIN fills the
// first 65600 clusters, the others lie after it.
const std::vector<std::string> kFAT32RootFiles = {
    "/BIG.BIN",          "/README.TXT", "/Long file name with spaces.txt",
    "/Ünïcödé 名前.txt", "/#ONE.TXT",   "/EMPTY.DAT"};

// The record describes what the device holds; files past its end are still
// listed, from the boot sector's size.
TEST(FATQuickSearch, CutShortVolumeListsFilesPastItsEnd) {
    FATImageDevice device(FATFixtureImage("fat32_512"), 512);
    // The total is cut before the volume is described, so the partition record must report 40000
    // sectors while files past that point are still listed.
    device.SetTotalSectors(40000);
    device.DescribeAsVolume(FILE_SYSTEM_FAT32);
    QuickScan scan;
    scan.Run(&device);
    ASSERT_EQ(scan.code, kResultSuccess);
    EXPECT_EQ(scan.Partition()->GetTotalSectors(), 40000u);
    for (const std::string& path : kFAT32RootFiles)
        EXPECT_TRUE(scan.byPath.count(path)) << path;
}

// When the first run of the FAT32 root cannot be read, the rest of the root
// chain is listed.
TEST(FATQuickSearch, UnreadableFirstRunOfTheRootIsSkipped) {
    // A full scan of the undamaged image supplies the root location and the complete list to
    // compare with.
    FATImageDevice clean(FATFixtureImage("fat32_crosslinked"), 512);
    clean.DescribeAsVolume(FILE_SYSTEM_FAT32);
    QuickScan whole;
    whole.Run(&clean);
    ASSERT_EQ(whole.code, kResultSuccess);
    const auto partition = whole.Partition();

    FATImageDevice device(FATFixtureImage("fat32_crosslinked"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT32);
    const auto* fat = dynamic_cast<CFATSearchedPartitionInfo*>(partition.get());
    // Data clusters are numbered from 2, so the root's first sector is firstDataSector plus (root
    // cluster - 2) sectors-per-cluster blocks.
    const int64_t rootSector = static_cast<int64_t>(partition->firstDataSector) +
                               (int64_t{fat->GetRootInfo()} - 2) * partition->sectorsPerCluster;
    device.MakeUnreadable(rootSector);
    QuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.code, kResultSuccess);
    EXPECT_EQ(Notes(scan), std::vector<std::string>{"the FAT root folder could not be read at "
                                                    "sector " +
                                                    std::to_string(rootSector) +
                                                    "; the entries it held there are lost"});
    EXPECT_FALSE(scan.byPath.empty());
    // The damaged scan lists something, but fewer paths than the full one, and each of its paths
    // also appears in the full scan.
    EXPECT_LT(scan.byPath.size(), whole.byPath.size());
    for (const auto& [path, node] : scan.byPath)
        EXPECT_TRUE(whole.byPath.count(path)) << path;
}

TEST(FATQuickSearch, UnreadableFolderIsSkippedAndTheRestListed) {
    // Finds the first sector of /Photos in the fixture so that only that folder's data is made
    // unreadable.
    const int64_t sector = FolderFirstSector("fat32_512", FILE_SYSTEM_FAT32, "/Photos");
    FATImageDevice damaged(FATFixtureImage("fat32_512"), 512);
    damaged.DescribeAsVolume(FILE_SYSTEM_FAT32);
    damaged.MakeUnreadable(sector);
    QuickScan scan;
    scan.Run(&damaged);
    // The folder is made but lists nothing, so it is not shown.
    EXPECT_EQ(scan.code, kResultSuccess);
    // The note names the folder and the failing sector, and the scan still succeeds.
    EXPECT_EQ(Notes(scan),
              std::vector<std::string>{"the FAT folder \"Photos\" could not be read "
                                       "(read error at sector " +
                                       std::to_string(sector) + "); its entries are lost"});
    EXPECT_FALSE(scan.byPath.count("/Photos/PIC1.JPG"));
    EXPECT_TRUE(scan.byPath.count("/Docs/Nested/Deep/NOTE.TXT"));
}

TEST(FATQuickSearch, FolderWithoutDotEntriesIsNotListed) {
    const int64_t sector = FolderFirstSector("fat16_512", FILE_SYSTEM_FAT16, "/Docs");
    FATImageDevice device(FATFixtureImage("fat16_512"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT16);
    auto bytes = device.Sector(sector);
    // The first entry of a folder's first sector is its "." entry; renaming it makes /Docs fail
    // the dot-entry check.
    bytes[0] = 'X';  // "." becomes "X"
    device.Overlay(sector, bytes);
    QuickScan scan;
    scan.Run(&device);
    EXPECT_EQ(scan.code, kResultSuccess);
    // Nothing under /Docs is listed, including entries in its nested folders, while other folders
    // are still walked.
    EXPECT_FALSE(scan.byPath.count("/Docs/report 2024.doc"));
    EXPECT_FALSE(scan.byPath.count("/Docs/Nested/Deep/NOTE.TXT"));
    EXPECT_TRUE(scan.byPath.count("/Fragments/A.BIN"));
}

TEST(FATQuickSearch, StopRequestEndsTheWalk) {
    FATImageDevice device(FATFixtureImage("fat16_512"), 512);
    device.DescribeAsVolume(FILE_SYSTEM_FAT16);
    QuickScan scan;
    // With continueAnswers at 1 the scan must end with kResultStopped and still post a finished
    // progress record.
    scan.progress.continueAnswers = 1;
    scan.Run(&device);
    EXPECT_EQ(ResultKindOf(scan.code), kResultStopped);
    EXPECT_EQ(scan.progress.records.back().state, PROGRESS_STATE_FINISHED);
}
