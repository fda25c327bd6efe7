// Deleted files placed by their file records whose clusters newer data took
// without a record left to say so: the copy's own content tells.

#include <gtest/gtest.h>

#include "CopyContentCheck.h"
#include "FailingSectorsDevice.h"
#include "NTFSScanHarness.h"

using namespace harbex::test;

namespace {

// A JPEG deleted, a PNG written over most of its clusters and deleted, the
// PNG's record taken by a 5-byte file: the JPEG's record still places it
// there, its copy holds the PNG's bytes from its first byte on, and it never
// counts whole. In ntfs_record_reuse the PNG began on the JPEG's first
// cluster, so the copy begins with the PNG's signature; in
// ntfs_first_cluster_taken it began a cluster before, so the copy begins
// with the PNG's compressed data, which no analyser knows.
class NTFSContentVerdict : public ::testing::TestWithParam<const char*> {};

TEST_P(NTFSContentVerdict, ADeletedFileNotItsFormatFromItsFirstByteIsNeverWhole) {
    const NTFSManifest manifest = ReadNTFSManifest(GetParam());
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "quick");
        FailingSectorsDevice device(NTFSFixtureImage(GetParam()).string(), 512, {});
        std::map<std::string, NTFSCopy> copies;
        if (complete) {
            CompleteScan scan(device, 8192, true);
            copies = CopyOutFiles(scan.searcher.get(), &device, scan.byPath, &CheckCopiedContent);
        } else {
            NTFSQuickScan scan;
            scan.Run(&device);
            ASSERT_EQ(scan.code, kResultSuccess);
            copies = CopyOutFiles(scan.searcher.get(), &device, scan.byPath, &CheckCopiedContent);
        }
        for (const NTFSManifestEntry& entry : manifest.entries) {
            SCOPED_TRACE(entry.path);
            const auto found = copies.find(entry.path);
            if (entry.state == "record-reused") {
                EXPECT_EQ(found, copies.end());
                continue;
            }
            ASSERT_NE(found, copies.end());
            const NTFSCopy& copy = found->second;
            if (entry.state == "live") {
                EXPECT_EQ(copy.outcome, NTFSCopy::kWhole);
                EXPECT_EQ(copy.sha256, entry.sha256);
                continue;
            }
            EXPECT_NE(copy.sha256, entry.sha256);
            EXPECT_EQ(copy.bytes.size(), static_cast<size_t>(entry.size));
            EXPECT_EQ(copy.outcome, NTFSCopy::kPartly);
            EXPECT_EQ(copy.reason, "its content does not check (from byte 0)");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Images, NTFSContentVerdict,
                         ::testing::Values("ntfs_record_reuse", "ntfs_first_cluster_taken"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
