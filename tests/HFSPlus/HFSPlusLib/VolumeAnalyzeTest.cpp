// HFS+ recognition on the fixture volumes and disks, at several sector sizes.

#include <gtest/gtest.h>

#include "FailingSectorsDevice.h"
#include "HFSPlusTestImages.h"
#include "HFSPlusVolumeAnalyze.h"
#include "VolumeAnalyze.h"

using namespace harbex::test;

namespace {

// One fixture image read at one sector size; hfsplus_2048 is tried at 512, 2048 and 4096.
struct RecognitionCase {
    const char* image;
    uint32_t sectorSize;
};

class HFSPlusRecognition : public ::testing::TestWithParam<RecognitionCase> {};

}  // namespace

TEST_P(HFSPlusRecognition, AnswersHFSPlusWithTheVolumeSize) {
    const auto [image, sectorSize] = GetParam();
    const HFSPlusManifest manifest = ReadHFSPlusManifest(image);
    HFSPlusMemoryDevice device(HFSPlusImage(image), sectorSize);
    // The manifest gives the start and total in 512-byte sectors, and both are rescaled. With
    // 2048-byte sectors, a count of 8 becomes 8 × 512 / 2048 = 2.
    const uint64_t start = manifest.volumeStart * 512 / sectorSize;
    CHFSPlusVolumeAnalyze analyser(&device, start);
    EXPECT_EQ(analyser.GetFileSystemType(), FILE_SYSTEM_HFSPLUS);
    EXPECT_EQ(analyser.GetTotalSector(), manifest.totalSectors * 512 / sectorSize);

    char label[8];
    // The buffer is filled with 'x' first so any byte left unwritten shows up; all 8 bytes are
    // expected to be NUL.
    std::memset(label, 'x', sizeof(label));
    analyser.GetLabel(label, sizeof(label));
    EXPECT_EQ(std::string(label, sizeof(label)), std::string(sizeof(label), '\0'));
}

INSTANTIATE_TEST_SUITE_P(
    Images, HFSPlusRecognition,
    ::testing::Values(RecognitionCase{"hfsplus_2048", 512}, RecognitionCase{"hfsplus_2048", 2048},
                      RecognitionCase{"hfsplus_2048", 4096}, RecognitionCase{"hfsplus_512", 512},
                      RecognitionCase{"hfsplus_journaled", 512},
                      RecognitionCase{"hfsplus_apm_disk", 512},
                      RecognitionCase{"hfsplus_gpt_disk", 512}),
    [](const auto& info) {
        // Names such as hfsplus_2048_4096 keep the image and the sector size apart.
        return std::string(info.param.image) + "_" + std::to_string(info.param.sectorSize);
    });

TEST(HFSPlusRecognitionRefusals, OtherContentUnreadableAndMissingDevices) {
    // 8192 zero bytes are not HFS+, and the reported total is 0.
    HFSPlusMemoryDevice zeros(std::vector<uint8_t>(8192), 512);
    CHFSPlusVolumeAnalyze onZeros(&zeros, 0);
    EXPECT_EQ(onZeros.GetFileSystemType(), FILE_SYSTEM_UNKNOWN);
    EXPECT_EQ(onZeros.GetTotalSector(), 0u);

    HFSPlusMemoryDevice unreadable(HFSPlusImage("hfsplus_512"), 512);
    // The device fails every read from sector 0 on; a null device is refused as well.
    unreadable.failFrom = 0;
    EXPECT_EQ(CHFSPlusVolumeAnalyze(&unreadable, 0).GetFileSystemType(), FILE_SYSTEM_UNKNOWN);
    EXPECT_EQ(CHFSPlusVolumeAnalyze(nullptr, 0).GetFileSystemType(), FILE_SYSTEM_UNKNOWN);

    // A disk's first sectors are the partition map, not a volume.
    HFSPlusMemoryDevice disk(HFSPlusImage("hfsplus_apm_disk"), 512);
    EXPECT_EQ(CHFSPlusVolumeAnalyze(&disk, 0).GetFileSystemType(), FILE_SYSTEM_UNKNOWN);
}

// With size 0 the buffer keeps its four letters.
TEST(HFSPlusRecognitionRefusals, GetLabelWithSizeZeroWritesNothing) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    std::unique_ptr<IVolumeAnalyze> analyser(CreateHFSPlusVolumeAnalyze(&device, 0));
    char label[4] = {'a', 'b', 'c', 'd'};
    analyser->GetLabel(label, 0);
    EXPECT_EQ(std::string(label, 4), "abcd");
}

TEST(HFSPlusRecognitionRegistry, VolumeRecognitionAnswersHFSPlus) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_2048"), 512);
    std::unique_ptr<IVolumeAnalyzeController> controller(CreateVolumeAnalyzeController(&device, 0));
    // The controller's analyser for this device is the HFS+ one.
    IVolumeAnalyze* analyser = controller->GetVolumeAnzlyzer();
    ASSERT_NE(analyser, nullptr);
    EXPECT_EQ(analyser->GetFileSystemType(), FILE_SYSTEM_HFSPLUS);
}

// A volume header that cannot be read, or reads but fails its checks, gives
// way to the alternate one; with that one zeroed as well nothing is HFS+.
TEST(HFSPlusRecognitionRefusals, AnUnknownHeaderGivesWayToTheAlternate) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_2048");
    // Sector 2 of 512 bytes starts at byte 1024, the primary header. That read fails, and the
    // alternate header gives the same total.
    FailingSectorsDevice failing(HFSPlusImage("hfsplus_2048"), 512, {2});
    CHFSPlusVolumeAnalyze analyser(&failing, 0);
    EXPECT_EQ(analyser.GetFileSystemType(), FILE_SYSTEM_HFSPLUS);
    EXPECT_EQ(analyser.GetTotalSector(), manifest.totalSectors);

    std::vector<uint8_t> zeroed = HFSPlusImage("hfsplus_2048");
    // Zeroing bytes 1024 to 1535 wipes the primary header. Zeroing the alternate too, 1024 bytes
    // before the image's end, leaves no header.
    std::fill(zeroed.begin() + 1024, zeroed.begin() + 1536, 0);
    HFSPlusMemoryDevice damaged(zeroed, 512);
    CHFSPlusVolumeAnalyze throughAlternate(&damaged, 0);
    EXPECT_EQ(throughAlternate.GetFileSystemType(), FILE_SYSTEM_HFSPLUS);
    EXPECT_EQ(throughAlternate.GetTotalSector(), manifest.totalSectors);

    std::fill(zeroed.end() - 1024, zeroed.end() - 512, 0);
    HFSPlusMemoryDevice bothZeroed(zeroed, 512);
    EXPECT_EQ(CHFSPlusVolumeAnalyze(&bothZeroed, 0).GetFileSystemType(), FILE_SYSTEM_UNKNOWN);
}
