// The compound-file analyser: typing by directory names, the summary
// properties, and sizes from the allocation table, measured on the device
// and while the scan streams past, in 512 and 4096-byte sectors.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "FileOLEAnalyser.h"
#include "OleSummary.h"
#include "RawTestSupport.h"

using namespace harbex::test;

namespace {

// kFree marks FAT and DIFAT slots past the last sector, and kEndOfChain marks every used sector
// and ends the DIFAT chain.
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;

// A directory of entries with the given names (UTF-16, as stored).
std::vector<uint8_t> DirectoryOf(const std::vector<std::string>& names, size_t bytes) {
    // Zero-filled, so slots without a name stay blank entries.
    std::vector<uint8_t> directory(bytes, 0);
    // Each entry takes 128 bytes, and names that do not fit in `bytes` are dropped; 1024 bytes
    // hold eight entries.
    for (size_t i = 0; i < names.size() && (i + 1) * 128 <= bytes; ++i) {
        for (size_t k = 0; k < names[i].size(); ++k)
            directory[i * 128 + 2 * k] = uint8_t(names[i][k]);
        // The name length in bytes counts the UTF-16 terminator, so "Root Entry" (10 characters)
        // stores 22.
        directory[i * 128 + 64] = uint8_t(2 * (names[i].size() + 1));
        // The first entry gets type 5 and the rest type 2, the values the format gives the root
        // and a stream.
        directory[i * 128 + 66] = i == 0 ? 5 : 2;
    }
    return directory;
}

// A compound file of `sectors` sectors after its header, every one in use:
// data first, then the FAT (with DIFAT sectors after the first 109 FAT
// sectors when it needs them) and the directory last, as writers that save
// the tables at the end lay it out.
struct Compound {
    uint32_t sectorBytes;
    std::vector<uint8_t> bytes;

    // Sector numbers start after the header, so with 512-byte sectors sector 0 begins at byte 512.
    uint8_t* Sector(uint32_t number) { return bytes.data() + (size_t(number) + 1) * sectorBytes; }
};

Compound MakeCompound(uint32_t sectorBytes, uint32_t sectors,
                      const std::vector<std::string>& names) {
    // The 0x5A filler makes every data sector nonzero, and the next line clears the header.
    Compound file{sectorBytes, std::vector<uint8_t>((size_t(sectors) + 1) * sectorBytes, 0x5A)};
    std::vector<uint8_t>& b = file.bytes;
    std::fill(b.begin(), b.begin() + sectorBytes, 0);
    // FAT entries per sector, 128 for 512-byte sectors.
    const uint32_t entries = sectorBytes / 4;
    // FAT sectors cover every sector; DIFAT sectors list FAT sectors past 109.
    uint32_t fatCount = 1;
    uint32_t difatCount = 0;
    // The table sectors count among `sectors`, so FAT sectors are added until their entries cover
    // all of them. Each DIFAT sector lists entries - 1 FAT sectors because its last slot links to
    // the next one, hence the rounded-up division; 109 * 128 + 10 sectors of 512 need 110 FAT
    // sectors and one DIFAT sector.
    while (uint64_t{fatCount} * entries < sectors) {
        ++fatCount;
        difatCount = fatCount > 109 ? (fatCount - 109 + entries - 2) / (entries - 1) : 0;
    }
    // The tables take the last sectors: for 10 sectors of 512, the FAT is sector 8, the directory
    // sector 9, and the data sectors 0 to 7.
    const uint32_t first = sectors - fatCount - difatCount - 1;
    std::vector<uint32_t> fat;
    std::vector<uint32_t> difat;
    uint32_t next = first;
    // The first 109 FAT sectors come before the DIFAT sectors and the rest after them, which is
    // the order FatSectorsBeforeTheDifatCountToo streams.
    for (uint32_t i = 0; i < std::min(fatCount, 109u); ++i)
        fat.push_back(next++);
    for (uint32_t i = 0; i < difatCount; ++i)
        difat.push_back(next++);
    while (fat.size() < fatCount)
        fat.push_back(next++);
    // `next` is now sectors - 1, so the directory is the last sector.
    const uint32_t directory = next;

    const uint8_t signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(signature, signature + 8, b.begin());
    b[24] = 0x3E;
    b[26] = sectorBytes == 4096 ? 4 : 3;
    b[28] = 0xFE;
    b[29] = 0xFF;
    // The sector shift is 9 or 12 to match sectorBytes, since 1 << 9 is 512 and 1 << 12 is 4096;
    // the 6 after it gives 64-byte mini sectors.
    b[30] = sectorBytes == 4096 ? 12 : 9;
    b[32] = 6;
    // The FAT sector count goes at 44, the directory's sector at 48, the first DIFAT sector at 68
    // and the DIFAT count at 72.
    PutLE32(b, 44, fatCount);
    PutLE32(b, 48, directory);
    PutLE32(b, 56, 4096);
    PutLE32(b, 60, kEndOfChain);
    PutLE32(b, 68, difat.empty() ? kEndOfChain : difat[0]);
    PutLE32(b, 72, uint32_t(difat.size()));
    // The header's 109 slots list the first FAT sectors, with kFree in any slot left over.
    for (uint32_t i = 0; i < 109; ++i)
        PutLE32(b, 76 + 4 * i, i < fat.size() ? fat[i] : kFree);
    // DIFAT sector d lists FAT sectors from index 109 + d * (entries - 1) onward; with 512-byte
    // sectors the first one holds indices 109 to 235.
    for (size_t d = 0; d < difat.size(); ++d) {
        const size_t at = (size_t(difat[d]) + 1) * sectorBytes;
        for (uint32_t i = 0; i + 1 < entries; ++i) {
            const size_t index = 109 + d * (entries - 1) + i;
            PutLE32(b, at + 4 * i, index < fat.size() ? fat[index] : kFree);
        }
        // The last slot chains to the next DIFAT sector, or ends the chain at the last one.
        PutLE32(b, at + 4 * (entries - 1), d + 1 < difat.size() ? difat[d + 1] : kEndOfChain);
    }
    // Each real sector is a chain of one, and entries past `sectors` are free, so the last used
    // entry is sectors - 1. A size of (sectors + 1) * sectorBytes follows from that entry.
    for (uint32_t s = 0; s < fatCount * entries; ++s) {
        const size_t at = (size_t(fat[s / entries]) + 1) * sectorBytes + 4 * (s % entries);
        PutLE32(b, at, s < sectors ? kEndOfChain : kFree);
    }
    // The directory fills exactly one sector.
    const auto entriesBytes = DirectoryOf(names, sectorBytes);
    std::copy(entriesBytes.begin(), entriesBytes.end(), file.Sector(directory));
    return file;
}

// Maps the record's fileType to its extension through g_s_strFileExtName.
std::string Ext(const CRawFileInfo& info) {
    return g_s_strFileExtName[info.fileType];
}

// A SummaryInformation property set with an 8-bit title, the authors and a
// last saved time.
std::vector<uint8_t> SummaryOf(const std::string& title, uint64_t lastSaved) {
    // The 48-byte set header holds the byte-order mark at 0, one section at 24, the format
    // identifier at 28, and that section's offset, 48, at 44, so the section follows at once.
    std::vector<uint8_t> set(48, 0);
    set[0] = 0xFE;
    set[1] = 0xFF;
    set[24] = 1;
    const uint8_t format[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    std::copy(format, format + 16, set.begin() + 28);
    set[44] = 48;
    std::vector<uint8_t> values;
    std::vector<std::pair<uint32_t, uint32_t>> index;
    // The first value follows the section's size and count (8 bytes) and four index pairs of 8
    // bytes each, at 40.
    const uint32_t valuesStart = 8 + 4 * 8;
    // Each 8-bit string is stored as type 30, its length with the terminator, the bytes and the
    // terminator, padded to 4; "Quarterly Report" takes 8 + 17 bytes, padded to 28.
    auto text = [&](uint32_t id, const std::string& value) {
        index.push_back({id, valuesStart + uint32_t(values.size())});
        PutLE(values, 30, 4);
        PutLE(values, value.size() + 1, 4);
        values.insert(values.end(), value.begin(), value.end());
        values.push_back(0);
        while (values.size() % 4)
            values.push_back(0);
    };
    text(2, title);
    text(4, "Ann Walker");
    text(8, "Bob Stone");
    // The last value is type 64, a 64-bit file time under id 13.
    index.push_back({13, valuesStart + uint32_t(values.size())});
    PutLE(values, 64, 4);
    PutLE(values, lastSaved, 8);
    std::vector<uint8_t> section;
    // The section's size counts its own 8-byte header, the index and the values.
    PutLE(section, 8 + index.size() * 8 + values.size(), 4);
    PutLE(section, index.size(), 4);
    for (const auto& [id, offset] : index) {
        PutLE(section, id, 4);
        PutLE(section, offset, 4);
    }
    section.insert(section.end(), values.begin(), values.end());
    set.insert(set.end(), section.begin(), section.end());
    return set;
}

// 2024-04-06 11:22:33 UTC as a file time.
constexpr uint64_t kSaved = (1712402553ULL + 11644473600ULL) * 10000000ULL;

}  // namespace

TEST(OleTyping, TheFirstDirectoryEntriesDecideTheType) {
    struct Case {
        std::vector<std::string> names;
        const char* type;
    };
    // "\x01" and "CompObj" are split because C is a hex digit and would join the escape.
    const Case cases[] = {
        {{"Root Entry",
          "\x01"
          "CompObj",
          "1Table", "WordDocument"},
         "DOC"},
        {{"Root Entry", "Workbook", "\x01Ole", "WordDocument"}, "XLS"},
        // Entries in the order one writer saves a presentation.
        {{"Root Entry",
          "\x01"
          "CompObj",
          "\x01Ole", "Current User", "Pictures", "PowerPoint Document"},
         "PPT"},
        {{"Root Entry", "VisioDocument"}, "VSD"},
        {{"Root Entry", "PerfectOffice_MAIN", "PerfectOffice_OBJECTS", "\x05SummaryInformation"},
         "SHW"},
        {{"Root Entry", "Contents", "Other"}, "MOF"},
    };
    for (const Case& c : cases) {
        // A 1024-byte directory holds up to eight entries, enough for every case.
        const auto directory = DirectoryOf(c.names, 1024);
        CRawFileInfo info;
        FileOLEAnalyser::CheckSectDirData(directory.data(), directory.size(), info);
        // On failure the message names the second entry.
        EXPECT_EQ(Ext(info), c.type) << c.names[1];
    }
}

TEST(OleSummary, ReadsTextsCutsLongOnesAndConvertsOtherCharsets) {
    struct Case {
        std::string title;
        std::string expected;
    };
    // Leading blanks are dropped, the 31-byte title keeps its first 24 bytes, and the GBK bytes
    // come back as UTF-8.
    const Case cases[] = {
        {"Quarterly Report", "Quarterly Report"},
        {"   Leading blanks", "Leading blanks"},
        {"A title of exactly thirty bytes", "A title of exactly thirt"},
        {"\xC4\xE3\xBA\xC3", "\xE4\xBD\xA0\xE5\xA5\xBD"},  // GBK, not UTF-8
    };
    for (const Case& c : cases) {
        const auto set = SummaryOf(c.title, kSaved);
        FileProperty property;
        CSummaryInFormation summary;
        ASSERT_TRUE(summary.GetFileInformation(set.data(), property, uint32_t(set.size())));
        EXPECT_EQ(property.title, c.expected);
        EXPECT_EQ(property.creator, "Ann Walker");
        EXPECT_EQ(property.author, "Bob Stone");
        EXPECT_EQ(property.modified, "2024-04-06-11-22-33");
    }
}

TEST(OleSummary, RefusesOtherSetsAndValuesOutsideTheStream) {
    auto set = SummaryOf("Quarterly Report", kSaved);
    FileProperty property;
    CSummaryInFormation summary;
    // Cut inside the first value: only what lies within the bytes counts.
    EXPECT_FALSE(summary.GetFileInformation(set.data(), property, 48 + 8 + 32 + 10));
    // The document summary set uses the same identifiers for other things.
    set[28] = 0x02;
    EXPECT_FALSE(summary.GetFileInformation(set.data(), property, uint32_t(set.size())));
    // A refused set leaves the title unfilled.
    EXPECT_TRUE(property.title.empty());
}

TEST(OleDeviceWalk, SizeComesFromTheLastUsedFatEntryAndIncludesTheHeader) {
    const std::vector<std::string> word = {"Root Entry",
                                           "\x01"
                                           "CompObj",
                                           "WordDocument"};
    struct Case {
        uint32_t sectorBytes;  // of the compound file
        uint32_t deviceSector;
    };
    // Each compound sector size is tried in each device sector size, so a file sector may span
    // device sectors or share one.
    for (const Case c : {Case{512, 512}, Case{512, 4096}, Case{4096, 512}, Case{4096, 4096}}) {
        SCOPED_TRACE(std::to_string(c.sectorBytes) + " in " + std::to_string(c.deviceSector));
        // Ten sectors: the last used FAT entry is index 9.
        const Compound file = MakeCompound(c.sectorBytes, 10, word);
        // The file starts at device sector 2, inside an image with 64 sectors of other data beyond
        // it.
        MemoryDevice device(
            RandomImage(c.deviceSector, 64 + uint32_t(file.bytes.size() / c.deviceSector),
                        {{2, file.bytes}}),
            c.deviceSector);
        FileOLEAnalyser analyser;
        CRawFileInfo info;
        info.startSector = 2;
        // The answer 1 means measured; ten sectors give (10 + 1) * sectorBytes, for example 5632
        // with 512-byte sectors.
        ASSERT_EQ(analyser.GetRawFileSize(info, &device), 1u);
        EXPECT_EQ(info.size, int64_t(file.bytes.size()));
        EXPECT_EQ(Ext(info), "DOC");
    }
}

TEST(OleDeviceWalk, FourKiBSectorDifatAndSizesPastFourGiB) {
    // Only the header, the DIFAT sector, the last FAT sector and the
    // directory are read; the sizes they imply pass 4 GiB.
    const uint32_t sector = 4096;
    std::vector<uint8_t> bytes(size_t(1200) * sector, 0);
    Compound small = MakeCompound(sector, 10, {"Root Entry", "Workbook"});
    // The copied header supplies the signature and the 4096-byte sector shift.
    std::copy(small.bytes.begin(), small.bytes.begin() + sector, bytes.begin());
    auto put = [&](uint32_t number, uint32_t index, uint32_t value) {
        PutLE32(bytes, (size_t(number) + 1) * sector + 4 * index, value);
    };
    // The header lists sectors 1 to 109 as FAT sectors, and the DIFAT chain starts at sector 110.
    for (uint32_t i = 0; i < 109; ++i)
        PutLE32(bytes, 76 + 4 * i, 1 + i);
    PutLE32(bytes, 68, 110);
    // The DIFAT sector adds 1000 FAT sectors, 111 to 1110, so sector 1110 holds the 1109th, at
    // index 1108.
    for (uint32_t i = 0; i < 1023; ++i)
        put(110, i, i < 1000 ? 111 + i : kFree);
    put(110, 1023, kEndOfChain);
    // Six used entries in that last FAT sector put the last used index at 1108 * 1024 + 5. The
    // size follows from adding one for the count and one for the header.
    for (uint32_t i = 0; i < 1024; ++i)
        put(1110, i, i < 6 ? kEndOfChain : kFree);
    // The directory is sector 0, which the copy below fills.
    PutLE32(bytes, 48, 0);
    const auto directory = DirectoryOf({"Root Entry", "Workbook"}, sector);
    std::copy(directory.begin(), directory.end(), bytes.begin() + sector);

    // The device holds only 1200 sectors, so the size rests on the tables alone.
    MemoryDevice device(bytes, sector);
    FileOLEAnalyser analyser;
    CRawFileInfo info;
    ASSERT_EQ(analyser.GetRawFileSize(info, &device), 1u);
    EXPECT_EQ(info.size, int64_t((1108ULL * 1024 + 6 + 1) * sector));
    EXPECT_EQ(Ext(info), "XLS");
}

TEST(OleDeviceWalk, DamagedTablesFailCleanly) {
    const Compound good = MakeCompound(512, 10, {"Root Entry", "WordDocument"});
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Each case overwrites one header slot: 76 is the first FAT sector's slot, 68 the first DIFAT
    // sector.
    const Case cases[] = {
        {"no FAT sector listed", 76, kFree},
        {"a FAT sector past the device", 76, 0x00FFFFFF},
        {"a DIFAT sector past the device", 68, 0x00FFFFF0},
    };
    for (const Case& c : cases) {
        Compound file = good;
        PutLE32(file.bytes, c.at, c.value);
        MemoryDevice device(file.bytes, 512);
        FileOLEAnalyser analyser;
        CRawFileInfo info;
        EXPECT_EQ(analyser.GetRawFileSize(info, &device), 0u) << c.what;
        // A failed walk leaves the size at 0.
        EXPECT_EQ(info.size, 0) << c.what;
    }
}

// The parameter is the device's sector size.
class OleStreaming : public ::testing::TestWithParam<uint32_t> {};

TEST_P(OleStreaming, CarvesWholeTypesAndNamesFromTheSummary) {
    const uint32_t sector = GetParam();
    Compound file = MakeCompound(512, 40,
                                 {"Root Entry",
                                  "\x01"
                                  "CompObj",
                                  "1Table", "WordDocument"});
    // The summary is small, so it sits in the mini stream at a 64-byte step.
    const auto summary = SummaryOf("Quarterly Report", kSaved);
    std::copy(summary.begin(), summary.end(), file.Sector(2) + 192);
    // The file starts at sector 3, which keys its entry in the carved map.
    const auto carved = CarveImage(RandomImage(sector, 64, {{3, file.bytes}}), sector);
    const auto found = carved.find(3);
    ASSERT_NE(found, carved.end());
    EXPECT_EQ(found->second.size, int64_t(file.bytes.size()));
    // The name joins the author, the title, the saved time with "000" after it and the extension,
    // and the folder is the author.
    EXPECT_EQ(found->second.name, "Bob Stone_Quarterly Report_2024-04-06-11-22-33000.DOC");
    EXPECT_EQ(found->second.folder, "Bob Stone");
}

TEST_P(OleStreaming, FatSectorsBeforeTheDifatCountToo) {
    const uint32_t sector = GetParam();
    // 110 FAT sectors: the first 109 stream past before the DIFAT sector
    // that lists the last one.
    const Compound file = MakeCompound(512, 109 * 128 + 10, {"Root Entry", "Workbook"});
    const auto carved =
        CarveImage(RandomImage(sector, uint32_t(8 << 20) / sector, {{1, file.bytes}}), sector);
    const auto found = carved.find(1);
    ASSERT_NE(found, carved.end());
    EXPECT_EQ(found->second.size, int64_t(file.bytes.size()));
    EXPECT_EQ(found->second.name.substr(found->second.name.size() - 3), "XLS");
    // Named by its sector range: the stream measured it, not the device walk.
    EXPECT_EQ(found->second.name.rfind("1-", 0), 0u) << found->second.name;
}

// With 4096-byte device sectors, eight 512-byte compound sectors pass in each call.
INSTANTIATE_TEST_SUITE_P(SectorSizes, OleStreaming, ::testing::Values(512u, 4096u));
