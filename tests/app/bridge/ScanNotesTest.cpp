// What a scan could not read reaches the window in the engine's own words,
// the words harbex-scan prints for the same disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "ByteOrder.h"
#include "FailingSectorsDevice.h"
#include "ImageFiles.h"
#include "KvUIController.h"
#include "KvUIScan.h"
#include "QtWait.h"
#include "ScanImages.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using harbex::test::FailingSectorsDevice;
using harbex::test::FixturePath;
using harbex::test::TempDir;

class ScanNotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        image_ = dir_ / "fat32.img";
        if (!harbex::test::DecompressXz(FixturePath("fat/fat32_512.img.xz"), image_))
            GTEST_SKIP() << "the test image could not be unpacked";
    }
    void TearDown() override {
        bridgetest::Pump(200);
        KvUIScan::instance()->ForgetResults();
    }

    // The sector holding cluster 2's entry in the first FAT, and in the second.
    std::pair<int64_t, int64_t> FirstFATSectors() const {
        const std::vector<uint8_t> bytes = FailingSectorsDevice::FileBytes(image_.string());
        const int64_t reserved = ReadLE16(bytes.data() + 14);
        const int64_t perFat = ReadLE32(bytes.data() + 36);
        return {reserved, reserved + perFat};
    }

    TempDir dir_;
    fs::path image_;
};

// A FAT sector neither copy can read is named in the scan's notes, which the
// results window shows above the files, and the sectors the disk failed to
// give are counted; a sound disk leaves them empty.
TEST_F(ScanNotesTest, AnUnreadableFATSectorIsNamedInTheScanNotes) {
    const auto [first, second] = FirstFATSectors();
    struct Case {
        const char* name;
        std::set<int64_t> failing;
        QStringList notes;
    };
    const Case cases[] = {
        {"sound disk", {}, {}},
        {"FAT sector unreadable in both copies",
         {first, second},
         {QStringLiteral("FAT sector %1 could not be read in either copy; chains through it "
                         "end there.")
              .arg(first),
          // The root's second cluster lies far from its first.
          QStringLiteral("The FAT root folder goes on past cluster 2, whose FAT entry is "
                         "unknown, at cluster 65623 by guess; folders are so read on past every "
                         "unknown entry, and the files listed past it copied counted partly."),
          // And what the disk failed to give, as harbex-scan says it.
          QStringLiteral("The scan met 2 sectors it could not read; what they held is "
                         "unknown.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingSectorsDevice device(image_.string(), 512, c.failing);
        ASSERT_TRUE(bridgetest::ScanImageDevice(&device));
        EXPECT_EQ(KvUIController::GetScanNotes(), c.notes);
        bridgetest::Pump(200);
        KvUIScan::instance()->ForgetResults();
    }
}

// A source cut short after it was measured, as an image file truncated or a
// disk pulled out during the scan: the notes say which sectors it no longer
// had, in harbex-scan's words, so that the end is no clean success.
TEST(SourceLossNotes, ASourceCutShortIsSaidWithTheSectorsItNoLongerHas) {
    constexpr int64_t kSectors = 16384;
    struct Case {
        int64_t keptSectors;
        QStringList notes;
    };
    const Case cases[] = {
        {kSectors, {}},
        {8192,
         {QStringLiteral("The source shrank or went away during the scan: its last 8192 sectors "
                         "(from sector 8192 on) could no longer be read; what they held is "
                         "unknown.")}},
    };
    int imageTime = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keptSectors);
        TempDir dir;
        const fs::path raw = dir / "source.img";
        fs::resize_file((std::ofstream(raw), raw), uintmax_t(kSectors) * 512);
        const fs::path image = dir / "source.ozt";
        ASSERT_TRUE(bridgetest::MakeOztImage(
            raw, image, bridgetest::kTestImageTime + 750 + uint64_t(++imageTime)));
        IStorageDevice* device = bridgetest::OpenImageDevice(image);
        ASSERT_NE(device, nullptr);
        fs::resize_file(image, 1536 + uintmax_t(c.keptSectors) * 512);
        ASSERT_TRUE(bridgetest::ScanImageDevice(device));
        QStringList lost;
        for (const QString& note : KvUIController::GetScanNotes())
            if (note.startsWith("The source") || note.startsWith("The scan met"))
                lost << note;
        EXPECT_EQ(lost.join("|").toStdString(), c.notes.join("|").toStdString());
        bridgetest::Pump(200);
        KvUIScan::instance()->ForgetResults();
    }
}

// A GPT disk whose primary header was wiped: the quick scan of the drive
// says above the files that its partitions were read from the backup table
// at the disk's end, with the sector, in harbex-scan's words.
TEST(PartitionTableNotes, ABackupTableReadIsSaidAboveTheFiles) {
    TempDir dir;
    const fs::path image = dir / "disk.img";
    ASSERT_TRUE(
        harbex::test::DecompressXz(FixturePath("mixed-disks/gpt_exfat_fat32.img.xz"), image));
    {
        std::fstream bytes(image, std::ios::in | std::ios::out | std::ios::binary);
        bytes.seekp(512);
        const std::vector<char> zeros(512, 0);
        bytes.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    }
    harbex::test::LoopDevice loop(image, true);
    HARBEX_REQUIRE_LOOP(loop);
    bridgetest::ReEnumerate();
    const int disk = bridgetest::DiskIndexOf(fs::path(loop.device()).filename().string());
    if (disk < 0)
        GTEST_SKIP() << "the test disk was not enumerated";
    KvUIScan::instance()->SetDeepScan(0);
    ASSERT_TRUE(KvUIController::DoScanWithDiskIndex(disk, -1));
    ASSERT_TRUE(bridgetest::WaitFor([] { return !KvUIController::IsScanRunning(); }, 60000));
    KvUIController::WaitForScanWorker();
    EXPECT_TRUE(KvUIController::GetScanNotes().contains(
        QStringLiteral("The GPT header at sector 1 is zeros; the partitions are read from the "
                       "backup GPT at sector 86015.")))
        << KvUIController::GetScanNotes().join("|").toStdString();
    bridgetest::Pump(200);
    KvUIScan::instance()->ForgetResults();
}

}  // namespace
