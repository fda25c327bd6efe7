// Deleted fragmented files whose chains the driver cleared on delete: their
// clusters after the first are a guess, which may hold the bytes of another
// deleted file whose entry is gone, even where clusters in use or another
// file's start end it. Such a file is copied and counted partly, its own
// bytes where the guess holds.

#include <gtest/gtest.h>

#include "ExFatScans.h"

namespace harbex::test {
namespace {

TEST(ExFatGuessedPlacement, AGuessIsNeverCountedWhole) {
    const FATManifest manifest = ReadExFatManifest("exfat_chain_cleared");
    ASSERT_FALSE(manifest.entries.empty());
    FATImageDevice device(ExFatImage("exfat/exfat_chain_cleared"), 512);
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "quick");
        std::map<std::string, CExFatFileNode*> byPath;
        std::map<std::string, CopyResult> copies;
        ExFatQuickScan quick;
        CompleteScan full;
        if (complete) {
            full.Run(&device, 2048);
            byPath = full.ByPath();
            copies = CopyEveryFile(*full.searcher, device, byPath);
        } else {
            quick.Run(&device);
            byPath = quick.byPath;
            copies = CopyEveryFile(*quick.searcher, device, byPath);
        }
        for (const FATManifestEntry& entry : manifest.entries) {
            SCOPED_TRACE(entry.path);
            EXPECT_EQ(byPath.count(entry.path), entry.state == "gone" ? 0u : 1u);
            if (entry.directory || entry.state == "gone")
                continue;
            EXPECT_EQ(byPath.at(entry.path)->IsDeleted() != 0, entry.deleted());
            const CopyResult& copy = copies.at(entry.path);
            if (PlacementGuessed(entry)) {
                EXPECT_EQ(copy.copied, Copied::kPartly);
                EXPECT_EQ(copy.reason, "placement guessed");
                EXPECT_EQ(copy.length, entry.size);
                // Where the guess holds, the copy is the file's own bytes.
                EXPECT_EQ(copy.sha256 == entry.sha256, entry.state == "deleted-chained");
            } else {
                EXPECT_EQ(copy.copied, Copied::kWhole) << copy.reason;
                EXPECT_EQ(copy.sha256, entry.sha256);
            }
        }
    }
}

}  // namespace
}  // namespace harbex::test
