/*
 * Checks how FAT boot sectors from fixture images are classed and measured: FAT16 and FAT32 images
 * at 512- and 4096-byte sectors are recognised, and the FAT12 one is not. Edited copies of sector
 * 0 show which field changes make a sector unrecognised, and a FAT's first sector is classed on
 * its own. The last test zeroes the sectors-per-FAT field and expects FindSectorsPerFATByCopies to
 * recover it from where the FAT copies lie. The recovered value is written back into the boot
 * sector buffer.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "FATBootSector.h"
#include "FATImageDevice.h"
#include "FATSizeByCopies.h"
#include "FATTable.h"
#include "FATTableAnalyser.h"

using namespace harbex::test;

namespace {

// Sector 0 of the named fixture image, read at the given sector size.
std::vector<uint8_t> BootSector(const std::string& image, uint32_t sectorSize) {
    FATImageDevice device(FATFixtureImage(image), sectorSize);
    return device.Sector(0);
}

}  // namespace

TEST(FATBootSector, ClassifiesTheFixtureImages) {
    struct Case {
        const char* image;
        uint32_t sectorSize;
        enumFILE_SYSTEM_TYPE type;
    } cases[] = {
        {"fat16_512", 512, FILE_SYSTEM_FAT16}, {"fat16_4096", 4096, FILE_SYSTEM_FAT16},
        {"fat32_512", 512, FILE_SYSTEM_FAT32}, {"fat32_4096", 4096, FILE_SYSTEM_FAT32},
        {"fat12", 512, FILE_SYSTEM_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        const auto sector = BootSector(c.image, c.sectorSize);
        CTempFATDBR dbr(sector.data(), c.sectorSize);
        EXPECT_EQ(dbr.GetFileSystemType(), c.type);
        // IsValidDBR agrees with the type: true for each recognised image, false for FAT12.
        EXPECT_EQ(dbr.IsValidDBR(), c.type != FILE_SYSTEM_UNKNOWN);
    }
}

TEST(FATBootSector, GeometryOfAFAT32BootSector) {
    const auto sector = BootSector("fat32_512", 512);
    CTempFATDBR dbr(sector.data(), 512);
    EXPECT_EQ(dbr.GetTotalSectors(), 81920u);
    EXPECT_EQ(dbr.GetNumberOfFat(), 2);
    EXPECT_EQ(dbr.GetSectorsperCluster(), 1);
    EXPECT_EQ(dbr.GetRootDirStartCluster(), 2u);
    EXPECT_GT(dbr.GetSectorsPerFat(), 0u);
    // The FAT begins right after the reserved sectors, so both getters give the same sector.
    EXPECT_EQ(dbr.GetReservedSector(), dbr.GetFatTableStartSector());
}

TEST(FATBootSector, FieldChangesThatUnrecogniseIt) {
    struct Case {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        enumFILE_SYSTEM_TYPE expected;
    } cases[] = {
        {"lower-case type text", 82, {'f', 'a', 't', '3', '2'}, FILE_SYSTEM_FAT32},
        {"three FATs", 16, {3}, FILE_SYSTEM_UNKNOWN},
        {"no sectors per FAT", 36, {0, 0, 0, 0}, FILE_SYSTEM_UNKNOWN},
        {"bytes per sector 1024", 11, {0x00, 0x04}, FILE_SYSTEM_UNKNOWN},
        {"three sectors per cluster", 13, {3}, FILE_SYSTEM_UNKNOWN},
        {"no boot mark", 510, {0x55, 0x00}, FILE_SYSTEM_UNKNOWN},
    };
    // Offset 82 is the FAT32 type text, 16 the FAT count, 36 FAT32's sectors per FAT, 11 bytes per
    // sector and 13 sectors per cluster. At 510 the boot mark's second byte is cleared. Only the
    // type-text edit leaves the sector recognised.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto sector = BootSector("fat32_512", 512);
        std::memcpy(sector.data() + c.offset, c.bytes.data(), c.bytes.size());
        CTempFATDBR dbr(sector.data(), 512);
        EXPECT_EQ(dbr.GetFileSystemType(), c.expected);
        // An unrecognised sector reports zero sizes.
        if (c.expected == FILE_SYSTEM_UNKNOWN) {
            EXPECT_EQ(dbr.GetTotalSectors(), 0u);
            EXPECT_EQ(dbr.GetSectorsPerFat(), 0u);
        }
    }
}

TEST(FATBootSector, FAT16WithTooFewRootEntriesIsNotRecognised) {
    auto sector = BootSector("fat16_512", 512);
    // Bytes 17 and 18 hold the root entry count, low byte first.
    sector[17] = 16;  // 16 root entries
    sector[18] = 0;
    EXPECT_FALSE(CTempFATDBR(sector.data(), 512).IsValidDBR());
}

TEST(FATTableAnalyser, FAT32HeaderWinsOverFAT16) {
    uint8_t sector[512] = {0xF8, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    enumFILE_SYSTEM_TYPE type = FILE_SYSTEM_UNKNOWN;
    // This sector is classed FAT32, though a FAT16 header also begins with these four bytes.
    // `type` is overwritten by each call.
    ASSERT_TRUE(CFATTableAnalyser::IsValidFATTableFirstSector(sector, 512, type));
    EXPECT_EQ(type, FILE_SYSTEM_FAT32);
    const uint8_t fat16[512] = {0xF8, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xFF, 0xFF};
    ASSERT_TRUE(CFATTableAnalyser::IsValidFATTableFirstSector(fat16, 512, type));
    EXPECT_EQ(type, FILE_SYSTEM_FAT16);
    const uint8_t text[512] = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_FALSE(CFATTableAnalyser::IsValidFATTableFirstSector(text, 512, type));
}

// A boot sector whose sectors-per-FAT is zero is sized where the FAT's copies
// lie: the second starts where the first one's first sector repeats, or,
// where that sector cannot be read, where a FAT starts again.
TEST(FATBootSector, AFATOfNoSizeIsSizedWhereItsCopiesLie) {
    enum class Damage { kNone, kFirstFATSectorUnreadable, kFirstFATSectorZeros };
    const struct {
        const char* image;
        size_t field;
        Damage damage;
        bool sized;
    } cases[] = {
        {"fat16_512", 22, Damage::kNone, true},
        {"fat32_512", 36, Damage::kNone, true},
        {"fat16_512", 22, Damage::kFirstFATSectorUnreadable, true},
        {"fat32_512", 36, Damage::kFirstFATSectorUnreadable, true},
        // What lies at the reserved sectors' end is no FAT: the boot sector
        // does not describe this volume.
        {"fat16_512", 22, Damage::kFirstFATSectorZeros, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image + std::string(" damage ") + std::to_string(int(c.damage)));
        FATImageDevice device(FATFixtureImage(c.image), 512);
        std::vector<uint8_t> boot = device.Sector(0);
        const CTempFATDBR intact(boot.data(), 512);
        const uint32_t perFat = intact.GetSectorsPerFat();
        const int64_t firstFAT = intact.GetReservedSector();
        // An intact boot sector already has a size, so the search returns 0.
        EXPECT_EQ(FindSectorsPerFATByCopies(device, 0, boot.data(), 512), 0u) << "not sizeless";

        // Field 22 is FAT16's two-byte sectors-per-FAT. FAT32's is four bytes at 36, so bytes 38
        // and 39 are cleared too.
        std::fill_n(boot.begin() + static_cast<std::ptrdiff_t>(c.field), 2, 0);
        if (c.field == 36)
            std::fill_n(boot.begin() + 38, 2, 0);
        ASSERT_FALSE(CTempFATDBR(boot.data(), 512).IsValidDBR());
        if (c.damage == Damage::kFirstFATSectorUnreadable)
            device.MakeUnreadable(firstFAT);
        if (c.damage == Damage::kFirstFATSectorZeros)
            device.Overlay(firstFAT, std::vector<uint8_t>(512));
        // The checks below read the found size back from `boot`, so the call writes it into the
        // buffer when it succeeds.
        const uint32_t found = FindSectorsPerFATByCopies(device, 0, boot.data(), 512);
        EXPECT_EQ(found, c.sized ? perFat : 0u);
        EXPECT_EQ(CTempFATDBR(boot.data(), 512).IsValidDBR(), c.sized);
        if (c.sized) {
            EXPECT_EQ(CTempFATDBR(boot.data(), 512).GetSectorsPerFat(), perFat);
        }
    }
}
