// Where deleted files are placed on volumes used again: a placement the volume
// states is copied whole; a guess nothing confirms is copied but counted
// partly; clusters a newer file was placed on are never an older file's.
// Quick and complete scans alike, against each fixture's manifest.

#include <gtest/gtest.h>

#include "FATCopyHarness.h"
#include "FATScanHarness.h"

namespace harbex::test {
namespace {

struct Expected {
    const char* path;  // as the manifest names it
    CopyOutcome::Kind kind;
    const char* reason;  // empty when whole
    bool ownBytes;       // what is written is the file's own, byte for byte
};

struct PlacementCase {
    const char* image;
    std::vector<Expected> files;
};

constexpr auto kWhole = CopyOutcome::kWhole;
constexpr auto kPartly = CopyOutcome::kPartly;
constexpr auto kNotWritten = CopyOutcome::kNotWritten;
constexpr const char* kOverwritten = "overwritten by newer data";

// A deleted file whose own first cluster a live file took since claims the
// clusters it would lie on after it, so that no older file takes them, but
// for those of an older deleted file whose entry states its start among them:
// the newer file may have gone around it while it was live, so that file is
// copied as a guess. Here NEWER.BIN ran on over OLDER.BIN's first clusters.
std::vector<Expected> TakenStart() {
    return {
        {"/LIVE.BIN", kWhole, "", true},
        {"/Old/PRE.BIN", kNotWritten, kOverwritten, false},
        {"/New/NEWER.BIN", kNotWritten, kOverwritten, false},
        {"/Old/OLDER.BIN", kPartly, kUnconfirmed, false},
    };
}

// A newer deleted file whose guess runs on over the first cluster an older
// deleted file's entry states may have been written over that file or, while
// it was live, around it: nothing tells which, so both are copied as guesses.
// Here NEWER.BIN went on past UNDER.BIN, whose bytes are its own.
std::vector<Expected> SkippedLive() {
    return {
        {"/LIVE.BIN", kWhole, "", true},
        {"/Old/HEAD.BIN", kNotWritten, kOverwritten, false},
        {"/Old/UNDER.BIN", kPartly, kUnconfirmed, true},
        {"/New/NEWER.BIN", kPartly, kUnconfirmed, false},
    };
}

// The same, where NEWB.BIN was written over OLD.BIN's first clusters.
std::vector<Expected> NewerOverOlderStarts() {
    return {
        {"/A/KEEP.BIN", kPartly, kUnconfirmed, true},
        {"/C/NEWER.BIN", kPartly, kUnconfirmed, true},
        {"/A/SPACER.BIN", kNotWritten, kOverwritten, false},
        {"/C/NEWB.BIN", kPartly, kUnconfirmed, true},
        {"/A/OLD.BIN", kPartly, kUnconfirmed, false},
    };
}

// Two deleted files on the same clusters with the same time: neither is known
// to have been written last, so both keep them and are copied as guesses, the
// one written last with its own bytes. Within one cluster as well.
std::vector<Expected> SameTime() {
    return {
        {"/LIVE.BIN", kWhole, "", true},
        {"/A/PLACE.BIN", kPartly, kUnconfirmed, false},
        {"/B/SAME.BIN", kPartly, kUnconfirmed, true},
        {"/C/TINY.BIN", kPartly, kUnconfirmed, false},
        {"/D/TINY2.BIN", kPartly, kUnconfirmed, true},
    };
}

const PlacementCase kCases[] = {
    // Entries whose own first cluster is free keep it, whatever lies before
    // them; one whose own cluster is a live file's is moved to its
    // neighbours' block where that is free. Where a deleted file went on past
    // its first cluster is a guess: each is copied, counted partly.
    {"fat32_highword",
     {
         {"/Mixed/LIVE.BIN", kWhole, "", true},
         {"/Mixed/LOW.BIN", kPartly, kUnconfirmed, true},
         {"/Other/FILLER.BIN", kPartly, kUnconfirmed, true},
         {"/Mixed/HIGH.BIN", kPartly, kUnconfirmed, true},
         {"/Other/SPACER.BIN", kPartly, kOverwritten, false},
     }},
    {"fat16_taken_start", TakenStart()},
    {"fat32_taken_start", TakenStart()},
    {"fat16_skipped_live", SkippedLive()},
    {"fat32_skipped_live", SkippedLive()},
    {"fat16_deleted_over_deleted", NewerOverOlderStarts()},
    {"fat32_deleted_over_deleted", NewerOverOlderStarts()},
    {"fat16_same_time", SameTime()},
    {"fat32_same_time", SameTime()},
};

TEST(FATDeletedPlacement, EachFileIsCopiedAsWhatItsPlacementProves) {
    for (const PlacementCase& c : kCases) {
        const FATManifest manifest = ReadFATManifest(c.image);
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(c.image) + (complete ? ", complete" : ", quick"));
            FATImageDevice device(FATFixtureImage(c.image), manifest.sectorSize,
                                  complete ? kStorageDeviceDisk : kStorageDeviceVolume);
            const ScannedCopies scan = ScanAndCopy(
                device, complete ? RECOVERY_CONTROLLER_COMPLETE : RECOVERY_CONTROLLER_DELETED);
            ASSERT_EQ(scan.code, kResultSuccess);
            for (const Expected& file : c.files) {
                SCOPED_TRACE(file.path);
                const auto entry =
                    std::find_if(manifest.entries.begin(), manifest.entries.end(),
                                 [&](const FATManifestEntry& e) { return e.path == file.path; });
                ASSERT_NE(entry, manifest.entries.end());
                const auto copy = scan.files.find(ListedPath(*entry));
                ASSERT_NE(copy, scan.files.end());
                EXPECT_EQ(copy->second.kind, file.kind);
                EXPECT_EQ(copy->second.reason, file.reason);
                EXPECT_EQ(copy->second.sha256 == entry->sha256, file.ownBytes);
            }
        }
    }
}

// A folder removed whole, whose clusters lie between its files' data: its
// chain is cleared, but each further cluster is found where the allocator
// put it, so every one of its 30 files is listed under it and copied with
// its bytes, those past one cluster counted partly as guesses.
TEST(FATDeletedPlacement, EveryFileOfADeletedFolderIsListedUnderIt) {
    for (const char* image : {"fat16_fragmented_folders", "fat32_fragmented_folders"}) {
        const FATManifest manifest = ReadFATManifest(image);
        const uint32_t clusterBytes = FATClusterBytes(FATFixtureImage(image));
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(std::string(image) + (complete ? ", complete" : ", quick"));
            FATImageDevice device(FATFixtureImage(image), manifest.sectorSize,
                                  complete ? kStorageDeviceDisk : kStorageDeviceVolume);
            const ScannedCopies scan = ScanAndCopy(
                device, complete ? RECOVERY_CONTROLLER_COMPLETE : RECOVERY_CONTROLLER_DELETED);
            int inFolder = 0;
            for (const FATManifestEntry& entry : manifest.entries) {
                if (entry.directory || entry.path.rfind("/Old/", 0) != 0)
                    continue;
                SCOPED_TRACE(entry.path);
                ++inFolder;
                const auto copy = scan.files.find(entry.path);
                ASSERT_NE(copy, scan.files.end());
                const bool guessed = PlacedByGuess(entry, clusterBytes);
                EXPECT_EQ(copy->second.kind, guessed ? kPartly : kWhole);
                EXPECT_EQ(copy->second.reason, guessed ? kUnconfirmed : "");
                EXPECT_EQ(copy->second.sha256, entry.sha256);
            }
            EXPECT_EQ(inFolder, 30);
        }
    }
}

}  // namespace
}  // namespace harbex::test
