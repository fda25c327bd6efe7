#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "FATBootSector.h"
#include "FATCompleteScanHarness.h"

namespace harbex::test {
namespace {

// Where the parts of the odd-start disk's FAT32 volume lie.
struct OddStartLayout {
    int64_t start = 4097;
    int64_t fat1 = 0;
    int64_t fat2 = 0;
};

OddStartLayout ReadOddStartLayout(FATImageDevice& device) {
    OddStartLayout layout;
    const std::vector<uint8_t> boot = device.Sector(layout.start);
    const CTempFATDBR dbr(boot.data(), 512);
    layout.fat1 = layout.start + dbr.GetReservedSector();
    layout.fat2 = layout.fat1 + dbr.GetSectorsPerFat();
    return layout;
}

struct DamageCase {
    const char* what;
    std::function<void(FATImageDevice&, const OddStartLayout&)> damage;
    uint64_t score;
    uint32_t flags;  // evidence flags expected, FAT usability bits included
};

const std::vector<uint8_t> kZeroSector(512, 0);

TEST(FATCompleteEvidence, ScoreFollowsTheEvidenceLeft) {
    const DamageCase cases[] = {
        {"intact", [](FATImageDevice&, const OddStartLayout&) {}, 100, 0x3DC},
        {"backup boot sector zeroed",
         [](FATImageDevice& d, const OddStartLayout& l) { d.Overlay(l.start + 6, kZeroSector); },
         95, 0x3D4},
        {"first sector of FAT 1 zeroed",
         [](FATImageDevice& d, const OddStartLayout& l) { d.Overlay(l.fat1, kZeroSector); }, 95,
         0x31C},
        {"first sectors of both FATs unreadable",
         [](FATImageDevice& d, const OddStartLayout& l) {
             d.MakeUnreadable(l.fat1);
             d.MakeUnreadable(l.fat2);
         },
         60, 0x1C},
        // Found by its folders, the volume is placed by its FATs' copies.
        {"both boot sectors zeroed",
         [](FATImageDevice& d, const OddStartLayout& l) {
             d.Overlay(l.start, kZeroSector);
             d.Overlay(l.start + 6, kZeroSector);
         },
         60, 0x3D0},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.what);
        FATImageDevice device(DiskImage("odd_start"), 512, kStorageDeviceDisk);
        c.damage(device, ReadOddStartLayout(device));
        CompleteScan scan;
        scan.Run(&device);
        ASSERT_EQ(scan.partitions.size(), 1u);
        const auto* record = dynamic_cast<CFATSearchedPartitionInfo*>(scan.partitions[0].get());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->integerScore, c.score);
        EXPECT_EQ(record->GetFlag(), c.flags);
        EXPECT_EQ(record->firstDataSector, 5263u);
        // The files are there whatever was lost, through the backup FAT or,
        // without one placed by its copies, as contiguous runs.
        CFATFileNode* found = scan.FindEndingWith("/meeting notes.txt");
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->GetFileSize(), 512);
    }
}

// A FAT16 volume has no backup boot sector: without it the partition comes
// from its sub-folders, and its fixed root folder is found in the sectors
// just before the data area.
TEST(FATCompleteEvidence, LostFAT16RootIsListedFromTheAreaBeforeTheData) {
    const DiskManifest manifest = ReadDiskManifest("big_sectors");
    FATImageDevice device(DiskImage("big_sectors"), 8192, kStorageDeviceDisk);
    device.Overlay(16, std::vector<uint8_t>(8192, 0));
    CompleteScan scan;
    scan.Run(&device);
    ASSERT_EQ(scan.partitions.size(), 1u);
    const CSearchedPartitionInfo& partition = *scan.partitions[0];
    EXPECT_EQ(partition.integerScore, 20u);
    EXPECT_EQ(partition.startSector, 16u);
    EXPECT_EQ(partition.fileSystemType, uint32_t{FILE_SYSTEM_FAT16});
    for (const DiskFile& file : manifest.files) {
        SCOPED_TRACE(file.path);
        const auto found = scan.byPath.find(file.path);
        ASSERT_NE(found, scan.byPath.end());
        if (!file.directory) {
            EXPECT_EQ(Sha256Of(ReadThroughExtents(&device, partition, found->second)), file.sha256);
        }
    }
}

TEST(FATCompleteEvidence, BootSectorClaimingMoreThanTheDeviceIsCutToIt) {
    FATImageDevice device(DiskImage("odd_start"), 512, kStorageDeviceDisk);
    device.SetTotalSectors(device.GetTotalSectors() - 4000);
    CompleteScan scan;
    scan.Run(&device);
    ASSERT_EQ(scan.partitions.size(), 1u);
    EXPECT_EQ(scan.partitions[0]->startSector, 4097u);
    EXPECT_EQ(static_cast<int64_t>(scan.partitions[0]->GetTotalSectors()),
              device.GetTotalSectors() - 4097);
}

// A sector that cannot be read is skipped; the bytes left in the buffer by
// the sector before it are never taken for its content.
TEST(FATCompleteEvidence, UnreadableSectorIsNeverAnalysedFromAStaleBuffer) {
    FATImageDevice intact(DiskImage("two_partitions"), 512, kStorageDeviceDisk);
    CompleteScan first;
    first.Run(&intact);
    const CFATFolderSectorList& records = first.searcher->GetFolderSectors();
    int64_t folder = -1;
    for (const FIRSTFOLDERSECTOR& record : records) {
        const auto next = records.LowerBound(record.sector + 1);
        if (record.cluster != kFATNoFolderCluster &&
            (next == records.end() || next->sector != record.sector + 1)) {
            folder = record.sector;
            break;
        }
    }
    ASSERT_GE(folder, 0);

    FATImageDevice device(DiskImage("two_partitions"), 512, kStorageDeviceDisk);
    device.MakeUnreadable(folder + 1);
    CompleteScan scan;
    scan.Run(&device);
    const CFATFolderSectorList& seen = scan.searcher->GetFolderSectors();
    EXPECT_EQ(seen.size(), records.size());
    const auto at = seen.LowerBound(folder);
    ASSERT_NE(at, seen.end());
    EXPECT_EQ(at->sector, folder);
    EXPECT_TRUE(std::next(at) == seen.end() || std::next(at)->sector != folder + 1);
    // The rest of that block was still analysed.
    EXPECT_EQ(scan.partitions.size(), 2u);
}

// A lost sub-folder whose ".." names the folder itself makes a folder node the
// tree builder refuses (its id is its parent id). Its entries are still
// listed, and the refused node is not used after it was released.
TEST(FATCompleteEvidence, RefusedMadeUpFolderStillListsItsEntries) {
    FATImageDevice device(DiskImage("fat16_reformatted"), 512, kStorageDeviceDisk);
    CompleteScan first;
    first.Run(&device);
    int64_t taxes = -1;
    for (const FIRSTFOLDERSECTOR& record : first.searcher->GetFolderSectors()) {
        const std::vector<uint8_t> bytes = device.Sector(record.sector);
        const char* name = "RETURN  PDF";
        if (record.cluster != kFATNoFolderCluster &&
            std::search(bytes.begin(), bytes.end(), name, name + 11) != bytes.end()) {
            taxes = record.sector;
        }
    }
    ASSERT_GE(taxes, 0);
    std::vector<uint8_t> bytes = device.Sector(taxes);
    std::memcpy(&bytes[32 + 20], &bytes[20], 2);
    std::memcpy(&bytes[32 + 26], &bytes[26], 2);
    device.Overlay(taxes, bytes);

    CompleteScan scan;
    scan.Run(&device);
    CFATFileNode* listed = scan.FindEndingWith("/RETURN.PDF");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->GetFileSize(), 5000);
}

TEST(FATCompleteEvidence, NoBuildPublishesNothing) {
    FATImageDevice device(DiskImage("two_partitions"), 512, kStorageDeviceDisk);
    CompleteScan scan;
    scan.Run(&device, false);
    EXPECT_TRUE(scan.partitions.empty());
    EXPECT_TRUE(scan.tree.nodes.empty());
}

TEST(FATCompleteEvidence, TooSmallAnArrayGetsNoPartition) {
    FATImageDevice device(DiskImage("two_partitions"), 512, kStorageDeviceDisk);
    CompleteScan scan;
    scan.Run(&device);
    ASSERT_EQ(scan.partitions.size(), 2u);
    CSearchedPartitionInfo* records[1] = {nullptr};
    EXPECT_EQ(scan.searcher->GetSearchedPartitionInfo(records, 1), 0);
    EXPECT_EQ(records[0], nullptr);
}

namespace {

// A short entry: an 11-byte name, an attribute, a first cluster and a size.
void PutShortEntry(std::vector<uint8_t>& sector, size_t at, const char* name, uint8_t attribute,
                   uint16_t cluster, uint32_t size) {
    std::memcpy(sector.data() + at, name, 11);
    sector[at + 11] = attribute;
    sector[at + 26] = static_cast<uint8_t>(cluster);
    sector[at + 27] = static_cast<uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i) {
        sector[at + 28 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
}

// The last piece of the long name "ab": its characters past the end are
// 0xFFFF, which read as dates and times are none.
void PutLongNamePiece(std::vector<uint8_t>& sector, size_t at) {
    std::fill_n(sector.begin() + static_cast<std::ptrdiff_t>(at), 32, uint8_t{0xFF});
    const uint8_t head[] = {0x41, 'a', 0, 'b', 0, 0, 0};
    std::memcpy(sector.data() + at, head, sizeof head);
    sector[at + 11] = 0x0F;
    sector[at + 12] = 0;
    sector[at + 13] = 0x5A;  // the short name's checksum: not tested
    sector[at + 26] = 0;
    sector[at + 27] = 0;
}

}  // namespace

// A sector is ruled out by its first bytes; a folder sector passes them
// whatever its first entry: a long-name piece whose unused characters would
// fail as dates, a short entry without dates, a volume label.
TEST(FATCompleteEvidence, FolderSectorIsFoundWhateverItsFirstEntry) {
    struct Case {
        const char* what;
        void (*fill)(std::vector<uint8_t>& sector);
    } cases[] = {
        {"long-name piece",
         [](std::vector<uint8_t>& s) {
             PutLongNamePiece(s, 0);
             PutShortEntry(s, 32, "AB         ", 0x20, 40, 100);
         }},
        {"short entry",
         [](std::vector<uint8_t>& s) { PutShortEntry(s, 0, "NOTES   TXT", 0x20, 40, 100); }},
        {"volume label",
         [](std::vector<uint8_t>& s) {
             PutShortEntry(s, 0, "MY DISK    ", 0x08, 0, 0);
             PutShortEntry(s, 32, "NOTES   TXT", 0x20, 40, 100);
         }},
    };
    // Before the volume, where the disk holds only zeros.
    constexpr int64_t kSector = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FATImageDevice device(DiskImage("odd_start"), 512, kStorageDeviceDisk);
        std::vector<uint8_t> sector(512, 0);
        c.fill(sector);
        device.Overlay(kSector, sector);
        CompleteScan scan;
        scan.Run(&device, false);
        const CFATFolderSectorList& folders = scan.searcher->GetFolderSectors();
        const auto found = folders.LowerBound(kSector);
        ASSERT_NE(found, folders.end());
        EXPECT_EQ(found->sector, kSector);
    }
}

}  // namespace
}  // namespace harbex::test
