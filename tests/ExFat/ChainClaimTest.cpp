// A deleted fragmented file whose FAT chain is left whole lies where the
// chain says, wherever the chain starts: on an older deleted file's clusters
// past their first, across a live file, on over another older file's start.
// The chain's file is copied along it and counted by its content; the older
// files lose those clusters to it.

#include <gtest/gtest.h>

#include <random>

#include "CopyContentCheck.h"
#include "ExFatScans.h"
#include "FailingSectorsDevice.h"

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

// exfat_stale_bitmap_*: /New/clip.mp4 starts on /Old/photo.jpg's first
// cluster; /New/bundle.zip, written in turn with it, runs on across
// /live.bin over /Old/image.png's first clusters. Both were deleted last, and
// the allocation bitmap still marks their clusters in use: no live file holds
// them, so the bitmap's sector is unknown, the chains are followed all the
// same, and the newer files are counted by their own content.
constexpr ChainCase kStaleBitmapCases[] = {
    {"/New/clip.mp4", Copied::kWhole, true, ""},
    {"/New/bundle.zip", Copied::kWhole, true, ""},
    {"/Old/photo.jpg", Copied::kNotWritten, false, "overwritten by newer data"},
    {"/Old/image.png", Copied::kPartly, false, "overwritten by newer data"},
    {"/first.bin", Copied::kWhole, true, ""},
    {"/live.bin", Copied::kWhole, true, ""},
};

constexpr int64_t kBitmapSector = 4096;

// What the bitmap's sector holds: as the driver left it, or unreadable,
// zeroed or random; each is as unknown as the others.
enum class BitmapDamage { kNone, kUnreadable, kZeroed, kRandom };

struct StaleBitmapCase {
    const char* image;
    BitmapDamage damage;
};

std::string BitmapNote(BitmapDamage damage) {
    if (damage == BitmapDamage::kUnreadable)
        return "the exFAT allocation bitmap could not be read at sector 4096; deleted files over "
               "the clusters it maps there are copied unchecked";
    return "the exFAT allocation bitmap at sector 4096 does not agree with the files in use (it "
           "marks free clusters they hold, or in use clusters none holds); deleted files over the "
           "clusters it maps there are copied unchecked";
}

std::string DamageName(BitmapDamage damage) {
    static constexpr const char* kNames[] = {"as_left", "unreadable", "zeroed", "random"};
    return kNames[int(damage)];
}

class ExFatStaleBitmap : public ::testing::TestWithParam<StaleBitmapCase> {};

TEST_P(ExFatStaleBitmap, NewerChainsAreFollowedAndJudgedByTheirContent) {
    const StaleBitmapCase& c = GetParam();
    const FATManifest manifest = ReadExFatManifest(c.image);
    std::vector<uint8_t> bytes =
        FailingSectorsDevice::FileBytes(ExFatImage(std::string("exfat/") + c.image).string());
    ASSERT_GT(bytes.size(), size_t(kBitmapSector + 1) * 512);
    std::mt19937 random(20261214);
    for (size_t i = 0; i < 512; ++i) {
        uint8_t& byte = bytes[size_t(kBitmapSector) * 512 + i];
        if (c.damage == BitmapDamage::kZeroed)
            byte = 0;
        else if (c.damage == BitmapDamage::kRandom)
            byte = uint8_t(random());
    }
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "quick");
        FailingSectorsDevice device(bytes, 512,
                                    c.damage == BitmapDamage::kUnreadable
                                        ? std::set<int64_t>{kBitmapSector}
                                        : std::set<int64_t>{});
        ExFatQuickScan quick;
        CompleteScan full;
        std::map<std::string, CopyResult> copies;
        std::vector<std::string> notes;
        if (complete) {
            full.Run(&device, 2048);
            copies = CopyEveryFile(*full.searcher, device, full.ByPath(), &CheckCopiedContent);
            notes = NotesOf(full.progress);
        } else {
            quick.Run(&device);
            copies = CopyEveryFile(*quick.searcher, device, quick.byPath, &CheckCopiedContent);
            notes = NotesOf(quick.progress);
        }
        EXPECT_EQ(notes, std::vector<std::string>{BitmapNote(c.damage)});
        for (const ChainCase& expected : kStaleBitmapCases) {
            SCOPED_TRACE(expected.path);
            const auto entry =
                std::find_if(manifest.entries.begin(), manifest.entries.end(),
                             [&](const FATManifestEntry& e) { return e.path == expected.path; });
            ASSERT_NE(entry, manifest.entries.end());
            ASSERT_EQ(copies.count(expected.path), 1u);
            const CopyResult& copy = copies.at(expected.path);
            EXPECT_EQ(copy.copied, expected.copied) << copy.reason;
            EXPECT_EQ(copy.reason, expected.reason);
            EXPECT_EQ(copy.sha256 == entry->sha256, expected.ownBytes);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, ExFatStaleBitmap,
    ::testing::Values(StaleBitmapCase{"exfat_stale_bitmap_4096", BitmapDamage::kNone},
                      StaleBitmapCase{"exfat_stale_bitmap_32768", BitmapDamage::kNone},
                      StaleBitmapCase{"exfat_stale_bitmap_4096", BitmapDamage::kUnreadable},
                      StaleBitmapCase{"exfat_stale_bitmap_32768", BitmapDamage::kUnreadable},
                      StaleBitmapCase{"exfat_stale_bitmap_4096", BitmapDamage::kZeroed},
                      StaleBitmapCase{"exfat_stale_bitmap_32768", BitmapDamage::kZeroed},
                      StaleBitmapCase{"exfat_stale_bitmap_4096", BitmapDamage::kRandom},
                      StaleBitmapCase{"exfat_stale_bitmap_32768", BitmapDamage::kRandom}),
    [](const auto& info) {
        return std::string(info.param.image) + "_" + DamageName(info.param.damage);
    });

}  // namespace
}  // namespace harbex::test
