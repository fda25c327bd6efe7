// HFS+ volumes on a disk whose chosen sectors cannot be read, scanned quick
// and complete and copied out: what the unreadable sectors held is lost and
// said, nothing more, and no file is counted whole with bytes not its own.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>

#include "Bitmap.h"
#include "FailingSectorsDevice.h"
#include "HFSPlusCompleteSearcher.h"
#include "HFSPlusCopyOut.h"
#include "HFSPlusQuickSearcher.h"
#include "HFSPlusTestTrees.h"
#include "HFSPlusVolume.h"
#include "HFSPlusVolumeAnalyze.h"
#include "ScanFailure.h"

using namespace harbex::test;

namespace {

struct Scanned {
    std::map<std::string, CopyOutcome> copies;  // by file name
    std::vector<std::string> notes;
};

// A failing disk may take seconds over each read of a bad sector.
void ExpectEachAskedAtMostTwice(FailingSectorsDevice& device, const std::set<int64_t>& failing) {
    for (const int64_t sector : failing)
        EXPECT_LE(device.TimesAsked(sector), 2) << "sector " << sector;
}

std::vector<std::string> NotesOf(const CountingSink& sink) {
    std::vector<std::string> notes;
    for (const _PROGRESS_INFO& record : sink.records) {
        if (record.text[0] != '\0')
            notes.emplace_back(record.text);
    }
    return notes;
}

Scanned QuickScanOf(std::vector<uint8_t> image, const std::set<int64_t>& failing) {
    FailingSectorsDevice device(std::move(image), 512, failing);
    CHFSPlusQuickFileSystemSearchController searcher;
    RecordingBuilder builder;
    CountingSink sink;
    searcher.SetDirecotryTreeBuilder(&builder);
    searcher.QuickSearchFiles(&device, &sink);
    Scanned scanned{CopyEveryFile(searcher, device, builder.nodes), NotesOf(sink)};
    ExpectEachAskedAtMostTwice(device, failing);
    return scanned;
}

Scanned QuickScan(const std::string& image, const std::set<int64_t>& failing) {
    return QuickScanOf(HFSPlusImage(image), failing);
}

// The image with the 512 bytes at `sector` zeroed, or (`random`) filled with
// bytes of a fixed seed.
std::vector<uint8_t> WithSectorSpoilt(std::vector<uint8_t> image, int64_t sector, bool random) {
    std::mt19937 bytes(81);
    for (size_t i = 0; i < 512; ++i)
        image[size_t(sector) * 512 + i] = random ? static_cast<uint8_t>(bytes()) : 0;
    return image;
}

// `block`: the sectors the scan hands the searcher at a time.
Scanned CompleteScanOf(std::vector<uint8_t> image, const std::set<int64_t>& failing,
                       long long block = 2048) {
    FailingSectorsDevice device(std::move(image), 512, failing);
    CHFSPlusCompleteFileSystemSearchController searcher;
    RecordingBuilder builder;
    CountingSink sink;
    TBitmap bitmap;
    searcher.SetDevice(&device);
    searcher.SetDirecotryTreeBuilder(&builder);
    searcher.SetBitmap(&bitmap);
    searcher.SetIProgressSink(&sink);
    searcher.PreparetoSearch();
    for (long long first = 0; first < device.GetTotalSectors(); first += block)
        searcher.AnalyzeBlock(first, std::min(block, device.GetTotalSectors() - first));
    searcher.EndSearch(1);
    Scanned scanned{CopyEveryFile(searcher, device, builder.nodes), NotesOf(sink)};
    ExpectEachAskedAtMostTwice(device, failing);
    return scanned;
}

Scanned CompleteScan(const std::string& image, const std::set<int64_t>& failing) {
    return CompleteScanOf(HFSPlusImage(image), failing);
}

std::string FileName(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

struct FailingCase {
    const char* what;
    std::set<int64_t> failing;
    std::set<std::string> lost;  // names of the files no longer listed
    const char* note;            // what the scan says of it
};

// Every file of the manifest but the lost ones copied whole with its own bytes.
void ExpectAllButTheLostWhole(const HFSPlusManifest& manifest, const FailingCase& c,
                              const Scanned& scanned) {
    for (const HFSPlusManifestEntry& entry : manifest.entries) {
        if (entry.directory || entry.deleted)
            continue;
        const std::string name = FileName(entry.path);
        SCOPED_TRACE(name);
        const auto copy = scanned.copies.find(name);
        if (c.lost.count(name) != 0) {
            EXPECT_EQ(copy, scanned.copies.end());
            continue;
        }
        ASSERT_NE(copy, scanned.copies.end());
        EXPECT_EQ(copy->second.kind, CopyOutcome::kWhole) << copy->second.reason;
        EXPECT_EQ(copy->second.sha256, entry.sha256);
    }
    const bool said = std::any_of(
        scanned.notes.begin(), scanned.notes.end(),
        [&](const std::string& note) { return note.find(c.note) != std::string::npos; });
    EXPECT_TRUE(said) << testing::PrintToString(scanned.notes);
}

// As the volume stores it: decomposed.
const char* const kUnicodeName =
    "U\xcc\x88ni\xcc\x88"
    "co\xcc\x88"
    "de\xcc\x81 \xe5\x90\x8d\xe5\x89\x8d \xe2\x98\x83.txt";

// hfsplus_2048: 4096-byte catalog nodes of eight sectors from sector 4 on: the
// header node, the root index node (12), the first leaf (36 to 43), a middle
// leaf (484 to 491) and the last leaf (1036 to 1043).
const FailingCase kCatalogCases[] = {
    {"first leaf, its descriptor's sector",
     {36},
     {"empty.dat"},
     "HFS+ catalog node 4 (sector 36) could not be read in part"},
    {"first leaf, a middle sector",
     {40},
     {kUnicodeName, "report 2024.doc"},
     "HFS+ catalog node 4 (sector 40) could not be read in part"},
    {"first leaf, the sector of its record offsets",
     {43},
     {"file 0001.txt"},
     "HFS+ catalog node 4 (sector 43) could not be read in part"},
    {"a middle leaf",
     {488},
     {"file 0779.txt", "file 0780.txt", "file 0781.txt"},
     "HFS+ catalog node 60 (sector 488) could not be read in part"},
    {"last leaf",
     {1036},
     {"picture.jpg"},
     "HFS+ catalog node 129 (sector 1036) could not be read in part"},
    {"the root index node", {12}, {}, "HFS+ catalog node 1 (sector 12) could not be read"},
    {"the header node",
     {4},
     {},
     "HFS+ catalog header node (sector 4) could not be read; the catalog is rebuilt"},
};

}  // namespace

TEST(HFSPlusFailingDisk, QuickScanLosesOnlyWhatTheUnreadableSectorHeld) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_2048");
    ASSERT_FALSE(manifest.entries.empty());
    for (const FailingCase& c : kCatalogCases) {
        SCOPED_TRACE(c.what);
        ExpectAllButTheLostWhole(manifest, c, QuickScan("hfsplus_2048", c.failing));
    }
    // The first volume header unreadable, zeroed or random: the alternate serves alike.
    const std::vector<uint8_t>& image = HFSPlusImage("hfsplus_2048");
    const struct {
        const char* what;
        std::vector<uint8_t> image;
        std::set<int64_t> failing;
        const char* note;
    } headers[] = {
        {"unreadable", image, {2}, "HFS+ volume header (sector 2) could not be read"},
        {"zeroed",
         WithSectorSpoilt(image, 2, false),
         {},
         "HFS+ volume header (sector 2) is damaged"},
        {"random",
         WithSectorSpoilt(image, 2, true),
         {},
         "HFS+ volume header (sector 2) is damaged"},
    };
    for (const auto& h : headers) {
        SCOPED_TRACE(h.what);
        FailingSectorsDevice device(h.image, 512, h.failing);
        EXPECT_EQ(CHFSPlusVolumeAnalyze(&device, 0).GetFileSystemType(), FILE_SYSTEM_HFSPLUS);
        const std::string note = std::string(h.note) +
                                 "; the volume is read through its alternate header at sector 7802";
        const FailingCase header{h.what, h.failing, {}, note.c_str()};
        ExpectAllButTheLostWhole(manifest, header, QuickScanOf(h.image, h.failing));
    }
}

TEST(HFSPlusFailingDisk, CompleteScanLosesOnlyWhatTheUnreadableSectorHeld) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_2048");
    ASSERT_FALSE(manifest.entries.empty());
    for (const FailingCase& c : kCatalogCases) {
        SCOPED_TRACE(c.what);
        ExpectAllButTheLostWhole(manifest, c, CompleteScan("hfsplus_2048", c.failing));
    }
    // The volume is found through its alternate header; the first is named.
    const FailingCase header{"the volume header",
                             {2},
                             {},
                             "HFS+ volume header (sector 2) could not be read; the volume is "
                             "read through its alternate header at sector 7802"};
    ExpectAllButTheLostWhole(manifest, header, CompleteScan("hfsplus_2048", header.failing));

    std::vector<uint8_t> zeroed = HFSPlusImage("hfsplus_2048");
    std::fill_n(zeroed.begin() + 2 * 512, 512, uint8_t{0});
    const FailingCase damaged{"the volume header zeroed",
                              {},
                              {},
                              "HFS+ volume header (sector 2) is damaged; the volume is read "
                              "through its alternate header at sector 7802"};
    ExpectAllButTheLostWhole(manifest, damaged, CompleteScanOf(std::move(zeroed), {}));
}

// hfsplus_2048's first catalog leaf holds in sector 38 the records of the
// folders /Many (id 23) and /Photos (id 1524), whose threads lie in sectors
// 43 and 1036. With that sector lost, each folder is placed by its thread,
// so its files stay in it; the files whose records lay there are lost.
TEST(HFSPlusFailingDisk, AFolderWhoseRecordIsLostIsPlacedByItsThread) {
    const auto expectPlaced = [](const RecordingBuilder& builder) {
        const struct {
            const char* name;
            int64_t id;
        } folders[] = {{"Many", 23}, {"Photos", 1524}};
        for (const auto& folder : folders) {
            SCOPED_TRACE(folder.name);
            const IFileNode* node = builder.Named(folder.name);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->GetCurrentNodeID(), folder.id);
            EXPECT_EQ(node->GetParentNodeID(), 2);
        }
        ASSERT_NE(builder.Named("file 0001.txt"), nullptr);
        EXPECT_EQ(builder.Named("file 0001.txt")->GetParentNodeID(), 23);
        EXPECT_EQ(builder.Named("README.txt"), nullptr);
    };
    {
        SCOPED_TRACE("quick");
        FailingSectorsDevice device(HFSPlusImage("hfsplus_2048"), 512, {38});
        CHFSPlusQuickFileSystemSearchController searcher;
        RecordingBuilder builder;
        CountingSink sink;
        searcher.SetDirecotryTreeBuilder(&builder);
        searcher.QuickSearchFiles(&device, &sink);
        expectPlaced(builder);
    }
    {
        SCOPED_TRACE("complete");
        FailingSectorsDevice device(HFSPlusImage("hfsplus_2048"), 512, {38});
        CHFSPlusCompleteFileSystemSearchController searcher;
        RecordingBuilder builder;
        searcher.SetDevice(&device);
        searcher.SetDirecotryTreeBuilder(&builder);
        searcher.PreparetoSearch();
        searcher.AnalyzeBlock(0, device.GetTotalSectors());
        searcher.EndSearch(1);
        expectPlaced(builder);
    }
}

// hfsplus_reused: its allocation file's bits lie in sector 144. Whether that
// sector cannot be read or reads but contradicts the volume's records
// (zeroed, or random: the catalog, the journal and the live files' blocks
// not all marked in use), both deleted files lie over blocks whose bits are
// unknown: their copies cannot be told from newer data, so neither is whole,
// and what the sound map copies whole keeps its own bytes. The live files
// are whole.
TEST(HFSPlusFailingDisk, DeletedFilesOverUnreadableAllocationBitsAreNotCountedWhole) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_reused");
    ASSERT_FALSE(manifest.entries.empty());
    const std::string cost =
        "; deleted files over the blocks it maps there are copied without being checked "
        "against it";
    const std::string contradicts =
        "HFS+ allocation file (sector 144) reads but contradicts the volume's records (blocks "
        "marked free that a file or the volume's own structures hold)" +
        cost;
    const struct {
        const char* what;
        std::set<int64_t> failing;
        bool spoilt;
        bool random;
        std::string note;
    } kinds[] = {
        {"unreadable",
         {144},
         false,
         false,
         "HFS+ allocation file (sector 144) could not be read in part" + cost},
        {"zeroed", {}, true, false, contradicts},
        {"random", {}, true, true, contradicts},
    };
    for (const bool complete : {false, true}) {
        const Scanned clean =
            complete ? CompleteScan("hfsplus_reused", {}) : QuickScan("hfsplus_reused", {});
        for (const auto& kind : kinds) {
            SCOPED_TRACE(std::string(kind.what) + (complete ? " complete" : " quick"));
            std::vector<uint8_t> image = HFSPlusImage("hfsplus_reused");
            if (kind.spoilt)
                image = WithSectorSpoilt(std::move(image), 144, kind.random);
            const Scanned scanned =
                complete ? CompleteScanOf(image, kind.failing) : QuickScanOf(image, kind.failing);
            for (const HFSPlusManifestEntry& entry : manifest.entries) {
                if (entry.directory)
                    continue;
                SCOPED_TRACE(entry.path);
                const auto copy = scanned.copies.find(FileName(entry.path));
                ASSERT_NE(copy, scanned.copies.end());
                const CopyOutcome& before = clean.copies.at(FileName(entry.path));
                if (entry.deleted) {
                    EXPECT_EQ(copy->second.kind, CopyOutcome::kPartly);
                    EXPECT_EQ(copy->second.reason,
                              "could not be checked against the allocation map");
                    if (before.kind == CopyOutcome::kWhole) {
                        EXPECT_EQ(copy->second.sha256, before.sha256);
                    }
                } else {
                    EXPECT_EQ(copy->second.kind, CopyOutcome::kWhole);
                    EXPECT_EQ(copy->second.sha256, entry.sha256);
                }
            }
            EXPECT_EQ(std::count(scanned.notes.begin(), scanned.notes.end(), kind.note), 1)
                << testing::PrintToString(scanned.notes);
        }
    }
}

// hfsplus_reused_wide: an allocation file of two sectors; the bits of
// a-taken.bin (reused in part) and b-untouched.bin lie in the first, those of
// y-taken.bin (reused in part) and z-untouched.bin in the second, which
// cannot be read. Its two deleted files are copied unchecked; the first
// sector still refuses a-taken.bin's reused blocks and vouches for
// b-untouched.bin.
TEST(HFSPlusFailingDisk, TheRestOfTheAllocationFileStaysInForce) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_reused_wide");
    ASSERT_FALSE(manifest.entries.empty());
    const std::vector<uint8_t> text = ReadFile(FixturePath("hfsplus/hfsplus_reused_wide.manifest"));
    const std::string lines(text.begin(), text.end());
    const size_t at = lines.find("#allocation_sector\t");
    ASSERT_NE(at, std::string::npos);
    const int64_t mapSector = std::stoll(lines.substr(at + 19));
    const std::map<std::string, std::string> partly = {
        {"a-taken.bin", "overwritten by newer data"},
        {"y-taken.bin", "could not be checked against the allocation map"},
        {"z-untouched.bin", "could not be checked against the allocation map"},
    };
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "quick");
        const Scanned scanned = complete ? CompleteScan("hfsplus_reused_wide", {mapSector})
                                         : QuickScan("hfsplus_reused_wide", {mapSector});
        for (const HFSPlusManifestEntry& entry : manifest.entries) {
            const std::string name = FileName(entry.path);
            SCOPED_TRACE(name);
            const auto copy = scanned.copies.find(name);
            ASSERT_NE(copy, scanned.copies.end());
            const auto reason = partly.find(name);
            if (reason != partly.end()) {
                EXPECT_EQ(copy->second.kind, CopyOutcome::kPartly);
                EXPECT_EQ(copy->second.reason, reason->second);
            } else {
                EXPECT_EQ(copy->second.kind, CopyOutcome::kWhole) << copy->second.reason;
                EXPECT_EQ(copy->second.sha256, entry.sha256);
            }
        }
    }
}

// hfsplus_journaled: the journal keeps one older catalog leaf (sectors 93 to
// 100) holding the records of the two deleted files, gone.txt in sectors 93
// and 94, also gone.bin in 94 and 95. A sector of the journal that could not
// be read costs the deleted files whose records lie there, and no more, also
// when it is the first, which holds the node's descriptor.
TEST(HFSPlusFailingDisk, AnUnreadableJournalSectorCostsTheRecordsItHeld) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_journaled");
    ASSERT_FALSE(manifest.entries.empty());
    const struct {
        int64_t sector;
        std::set<std::string> lost;
        const char* note;
    } cases[] = {
        {93, {"gone.txt"}, "HFS+ journal (sector 93) could not be read in part"},
        {94, {"gone.txt", "also gone.bin"}, "HFS+ journal (sector 94) could not be read in part"},
        {96, {}, "HFS+ journal (sector 96) could not be read in part"},
        {80,
         {"gone.txt", "also gone.bin"},
         "HFS+ journal info block (sector 80) could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sector);
        const Scanned scanned = QuickScan("hfsplus_journaled", {c.sector});
        for (const HFSPlusManifestEntry& entry : manifest.entries) {
            if (entry.directory)
                continue;
            const std::string name = FileName(entry.path);
            SCOPED_TRACE(name);
            const auto copy = scanned.copies.find(name);
            if (c.lost.count(name) != 0) {
                EXPECT_EQ(copy, scanned.copies.end());
                continue;
            }
            ASSERT_NE(copy, scanned.copies.end());
            EXPECT_EQ(copy->second.kind, CopyOutcome::kWhole) << copy->second.reason;
            EXPECT_EQ(copy->second.sha256, entry.sha256);
        }
        EXPECT_TRUE(std::any_of(
            scanned.notes.begin(), scanned.notes.end(),
            [&](const std::string& note) { return note.find(c.note) != std::string::npos; }))
            << testing::PrintToString(scanned.notes);
    }
}

// hfsplus_journaled_catalog_scrambled: a catalog past rebuilding, whose
// journal keeps a copy of its leaf from before two files were deleted. The
// files it names are listed as existing, quick and complete; those whose
// blocks the allocation file gives out are whole, the deleted ones are
// copied with their bytes, counted partly as placed by guess.
TEST(HFSPlusFailingDisk, ACatalogLostPastRebuildingIsListedFromTheJournal) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_journaled_catalog_scrambled");
    ASSERT_FALSE(manifest.entries.empty());
    const std::string image = "hfsplus_journaled_catalog_scrambled";
    for (const auto& [scan, scanned] : {std::pair{"quick", QuickScan(image, {})},
                                        std::pair{"complete", CompleteScan(image, {})}}) {
        SCOPED_TRACE(scan);
        for (const HFSPlusManifestEntry& entry : manifest.entries) {
            if (entry.directory)
                continue;
            const std::string name = FileName(entry.path);
            SCOPED_TRACE(name);
            const auto copy = scanned.copies.find(name);
            ASSERT_NE(copy, scanned.copies.end());
            EXPECT_EQ(copy->second.sha256, entry.sha256);
            EXPECT_EQ(copy->second.kind,
                      entry.deleted ? CopyOutcome::kPartly : CopyOutcome::kWhole);
            EXPECT_EQ(copy->second.reason, entry.deleted ? "placement guessed" : "");
        }
        const std::string said =
            "HFS+ catalog (sector 4) is damaged and could not be rebuilt from its nodes; 6 files "
            "and folders are listed from the journal's copies of its leaves";
        EXPECT_EQ(std::count_if(scanned.notes.begin(), scanned.notes.end(),
                                [&](const std::string& note) { return note.rfind(said, 0) == 0; }),
                  1)
            << testing::PrintToString(scanned.notes);
    }
}

namespace {

// Every file the scan with every sector read copied, copied the same way,
// but the `lost` ones, which are not listed.
void ExpectCopiedAsWithEverySectorRead(const Scanned& scanned, const Scanned& clean,
                                       const std::set<std::string>& lost = {}) {
    ASSERT_FALSE(clean.copies.empty());
    for (const auto& [name, copy] : clean.copies) {
        SCOPED_TRACE(name);
        const auto found = scanned.copies.find(name);
        if (lost.count(name) != 0) {
            EXPECT_EQ(found, scanned.copies.end());
            continue;
        }
        ASSERT_NE(found, scanned.copies.end());
        EXPECT_EQ(found->second.kind, copy.kind);
        EXPECT_EQ(found->second.reason, copy.reason);
        EXPECT_EQ(found->second.sha256, copy.sha256);
    }
    EXPECT_EQ(scanned.copies.size(), clean.copies.size() - lost.size());
}

// The complete scan of hfsplus_reused_unjournaled with every sector read,
// handed `block` sectors at a time: its deleted files are among the copies.
Scanned CleanUnjournaledScan(long long block = 2048) {
    Scanned clean = CompleteScanOf(HFSPlusImage("hfsplus_reused_unjournaled"), {}, block);
    EXPECT_EQ(clean.copies.count("untouched.bin"), 1u);
    EXPECT_EQ(clean.copies.count("taken.bin"), 1u);
    return clean;
}

}  // namespace

// hfsplus_reused_unjournaled keeps its deleted files only in an old catalog
// leaf left in the journal's blocks. With the first volume header unreadable
// the complete scan opens the volume through its alternate header at the
// end, after it passed that leaf: the deleted files are found all the same,
// each copied as with the header read.
TEST(HFSPlusFailingDisk, FreedNodesMetBeforeTheAlternateHeaderStillListDeletedFiles) {
    ExpectCopiedAsWithEverySectorRead(CompleteScan("hfsplus_reused_unjournaled", {2}),
                                      CleanUnjournaledScan());
}

// That old leaf fills sectors 165 to 172. Handed to the search 64 sectors at
// a time, the leaf runs past its block and is read on its own: a sector that
// cannot be read just past its end costs it nothing.
TEST(HFSPlusFailingDisk, AnUnreadableSectorPastAFreedNodeCostsTheNodeNothing) {
    const std::vector<uint8_t>& image = HFSPlusImage("hfsplus_reused_unjournaled");
    ExpectCopiedAsWithEverySectorRead(CompleteScanOf(image, {173}, 64), CleanUnjournaledScan(64));
}

// hfsplus_compressed_reused's attributes header node (sector 428) unreadable:
// the compressed files' attributes are found only in the journal's older
// copies. Their bytes decode, but nothing confirms they are the files' now:
// counted partly, never whole (they were whole at the resource fork's
// length, or empty).
TEST(HFSPlusFailingDisk, CompressedFilesReadThroughOlderAttributesAreAGuess) {
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_compressed_reused");
    ASSERT_FALSE(manifest.entries.empty());
    for (const auto& [scan, scanned] :
         {std::pair{"quick", QuickScan("hfsplus_compressed_reused", {428})},
          std::pair{"complete", CompleteScan("hfsplus_compressed_reused", {428})}}) {
        SCOPED_TRACE(scan);
        for (const char* name : {"kept.txt", "untouched.bin"}) {
            SCOPED_TRACE(name);
            const auto copy = scanned.copies.find(name);
            ASSERT_NE(copy, scanned.copies.end());
            EXPECT_EQ(copy->second.kind, CopyOutcome::kPartly);
            EXPECT_EQ(copy->second.reason, "placement guessed");
        }
        for (const HFSPlusManifestEntry& entry : manifest.entries) {
            const auto copy = scanned.copies.find(FileName(entry.path));
            if (copy != scanned.copies.end() && copy->second.kind == CopyOutcome::kWhole) {
                EXPECT_EQ(copy->second.sha256, entry.sha256) << entry.path;
            }
        }
    }
}

// That old leaf holds taken.bin's record in sector 166, untouched.bin's in
// 167, its record offsets in 172. A sector of it that cannot be read costs
// the deleted files whose records lay there, named with the sector; the
// records that read are found through the offsets, or, with those lost, from
// the node's start. Without its descriptor nothing tells the node from data,
// and no file is made up from what is left. Handed to the search whole or 64
// sectors at a time (the leaf then read on its own).
TEST(HFSPlusFailingDisk, AnUnreadableSectorOfAFreedNodeCostsTheRecordsItHeld) {
    const std::vector<uint8_t>& image = HFSPlusImage("hfsplus_reused_unjournaled");
    const struct {
        int64_t sector;
        std::set<std::string> lost;
        bool named;
    } cases[] = {
        {166, {"taken.bin"}, true},
        {167, {"untouched.bin"}, true},
        {172, {}, true},
        {165, {"taken.bin", "untouched.bin"}, false},
    };
    for (const long long block : {2048LL, 64LL}) {
        const Scanned clean = CleanUnjournaledScan(block);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.sector) + " in blocks of " + std::to_string(block));
            const Scanned scanned = CompleteScanOf(image, {c.sector}, block);
            ExpectCopiedAsWithEverySectorRead(scanned, clean, c.lost);
            const std::string note = "HFS+ freed catalog node (sector " + std::to_string(c.sector) +
                                     ") could not be read in part; the deleted files and "
                                     "folders it listed there are lost";
            EXPECT_EQ(std::count(scanned.notes.begin(), scanned.notes.end(), note), c.named ? 1 : 0)
                << testing::PrintToString(scanned.notes);
        }
    }
}

// hfsplus_disk_headers_zeroed: a volume whose headers are both lost, its
// catalog leaf in sectors 52 to 59, its records in 52 and 53, its record
// offsets in 59. A sector of the leaf that cannot be read in its free space,
// or where its offsets lie (its records are then walked from its start),
// costs no file: each is copied as with every sector read.
TEST(HFSPlusFailingDisk, AnUnreadableSectorOfALostVolumesLeafCostsOnlyItsRecords) {
    const std::vector<uint8_t>& image = HFSPlusImage("hfsplus_disk_headers_zeroed");
    const Scanned clean = CompleteScanOf(image, {});
    for (const int64_t sector : {56, 59}) {
        SCOPED_TRACE(sector);
        ExpectCopiedAsWithEverySectorRead(CompleteScanOf(image, {sector}), clean);
    }
}

// A disk holding one volume whose both headers are lost, and how that happens.
struct LostHeadersCase {
    const char* image;
    int64_t start;    // of the volume, on the disk
    int64_t sectors;  // of the volume
    bool bare;        // the volume alone, cut out of the disk
    enum Damage { kUnreadable, kZeroed, kRandom } damage;
    int blockBytes = 2048;
};

// The disk as the case makes it, and the sectors that fail.
std::pair<std::vector<uint8_t>, std::set<int64_t>> WithHeadersLost(const LostHeadersCase& c) {
    std::vector<uint8_t> image = HFSPlusImage(c.image);
    int64_t start = c.start;
    if (c.bare) {
        image = std::vector<uint8_t>(image.begin() + c.start * 512,
                                     image.begin() + (c.start + c.sectors) * 512);
        start = 0;
    }
    const std::set<int64_t> headers = {start + 2, start + c.sectors - 2};
    if (c.damage == LostHeadersCase::kUnreadable)
        return {std::move(image), headers};
    for (const int64_t sector : headers)
        image = WithSectorSpoilt(std::move(image), sector, c.damage == LostHeadersCase::kRandom);
    return {std::move(image), {}};
}

// Each file of the manifest copied as `kindOf` its name says; a whole copy
// (with `ownBytes`, any copy written) holds the file's own bytes. Answers the
// number of files.
size_t ExpectFilesCopiedAs(const HFSPlusManifest& manifest, const Scanned& scanned,
                           const std::function<CopyOutcome::Kind(const std::string&)>& kindOf,
                           bool ownBytes = false) {
    size_t files = 0;
    for (const HFSPlusManifestEntry& entry : manifest.entries) {
        if (entry.directory)
            continue;
        ++files;
        const std::string name = FileName(entry.path);
        SCOPED_TRACE(name);
        const auto copy = scanned.copies.find(name);
        if (copy == scanned.copies.end()) {
            ADD_FAILURE() << "not listed";
            continue;
        }
        EXPECT_EQ(copy->second.kind, kindOf(name)) << copy->second.reason;
        if (ownBytes || copy->second.kind == CopyOutcome::kWhole) {
            EXPECT_EQ(copy->second.sha256, entry.sha256);
        }
    }
    return files;
}

// Volumes with both volume headers unreadable, zeroed or random, on an MBR
// disk (at the odd sector 4097, 236 or 63), a GPT disk, an Apple map, or
// alone: whatever the files hold (text, random bytes, pictures, data
// compressed inline or in a resource fork), the catalog leaves list them,
// their forks' sizes give the block size, the partition holding the leaves
// (or the device's start) the volume's start, and the allocation file,
// marking every block the catalog uses, confirms it: every file is copied
// whole with its own bytes, compressed ones through the attributes leaf
// found in the volume. xorriso's volumes of 512-byte blocks mark
// neither the allocation file's own blocks nor the volume's last ones.
TEST(HFSPlusFailingDisk, AVolumeWithoutHeadersIsPlacedByItsOwnRecords) {
    using D = LostHeadersCase;
    const LostHeadersCase cases[] = {
        {"hfsplus_disk_mixed_mbr4097", 4097, 820, false, D::kUnreadable},
        {"hfsplus_disk_mixed_mbr4097", 4097, 820, false, D::kZeroed},
        {"hfsplus_disk_mixed_mbr4097", 4097, 820, false, D::kRandom},
        {"hfsplus_disk_mixed_gpt2048", 2048, 820, false, D::kUnreadable},
        {"hfsplus_disk_mixed_gpt2048", 2048, 820, false, D::kZeroed},
        {"hfsplus_disk_mixed_mbr4097", 4097, 820, true, D::kZeroed},
        {"hfsplus_disk_mixed_mbr4097", 4097, 820, true, D::kUnreadable},
        {"hfsplus_disk_formats_mbr236", 236, 1516, false, D::kUnreadable},
        {"hfsplus_disk_formats_mbr236", 236, 1516, false, D::kZeroed},
        {"hfsplus_disk_mixed_gpt2048", 2048, 820, false, D::kRandom},
        {"hfsplus_disk_mixed_mbr4097", 4097, 820, true, D::kRandom},
        {"hfsplus_gpt_disk", 2048, 344, false, D::kZeroed, 512},
        {"hfsplus_gpt_disk", 2048, 344, false, D::kUnreadable, 512},
        {"hfsplus_apm_disk", 128, 344, false, D::kRandom, 512},
        {"hfsplus_512", 0, 344, true, D::kZeroed, 512},
        {"hfsplus_disk_mbr63", 63, 640, false, D::kUnreadable},
        {"hfsplus_disk_mbr63", 63, 640, false, D::kZeroed},
        {"hfsplus_disk_mbr63", 63, 640, false, D::kRandom},
        {"hfsplus_disk_mbr63", 63, 640, true, D::kUnreadable},
    };
    for (const LostHeadersCase& c : cases) {
        SCOPED_TRACE(std::string(c.image) + (c.bare ? " alone" : "") + ", damage " +
                     std::to_string(int(c.damage)));
        const HFSPlusManifest manifest = ReadHFSPlusManifest(c.image);
        auto [image, failing] = WithHeadersLost(c);
        const Scanned scanned = CompleteScanOf(std::move(image), failing);
        EXPECT_GE(ExpectFilesCopiedAs(manifest, scanned,
                                      [](const std::string&) { return CopyOutcome::kWhole; }),
                  4u);
        const int64_t start = c.bare ? 0 : c.start;
        const std::string note =
            "HFS+ volume header (sector " + std::to_string(start + 2) + ") " +
            (c.damage == D::kUnreadable ? "could not be read" : "is damaged") +
            " and no alternate header was found; the volume's own records place it at sector " +
            std::to_string(start) + " with " + std::to_string(c.blockBytes) + "-byte blocks";
        const bool said =
            std::any_of(scanned.notes.begin(), scanned.notes.end(),
                        [&](const std::string& n) { return n.find(note) != std::string::npos; });
        EXPECT_TRUE(said) << testing::PrintToString(scanned.notes);
    }
}

// hfsplus_disk_mixed_mbr4097 with both headers lost and a copy of its catalog
// leaf at sector 4117 (a 4096-byte node) lying past the partition's end, as
// an older image of the volume would leave it: the copy is no leaf of this
// volume, and the allocation file still confirms where it starts.
TEST(HFSPlusFailingDisk, ALeafPastThePartitionIsNoLeafOfTheVolumeWithoutHeaders) {
    using D = LostHeadersCase;
    for (const D::Damage damage : {D::kZeroed, D::kUnreadable}) {
        SCOPED_TRACE(damage == D::kZeroed ? "zeroed" : "unreadable");
        const LostHeadersCase c{"hfsplus_disk_mixed_mbr4097", 4097, 820, false, damage};
        auto [image, failing] = WithHeadersLost(c);
        const int64_t leaf = 4117;
        const int64_t pastEnd = c.start + c.sectors;
        ASSERT_LE(size_t(pastEnd + 8) * 512, image.size());
        std::copy_n(image.begin() + leaf * 512, 4096, image.begin() + pastEnd * 512);
        const Scanned scanned = CompleteScanOf(std::move(image), failing);
        ExpectFilesCopiedAs(ReadHFSPlusManifest(c.image), scanned,
                            [](const std::string&) { return CopyOutcome::kWhole; });
        const std::string note = "the volume's own records place it at sector 4097";
        EXPECT_TRUE(std::any_of(scanned.notes.begin(), scanned.notes.end(),
                                [&](const std::string& n) { return n.find(note) != n.npos; }))
            << testing::PrintToString(scanned.notes);
    }
}

// hfsplus_disk_gpt40 keeps, inside its volume (sectors 40 to 1151), a stale
// header at sector 118: the alternate header of a smaller volume at the same
// start, as a volume since grown leaves where it used to end. With both of
// the volume's own headers lost, that copy describes a volume its journal
// (info block at sector 120) reaches past: it is said to be an older one and
// passed over, and the journal places the volume, so the files only the
// journal keeps are listed and copied whole with the live ones.
TEST(HFSPlusFailingDisk, AnAlternateHeaderInsideTheVolumeIsAnOlderOne) {
    using D = LostHeadersCase;
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_disk_gpt40");
    for (const D::Damage damage : {D::kUnreadable, D::kZeroed, D::kRandom}) {
        SCOPED_TRACE(damage);
        auto [image, failing] = WithHeadersLost({"hfsplus_disk_gpt40", 40, 1112, false, damage});
        ASSERT_EQ(std::string(image.begin() + 118 * 512, image.begin() + 118 * 512 + 2), "H+");
        const Scanned scanned = CompleteScanOf(std::move(image), failing);
        EXPECT_EQ(ExpectFilesCopiedAs(manifest, scanned,
                                      [](const std::string&) { return CopyOutcome::kWhole; }),
                  4u);
        const std::string note =
            "HFS+ alternate header at sector 118 lies inside the volume at sector 40, whose "
            "journal reaches past it: it is an older copy and is not used";
        EXPECT_EQ(std::count(scanned.notes.begin(), scanned.notes.end(), note), 1)
            << testing::PrintToString(scanned.notes);
        // Nor is the copy taken for the first header of a damaged volume of its own.
        EXPECT_TRUE(std::none_of(
            scanned.notes.begin(), scanned.notes.end(),
            [](const std::string& n) { return n.find("nothing of the volume") != n.npos; }))
            << testing::PrintToString(scanned.notes);
    }
}

// hfsplus_disk_mbr63 with both headers unreadable: its attributes leaf lies
// in sectors 271 to 278, the resource fork of "lzvn fork.bin" in 91 to 262.
// A sector that cannot be read costs the compressed files that need it, each
// counted by what it lost, and no other.
TEST(HFSPlusFailingDisk, ACompressedFileOfAVolumeWithoutHeadersLosesWhatCouldNotBeRead) {
    using K = CopyOutcome::Kind;
    const struct {
        const char* what;
        int64_t sector;
        std::map<std::string, K> changed;
    } cases[] = {
        {"the attributes leaf's descriptor",
         271,
         {{"lzvn fork.bin", K::kNotWritten},
          {"lzvn inline.txt", K::kNotWritten},
          {"raw inline.dat", K::kNotWritten},
          {"zlib fork.bin", K::kNotWritten},
          {"zlib inline.txt", K::kNotWritten}}},
        {"the attributes leaf's record offsets", 278, {}},
        {"a resource fork's chunk", 131, {{"lzvn fork.bin", K::kPartly}}},
    };
    const HFSPlusManifest manifest = ReadHFSPlusManifest("hfsplus_disk_mbr63");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto [image, failing] =
            WithHeadersLost({"hfsplus_disk_mbr63", 63, 640, false, LostHeadersCase::kUnreadable});
        failing.insert(c.sector);
        const Scanned scanned = CompleteScanOf(std::move(image), failing);
        ExpectFilesCopiedAs(manifest, scanned, [&](const std::string& name) {
            const auto changed = c.changed.find(name);
            return changed != c.changed.end() ? changed->second : K::kWhole;
        });
    }
}

// As above with the allocation file zeroed as well: nothing of the volume
// confirms where it starts. The partition holding the catalog (or, alone,
// the device's start) is taken as a guess: every file is still copied with
// its own bytes, none counted whole but those whose content proves itself.
TEST(HFSPlusFailingDisk, AVolumeWithoutHeadersOrAllocationFileIsPlacedByGuess) {
    const struct {
        LostHeadersCase disk;
        const char* where;
    } cases[] = {
        {{"hfsplus_disk_mixed_mbr4097", 4097, 820, false, LostHeadersCase::kZeroed},
         "where the partition holding its catalog starts"},
        {{"hfsplus_disk_mixed_mbr4097", 4097, 820, true, LostHeadersCase::kZeroed},
         "where such a volume usually starts"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const HFSPlusManifest manifest = ReadHFSPlusManifest(c.disk.image);
        auto [image, failing] = WithHeadersLost(c.disk);
        // The allocation file lies in the volume's last block but one.
        const int64_t start = c.disk.bare ? 0 : c.disk.start;
        const int64_t allocation = start + c.disk.sectors - 8;
        std::fill_n(image.begin() + allocation * 512, 512, uint8_t{0});
        const Scanned scanned = CompleteScanOf(std::move(image), failing);
        ExpectFilesCopiedAs(
            manifest, scanned, [](const std::string&) { return CopyOutcome::kPartly; }, true);
        const std::string note = "the volume is taken to start at sector " + std::to_string(start) +
                                 " with 2048-byte blocks, " + c.where;
        const bool said =
            std::any_of(scanned.notes.begin(), scanned.notes.end(),
                        [&](const std::string& n) { return n.find(note) != std::string::npos; });
        EXPECT_TRUE(said) << testing::PrintToString(scanned.notes);
    }
}

// The volume of hfsplus_disk_formats_mbr236 read alone with both its headers
// unreadable: recognition takes it for HFS+ by its unused boot blocks, and
// the quick scan says it could not be read, naming both header sectors, each
// asked for at most twice in all. Zeroed headers read: nothing knows the volume.
TEST(HFSPlusFailingDisk, AQuickScanOfAVolumeWithoutHeadersSaysTheyCouldNotBeRead) {
    const std::vector<uint8_t>& disk = HFSPlusImage("hfsplus_disk_formats_mbr236");
    ASSERT_FALSE(disk.empty());
    const std::vector<uint8_t> volume(disk.begin() + 236 * 512, disk.begin() + (236 + 1516) * 512);
    const std::set<int64_t> headers = {2, 1514};
    FailingSectorsDevice device(volume, 512, headers);
    {
        CHFSPlusVolumeAnalyze recognition(&device, 0);
        EXPECT_EQ(recognition.GetFileSystemType(), FILE_SYSTEM_HFSPLUS);
    }
    CHFSPlusQuickFileSystemSearchController searcher;
    RecordingBuilder builder;
    CountingSink sink;
    searcher.SetDirecotryTreeBuilder(&builder);
    const RESULT_CODE result = searcher.QuickSearchFiles(&device, &sink);
    EXPECT_EQ(ResultKindOf(result), kResultVolumeUnreadable);
    EXPECT_EQ(DescribeScanFailure(result, FILE_SYSTEM_HFSPLUS).words,
              "the HFS+ volume could not be read");
    const std::vector<std::string> notes = NotesOf(sink);
    const std::string note =
        "HFS+ volume header (sector 2) could not be read, nor its alternate "
        "header (sector 1514)";
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [&](const std::string& n) {
        return n.find(note) != std::string::npos;
    })) << testing::PrintToString(notes);
    ExpectEachAskedAtMostTwice(device, headers);

    std::vector<uint8_t> zeroed = volume;
    for (const int64_t sector : headers)
        std::fill_n(zeroed.begin() + sector * 512, 512, 0);
    HFSPlusMemoryDevice readable(std::move(zeroed), 512);
    EXPECT_EQ(CHFSPlusVolumeAnalyze(&readable, 0).GetFileSystemType(), FILE_SYSTEM_UNKNOWN);
}

// A freed extents overflow leaf of the volume's extents node size (2048
// bytes, four sectors) written into free space of hfsplus_reused_unjournaled
// at sector 200, its 20 records of files 100 to 119 in order. With its second
// sector unreadable, the records that lie wholly in the others are kept for
// the deleted files they extend; those of files 106 to 113 touch it and are
// lost.
TEST(HFSPlusFailingDisk, AFreedExtentsLeafKeepsTheRecordsInSectorsThatRead) {
    std::vector<uint8_t> image = HFSPlusImage("hfsplus_reused_unjournaled");
    std::vector<Bytes> records;
    for (uint32_t id = 100; id < 120; ++id)
        records.push_back(ExtentsRecord(0, id, 8, {{400 + id, 1}}));
    const Bytes leaf = MakeNode(2048, kBTLeafNode, 1, records);
    std::copy(leaf.begin(), leaf.end(), image.begin() + 200 * 512);
    FailingSectorsDevice device(std::move(image), 512, {201});
    CHFSPlusCompleteFileSystemSearchController searcher;
    RecordingBuilder builder;
    searcher.SetDevice(&device);
    searcher.SetDirecotryTreeBuilder(&builder);
    searcher.PreparetoSearch();
    searcher.AnalyzeBlock(0, device.GetTotalSectors());
    searcher.EndSearch(1);
    ASSERT_EQ(searcher.Partitions().size(), 1u);
    std::set<uint32_t> kept;
    for (const HFSPlusDeletedRecord& record : searcher.Partitions()[0]->volume->DeletedExtents())
        kept.insert(reinterpret_cast<const HFSPlusExtentKey*>(record.Key())->fileID);
    std::set<uint32_t> expected;
    for (uint32_t id = 100; id < 120; ++id) {
        if (id < 106 || id > 113)
            expected.insert(id);
    }
    EXPECT_EQ(kept, expected);
}
