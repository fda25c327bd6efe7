// What the raw search meets in an NTFS volume's own records (folder index
// records) is no file: a sector of index entries that happens to begin as a
// carved format's start is not taken for that format.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RawTestSupport.h"

// Named, as the tests of this folder are built as one unit.
namespace ntfs_records {

using namespace harbex::test;

using Bytes = std::vector<uint8_t>;

constexpr size_t kIndexRecordBytes = 4096;
constexpr size_t kSector = 512;
// Where an index record's entries begin, as mkntfs and ntfs-3g lay them.
constexpr size_t kFirstEntry = 0x40;

void PutLE16(Bytes& bytes, size_t at, uint16_t value) {
    bytes[at] = uint8_t(value);
    bytes[at + 1] = uint8_t(value >> 8);
}

void PutLE64(Bytes& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i)
        bytes[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A folder index entry for the file of MFT record `record` named `name`
// (ASCII), in folder record 5, with the time stamps and sizes a small file has.
Bytes FolderIndexEntry(uint64_t record, const std::string& name) {
    const size_t keyLength = 0x42 + 2 * name.size();
    Bytes entry((16 + keyLength + 7) & ~size_t{7}, 0);
    PutLE64(entry, 0, record | uint64_t{1} << 48);  // sequence number 1
    PutLE16(entry, 8, uint16_t(entry.size()));
    PutLE16(entry, 10, uint16_t(keyLength));
    PutLE64(entry, 16, 5 | uint64_t{5} << 48);  // the root folder
    for (size_t time = 0; time < 4; ++time)
        PutLE64(entry, 24 + 8 * time, 0x01D9'5A3C'7F00'0000 + record * 10'000'000);
    PutLE64(entry, 56, 4096);  // allocated
    PutLE64(entry, 64, 1);     // real size
    PutLE32(entry, 72, 0x20);  // archive
    entry[80] = uint8_t(name.size());
    entry[81] = 3;  // Win32 and DOS name
    for (size_t i = 0; i < name.size(); ++i)
        entry[82 + 2 * i] = uint8_t(name[i]);
    return entry;
}

// An index record ("INDX", its update sequence applied as on the disk)
// holding entries of consecutive records from `firstRecord`, each named by
// its number in 7 letters, but for `longNamed`, named at length.
Bytes FolderIndexRecord(uint64_t firstRecord, uint64_t longNamed, const std::string& longName) {
    Bytes record(kIndexRecordBytes, 0);
    std::memcpy(record.data(), "INDX", 4);
    PutLE16(record, 4, 0x28);  // update sequence array
    PutLE16(record, 6, uint16_t(kIndexRecordBytes / kSector + 1));
    PutLE32(record, 0x18, uint32_t(kFirstEntry - 0x18));
    size_t at = kFirstEntry;
    for (uint64_t file = firstRecord; at + 200 < kIndexRecordBytes; ++file) {
        const Bytes entry = FolderIndexEntry(
            file, file == longNamed ? longName : "n" + std::to_string(100000 + file));
        Place(record, at, entry);
        at += entry.size();
    }
    Bytes end(16, 0);
    PutLE16(end, 8, 16);
    PutLE16(end, 12, 2);  // the last entry
    Place(record, at, end);
    PutLE32(record, 0x1C, uint32_t(at + 16 - 0x18));
    PutLE32(record, 0x20, uint32_t(kIndexRecordBytes - 0x18));
    const uint16_t sequence = 0x0007;
    PutLE16(record, 0x28, sequence);
    for (size_t sector = 1; sector <= kIndexRecordBytes / kSector; ++sector) {
        const size_t last = sector * kSector - 2;
        record[0x28 + 2 * sector] = record[last];
        record[0x28 + 2 * sector + 1] = record[last + 1];
        PutLE16(record, last, sequence);
    }
    return record;
}

TEST(NtfsRecords, FolderIndexEntriesAreNoDrawing) {
    // Record 461's entry begins the record's third sector with CD 01 00 00,
    // the start of a drawing format that states its length at byte 1100:
    // there lie the second and third letters of a later entry's name, which
    // make it 3 MB long.
    const Bytes index = FolderIndexRecord(451, 461, "Holiday photos - beach, day two.txt");
    const size_t entryAt = kFirstEntry + 10 * 96;
    ASSERT_EQ(entryAt % kSector, 0u);
    ASSERT_EQ(Bytes(index.begin() + long(entryAt), index.begin() + long(entryAt) + 4),
              (Bytes{0xCD, 0x01, 0x00, 0x00}));
    ASSERT_EQ(index[entryAt + 1100], '1');

    Bytes image(kSector * 4, 0);
    Place(image, image.size(), index);
    Place(image, image.size(), Bytes(kSector * 4, 0));
    const auto carved = CarveImage(image, kSector);
    for (const auto& [start, file] : carved)
        ADD_FAILURE() << file.name << " carved at sector " << start << ", " << file.size
                      << " bytes";
}

// The drawing format of that start stays found where its sector is no index
// entry.
TEST(NtfsRecords, TheLengthFormIsFoundWhereItIsNoIndexEntry) {
    Bytes lengthForm = {0xCD, 0x01, 0x00, 0x00};
    lengthForm.resize(2 * kSector, 0x41);
    Bytes entry = FolderIndexEntry(461, "n100461");
    entry.resize(2 * kSector, 0x20);
    CRawFileAnalyserListSingle::CreateInstance()->ReinitAnalyzeList(nullptr);
    CRawFileInfo info;
    ASSERT_NE(Recognise(lengthForm.data(), info), nullptr);
    EXPECT_EQ(info.fileType, 91);
    EXPECT_EQ(Recognise(entry.data(), info), nullptr);
}

}  // namespace ntfs_records
