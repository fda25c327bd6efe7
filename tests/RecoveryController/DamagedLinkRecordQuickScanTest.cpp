// The quick scan of each volume of an MBR disk whose chain of extended boot
// records is broken: the record that cannot be read, or reads but fails its
// checks, costs only the logical volumes behind it. The primary volume and the
// logical ones before the record are offered and scanned as on the sound disk.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "ControllerFakes.h"
#include "EnumDevice.h"
#include "FATImageDevice.h"
#include "FailingSectorsDevice.h"
#include "FileNode.h"
#include "RecoveryFilter.h"
#include "StorageDeviceData.h"

namespace {

using namespace harbex::test;

constexpr const char* kDisk = "fat-disks/logical_volumes";

struct DiskLayout {
    std::vector<int64_t> linkRecords;                  // the chain's records, in order
    std::vector<int64_t> starts;                       // each volume's start, in table order
    std::map<int64_t, std::set<std::string>> entries;  // by volume start: "path size"
};

DiskLayout ReadLayout() {
    DiskLayout layout;
    std::ifstream in(FixturePath(std::string(kDisk) + ".manifest"));
    std::map<int, std::set<std::string>> byIndex;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitTabs(line);
        if (f.size() == 2 && f[0] == "#link_record")
            layout.linkRecords.push_back(std::stoll(f[1]));
        if (f.size() == 8 && f[0] == "partition") {
            layout.starts.push_back(std::stoll(f[3]));
            layout.entries[layout.starts.back()] = byIndex[std::stoi(f[1])];
        }
        if (f.size() == 7 && (f[0] == "file" || f[0] == "dir"))
            byIndex[std::stoi(f[1])].insert(f[2] + " " + (f[0] == "dir" ? "0" : f[3]));
    }
    return layout;
}

// The disk's bytes, decompressed once per process.
const std::vector<uint8_t>& DiskBytes() {
    static const std::vector<uint8_t> bytes = [] {
        TempDir folder;
        const auto image = folder / "disk.img";
        return DecompressXz(FixturePath(std::string(kDisk) + ".img.xz"), image)
                   ? FailingSectorsDevice::FileBytes(image.string())
                   : std::vector<uint8_t>();
    }();
    return bytes;
}

struct DiskScan {
    RESULT_CODE tableCode = 0;
    std::string tableNote;
    std::map<int64_t, std::set<std::string>> paths;  // by volume start
};

// Lists the disk's volumes as harbex-scan does for --volume, then quick-scans each.
DiskScan ScanEveryVolume(FailingSectorsDevice& disk) {
    DiskScan scan;
    std::list<IStorageDevice*> volumes;
    scan.tableCode = EnumDiskVolumes(&disk, "disk.img", volumes, &scan.tableNote);
    for (IStorageDevice* volume : volumes) {
        IRecoveryFilter* filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        ControllerPtr controller(CreateRecoveryController(RECOVERY_CONTROLLER_DELETED,
                                                          std::chrono::milliseconds::zero()));
        controller->Initialize(filter);
        RecordingProgress progress;
        PathSizeTree tree;
        const RESULT_CODE code = controller->StartDataRecovery(volume, &progress, &tree);
        EXPECT_EQ(code, kResultSuccess);
        scan.paths[VolumeRecordOf(volume->GetPrivateData())->startSector] = tree.paths;
    }
    for (IStorageDevice* volume : volumes)
        delete volume;
    return scan;
}

enum class Damage { kUnreadable, kZeroed, kRandom };

struct LinkCase {
    size_t record;  // which of the chain's records is damaged
    Damage damage;
};

std::string CaseName(const LinkCase& param) {
    const char* const kinds[] = {"unreadable", "zeroed", "random"};
    return "record" + std::to_string(param.record) + "_" + kinds[static_cast<int>(param.damage)];
}

class DamagedLinkRecord : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DamagedLinkRecord, CostsOnlyTheLogicalVolumesBehindIt) {
    const LinkCase& param = GetParam();
    const DiskLayout layout = ReadLayout();
    ASSERT_EQ(layout.linkRecords.size(), 3u);
    ASSERT_EQ(layout.starts.size(), 4u);
    std::vector<uint8_t> bytes = DiskBytes();
    ASSERT_FALSE(bytes.empty());

    FailingSectorsDevice clean(bytes, 512);
    const DiskScan sound = ScanEveryVolume(clean);
    ASSERT_EQ(sound.tableCode, kResultSuccess);
    ASSERT_EQ(sound.paths.size(), 4u);
    for (const auto& [start, entries] : layout.entries) {
        for (const std::string& entry : entries)
            EXPECT_TRUE(sound.paths.at(start).count(entry)) << entry;
    }

    const int64_t record = layout.linkRecords[param.record];
    std::set<int64_t> failing;
    uint8_t* sector = bytes.data() + record * 512;
    std::mt19937 random(20261214);
    switch (param.damage) {
        case Damage::kUnreadable:
            failing.insert(record);
            break;
        case Damage::kZeroed:
            std::fill(sector, sector + 512, 0);
            break;
        case Damage::kRandom:
            std::generate(sector, sector + 512, [&] { return uint8_t(random()); });
            break;
    }
    FailingSectorsDevice damaged(std::move(bytes), 512, failing);
    const DiskScan scan = ScanEveryVolume(damaged);
    EXPECT_EQ(scan.tableCode, kResultSuccess);
    // The primary, then the logical volumes whose records come before the damaged one.
    std::map<int64_t, std::set<std::string>> expected;
    for (size_t volume = 0; volume <= param.record; ++volume)
        expected[layout.starts[volume]] = sound.paths.at(layout.starts[volume]);
    EXPECT_EQ(scan.paths, expected);
    EXPECT_NE(scan.tableNote.find("the extended boot record at sector " + std::to_string(record)),
              std::string::npos)
        << scan.tableNote;
    if (param.damage == Damage::kUnreadable) {
        EXPECT_NE(scan.tableNote.find("read error at sector " + std::to_string(record)),
                  std::string::npos)
            << scan.tableNote;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Chain, DamagedLinkRecord,
    ::testing::Values(LinkCase{1, Damage::kUnreadable}, LinkCase{1, Damage::kZeroed},
                      LinkCase{1, Damage::kRandom}, LinkCase{0, Damage::kUnreadable},
                      LinkCase{0, Damage::kZeroed}, LinkCase{0, Damage::kRandom},
                      LinkCase{2, Damage::kUnreadable}, LinkCase{2, Damage::kZeroed},
                      LinkCase{2, Damage::kRandom}),
    [](const auto& info) { return CaseName(info.param); });

}  // namespace
