// The window's recovery and harbex-scan's copy over a disk whose chosen
// sectors fail: both copy each file through the engine's one road, so they
// write the same bytes, count the same bytes lost and list the same files
// with the same reasons, and a file loses only its sectors that fail.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FailingSectorsDevice.h"
#include "FailingView.h"
#include "FileNode.h"
#include "FoundFiles.h"
#include "ImageFiles.h"
#include "KvNotificationNames.h"
#include "KvUIController.h"
#include "KvUIRecovery.h"
#include "KvUIScan.h"
#include "QtWait.h"
#include "StorageDevice.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using harbex::test::FailingSectorsDevice;
using harbex::test::FixturePath;
using harbex::test::TempDir;

constexpr int kTimeoutMs = 60000;
constexpr size_t kSectorSize = 512;

// A copied file's path below its volume's folder, which the window and the
// tool name each their own way: the window's output folders hold a folder per
// volume, the tool's a folder per volume and searcher.
std::string InVolume(const fs::path& folder, const fs::path& file, int levels) {
    fs::path inside;
    int level = 0;
    for (const fs::path& part : fs::relative(file, folder)) {
        if (++level > levels)
            inside /= part;
    }
    return inside.string();
}

// Every file below `folder` by its path inside its volume, with its bytes.
std::map<std::string, std::vector<uint8_t>> Copies(const fs::path& folder, int levels) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[InVolume(folder, entry.path(), levels)] = harbex::test::ReadFile(entry.path());
    }
    return files;
}

constexpr int kWindowLevels = 2;  // "Fat_Recovered Data <date>_0001/<volume>"
constexpr int kToolLevels = 1;    // "<volume>(FAT_FAT32)"

// Every node the bridge's scan holds, files and folders.
std::vector<IFileNode*> ScannedNodes() {
    std::vector<IFileNode*> nodes;
    std::vector<IFileNode*> pending = KvUIScan::instance()->GetFileSystemNode();
    while (!pending.empty()) {
        IFileNode* node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        for (IFileNode* child = node->GetFirstChild(); child != nullptr;
             child = child->GetNextNode())
            pending.push_back(child);
    }
    return nodes;
}

// What harbex-scan's copy makes of the bridge's last scan, into `folder`.
RecoveryCounts ToolCopy(const fs::path& folder) {
    return RecoverFound(*KvUIScan::instance()->GetRecoveryController(), ListFound(ScannedNodes()),
                        folder.string(), nullptr);
}

// The window's recovery of every file of the bridge's last scan into `folder`.
bool WindowCopy(const fs::path& folder) {
    KvUIScan::instance()->UnselectAllNodes();
    for (IFileNode* root : KvUIScan::instance()->GetFileSystemNode())
        root->SetCheck(CHECK_STATUS_CHECKED);
    int count = 0;
    uint64_t size = 0;
    KvUIController::GetSelectedFilesAmout(&count, &size);
    OpNodeArray shown;
    if (KvUIController::DoRecovery(&shown, QString::fromStdString(folder.string()),
                                   kvnote::kDoRecovery) != 0)
        return false;
    return bridgetest::WaitFor(
        [] {
            return !KvUIController::IsRecoveryRunning() && KvUIScan::instance()->ResultUsers() == 0;
        },
        kTimeoutMs);
}

void ForgetScan() {
    bridgetest::Pump(200);
    KvUIScan::instance()->ForgetResults();
}

// The sector of `disk` that holds the `block`-th 512 bytes of `file`, which
// must lie there alone; -1 when they lie nowhere or in several places.
int64_t SectorOf(const std::vector<uint8_t>& disk, const std::vector<uint8_t>& file, size_t block) {
    const auto from = file.begin() + static_cast<ptrdiff_t>(block * kSectorSize);
    const auto to = from + static_cast<ptrdiff_t>(kSectorSize);
    int64_t found = -1;
    for (size_t at = 0; at + kSectorSize <= disk.size(); at += kSectorSize) {
        if (!std::equal(from, to, disk.begin() + static_cast<ptrdiff_t>(at)))
            continue;
        if (found >= 0)
            return -1;
        found = static_cast<int64_t>(at / kSectorSize);
    }
    return found;
}

// The copy of `file` (its path inside the volume) harbex-scan makes from
// `disk` whole.
std::vector<uint8_t> SoundCopy(const std::vector<uint8_t>& disk, const std::string& file,
                               const fs::path& folder) {
    FailingSectorsDevice sound(disk, kSectorSize);
    if (!bridgetest::ScanImageDevice(&sound))
        return {};
    ToolCopy(folder);
    ForgetScan();
    return Copies(folder, kToolLevels)[file];
}

// Scans `device` through the bridge and copies every file it finds both
// through the window's recovery and as harbex-scan copies: the copies, the
// bytes lost and the files listed with their reasons are the same, and
// `file` (its path inside the volume) is `expected`.
void ExpectTheSameCopies(IStorageDevice& device, const fs::path& dir, const std::string& file,
                         const std::vector<uint8_t>& expected) {
    ASSERT_TRUE(bridgetest::ScanImageDevice(&device));
    ASSERT_TRUE(WindowCopy(dir / "window"));
    const RecoveryCounts tool = ToolCopy(dir / "tool");
    const KvUIRecovery::Counts window = KvUIController::GetRecoveryCounts();
    const std::vector<KvUIRecovery::FileVerdict> verdicts =
        KvUIController::GetRecoveryFileVerdicts();
    ForgetScan();

    const auto windowCopies = Copies(dir / "window", kWindowLevels);
    const auto toolCopies = Copies(dir / "tool", kToolLevels);
    ASSERT_EQ(windowCopies.count(file), 1u);
    EXPECT_EQ(windowCopies.at(file), expected);
    EXPECT_EQ(windowCopies, toolCopies);

    EXPECT_EQ(window.lostBytes, tool.lostBytes);
    EXPECT_GT(window.lostBytes, 0);
    EXPECT_EQ(window.lossUnmeasured, tool.lostUnmeasured);
    EXPECT_EQ(window.recovered, static_cast<uint64_t>(tool.whole));
    EXPECT_EQ(window.partly, static_cast<uint64_t>(tool.partly));
    std::set<std::pair<std::string, std::string>> windowList;
    std::set<std::pair<std::string, std::string>> toolList;
    for (const KvUIRecovery::FileVerdict& verdict : verdicts)
        windowList.insert({InVolume(dir / "window", verdict.path, kWindowLevels), verdict.reason});
    for (const FileVerdict& verdict : tool.notWhole)
        toolList.insert({InVolume(dir / "tool", verdict.path, kToolLevels), verdict.reason});
    EXPECT_EQ(windowList, toolList);
    EXPECT_EQ(windowList.count({file, "parts could not be read from the source (left as zeros)"}),
              1u);
}

TEST(FailingDiskCopy, TheWindowCopiesWhatTheToolCopies) {
    struct Case {
        const char* name;
        const char* fixture;
        std::string file;            // its path inside the volume
        std::vector<size_t> blocks;  // its 512-byte blocks whose sectors fail
        bool fragmented;             // the first and last of them lie apart
    };
    std::vector<size_t> sixteen(16);
    for (size_t i = 0; i < sixteen.size(); ++i)
        sixteen[i] = 100 + i;
    const Case cases[] = {
        {"a deleted file with 16 sectors in its data failing", "fat/fat32_real_formats.img.xz",
         "Kept/#ONE.WAV", sixteen, false},
        {"a fragmented file, a sector of each piece failing",
         "fat/fat32_512.img.xz",
         "Fragments/fragmented live.bin",
         {1, 4},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path image = dir / "volume.img";
        ASSERT_TRUE(harbex::test::DecompressXz(FixturePath(c.fixture), image));
        const std::vector<uint8_t> disk = FailingSectorsDevice::FileBytes(image.string());

        const std::vector<uint8_t> whole = SoundCopy(disk, c.file, dir / "sound");
        std::set<int64_t> failing;
        std::vector<uint8_t> expected = whole;
        for (size_t block : c.blocks) {
            ASSERT_LE((block + 1) * kSectorSize, whole.size());
            const int64_t sector = SectorOf(disk, whole, block);
            ASSERT_GE(sector, 0) << "block " << block;
            failing.insert(sector);
            std::fill_n(expected.begin() + static_cast<ptrdiff_t>(block * kSectorSize), kSectorSize,
                        0);
        }
        if (c.fragmented) {
            ASSERT_NE(*failing.rbegin() - *failing.begin(),
                      static_cast<int64_t>(c.blocks.back() - c.blocks.front()));
        }

        FailingSectorsDevice device(disk, kSectorSize, failing);
        ExpectTheSameCopies(device, dir.path(), c.file, expected);
    }
}

// The same over a block device on a failing disk, as a USB disk is: there the
// kernel fails whole blocks of pages with a bad sector, and each copy still
// loses no more than the pages the bad sectors lie in.
TEST(FailingDiskCopy, OverABlockDeviceTheWindowLosesOnlyThePagesOfTheBadSectors) {
    if (const char* why = harbex::test::WhyTheViewCannotMount())
        GTEST_SKIP() << why;
    TempDir dir;
    const fs::path image = dir / "volume.img";
    ASSERT_TRUE(harbex::test::DecompressXz(FixturePath("fat/fat32_real_formats.img.xz"), image));
    const std::vector<uint8_t> disk = FailingSectorsDevice::FileBytes(image.string());
    const std::string file = "Kept/#ONE.WAV";
    const std::vector<uint8_t> whole = SoundCopy(disk, file, dir / "sound");
    ASSERT_GT(whole.size(), 120 * kSectorSize);
    // 16 sectors of the deleted file's data, its pieces lying together.
    const int64_t firstBad = SectorOf(disk, whole, 100);
    ASSERT_GE(firstBad, 0);
    const int64_t fileStart = firstBad - 100;
    std::string sectors;
    for (int64_t sector = firstBad; sector < firstBad + 16; ++sector)
        sectors += (sectors.empty() ? "" : ",") + std::to_string(sector);

    harbex::test::Mount mount{dir / "view"};
    std::string output;
    if (!harbex::test::MountFailingView(image, sectors, mount, output))
        GTEST_SKIP() << "the failing view could not be mounted: " << output;
    const harbex::test::LoopDevice loop(mount.point / "disk.img", false);
    if (!loop.attached())
        GTEST_SKIP() << "no loop device could be attached to the failing view";
    std::unique_ptr<IStorageDevice> device(CreateDiskDevice(loop.device().c_str()));
    ASSERT_TRUE(device && device->Open(nullptr));

    // The pages the bad sectors lie in.
    const int64_t page = sysconf(_SC_PAGESIZE);
    const int64_t lostFrom = firstBad * int64_t{kSectorSize} / page * page;
    const int64_t lostEnd = ((firstBad + 16) * int64_t{kSectorSize} + page - 1) / page * page;
    std::vector<uint8_t> expected = whole;
    std::fill(expected.begin() + (lostFrom - fileStart * int64_t{kSectorSize}),
              expected.begin() + (lostEnd - fileStart * int64_t{kSectorSize}), 0);
    ExpectTheSameCopies(*device, dir.path(), file, expected);
}

}  // namespace
