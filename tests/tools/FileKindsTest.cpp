// harbex-scan --types chooses the kinds of file listed and copied, never what
// a listed file's copy holds or how it counts: the newer deleted files that
// took the clusters of older deleted pictures are of another kind, and take
// them whatever kinds are listed. Quick and complete scans alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "HarbexListing.h"
#include "HarbexRecoverRun.h"
#include "TestSupport.h"

namespace harbex::test {
namespace {

struct KindsCase {
    const char* image;  // below the fixtures folder, without ".img.xz"
    const char* type;   // the searcher type in the listing
};

class HarbexScanFileKinds : public ::testing::TestWithParam<KindsCase> {};

TEST_P(HarbexScanFileKinds, TheKindsListedNeverChangeACopyOrItsVerdict) {
    TempDir folder;
    const auto image = folder / "volume.img";
    ASSERT_TRUE(DecompressXz(FixturePath(std::string(GetParam().image) + ".img.xz"), image));
    for (const char* mode : {"--quick", "--complete"}) {
        SCOPED_TRACE(mode);
        const RecoveredScan every(GetParam().type, std::string(mode) + " --types 127",
                                  image.string());
        const RecoveredScan pictures(GetParam().type, std::string(mode) + " --types 2",
                                     image.string());
        int listed = 0;
        for (const auto& [path, found] : pictures.listed) {
            if (found.directory)
                continue;
            SCOPED_TRACE(path);
            ++listed;
            ASSERT_TRUE(every.listed.count(path)) << every.output;
            const bool copied = std::filesystem::exists(pictures.CopyOf(path));
            ASSERT_EQ(copied, std::filesystem::exists(every.CopyOf(path)));
            if (copied) {
                EXPECT_EQ(Sha256OfFile(pictures.CopyOf(path)), Sha256OfFile(every.CopyOf(path)));
            }
        }
        EXPECT_EQ(listed, 2) << pictures.output;
        // Newer data took both pictures' clusters: neither is whole.
        const RecoveryTotals totals = ParseTotals(pictures.output);
        EXPECT_EQ(totals.whole, 0) << pictures.output;
        EXPECT_NE(pictures.output.find("not written: overwritten by newer data\n"),
                  std::string::npos)
            << pictures.output;
    }
}

// exfat_claimed_chains: two files of another kind, fragmented and deleted
// with their FAT chains whole; fat16_kinds_over: one, deleted too.
INSTANTIATE_TEST_SUITE_P(Images, HarbexScanFileKinds,
                         ::testing::Values(KindsCase{"exfat/exfat_claimed_chains", "33"},
                                           KindsCase{"fat/fat16_kinds_over", "32"}),
                         [](const auto& info) {
                             const std::string image = info.param.image;
                             return image.substr(image.find('/') + 1);
                         });

}  // namespace
}  // namespace harbex::test
