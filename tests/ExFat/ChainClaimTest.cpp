// A deleted fragmented file whose FAT chain is left whole lies where the
// chain says, wherever the chain starts: on an older deleted file's clusters
// past their first, across a live file, on over another older file's start.
// The chain's file is copied along it and counted by its content; the older
// files lose those clusters to it.

#include <gtest/gtest.h>

#include "CopyContentCheck.h"
#include "ExFatScans.h"

namespace harbex::test {
namespace {

struct ChainCase {
    const char* path;
    Copied copied;
    bool ownBytes;       // the copy is the file's own, byte for byte
    const char* reason;  // empty when whole
};

// exfat_chain_over_older_*: /New/later.zip's chain starts on /Old/early.zip's
// third cluster (/kept.zip took its first two), jumps /live.txt and runs on
// over /Old/picture.png's first three clusters.
constexpr ChainCase kChainCases[] = {
    {"/New/later.zip", Copied::kWhole, true, ""},
    {"/Old/early.zip", Copied::kNotWritten, false, "overwritten by newer data"},
    {"/Old/picture.png", Copied::kPartly, false, "overwritten by newer data"},
    {"/kept.zip", Copied::kWhole, true, ""},
    {"/live.txt", Copied::kWhole, true, ""},
};

class ExFatIntactChain : public ::testing::TestWithParam<const char*> {};

TEST_P(ExFatIntactChain, ClaimsItsClustersFromOlderFilesWhereverItStarts) {
    const FATManifest manifest = ReadExFatManifest(GetParam());
    FATImageDevice device(ExFatImage(std::string("exfat/") + GetParam()), 512);
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "quick");
        ExFatQuickScan quick;
        CompleteScan full;
        std::map<std::string, CopyResult> copies;
        if (complete) {
            full.Run(&device, 2048);
            copies = CopyEveryFile(*full.searcher, device, full.ByPath(), &CheckCopiedContent);
        } else {
            quick.Run(&device);
            copies = CopyEveryFile(*quick.searcher, device, quick.byPath, &CheckCopiedContent);
        }
        for (const ChainCase& c : kChainCases) {
            SCOPED_TRACE(c.path);
            const auto entry =
                std::find_if(manifest.entries.begin(), manifest.entries.end(),
                             [&](const FATManifestEntry& e) { return e.path == c.path; });
            ASSERT_NE(entry, manifest.entries.end());
            ASSERT_EQ(copies.count(c.path), 1u);
            const CopyResult& copy = copies.at(c.path);
            EXPECT_EQ(copy.copied, c.copied) << copy.reason;
            EXPECT_EQ(copy.reason, c.reason);
            if (c.copied != Copied::kNotWritten) {
                EXPECT_EQ(copy.length, entry->size);
            }
            EXPECT_EQ(copy.sha256 == entry->sha256, c.ownBytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, ExFatIntactChain,
                         ::testing::Values("exfat_chain_over_older_4096",
                                           "exfat_chain_over_older_131072"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace harbex::test
