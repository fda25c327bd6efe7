// Boot sector, entry sets, names, times, the FAT window cache and extents.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "DataRunList.h"
#include "ExFatBootSector.h"
#include "ExFatEntrySetParser.h"
#include "ExFatFatTable.h"
#include "ExFatPartition.h"
#include "ExFatTestSupport.h"
#include "ExFatTime.h"

namespace harbex::test {
namespace {

// The extents of `list` as (first cluster, count) pairs; the list is released.
std::vector<std::pair<int64_t, uint64_t>> TakeRuns(IDataRunList* list) {
    // Walks the list from GetFirst through GetNext until null, copying each extent before Release,
    // so the returned pairs outlive the list. A pair's first value may be kUnknownDataRun or
    // kOverwrittenDataRun instead of a position.
    std::vector<std::pair<int64_t, uint64_t>> runs;
    for (DataRun* run = list->GetFirst(); run; run = list->GetNext())
        runs.emplace_back(run->firstCluster, run->clusterCount);
    list->Release();
    return runs;
}

// The first 512 bytes of a HandVolume. ReadsGeometry shows what they describe: 512-byte sectors, 8
// sectors per cluster, root at cluster 4, and 32 + 64 * 8 = 544 sectors in all.
std::vector<uint8_t> ValidBootSector() {
    HandVolume volume(512, 8, 64);
    return std::vector<uint8_t>(volume.bytes().begin(), volume.bytes().begin() + 512);
}

// One edit to a valid boot sector, plus the device sector size IsValid is checked against. `what`
// labels failures.
struct BootCase {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    uint32_t deviceSectorSize;
};

// Each case damages one field of a valid boot sector. The offsets follow the exFAT layout: 3 is
// the file system name and 40 lies in the must-be-zero bytes. 84 is the FAT length, 92 the cluster
// count and 96 the root cluster. 108 and 109 are the bytes-per-sector and sectors-per-cluster
// shifts, 110 the FAT count and 511 the signature. A sector shift of 9 plus a cluster shift of 17
// gives 2^26 bytes, 64 MiB clusters.
TEST(ExFatBootSector, RefusesEachInconsistency) {
    const BootCase cases[] = {
        {"4096-byte sectors declared on a 512-byte device", [](auto& b) { b[108] = 12; }, 512},
        {"signature", [](auto& b) { b[511] = 0; }, 512},
        {"name", [](auto& b) { b[3] = 'N'; }, 512},
        {"byte in the zero area", [](auto& b) { b[40] = 1; }, 512},
        {"shifts add up beyond 32 MiB clusters", [](auto& b) { b[109] = 17; }, 512},
        {"three FATs", [](auto& b) { b[110] = 3; }, 512},
        {"root cluster 1", [](auto& b) { Put32(&b[96], 1); }, 512},
        {"FAT runs into the heap", [](auto& b) { Put32(&b[84], 9); }, 512},
        {"clusters beyond the volume", [](auto& b) { Put32(&b[92], 66); }, 512},
        {"no clusters", [](auto& b) { Put32(&b[92], 0); }, 512},
    };
    // The untouched sector must pass first, so each failure below comes from its single edit.
    EXPECT_TRUE(CExFatDBR(ValidBootSector().data()).IsValid(512));
    for (const BootCase& c : cases) {
        // A fresh copy per case keeps edits from piling up.
        std::vector<uint8_t> boot = ValidBootSector();
        c.damage(boot);
        EXPECT_FALSE(CExFatDBR(boot.data()).IsValid(c.deviceSectorSize)) << c.what;
    }
}

TEST(ExFatBootSector, ReadsGeometry) {
    const std::vector<uint8_t> boot = ValidBootSector();
    const CExFatDBR dbr(boot.data());
    EXPECT_EQ(dbr.GetSectorSize(), 512u);
    EXPECT_EQ(dbr.GetSectorsPerCluster(), 8u);
    // 32 sectors plus 64 clusters of 8 sectors gives 544.
    EXPECT_EQ(dbr.GetVolumeLength(), 32u + 64 * 8);
    EXPECT_EQ(dbr.GetRootCluster(), 4u);
    EXPECT_EQ(dbr.GetFileSystemType(), FILE_SYSTEM_EXFAT);
}

// The records the parser completes from `entries`, fed in one buffer.
std::vector<_tagFileBaseInfo> Parse(const std::vector<Entry>& entries, bool* answer = nullptr) {
    // PrepareAnayze is called before Analyze, as in every use here.
    CEFDTAnalyze parser;
    parser.PrepareAnayze();
    const std::vector<uint8_t> bytes = Flatten(entries);
    // The 77 passed as the buffer's sector is what each record's `sector` then carries.
    const bool result = parser.Analyze(bytes.data(), uint32_t(bytes.size()), 77);
    if (answer)
        *answer = result;
    // Only completed sets are returned, so a set cut off at the buffer's end yields nothing, as
    // SetRunsOnIntoTheNextBuffer shows.
    return parser.Files();
}

// Concatenates entry lists in order, so a test can put other entries between complete sets.
std::vector<Entry> Join(std::initializer_list<std::vector<Entry>> parts) {
    std::vector<Entry> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST(ExFatEntrySets, CompleteSetBecomesOneRecord) {
    // A 30-character name needs two exFAT name entries of 15 characters each.
    const auto files = Parse(FileSet({"A file with a name of 31 chars", 5000, 9, false}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "A file with a name of 31 chars");
    EXPECT_EQ(files[0].dataLength, 5000);
    EXPECT_EQ(files[0].firstCluster, 9u);
    EXPECT_EQ(files[0].noFatChain, 0);
    // 0x80 is the in-use bit of the entry type byte.
    EXPECT_EQ(files[0].inUse, 0x80);
    EXPECT_EQ(files[0].sector, 77);
    EXPECT_EQ(files[0].modificationTime, kStamp);
}

TEST(ExFatEntrySets, MalformedOrBrokenSetsYieldNothing) {
    struct Case {
        const char* what;
        std::function<std::vector<Entry>()> make;
        bool answer;
    };
    // Byte 1 of the file entry is its secondary count. Bytes 8 to 11 are its creation timestamp,
    // with the hour in bits 11 to 15. Byte 0 of the stream entry is its type, and byte 1 of a name
    // entry is its flags. `answer` is Analyze's result: false where the edit fails the whole
    // buffer, true where parsing goes on but the set is dropped.
    const Case cases[] = {
        {"19 secondaries",
         [] {
             auto set = FileSet({"x.txt", 1, 5});
             // 19 is more than 18, the most secondaries a file set can hold: one stream entry plus
             // 17 name entries.
             set[0][1] = 19;
             return set;
         },
         false},
        {"creation hour 24",
         [] {
             auto set = FileSet({"x.txt", 1, 5});
             // Clears kStamp's hour bits and writes 24, one past the last valid hour.
             Put32(&set[0][8], (kStamp & ~(31u << 11)) | (24u << 11));
             return set;
         },
         false},
        {"a gap between the names",
         [] {
             auto set = FileSet({"a name longer than fifteen", 1, 5});
             // Index 1 of another set is its stream entry. Inserting it at 3 splits the first name
             // entry from the second, so the names are no longer consecutive.
             set.insert(set.begin() + 3, FileSet({"y", 1, 6})[1]);
             return set;
         },
         true},
        {"deleted and in-use entries mixed",
         [] {
             auto set = FileSet({"x.txt", 1, 5});
             // 0x40 is the stream type with its in-use bit clear, while the file entry keeps that
             // bit.
             set[1][0] = 0x40;
             return set;
         },
         true},
        {"a name entry with flags",
         [] {
             auto set = FileSet({"x.txt", 1, 5});
             set[2][1] = 1;
             return set;
         },
         false},
    };
    for (const Case& c : cases) {
        // Starts opposite to the expected value, so a Parse that never writes `answer` fails the
        // second check.
        bool answer = !c.answer;
        EXPECT_TRUE(Parse(c.make(), &answer).empty()) << c.what;
        EXPECT_EQ(answer, c.answer) << c.what;
    }
}

TEST(ExFatEntrySets, DeletedSetIsRecordedNotInUse) {
    // A set whose entries are marked deleted still becomes a record, with inUse 0 instead of 0x80.
    const auto files = Parse(FileSet({"gone.bin", 100, 7, true, false, true}));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].inUse, 0);
}

TEST(ExFatEntrySets, BenignEntriesDoNotEndTheFolder) {
    Entry guid = OneEntry(0xA0);
    Entry padding = OneEntry(0xA1);
    Entry vendor = OneEntry(0xE0);
    // 0x81 and 0x82 are the allocation bitmap and up-case table, 0xA0 and 0xA1 the volume GUID and
    // padding, 0xE0 and 0xE1 vendor extension and allocation. None of them may stop parsing: all
    // three sets must come out, in order.
    const auto files = Parse(Join({{OneEntry(0x81), OneEntry(0x82), guid, padding},
                                   FileSet({"before.txt", 1, 5}),
                                   {vendor, OneEntry(0xE1)},
                                   FileSet({"with vendor data.txt", 1, 6, true, false, false, 2}),
                                   FileSet({"after.txt", 1, 7})}));
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].name, "with vendor data.txt");
    EXPECT_EQ(files[2].name, "after.txt");
}

TEST(ExFatEntrySets, EndMarkAndUnknownCriticalEntriesEndTheFolder) {
    // 0x00 marks the directory's end. 0x84 and 0x86 have the in-use bit set and the benign bit
    // clear, making them critical primaries of no defined type. Each must make Analyze return
    // false and drop the set behind it.
    for (uint8_t type : {uint8_t(0x00), uint8_t(0x84), uint8_t(0x86)}) {
        bool answer = true;
        const auto files = Parse(Join({{OneEntry(type)}, FileSet({"behind.txt", 1, 5})}), &answer);
        EXPECT_FALSE(answer) << int(type);
        EXPECT_TRUE(files.empty()) << int(type);
    }
}

TEST(ExFatEntrySets, SetRunsOnIntoTheNextBuffer) {
    CEFDTAnalyze parser;
    parser.PrepareAnayze();
    const std::vector<uint8_t> bytes = Flatten(FileSet({"split across buffers.txt", 1, 5}));
    // 64 bytes are the first two 32-byte entries, the file and stream entries. The set is held
    // open across calls, and the record keeps sector 10, where it began, not 11.
    EXPECT_TRUE(parser.Analyze(bytes.data(), 64, 10));
    EXPECT_TRUE(parser.Files().empty());
    EXPECT_TRUE(parser.Analyze(bytes.data() + 64, uint32_t(bytes.size() - 64), 11));
    ASSERT_EQ(parser.Files().size(), 1u);
    EXPECT_EQ(parser.Files()[0].name, "split across buffers.txt");
    EXPECT_EQ(parser.Files()[0].sector, 10);
}

TEST(ExFatEntrySets, VolumeLabelCharacters) {
    auto label = [](std::initializer_list<uint16_t> characters) {
        // The second argument becomes the character count, and the loop writes 16-bit characters
        // from byte 2 on.
        Entry e = OneEntry(0x83, uint8_t(characters.size()));
        int i = 0;
        for (uint16_t c : characters)
            Put16(&e[2 + 2 * i++], c);
        return e;
    };
    bool answer = false;
    // Control characters 0x1A and 0x1F are accepted in a label, while '?' makes Analyze return
    // false. The returned records are not checked.
    Parse({label({'A', 0x1A, 0x1F})}, &answer);
    EXPECT_TRUE(answer);
    Parse({label({'A', '?'})}, &answer);
    EXPECT_FALSE(answer);
}

TEST(ExFatNames, NonAsciiAndSurrogatePairsConvertToUtf8) {
    const std::u16string name = u"Ünïcödé 名前 \U0001F600";
    std::vector<uint8_t> units;
    // Each UTF-16 unit goes out low byte first, as exFAT names are stored. The emoji takes two
    // units, a surrogate pair.
    for (char16_t c : name) {
        units.push_back(uint8_t(c));
        units.push_back(uint8_t(c >> 8));
    }
    // Three zero units pad the name as a name entry would, and the count passed includes them. So
    // ToUtf8 must leave the trailing zeros out of its result.
    units.resize(units.size() + 6, 0);
    CExFatNameConverter converter;
    EXPECT_EQ(converter.ToUtf8(units.data(), units.size() / 2), "Ünïcödé 名前 \xF0\x9F\x98\x80");
    EXPECT_FALSE(IsAllowedNameCharacter('?'));
    // 0xFF is allowed in names but not in volume labels.
    EXPECT_TRUE(IsAllowedNameCharacter(0xFF));  // ÿ is a letter in names
    EXPECT_FALSE(IsAllowedLabelCharacter(0xFF));
}

TEST(ExFatTime, StampsAreLocalTime) {
    ScopedTimeZone utc("UTC");
    // 2021-03-04 05:06:08 UTC.
    EXPECT_EQ(DosTime2FileTime(kStamp), (1614834368ull) * 10000000ull + 116444736000000000ull);
    // Berlin is UTC+1 in early March, so the same stamp read as Berlin local time is one hour
    // earlier in UTC, hence 3600 seconds less.
    ScopedTimeZone berlin("Europe/Berlin");
    EXPECT_EQ(DosTime2FileTime(kStamp),
              (1614834368ull - 3600) * 10000000ull + 116444736000000000ull);
}

TEST(ExFatFatTable, HoldsNineWindowsAndAnswersNoEntryOutsideTheFat) {
    // A FAT of 40 MiB would not fit a test; a device whose reads count works
    // as well: the FAT's sectors are zero except where set.
    const uint32_t fatSectors = 10 * 2048;
    // 8 sectors lie before the FAT, which starts at sector 8 as passed to CreateFatTable, and 8
    // after it.
    std::vector<uint8_t> bytes(size_t(fatSectors + 16) * 512, 0);
    // The FAT's first sector begins with kFatStart; WipedFirstSectorLeavesOnlyItsEntriesUnknown
    // shows that a first sector without it has its entries treated as unknown.
    std::copy(std::begin(CFatTable::kFatStart), std::end(CFatTable::kFatStart), &bytes[8 * 512]);
    for (uint32_t w = 0; w < 10; ++w)
        Put32(&bytes[(8 + size_t(w) * 2048) * 512 + 4 * 3], 1000 + w);
    MemoryDevice device(std::move(bytes), 512);
    CFatTable table;
    table.CreateFatTable(&device, 8, fatSectors);
    ASSERT_TRUE(table.IsValid());
    for (uint32_t w = 0; w < 10; ++w)
        EXPECT_EQ(table.GetNextCluster(w * CFatTable::kEntriesPerWindow + 3), 1000 + w);
    // Ten windows were read, but only nine are held afterwards.
    EXPECT_EQ(table.WindowCount(), 9u);
    // The first index past the ten-window FAT answers kNoEntry instead of reading beyond the FAT.
    EXPECT_EQ(table.GetNextCluster(10 * CFatTable::kEntriesPerWindow), CFatTable::kNoEntry);
}

TEST(ExFatFatTable, ShortFatNearTheDeviceEnd) {
    // A one-sector-per-cluster, 64-cluster volume whose FAT is far shorter than a 2048-sector
    // window. Entry 5 must still be returned.
    HandVolume volume(512, 1, 64);
    volume.SetFat(5, 6);
    auto device = volume.Device();
    CFatTable table;
    table.CreateFatTable(device.get(), HandVolume::kFatOffset, HandVolume::kFatLength);
    EXPECT_EQ(table.GetNextCluster(5), 6u);
}

// An unreadable FAT sector leaves its own entries unknown, never free or the
// end of a chain; the entries of the sectors around it stay known, and the
// sector is told of once.
TEST(ExFatFatTable, UnreadableSectorLeavesOnlyItsEntriesUnknown) {
    // With 128 entries per 512-byte sector, entries 5, 130 and 260 lie in the FAT's first, second
    // and third sectors.
    HandVolume volume(512, 1, 300);
    volume.SetFat(5, 6);
    volume.SetFat(130, 131);  // in the FAT's second sector
    volume.SetFat(260, 0);
    auto device = volume.Device();
    device->unreadable.insert(HandVolume::kFatOffset + 1);
    CFatTable table;
    table.CreateFatTable(device.get(), HandVolume::kFatOffset, HandVolume::kFatLength);
    ASSERT_TRUE(table.IsValid());
    EXPECT_EQ(table.ReadEntry(5), std::optional<uint32_t>(6));
    EXPECT_EQ(table.ReadEntry(130), std::nullopt);
    EXPECT_EQ(table.ReadEntry(260), std::optional<uint32_t>(0));
    EXPECT_EQ(table.TakeUnreadableSectors(),
              std::vector<int64_t>{int64_t{HandVolume::kFatOffset} + 1});
    // 131 shares the unreadable sector, so it stays unknown. The sector is not reported again,
    // because TakeUnreadableSectors empties what it returns.
    EXPECT_EQ(table.ReadEntry(131), std::nullopt);
    EXPECT_TRUE(table.TakeUnreadableSectors().empty());

    // A FAT none of whose sectors read is held with every entry unknown.
    for (uint32_t sector = 0; sector < HandVolume::kFatLength; ++sector)
        device->unreadable.insert(HandVolume::kFatOffset + sector);
    CFatTable unreadable;
    unreadable.CreateFatTable(device.get(), HandVolume::kFatOffset, HandVolume::kFatLength);
    EXPECT_TRUE(unreadable.IsValid());
    EXPECT_EQ(unreadable.ReadEntry(5), std::nullopt);
    EXPECT_EQ(unreadable.GetNextCluster(5), CFatTable::kNoEntry);
    EXPECT_EQ(unreadable.TakeUnreadableSectors().size(), HandVolume::kFatLength);
}

// A first sector that does not begin as every FAT does was wiped or
// overwritten: its entries are unknown, as an unreadable sector's are, and it
// is told of once.
TEST(ExFatFatTable, WipedFirstSectorLeavesOnlyItsEntriesUnknown) {
    HandVolume volume(512, 1, 300);
    volume.SetFat(5, 6);
    volume.SetFat(130, 131);
    // The second pass zeroes entries 0 and 1, breaking the header a FAT's first sector begins
    // with. Only that sector's entries, like 5, become unknown; entry 130 in the second sector
    // stays known.
    for (const bool wiped : {false, true}) {
        if (wiped) {
            volume.SetFat(0, 0);
            volume.SetFat(1, 0);
        }
        auto device = volume.Device();
        CFatTable table;
        table.CreateFatTable(device.get(), HandVolume::kFatOffset, HandVolume::kFatLength);
        EXPECT_EQ(table.ReadEntry(5), wiped ? std::nullopt : std::optional<uint32_t>(6));
        EXPECT_EQ(table.ReadEntry(130), std::optional<uint32_t>(131));
        EXPECT_EQ(table.TakeWipedFirstSector(),
                  wiped ? std::optional<int64_t>(HandVolume::kFatOffset) : std::nullopt);
        // Taking the report clears it, and a wiped sector is not also counted as unreadable.
        EXPECT_EQ(table.TakeWipedFirstSector(), std::nullopt);
        EXPECT_TRUE(table.TakeUnreadableSectors().empty());
    }
}

// One extent case: a file record, whether a FAT is loaded, the expected runs as (cluster minus 2,
// count), the expected doubt, and the heap size in clusters.
struct RunCase {
    const char* what;
    _tagFileBaseInfo file;
    bool withFat;
    std::vector<std::pair<int64_t, uint64_t>> runs;
    PlacementDoubt doubt = PlacementDoubt::kNone;
    uint32_t volumeClusters = 300;  // the boot sector's cluster count; the FAT has room for 300
};

TEST(ExFatPartition, ExtentsOfFiles) {
    // One 512-byte sector per cluster, so lengths convert at 512 bytes a cluster and cluster 5
    // shows as run start 3.
    HandVolume volume(512, 1, 300);
    // A chain 10 -> 12 -> 13 -> end, and 20 -> end with a longer file.
    volume.SetFat(10, 12);
    volume.SetFat(12, 13);
    volume.SetFat(13, 0xFFFFFFFF);
    volume.SetFat(20, 0xFFFFFFFF);
    // 40 -> 41 -> 200 -> 201 -> end, 200's entry in the FAT's second sector.
    volume.SetFat(40, 41);
    volume.SetFat(41, 200);
    volume.SetFat(200, 201);
    volume.SetFat(201, 0xFFFFFFFF);
    // 60 -> 270 -> 61 -> end.
    volume.SetFat(60, 270);
    volume.SetFat(270, 61);
    volume.SetFat(61, 0xFFFFFFFF);
    auto device = volume.Device();
    // The FAT's second sector, holding entries 128 to 255 and so 200's entry, is unreadable for
    // every case below.
    device->unreadable.insert(HandVolume::kFatOffset + 1);
    auto file = [](int64_t length, uint32_t cluster, bool contiguous, bool inUse, bool dir) {
        _tagFileBaseInfo f;
        f.dataLength = length;
        f.firstCluster = cluster;
        f.noFatChain = contiguous;
        f.inUse = inUse ? 0x80 : 0;
        f.attributes = dir ? 0x10 : 0x20;
        return f;
    };
    // 2048 bytes at 40 need four clusters: 40 and 41 give (38,2), and 41's entry yields 200,
    // placed as (198,1). 200's own entry is unreadable, so the fourth cluster is unknown. 5000
    // bytes need ten clusters, and 20 ends its chain at once, so nine stay unknown. With a
    // 250-cluster heap, 270 lies past the heap though the FAT holds its entry.
    const RunCase cases[] = {
        {"1 byte at cluster 5 without chain", file(1, 5, true, true, false), true, {{3, 1}}},
        {"a chain through an unreadable FAT sector ends there",
         file(2048, 40, false, true, false),
         true,
         {{38, 2}, {198, 1}, {kUnknownDataRun, 1}}},
        {"chained file follows the FAT",
         file(1536, 10, false, true, false),
         true,
         {{8, 1}, {10, 2}}},
        {"chain ends before the length",
         file(5000, 20, false, true, false),
         true,
         {{18, 1}, {kUnknownDataRun, 9}}},
        {"folder has no extents", file(512, 10, false, true, true), true, {}},
        {"empty file has no extents", file(0, 0, true, true, false), true, {}},
        {"chained file without a FAT is guessed to lie contiguously",
         file(1536, 10, false, true, false),
         false,
         {{8, 3}},
         PlacementDoubt::kGuessed},
        {"deleted file whose chain is gone keeps its first cluster without a bitmap",
         file(1536, 30, false, false, false),
         true,
         {{28, 1}, {kUnknownDataRun, 2}}},
        {"a file in one piece running past the heap ends with it",
         file(2048, 300, true, true, false),
         true,
         {{298, 2}, {kUnknownDataRun, 2}}},
        // Cluster 302 and on lie on no cluster of this volume.
        {"a first cluster past the heap places nothing, in one piece",
         file(1024, 302, true, false, false),
         true,
         {{kUnknownDataRun, 2}}},
        {"a first cluster past the heap places nothing, chained",
         file(1024, 400, false, true, false),
         true,
         {{kUnknownDataRun, 2}}},
        // A heap of 250 clusters whose FAT has room for 300: clusters 252
        // and on lie past the heap's end.
        {"a file in one piece ends with the heap",
         file(2048, 250, true, true, false),
         true,
         {{248, 2}, {kUnknownDataRun, 2}},
         PlacementDoubt::kNone,
         250},
        {"a first cluster past the heap places nothing though the FAT has room for it",
         file(1024, 260, true, false, false),
         true,
         {{kUnknownDataRun, 2}},
         PlacementDoubt::kNone,
         250},
        {"a chain's cluster past the heap is unlocated in its place",
         file(1536, 60, false, true, false),
         true,
         {{58, 1}, {kUnknownDataRun, 1}, {59, 1}},
         PlacementDoubt::kNone,
         250},
    };
    for (const RunCase& c : cases) {
        CExFatPartition partition;
        partition.bytesPerSector = 512;
        partition.sectorsPerCluster = 1;
        partition.bytesPerCluster = 512;
        // 302 is one past the last cluster number, 300 clusters from 2. heapClusters narrows it in
        // the 250 cases.
        partition.clusterBound = 302;
        partition.dataStartSector = HandVolume::kHeapOffset;
        partition.heapClusters = c.volumeClusters;
        // Without a FAT the table stays unbuilt, and a chained file is placed contiguously and
        // marked kGuessed.
        if (c.withFat)
            partition.CreateFatTable(device.get(), HandVolume::kFatOffset, HandVolume::kFatLength);
        PlacementDoubt doubt = PlacementDoubt::kNone;
        // doubt starts at kNone, so each case checks what BuildFileDataRun sets it to.
        IDataRunList* list = partition.BuildFileDataRun(c.file, &doubt);
        const auto runs = TakeRuns(list);
        EXPECT_EQ(runs, c.runs) << c.what;
        EXPECT_EQ(doubt, c.doubt) << c.what;
    }
}

// One deleted-file setup: bitmap bits, leftover FAT entries and other files' starts, with the
// expected runs and doubt. `unreadable` lists device sectors that fail to read.
struct GuessCase {
    const char* what;
    std::vector<uint32_t> inUse;                       // clusters the bitmap marks
    std::vector<std::pair<uint32_t, uint32_t>> chain;  // FAT entries left by the driver
    std::vector<uint32_t> otherStarts;                 // where other files begin
    std::vector<std::pair<int64_t, uint64_t>> runs;
    PlacementDoubt doubt = PlacementDoubt::kNone;
    bool contiguous = false;  // stored in one piece, no chain to guess
    bool live = false;
    std::set<int64_t> unreadable = {};  // the FAT's sector, the bitmap's
};

// A deleted file of three clusters at cluster 30 whose chain may be gone; the
// clusters it had that the bitmap gives out now hold newer data, however its
// clusters were found. A chain left in the FAT places them; past a chain
// cleared on delete they are a guess; what the FAT or bitmap cannot say
// leaves the copy unchecked.
TEST(ExFatPartition, DeletedClustersAreGuessedOverFreeClustersUpToAnotherFile) {
    constexpr int64_t kTaken = kOverwrittenDataRun;
    constexpr int64_t kUnknown = kUnknownDataRun;
    constexpr PlacementDoubt kNone = PlacementDoubt::kNone;
    constexpr PlacementDoubt kGuessed = PlacementDoubt::kGuessed;
    constexpr PlacementDoubt kUnchecked = PlacementDoubt::kUnchecked;
    const int64_t fat = HandVolume::kFatOffset;
    const int64_t bitmap = HandVolume::kHeapOffset;
    // The file is 1536 bytes, three clusters from 30, shown from 28. In 'another file's start ends
    // the guess', 30 is free, 31 and 32 are in use and skipped, and 33 is free. 34 then starts
    // another file, so the third cluster stays unknown. In 'a chain left in the FAT is followed',
    // 30 -> 40 -> 41 covers all three clusters as (28,1) and (38,2).
    const GuessCase cases[] = {
        {"one piece, all free", {2}, {}, {}, {{28, 3}}, kNone, true},
        {"one piece, middle taken", {2, 31}, {}, {}, {{28, 1}, {kTaken, 1}, {30, 1}}, kNone, true},
        {"one piece, all taken", {2, 30, 31, 32}, {}, {}, {{kTaken, 3}}, kNone, true},
        {"guessed, first cluster taken", {2, 30}, {}, {}, {{kTaken, 1}, {29, 2}}, kGuessed},
        {"a live file keeps its clusters", {2, 30, 31, 32}, {}, {}, {{28, 3}}, kNone, true, true},
        {"clusters in use are skipped, free ones follow",
         {2, 31, 32},
         {},
         {},
         {{28, 1}, {31, 2}},
         kGuessed},
        // What follows a guess proves nothing of the clusters it took: a
        // deleted file whose entry is gone may have held them.
        {"a guess ending where a cluster in use follows",
         {2, 31, 32, 35},
         {},
         {},
         {{28, 1}, {31, 2}},
         kGuessed},
        {"a guess ending where another file begins",
         {2, 31, 32},
         {},
         {35},
         {{28, 1}, {31, 2}},
         kGuessed},
        {"another file's start ends the guess",
         {2, 31, 32},
         {},
         {34},
         {{28, 1}, {31, 1}, {kUnknown, 1}},
         kGuessed},
        {"a chain left in the FAT is followed", {2}, {{30, 40}, {40, 41}}, {}, {{28, 1}, {38, 2}}},
        {"a chain cluster now in use ends it", {2, 40}, {{30, 40}}, {}, {{28, 1}, {kUnknown, 2}}},
        // A deleted two-cluster file at 27 would run on into cluster 30: the
        // clusters after 30 may be its own.
        {"a start another guess runs into keeps its first cluster",
         {2},
         {},
         {27},
         {{28, 1}, {kUnknown, 2}}},
        {"an unreadable bitmap leaves a file in one piece unchecked",
         {2},
         {},
         {},
         {{28, 3}},
         kUnchecked,
         true,
         false,
         {bitmap}},
        {"without a bitmap no chain is guessed",
         {2},
         {},
         {},
         {{28, 1}, {kUnknown, 2}},
         kUnchecked,
         false,
         false,
         {bitmap}},
        {"past an unreadable FAT entry the clusters are a guess",
         {2, 33},
         {{30, 40}},
         {},
         {{28, 3}},
         kGuessed,
         false,
         false,
         {fat}},
    };
    for (const GuessCase& c : cases) {
        // A fresh 64-cluster volume per case keeps one case's bits and FAT entries out of the
        // next.
        HandVolume volume(512, 1, 64);
        for (const auto& [from, to] : c.chain)
            volume.SetFat(from, to);
        // The bitmap sits at cluster 2, one bit per cluster from cluster 2, low bit first: cluster
        // 31 is bit 5 of byte 3. Cluster 2 is in every inUse list because the bitmap occupies it.
        for (uint32_t cluster : c.inUse)
            volume.bytes()[volume.ClusterOffset(2) + (cluster - 2) / 8] |=
                uint8_t(1 << ((cluster - 2) % 8));
        auto device = volume.Device();
        device->unreadable = c.unreadable;
        CExFatPartition partition;
        partition.bytesPerSector = 512;
        partition.sectorsPerCluster = 1;
        partition.bytesPerCluster = 512;
        partition.clusterBound = 66;
        partition.dataStartSector = HandVolume::kHeapOffset;
        partition.CreateFatTable(device.get(), HandVolume::kFatOffset, HandVolume::kFatLength);
        // 8 bitmap bytes cover 64 clusters. Loading fails exactly when the bitmap's sector is
        // listed as unreadable.
        EXPECT_EQ(partition.LoadAllocationBitmap(device.get(), 2, 8), !c.unreadable.count(bitmap));
        _tagFileBaseInfo file;
        file.dataLength = 1536;
        file.firstCluster = 30;
        file.noFatChain = c.contiguous;
        file.inUse = c.live ? 0x80 : 0;
        _tagFileBaseInfo before;
        before.dataLength = 2048;
        before.firstCluster = 27;
        // Every case counts the file's own first cluster among the starts. `before`, 2048 bytes
        // from 27, joins the deleted files only when 27 is a start.
        std::vector<uint32_t> starts = c.otherStarts;
        starts.push_back(file.firstCluster);
        std::vector<const _tagFileBaseInfo*> deleted{&file};
        if (std::find(starts.begin(), starts.end(), 27u) != starts.end())
            deleted.push_back(&before);
        // PrepareGuesses is given every start and deleted file before BuildFileDataRun places the
        // file.
        partition.PrepareGuesses(starts, deleted);
        PlacementDoubt doubt = PlacementDoubt::kNone;
        IDataRunList* list = partition.BuildFileDataRun(file, &doubt);
        const auto runs = TakeRuns(list);
        EXPECT_EQ(runs, c.runs) << c.what;
        EXPECT_EQ(doubt, c.doubt) << c.what;
    }
}

// A bitmap of two sectors, the second unreadable: the deleted files whose
// clusters it maps are copied unchecked, the others as the first sector says.
TEST(ExFatPartition, UnreadableBitmapSectorLeavesOnlyItsClustersUnchecked) {
    // 6000 clusters need 750 bitmap bytes, two sectors at clusters 2 and 3, which the FAT chains
    // together.
    constexpr uint32_t kClusters = 6000;
    HandVolume volume(512, 1, kClusters);
    volume.SetFat(2, 3);
    volume.SetFat(3, 0xFFFFFFFF);
    uint8_t* bits = volume.bytes().data() + volume.ClusterOffset(2);
    bits[0] = 0x3;                              // clusters 2 and 3: the bitmap
    bits[(31 - 2) / 8] |= 1 << ((31 - 2) % 8);  // cluster 31 taken since
    auto device = volume.Device();
    // The bitmap's second sector holds the bits for cluster 4098 onward.
    device->unreadable.insert(volume.ClusterSector(3));
    CExFatPartition partition;
    partition.bytesPerSector = 512;
    partition.sectorsPerCluster = 1;
    partition.bytesPerCluster = 512;
    partition.clusterBound = kClusters + 2;
    partition.dataStartSector = HandVolume::kHeapOffset;
    partition.CreateFatTable(device.get(), HandVolume::kFatOffset, HandVolume::kFatLength);
    // Loading still succeeds with that sector unread, and the sector is reported by
    // UnreadableBitmapSectors.
    EXPECT_TRUE(partition.LoadAllocationBitmap(device.get(), 2, (kClusters + 7) / 8));
    EXPECT_EQ(partition.UnreadableBitmapSectors(), std::vector<int64_t>{volume.ClusterSector(3)});
    struct Case {
        uint32_t firstCluster;
        std::vector<std::pair<int64_t, uint64_t>> runs;
        PlacementDoubt doubt;
    };
    // Cluster 30's bits lie in the readable sector and 31 is marked, so the middle cluster is
    // overwritten. Cluster 5000's bits lie in the unread sector, so its clusters are placed as
    // stored but unchecked.
    const Case cases[] = {
        {30, {{28, 1}, {kOverwrittenDataRun, 1}, {30, 1}}, PlacementDoubt::kNone},
        {5000, {{4998, 3}}, PlacementDoubt::kUnchecked},
    };
    for (const Case& c : cases) {
        _tagFileBaseInfo file;
        file.dataLength = 1536;
        file.firstCluster = c.firstCluster;
        file.noFatChain = 1;
        PlacementDoubt doubt = PlacementDoubt::kNone;
        IDataRunList* list = partition.BuildFileDataRun(file, &doubt);
        const auto runs = TakeRuns(list);
        EXPECT_EQ(runs, c.runs) << c.firstCluster;
        EXPECT_EQ(doubt, c.doubt) << c.firstCluster;
    }
}

TEST(ExFatPartition, ClusterArithmetic) {
    CExFatPartition partition;
    partition.sectorsPerCluster = 8;
    partition.dataStartSector = 1000;
    // Clusters 0 and 1 are not heap clusters and map to sector 0. Cluster 3 maps to 1000 + (3 - 2)
    // * 8 = 1008.
    EXPECT_EQ(partition.ConvertClusterNumToSector(0), 0);
    EXPECT_EQ(partition.ConvertClusterNumToSector(1), 0);
    EXPECT_EQ(partition.ConvertClusterNumToSector(3), 1008);
    EXPECT_EQ(partition.ConvertSectorToClusterNum(1000), 2u);
    EXPECT_EQ(partition.ConvertSectorToClusterNum(1001), 3u);
}

TEST(ExFatFileNode, CopyKeepsTheDeletedStateAndExtents) {
    CExFatPartition partition;
    partition.bytesPerCluster = 512;
    _tagFileBaseInfo file;
    file.name = "copy me.txt";
    file.dataLength = 700;
    file.firstCluster = 9;
    file.noFatChain = 1;
    file.inUse = 0;
    // 700 bytes at 512 bytes a cluster need two clusters, carried by the extent list's first run.
    CExFatFileNode* node = partition.BuildFile(file);
    node->SetBelongedPartition(3);
    // Clone gives a separate node, and each node is released on its own at the end.
    CExFatFileNode* copy = node->Clone();
    EXPECT_TRUE(copy->IsDeleted());
    EXPECT_STREQ(copy->GetFileName(), "copy me.txt");
    EXPECT_EQ(copy->GetFileSize(), 700);
    // The copy reports kNoCluster as its first cluster, while its position stays in the extent
    // list.
    EXPECT_EQ(copy->GetFirstCluster(), CExFatFileNode::kNoCluster);
    EXPECT_EQ(copy->GetBelongedPartition(), 3);
    ASSERT_NE(copy->GetDataRunList(), nullptr);
    EXPECT_EQ(copy->GetDataRunList()->GetFirst()->clusterCount, 2u);
    copy->Release();
    node->Release();
}

}  // namespace
}  // namespace harbex::test
