// Quick and complete scans of exFAT volumes whose FAT, allocation bitmap or
// folder sectors cannot be read, every listed file copied out: what could not
// be read is unknown, so no copy counted whole holds bytes not its own, the
// rest of the volume is listed as it stands, and the scans name what they met.

#include <gtest/gtest.h>

#include <random>

#include "ExFatScans.h"
#include "FailingSectorsDevice.h"
#include "Regex.h"

namespace harbex::test {
namespace {

struct ScanOutcome {
    std::map<std::string, CExFatFileNode*> byPath;
    std::map<std::string, CopyResult> copies;
    std::vector<std::string> notes;
};

ScanOutcome QuickScanAndCopy(IStorageDevice& device) {
    ExFatQuickScan scan;
    scan.Run(&device);
    return {scan.byPath, CopyEveryFile(*scan.searcher, device, scan.byPath),
            NotesOf(scan.progress)};
}

ScanOutcome CompleteScanAndCopy(IStorageDevice& device) {
    CompleteScan scan;
    scan.Run(&device, 2048, true);
    const auto byPath = scan.ByPath();
    return {byPath, CopyEveryFile(*scan.searcher, device, byPath), NotesOf(scan.progress)};
}

// Where the scan lists the manifest's `path`: there, or below a made-up
// DIR<n> folder standing for a folder whose entry could not be read.
std::string ListedAt(const ScanOutcome& scan, const std::string& path) {
    if (scan.byPath.count(path))
        return path;
    const Regex lost("/DIR[0-9]+");
    for (const auto& [listed, node] : scan.byPath) {
        const size_t slash = listed.find('/', 1);
        if (slash != std::string::npos && lost.FullMatch(listed.substr(0, slash)) &&
            path.ends_with(listed.substr(slash))) {
            return listed;
        }
    }
    return {};
}

bool StartsWithAny(const std::string& path, const std::vector<std::string>& prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return path.starts_with(prefix); });
}

constexpr const char* kUnlocated = "parts the file system no longer locates (not written)";
constexpr const char* kUnchecked = "could not be checked against the allocation map";
constexpr const char* kUnreadable = "parts could not be read from the source (left as zeros)";

// What befalls the chosen sectors: they cannot be read, or they read as
// zeros or as random bytes. A structure that fails its checks is as unknown
// as one that cannot be read, and the scans take the same road around it.
enum class Damage { kUnreadable, kZeroed, kRandom };

struct FailingCase {
    const char* what;
    const char* image;
    std::set<int64_t> failing;
    // Files of the manifest not listed, by path prefix; the complete scan may
    // list a file below a made-up folder where its folder's entry is lost.
    std::vector<std::string> quickUnlisted;
    std::vector<std::string> completeUnlisted;
    // Files copied in part, with the reason; every other listed file is whole
    // but those a guess places (PlacementGuessed), copied with their own
    // bytes and counted partly.
    std::map<std::string, std::string> partly;
    std::vector<std::string> quickNotes;
    std::vector<std::string> completeNotes;
    Damage damage = Damage::kUnreadable;
};

// The image's bytes with the case's sectors damaged as it says; failing ones
// are left for the device.
std::vector<uint8_t> DamagedBytes(const FailingCase& c) {
    std::vector<uint8_t> bytes =
        FailingSectorsDevice::FileBytes(ExFatImage(std::string("exfat/") + c.image).string());
    std::mt19937 random(20261213);
    for (const int64_t sector : c.damage == Damage::kUnreadable ? std::set<int64_t>{} : c.failing) {
        for (size_t i = 0; i < 512 && size_t(sector) * 512 + i < bytes.size(); ++i)
            bytes[size_t(sector) * 512 + i] = c.damage == Damage::kZeroed ? 0 : uint8_t(random());
    }
    return bytes;
}

const std::string kRoot2 = "/A long file name that needs three name entries, with spaces.txt";

const FailingCase kFatSectorUnreadable = {
    "a FAT sector holding every chain",
    "exfat_512",
    {128},
    // The root's and Many's further clusters are read where the allocation
    // bitmap leads, past the clusters their files claim.
    {},
    {},
    {{"/Chains/left.bin", kUnlocated},
     {"/Chains/right.bin", kUnlocated},
     {"/Chains/partner.bin", kUnlocated}},
    {"the exFAT FAT sector 128 could not be read; chains through it end there"},
    {"the exFAT FAT sector 128 could not be read; chains through it end there"}};

const FailingCase kRootFirstSectorUnreadable = {
    "the root's first sector, with the bitmap's entry",
    "exfat_512",
    {270},
    {"/README.TXT", kRoot2, "/Ünïcödé 名前.txt"},
    {"/README.TXT", kRoot2, "/Ünïcödé 名前.txt"},
    {{"/GONE.TXT", kUnchecked},
     {"/deleted contiguous file.bin", kUnchecked},
     {"/Docs/OLD.TXT", kUnchecked},
     {"/Trash folder/first file.txt", kUnchecked},
     {"/Trash folder/SECOND.TXT", kUnchecked},
     {"/Chains/deleted chained.bin", kUnlocated}},
    {"the exFAT root folder could not be read at sector 270; the entries there are lost",
     "the exFAT allocation bitmap could not be read (no readable entry of the root folder "
     "places it); deleted files are copied unchecked"},
    {"the exFAT allocation bitmap could not be read (no readable entry of the root folder "
     "places it); deleted files are copied unchecked",
     "the exFAT root folder could not be read at sector 270; the entries there are lost"}};

const FailingCase kBitmapUnreadable = {
    "the allocation bitmap",
    "exfat_reused",
    {4096},
    {},
    {},
    {{"/file02.bin", kUnchecked},
     {"/file04.bin", kUnchecked},
     {"/file06.bin", kUnchecked},
     {"/file08.bin", kUnchecked},
     {"/file10.bin", kUnchecked},
     {"/file12.bin", kUnchecked},
     {"/file14.bin", kUnchecked},
     {"/file16.bin", kUnchecked}},
    {"the exFAT allocation bitmap could not be read at sector 4096; deleted files over the "
     "clusters it maps there are copied unchecked"},
    {"the exFAT allocation bitmap could not be read at sector 4096; deleted files over the "
     "clusters it maps there are copied unchecked"}};

// `c` with its sectors zeroed, which both scans name so; every file comes
// out as with them unreadable.
FailingCase Zeroed(FailingCase c, const char* what, std::vector<std::string> quickNotes,
                   std::vector<std::string> completeNotes) {
    c.what = what;
    c.damage = Damage::kZeroed;
    c.quickNotes = std::move(quickNotes);
    c.completeNotes = std::move(completeNotes);
    return c;
}

const FailingCase kRootFirstSectorZeroed = Zeroed(
    kRootFirstSectorUnreadable, "the root's first sector, with the bitmap's entry, zeroed",
    {"the exFAT root folder's first sector (sector 270) holds no entry a root begins with: it "
     "was wiped or overwritten, and the entries there are lost",
     "the exFAT allocation bitmap could not be read (no readable entry of the root folder "
     "places it); deleted files are copied unchecked"},
    {"the exFAT allocation bitmap could not be read (no readable entry of the root folder "
     "places it); deleted files are copied unchecked"});

// A bitmap sector that marks free what live files hold was wiped or
// overwritten: what it maps is as unknown as if it could not be read.
const FailingCase kBitmapZeroed = Zeroed(
    kBitmapUnreadable, "the allocation bitmap, zeroed",
    {"the exFAT allocation bitmap at sector 4096 does not agree with the files in use (it marks "
     "free clusters they hold, or in use clusters none holds); "
     "deleted files over the clusters it maps there are copied unchecked"},
    {"the exFAT allocation bitmap at sector 4096 does not agree with the files in use (it marks "
     "free clusters they hold, or in use clusters none holds); "
     "deleted files over the clusters it maps there are copied unchecked"});

// A FAT whose first sector was wiped leaves the entries there unknown, as
// one that cannot be read does.
const FailingCase kFatFirstSectorZeroed = Zeroed(
    kFatSectorUnreadable, "a FAT sector holding every chain, zeroed",
    {"the exFAT FAT's first sector (sector 128) does not begin as a FAT does: it was wiped or "
     "overwritten, and chains through it end there"},
    {"the exFAT FAT's first sector (sector 128) does not begin as a FAT does: it was wiped or "
     "overwritten, and chains through it end there"});

// A bitmap sector past the first, mapping the clusters of five live folders
// and their files: whatever it holds, no live file is taken for a deleted
// one, and the two deleted files there are copied unchecked.
const FailingCase kLaterBitmapSectorUnreadable = {
    "a bitmap sector mapping live folders",
    "exfat_bitmap_sectors",
    {4097},
    {},
    {},
    {{"/d2/file 3.bin", kUnchecked}, {"/d4/file 7.bin", kUnchecked}},
    {"the exFAT allocation bitmap could not be read at sector 4097; deleted files over the "
     "clusters it maps there are copied unchecked"},
    {"the exFAT allocation bitmap could not be read at sector 4097; deleted files over the "
     "clusters it maps there are copied unchecked"}};

const FailingCase kLaterBitmapSectorZeroed =
    Zeroed(kLaterBitmapSectorUnreadable, "a bitmap sector mapping live folders, zeroed",
           {"the exFAT allocation bitmap at sector 4097 does not agree with the files in use (it "
            "marks free clusters they hold, or in use clusters none holds); deleted files over "
            "the clusters it maps there are copied unchecked"},
           {"the exFAT allocation bitmap at sector 4097 does not agree with the files in use (it "
            "marks free clusters they hold, or in use clusters none holds); deleted files over "
            "the clusters it maps there are copied unchecked"});

// `c` with random bytes where it has zeros.
FailingCase Randomised(FailingCase c, const char* what) {
    c.what = what;
    c.damage = Damage::kRandom;
    return c;
}

const FailingCase kCases[] = {
    kFatSectorUnreadable,
    kFatFirstSectorZeroed,
    Randomised(kFatFirstSectorZeroed, "a FAT sector holding every chain, random"),
    {"a FAT sector holding every chain and the allocation bitmap",
     "exfat_512",
     {128, 256},
     // Without the bitmap nothing tells where the root and Many go on.
     {"/Trash folder/", "/Chains/", "/Many/"},
     {},
     {{"/GONE.TXT", kUnchecked},
      {"/deleted contiguous file.bin", kUnchecked},
      {"/Docs/OLD.TXT", kUnchecked},
      {"/Trash folder/first file.txt", kUnchecked},
      {"/Trash folder/SECOND.TXT", kUnchecked},
      {"/Chains/left.bin", kUnlocated},
      {"/Chains/right.bin", kUnlocated},
      {"/Chains/partner.bin", kUnlocated},
      {"/Chains/deleted chained.bin", kUnlocated}},
     {"the exFAT FAT sector 128 could not be read; chains through it end there",
      "the exFAT allocation bitmap could not be read at sector 256; deleted files over the "
      "clusters it maps there are copied unchecked",
      "the exFAT root folder could not be followed past cluster 9: its FAT entry could not be "
      "read and no cluster in use is known to follow; the entries of its further clusters are "
      "lost"},
     {"the exFAT allocation bitmap could not be read at sector 256; deleted files over the "
      "clusters it maps there are copied unchecked",
      "the exFAT FAT sector 128 could not be read; chains through it end there"}},
    {"a FAT sector holding only free entries",
     "exfat_512",
     {150},
     {},
     {},
     {},
     {"the exFAT FAT sector 150 could not be read; chains through it end there"},
     {"the exFAT FAT sector 150 could not be read; chains through it end there"}},
    kRootFirstSectorUnreadable,
    kRootFirstSectorZeroed,
    Randomised(kRootFirstSectorZeroed, "the root's first sector, with the bitmap's entry, random"),
    {"the root's second sector",
     "exfat_512",
     {271},
     {"/Ünïcödé 名前.txt", "/EMPTY.DAT", "/GONE.TXT", "/deleted contiguous file.bin", "/Docs/",
      "/Trash folder/"},
     {"/Ünïcödé 名前.txt", "/EMPTY.DAT", "/GONE.TXT", "/deleted contiguous file.bin"},
     {},
     {"the exFAT root folder could not be read at sector 271; the entries there are lost"},
     {"the exFAT root folder could not be read at sector 271; the entries there are lost"}},
    {"a folder's first sector",
     "exfat_512",
     {356},
     {"/Many/entry number 01.txt", "/Many/entry number 02.txt", "/Many/entry number 03.txt",
      "/Many/entry number 04.txt"},
     {"/Many/entry number 01.txt", "/Many/entry number 02.txt", "/Many/entry number 03.txt",
      "/Many/entry number 04.txt"},
     {},
     {"the exFAT folder \"Many\" could not be read at sector 356; the entries there are lost"},
     {"the exFAT folder \"Many\" could not be read at sector 356; the entries there are lost"}},
    // On clusters of one sector, a set cut where a cluster ends stands after
    // a sector that may not be the folder's: an unreadable one there costs
    // nothing of the folder.
    {"the sector before a set's tail",
     "exfat_cluster512",
     {278},
     {},
     {},
     {{"/Ünïcödé 名前.txt", kUnreadable}},
     {},
     {"the exFAT folders of the volume at sector 0 could not be read at sector 278; the entries "
      "there are lost"}},
    {"the sector after a set's head",
     "exfat_cluster512",
     {280},
     {},
     {},
     {{"/GONE.TXT", kUnreadable}},
     {},
     {}},
    // Not a failing sector: a folder whose clusters of one sector lie in a
    // row is read as one run of entry sectors longer than a cluster, which
    // the complete scan places as the quick scan does.
    {"none, with a folder in clusters of one sector in a row",
     "exfat_contiguous_folder",
     {},
     {},
     {},
     {},
     {},
     {}},
    // The root's first cluster ends in a set cut there: its file's clusters
    // are passed over on the way to the root's next cluster.
    {"a FAT sector holding every chain, on clusters of one sector",
     "exfat_cluster512",
     {128},
     {},
     {},
     {{"/Chains/left.bin", kUnlocated},
      {"/Chains/right.bin", kUnlocated},
      {"/Chains/partner.bin", kUnlocated}},
     {"the exFAT FAT sector 128 could not be read; chains through it end there"},
     {"the exFAT FAT sector 128 could not be read; chains through it end there"}},
    // A checksum that could not be read is unknown, not wrong: the boot
    // sector is used as it reads, and the FAT places every fragment.
    {"the checksum sectors of both boot regions",
     "exfat_512",
     {11, 23},
     {},
     {},
     {},
     {"the exFAT boot region could not be checked against its checksum (read error at sector "
      "11): its boot sector is used as it reads"},
     {"the exFAT boot region could not be checked against its checksum (read error at sector "
      "11): its boot sector is used as it reads"}},
    {"the checksum sectors of both boot regions, zeroed",
     "exfat_512",
     {11, 23},
     {},
     {},
     {},
     {"the exFAT boot region could not be checked against its checksum (its checksum sector 11 "
      "is zeros): its boot sector is used as it reads"},
     {"the exFAT boot region could not be checked against its checksum (its checksum sector 11 "
      "is zeros): its boot sector is used as it reads"},
     Damage::kZeroed},
    {"the checksum sectors of both boot regions, random",
     "exfat_512",
     {11, 23},
     {},
     {},
     {},
     {"the exFAT boot region could not be checked against its checksum (its checksum sector 11 "
      "holds no checksum): its boot sector is used as it reads"},
     {"the exFAT boot region could not be checked against its checksum (its checksum sector 11 "
      "holds no checksum): its boot sector is used as it reads"},
     Damage::kRandom},
    // A main boot sector that fails its checks is passed over for the
    // backup region, as one that cannot be read is; so is one whose own
    // checksum sector is wiped, where the backup is sound.
    {"the main boot sector, zeroed",
     "exfat_512",
     {0},
     {},
     {},
     {},
     {"the exFAT main boot region is not usable (it holds no exFAT boot sector); the volume is "
      "read through its backup at sector 12"},
     {"the exFAT main boot region is not usable (it holds no exFAT boot sector); the volume is "
      "read through its backup at sector 12"},
     Damage::kZeroed},
    {"the main boot sector, random",
     "exfat_512",
     {0},
     {},
     {},
     {},
     {"the exFAT main boot region is not usable (it holds no exFAT boot sector); the volume is "
      "read through its backup at sector 12"},
     {"the exFAT main boot region is not usable (it holds no exFAT boot sector); the volume is "
      "read through its backup at sector 12"},
     Damage::kRandom},
    {"the main checksum sector, zeroed",
     "exfat_512",
     {11},
     {},
     {},
     {},
     {"the exFAT main boot region is not usable (its checksum sector 11 is zeros); the volume is "
      "read through its backup at sector 12"},
     {"the exFAT main boot region is not usable (its checksum sector 11 is zeros); the volume is "
      "read through its backup at sector 12"},
     Damage::kZeroed},
    {"the main boot sector and the backup's checksum sector, zeroed",
     "exfat_512",
     {0, 23},
     {},
     {},
     {},
     {"the exFAT main boot region is not usable (it holds no exFAT boot sector); the volume is "
      "read through its backup at sector 12; the backup could not be checked against its "
      "checksum (its checksum sector 23 is zeros): its boot sector is used as it reads"},
     {"the exFAT main boot region is not usable (it holds no exFAT boot sector); the volume is "
      "read through its backup at sector 12; the backup could not be checked against its "
      "checksum (its checksum sector 23 is zeros): its boot sector is used as it reads"},
     Damage::kZeroed},
    {"the main boot sector and the backup's checksum sector",
     "exfat_512",
     {0, 23},
     {},
     {},
     {},
     {"the exFAT main boot region is not usable (read error at sector 0); the volume is read "
      "through its backup at sector 12; the backup could not be checked against its checksum "
      "(read error at sector 23): its boot sector is used as it reads"},
     {"the exFAT main boot region is not usable (read error at sector 0); the volume is read "
      "through its backup at sector 12; the backup could not be checked against its checksum "
      "(read error at sector 23): its boot sector is used as it reads"}},
    // Neither boot region can be read: the volume is found by its FAT,
    // up-case table and folders, as a complete scan finds a lost one, and
    // its chains followed through the FAT. Both scans say so.
    {"both boot sectors",
     "exfat_512",
     {0, 12},
     {},
     {},
     {},
     {"the exFAT boot region could not be read (read error at sector 0), nor its backup at "
      "sector 12; the volume is searched sector by sector for its FAT, up-case table and folders"},
     {"the exFAT boot region could not be read (read error at sector 0), nor its backup at "
      "sector 12; the volume is searched sector by sector for its FAT, up-case table and "
      "folders"}},
    // Both boot sectors wiped or overwritten take the same road.
    {"both boot sectors, zeroed",
     "exfat_512",
     {0, 12},
     {},
     {},
     {},
     {"the exFAT boot region is not usable (it holds no exFAT boot sector), nor its backup at "
      "sector 12; the volume is searched sector by sector for its FAT, up-case table and folders"},
     {},
     Damage::kZeroed},
    {"both boot sectors, random",
     "exfat_512",
     {0, 12},
     {},
     {},
     {},
     {"the exFAT boot region is not usable (it holds no exFAT boot sector), nor its backup at "
      "sector 12; the volume is searched sector by sector for its FAT, up-case table and folders"},
     {},
     Damage::kRandom},
    kBitmapUnreadable,
    kBitmapZeroed,
    Randomised(kBitmapZeroed, "the allocation bitmap, random"),
    kLaterBitmapSectorUnreadable,
    kLaterBitmapSectorZeroed,
    Randomised(kLaterBitmapSectorZeroed, "a bitmap sector mapping live folders, random"),
};

class ExFatFailingDisk : public ::testing::TestWithParam<FailingCase> {};

TEST_P(ExFatFailingDisk, NoCopyCountedWholeHoldsOtherBytesAndTheRestIsListed) {
    const FailingCase& c = GetParam();
    const FATManifest manifest = ReadExFatManifest(c.image);
    const std::vector<uint8_t> bytes = DamagedBytes(c);
    ASSERT_FALSE(bytes.empty());
    std::set<std::string> listedBy[2];
    for (const bool complete : {false, true}) {
        SCOPED_TRACE(complete ? "complete" : "quick");
        FailingSectorsDevice device(
            bytes, 512, c.damage == Damage::kUnreadable ? c.failing : std::set<int64_t>{});
        const ScanOutcome scan = complete ? CompleteScanAndCopy(device) : QuickScanAndCopy(device);
        EXPECT_EQ(scan.notes, complete ? c.completeNotes : c.quickNotes);
        for (int64_t sector : c.failing)
            EXPECT_LE(device.TimesAsked(sector), 2) << sector;
        for (const FATManifestEntry& entry : manifest.entries) {
            if (entry.directory)
                continue;
            SCOPED_TRACE(entry.path);
            const std::string listed = ListedAt(scan, entry.path);
            EXPECT_EQ(listed.empty(),
                      StartsWithAny(entry.path, complete ? c.completeUnlisted : c.quickUnlisted));
            if (listed.empty())
                continue;
            listedBy[complete].insert(entry.path);
            const CopyResult& copy = scan.copies.at(listed);
            const auto partly = c.partly.find(entry.path);
            if (partly != c.partly.end()) {
                EXPECT_EQ(copy.copied, Copied::kPartly);
                EXPECT_EQ(copy.reason, partly->second);
                EXPECT_EQ(copy.length, entry.size);
            } else if (PlacementGuessed(entry)) {
                EXPECT_EQ(copy.copied, Copied::kPartly);
                EXPECT_EQ(copy.reason, "placement guessed");
                EXPECT_EQ(copy.sha256, entry.sha256);
            } else {
                EXPECT_EQ(copy.copied, Copied::kWhole) << copy.reason;
                EXPECT_EQ(copy.sha256, entry.sha256);
            }
        }
    }
    // The complete scan lists at least what the quick scan lists.
    EXPECT_TRUE(std::includes(listedBy[1].begin(), listedBy[1].end(), listedBy[0].begin(),
                              listedBy[0].end()));
}

INSTANTIATE_TEST_SUITE_P(Sectors, ExFatFailingDisk, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

// With the root's first sector lost the rest of the root still holds the
// entries of its folders: the complete scan lists them under their names, and
// what is live in them as live, as the quick scan does, not below made-up
// folders as deleted.
TEST(ExFatLostRootSector, TheCompleteScanKeepsTheRestOfTheRootAndWhatIsLive) {
    const FATManifest manifest = ReadExFatManifest("exfat_512");
    for (const Damage damage : {Damage::kUnreadable, Damage::kZeroed, Damage::kRandom}) {
        SCOPED_TRACE(static_cast<int>(damage));
        const FailingCase lost{
            "the root's first sector", "exfat_512", {270}, {}, {}, {}, {}, {}, damage};
        FailingSectorsDevice device(
            DamagedBytes(lost), 512,
            damage == Damage::kUnreadable ? lost.failing : std::set<int64_t>{});
        CompleteScan scan;
        scan.Run(&device, 2048, true);
        const auto byPath = scan.ByPath();
        for (const FATManifestEntry& entry : manifest.entries) {
            const bool inLostFolder = entry.path.starts_with("/Chains/") ||
                                      entry.path.starts_with("/Many/") ||
                                      entry.path.starts_with("/Trash folder/");
            if (entry.directory || !inLostFolder)
                continue;
            SCOPED_TRACE(entry.path);
            const auto listed = byPath.find(entry.path);
            ASSERT_NE(listed, byPath.end());
            EXPECT_EQ(listed->second->IsDeleted() != 0, entry.deleted());
        }
    }
}

// A volume read through its backup boot region, whose root field was
// damaged (the checksum made to match), with allocation bitmap sectors that
// cannot be read: the cluster it names holds no root, which the quick scan
// says and fails on, never "nothing found". With the root field sound the
// same disk is listed whole.
TEST(ExFatDamagedRootField, IsDamageTheQuickScanSaysAndFailsOn) {
    std::vector<uint8_t> bytes =
        FailingSectorsDevice::FileBytes(ExFatImage("exfat/exfat_512").string());
    ASSERT_FALSE(bytes.empty());
    constexpr size_t kBackup = 12 * 512;
    constexpr size_t kRootField = kBackup + 96;
    const std::set<int64_t> failing = {0, 256, 257};
    for (const uint32_t root : {9u, 40u}) {
        SCOPED_TRACE(root);
        for (int i = 0; i < 4; ++i)
            bytes[kRootField + size_t(i)] = uint8_t(root >> (8 * i));
        const uint32_t sum = ExFatBootChecksum(bytes.data() + kBackup, 512);
        for (size_t offset = 0; offset < 512; offset += 4) {
            for (int i = 0; i < 4; ++i)
                bytes[kBackup + 11 * 512 + offset + size_t(i)] = uint8_t(sum >> (8 * i));
        }
        FailingSectorsDevice device(bytes, 512, failing);
        ExFatQuickScan scan;
        scan.Run(&device);
        const std::vector<std::string> notes = NotesOf(scan.progress);
        ASSERT_FALSE(notes.empty());
        EXPECT_NE(notes[0].find("read through its backup at sector 12"), std::string::npos);
        if (root == 9) {
            EXPECT_EQ(scan.code, kResultSuccess);
            EXPECT_GT(scan.byPath.size(), 50u);
            continue;
        }
        EXPECT_EQ(ResultKindOf(scan.code), kResultMalformed);
        EXPECT_EQ(notes.back(),
                  "the exFAT root folder the boot sector places at cluster 40 holds neither the "
                  "allocation bitmap's entry, as every root does, nor any file: the boot "
                  "sector's root field is damaged");
    }
}

// One damaged entry set in the root of a copy of a volume: the complete scan
// lists every file the quick scan lists, the root's folders with their names
// among them. A set whose checksum fails is listed from what it says, but
// where its file lies may be the damaged part: it is copied, counted partly,
// as is a deleted file a guess places.
TEST(ExFatDamagedEntrySet, CostsThatEntryNotItsFolder) {
    const FATManifest manifest = ReadExFatManifest("exfat_512");
    const std::vector<uint8_t> clean =
        FailingSectorsDevice::FileBytes(ExFatImage("exfat/exfat_512").string());
    ASSERT_FALSE(clean.empty());
    std::set<std::string> guessedPaths;
    for (const FATManifestEntry& entry : manifest.entries) {
        if (PlacementGuessed(entry))
            guessedPaths.insert(entry.path);
    }
    // The root is cluster 9 (sector 270); offsets into it.
    constexpr size_t kRoot = 270 * 512;
    const struct {
        const char* what;
        size_t offset;  // of the byte changed
        std::vector<uint8_t> bytes;
        const char* path;  // the file whose set it damages, if copied
    } cases[] = {
        // The name entry of the set that runs on into the root's second sector.
        {"a character of a name", kRoot + 512 + 4, {'o'}, "/Üoïcödé 名前.txt"},
        {"a file's valid length past the volume", kRoot + 160 + 8 + 5, {1}, "/README.TXT"},
        {"a folder's valid length past the volume", kRoot + 896 + 8 + 5, {1}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> damaged = clean;
        std::copy(c.bytes.begin(), c.bytes.end(), damaged.begin() + std::ptrdiff_t(c.offset));
        std::set<std::string> listed[2];
        for (const bool complete : {false, true}) {
            SCOPED_TRACE(complete ? "complete" : "quick");
            FailingSectorsDevice device(damaged, 512);
            const ScanOutcome scan =
                complete ? CompleteScanAndCopy(device) : QuickScanAndCopy(device);
            for (const auto& [path, copy] : scan.copies) {
                listed[complete].insert(path);
                const bool guessed =
                    (c.path != nullptr && path == c.path) || guessedPaths.count(path);
                EXPECT_EQ(copy.copied, guessed ? Copied::kPartly : Copied::kWhole) << path;
                if (guessed) {
                    EXPECT_EQ(copy.reason, "placement guessed");
                }
            }
        }
        EXPECT_EQ(listed[1], listed[0]);
        size_t files = 0;
        for (const FATManifestEntry& entry : manifest.entries)
            files += !entry.directory;
        EXPECT_EQ(listed[1].size(), files);
        if (c.path) {
            EXPECT_EQ(listed[1].count(c.path), 1u);
        }
    }
}

}  // namespace
}  // namespace harbex::test
