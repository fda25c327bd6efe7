#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "FATBootSector.h"
#include "FATCompleteCandidates.h"
#include "FATCompleteFolderAnalyser.h"
#include "FATCompleteFolderSectors.h"
#include "FATImageDevice.h"
#include "FATTableAnalyser.h"

namespace {

struct Published {
    std::vector<CFATSearchedPartitionInfo*> records;
    ~Published() {
        for (auto* record : records)
            CFATSearchedPartitionInfo::DestroyFATSearchedPartitionInfo(record);
    }
};

// Sub-folders at clusters 100 and 140 that put the data area at `dataStart`
// with one sector per cluster; then the candidates are published.
void PublishTwoAgreeingSubFolders(CFATCompleteCandidates& candidates, int64_t dataStart,
                                  Published& published) {
    candidates.AnalyzeFATSubFolderFirstSector(dataStart + 98, 100);
    candidates.AnalyzeFATSubFolderFirstSector(dataStart + 138, 140);
    candidates.Publish(published.records);
}

TEST(FATCompleteCandidates, TwoSubFoldersThatAgreeMakeOnePartition) {
    CFATCompleteCandidates candidates;
    candidates.SetDevice(512, 4 << 20);
    const int64_t dataStart = 300000 - 98;
    Published published;
    PublishTwoAgreeingSubFolders(candidates, dataStart, published);
    ASSERT_EQ(published.records.size(), 1u);
    const CFATSearchedPartitionInfo& record = *published.records[0];
    EXPECT_EQ(static_cast<int64_t>(record.firstDataSector), dataStart);
    EXPECT_EQ(record.sectorsPerCluster, 1u);
    EXPECT_EQ(record.GetFlag(), uint32_t{kFATEvidenceSubFolder});
    EXPECT_EQ(record.integerScore, 20u);
    EXPECT_EQ(candidates.CandidateCount(), 0u);
}

TEST(FATCompleteCandidates, OneSubFolderAloneIsNoPartition) {
    CFATCompleteCandidates candidates;
    candidates.SetDevice(512, 4 << 20);
    candidates.AnalyzeFATSubFolderFirstSector(300000, 100);
    EXPECT_GT(candidates.CandidateCount(), 0u);
    Published published;
    candidates.Publish(published.records);
    EXPECT_TRUE(published.records.empty());
}

// Look-alike sub-folder sectors that never agree with one another must not
// grow the candidates without end; a pair that agreed before the flood stays.
TEST(FATCompleteCandidates, LookAlikeFloodIsBounded) {
    CFATCompleteCandidates candidates;
    candidates.SetDevice(512, int64_t{4200000});
    const int64_t dataStart = 100000;
    candidates.AnalyzeFATSubFolderFirstSector(dataStart + 8, 10);
    candidates.AnalyzeFATSubFolderFirstSector(dataStart + 18, 20);
    size_t most = 0;
    for (int64_t i = 1000; i < 21000; ++i) {
        // Each sector puts its data area 1 to 128 sectors before it, never
        // where another sector puts it.
        candidates.AnalyzeFATSubFolderFirstSector(200 * i + 150, 3);
        most = std::max(most, candidates.CandidateCount());
    }
    EXPECT_LE(most, CFATCompleteCandidates::kMaxCandidates);
    EXPECT_GT(most, CFATCompleteCandidates::kMaxCandidates / 2);
    Published published;
    candidates.Publish(published.records);
    ASSERT_EQ(published.records.size(), 1u);
    EXPECT_EQ(static_cast<int64_t>(published.records[0]->firstDataSector), dataStart);
}

TEST(FATCompleteCandidates, FileSystemTypeFromDataStart) {
    CFATCompleteCandidates candidates;
    candidates.SetDevice(512, 1 << 20);
    uint32_t clusters = 0;
    uint32_t sectorsPerFat = 0;
    // 1 sector per cluster over about a million sectors: FAT32, its FATs
    // fitting before the data area.
    EXPECT_EQ(candidates.CalcFileSystemType(20000, 1, clusters, sectorsPerFat), FILE_SYSTEM_FAT32);
    EXPECT_EQ(clusters, (1u << 20) - 20000);
    EXPECT_EQ(sectorsPerFat, (clusters * 8 + 1023) / 1024);
    // Too little room before the data area for two such FATs: the clusters
    // are those that half the room can map.
    EXPECT_EQ(candidates.CalcFileSystemType(10000, 1, clusters, sectorsPerFat), FILE_SYSTEM_FAT32);
    EXPECT_EQ(clusters, 5000u * 2 * 512 / 8);
    EXPECT_EQ(sectorsPerFat, ((1u << 20) - 10000) * 8 / 1024 + 1);
    // 64 sectors per cluster: 16,228 clusters, FAT16.
    EXPECT_EQ(candidates.CalcFileSystemType(10000, 64, clusters, sectorsPerFat), FILE_SYSTEM_FAT16);
    EXPECT_EQ(clusters, ((1u << 20) - 10000) / 64);
    // Too few clusters for either.
    EXPECT_EQ(candidates.CalcFileSystemType((1 << 20) - 100, 1, clusters, sectorsPerFat),
              FILE_SYSTEM_UNKNOWN);
}

// A volume found by its folders takes its FATs from the two copies that fit,
// past a flood of FAT-looking sectors before its data area that never pair
// (FAT32 marks where a copy could end, FAT16 ones where it would begin), and
// past erased sectors, which begin as no FAT does.
TEST(FATCompleteCandidates, PlacesFATsByCopiesPastSectorsThatNeverPair) {
    CFATCompleteCandidates candidates;
    candidates.SetDevice(512, 4 << 20);
    const int64_t dataStart = 300000 - 98;
    const int64_t perFAT = 65536;
    const int64_t fat1 = dataStart - 2 * perFAT;
    std::vector<uint8_t> fat32(512, 0);
    std::vector<uint8_t> fat16(512, 0);
    const uint8_t fat32Marks[] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    const uint8_t fat16Marks[] = {0xF8, 0xFF, 0xFF, 0xFF};
    std::copy(std::begin(fat32Marks), std::end(fat32Marks), fat32.begin());
    std::copy(std::begin(fat16Marks), std::end(fat16Marks), fat16.begin());
    // Erased sectors read as FAT32 marks: two of them would be copies 1001
    // sectors long.
    const std::vector<uint8_t> erased(512, 0xFF);
    const std::set<int64_t> erasedBefore = {2002, 1001};
    candidates.UpdateFATTableInfo(fat1, fat32.data(), FILE_SYSTEM_FAT32);
    candidates.UpdateFATTableInfo(dataStart - perFAT, fat32.data(), FILE_SYSTEM_FAT32);
    for (int64_t before = 60000; before > 0; --before) {
        const bool odd = before % 2 != 0;
        const uint8_t* bytes = erasedBefore.count(before) ? erased.data()
                               : odd                      ? fat32.data()
                                                          : fat16.data();
        candidates.UpdateFATTableInfo(
            dataStart - before, bytes,
            odd || bytes == erased.data() ? FILE_SYSTEM_FAT32 : FILE_SYSTEM_FAT16);
    }
    Published published;
    PublishTwoAgreeingSubFolders(candidates, dataStart, published);
    ASSERT_EQ(published.records.size(), 1u);
    const CFATSearchedPartitionInfo& record = *published.records[0];
    EXPECT_EQ(record.fileSystemType, FILE_SYSTEM_FAT32);
    EXPECT_EQ(int64_t{record.GetSectorPerFAT()}, perFAT);
    EXPECT_EQ(record.GetStartSector(), fat1 - 32);
    EXPECT_EQ(record.GetReservedSector(), 32u);
    EXPECT_NE(record.GetFlag() & kFATEvidenceFAT1FirstSector, 0u);
}

// One FAT32 boot sector met at each of `bootSectorsAt`, the first sectors of
// its FATs (media byte and end marks) where a volume starting at `fatsOf`
// places them and, where `subFolderOf` is set, a sub-folder in the data area
// of a volume starting there; the candidates are then published.
struct BootSectorsCase {
    const char* what;
    std::vector<int64_t> bootSectorsAt;
    int64_t fatsOf;
    int64_t subFolderOf;  // -1: none
    std::vector<int64_t> publishedStarts;
    std::vector<int64_t> droppedStarts;  // each left out for the first published
};

TEST(FATCompleteCandidates, AVolumeSeenFromAFewSectorsOffIsOneVolume) {
    harbex::test::FATImageDevice image(harbex::test::FATFixtureImage("fat32_512"), 512);
    const std::vector<uint8_t> boot = image.Sector(0);
    const CTempFATDBR dbr(boot.data(), 512);
    ASSERT_EQ(dbr.GetFileSystemType(), FILE_SYSTEM_FAT32);
    const int64_t reserved = dbr.GetReservedSector();
    const int64_t perFAT = dbr.GetSectorsPerFat();
    std::vector<uint8_t> fatStart(512, 0);
    const uint8_t marks[] = {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F};
    std::copy(std::begin(marks), std::end(marks), fatStart.begin());
    // A FAT's sector of end marks alone, as one-cluster files leave them.
    const std::vector<uint8_t> endMarks = [] {
        std::vector<uint8_t> sector(512, 0);
        for (size_t i = 0; i < sector.size(); i += 4) {
            const uint8_t end[] = {0xFF, 0xFF, 0xFF, 0x0F};
            std::copy(std::begin(end), std::end(end), sector.begin() + i);
        }
        return sector;
    }();

    const BootSectorsCase cases[] = {
        {"the backup at sector 6", {0, 6}, 0, -1, {0}, {}},
        {"the backup alone", {6}, 0, -1, {0}, {}},
        {"a copy 3 sectors in, the FATs the first one's", {0, 3}, 0, 3, {0}, {3}},
        {"a copy 3 sectors in, the FATs its own", {0, 3}, 3, 0, {3}, {0}},
    };
    for (const BootSectorsCase& c : cases) {
        SCOPED_TRACE(c.what);
        CFATCompleteCandidates candidates;
        candidates.SetDevice(512, dbr.GetTotalSectors());
        std::map<int64_t, const std::vector<uint8_t>*> sectors;
        for (int64_t at : c.bootSectorsAt)
            sectors[at] = &boot;
        const int64_t fat1 = c.fatsOf + reserved;
        sectors[fat1] = &fatStart;
        sectors[fat1 + perFAT] = &fatStart;
        // The FAT's sectors where a volume 6 sectors later would place its
        // FATs pass for FAT starts too, by their end marks.
        sectors.emplace(fat1 + 6, &endMarks);
        sectors.emplace(fat1 + perFAT + 6, &endMarks);
        for (const auto& [at, bytes] : sectors) {
            enumFILE_SYSTEM_TYPE type = FILE_SYSTEM_UNKNOWN;
            if (bytes == &boot)
                candidates.AnalyzeFATDBRSector(at, bytes->data());
            else if (CFATTableAnalyser::IsValidFATTableFirstSector(bytes->data(), 512, type))
                candidates.UpdateFATTableInfo(at, bytes->data(), type);
        }
        if (c.subFolderOf >= 0)
            candidates.AnalyzeFATSubFolderFirstSector(c.subFolderOf + reserved + 2 * perFAT + 10,
                                                      12);
        Published published;
        candidates.Publish(published.records);
        std::vector<int64_t> starts;
        for (const CFATSearchedPartitionInfo* record : published.records)
            starts.push_back(record->GetStartSector());
        EXPECT_EQ(starts, c.publishedStarts);
        std::vector<int64_t> dropped;
        for (const CFATCompleteCandidates::DroppedCandidate& gone : candidates.Dropped()) {
            dropped.push_back(gone.droppedStart);
            EXPECT_EQ(gone.keptStart, c.publishedStarts.front());
            EXPECT_EQ(gone.type, FILE_SYSTEM_FAT32);
        }
        EXPECT_EQ(dropped, c.droppedStarts);
    }
}

TEST(FATFolderSectorList, KeepsOrderDropsRepeatsAndIsBounded) {
    CFATFolderSectorList list;
    EXPECT_TRUE(list.Add({10, 5, 2}));
    EXPECT_TRUE(list.Add({4, kFATNoFolderCluster, kFATNoFolderCluster}));
    EXPECT_FALSE(list.Add({10, 7, 2}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list.begin()->sector, 4);
    EXPECT_EQ(list.LowerBound(5)->sector, 10);
    EXPECT_EQ(list.UpperBound(9)->sector, 10);
    for (int64_t s = 11; list.size() < CFATFolderSectorList::kMaxRecords; ++s)
        list.Add({s, kFATNoFolderCluster, kFATNoFolderCluster});
    EXPECT_FALSE(list.Add({int64_t{1} << 40, 3, 2}));
    EXPECT_EQ(list.size(), CFATFolderSectorList::kMaxRecords);
    EXPECT_EQ(list.DroppedCount(), 1u);
}

// Folder entries as the analyser meets them in a sector.
std::vector<uint8_t> Entry(const char* name11, uint8_t attribute, uint32_t cluster, uint32_t size) {
    std::vector<uint8_t> e(32, 0);
    std::copy(name11, name11 + 11, e.begin());
    e[11] = attribute;
    e[20] = static_cast<uint8_t>(cluster >> 16);
    e[21] = static_cast<uint8_t>(cluster >> 24);
    e[26] = static_cast<uint8_t>(cluster);
    e[27] = static_cast<uint8_t>(cluster >> 8);
    for (int i = 0; i < 4; ++i)
        e[28 + i] = static_cast<uint8_t>(size >> (8 * i));
    return e;
}

struct FolderCase {
    const char* what;
    std::vector<std::vector<uint8_t>> entries;
    CFATFolderAnalyser::Kind kind;
};

TEST(FATFolderAnalyser, RecognisesFolderSectors) {
    const FolderCase cases[] = {
        {"first sector of a sub-folder",
         {Entry(".          ", 0x10, 9, 0), Entry("..         ", 0x10, 0, 0),
          Entry("A       TXT", 0x20, 12, 100)},
         CFATFolderAnalyser::kSubFolderFirstSector},
        {"entries without dot entries",
         {Entry("A       TXT", 0x20, 12, 100), Entry("B       TXT", 0x20, 13, 100)},
         CFATFolderAnalyser::kFolderSector},
        {"nothing but empty files, which share cluster 0",
         {Entry("A       TXT", 0x20, 0, 0), Entry("B       TXT", 0x20, 0, 0)},
         CFATFolderAnalyser::kNotFolder},
        {"empty files beside a file with clusters",
         {Entry("A       TXT", 0x20, 0, 0), Entry("B       TXT", 0x20, 0, 0),
          Entry("C       TXT", 0x20, 12, 100)},
         CFATFolderAnalyser::kFolderSector},
        {"two files of cluster 0 with a size",
         {Entry("A       TXT", 0x20, 0, 10), Entry("B       TXT", 0x20, 0, 10),
          Entry("C       TXT", 0x20, 12, 100)},
         CFATFolderAnalyser::kNotFolder},
        {"an invalid entry that is not blank",
         {Entry("A       TXT", 0x20, 12, 100), Entry("B       TXT", 0x80, 13, 100)},
         CFATFolderAnalyser::kNotFolder},
        {"nothing but blank entries", {}, CFATFolderAnalyser::kNotFolder},
    };
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> sector;
        for (const auto& e : c.entries)
            sector.insert(sector.end(), e.begin(), e.end());
        sector.resize(512, 0);
        CFATFolderAnalyser analyser(512);
        EXPECT_EQ(analyser.AnalyseSector(sector.data()), c.kind != CFATFolderAnalyser::kNotFolder);
        EXPECT_EQ(analyser.GetKind(), c.kind);
        if (c.kind == CFATFolderAnalyser::kSubFolderFirstSector) {
            EXPECT_EQ(analyser.GetDotCluster(), 9u);
            EXPECT_EQ(analyser.GetDotDotCluster(), 0u);
        }
    }
}

}  // namespace
