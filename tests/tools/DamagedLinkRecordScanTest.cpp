// An MBR disk whose extended boot record of its second logical volume cannot
// be read, or reads but fails its checks: the quick scan offers the primary
// volume and the first logical one, names the record, and scans each of them
// whole; the volumes behind the record are not offered.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FailingView.h"
#include "HarbexScanRun.h"
#include "TextFields.h"

namespace harbex::test {
namespace {

// Names both the manifest and the compressed image of the fixture disk; the paths are built by
// adding ".manifest" or ".img.xz".
constexpr const char* kLogicalDisk = "fat-disks/logical_volumes";

// What the test checks against: the extended boot records' sectors in manifest order, and each
// volume's files as path mapped to size, keyed by the manifest's volume index.
struct LogicalLayout {
    std::vector<int64_t> linkRecords;
    std::map<int, std::map<std::string, std::string>> files;  // by volume: path, size
};

// A missing or unreadable manifest gives an empty layout, which the test's size assertions then
// reject rather than letting every comparison pass vacuously.
LogicalLayout ReadLogicalLayout() {
    LogicalLayout layout;
    std::ifstream in(FixturePath(std::string(kLogicalDisk) + ".manifest"));
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = SplitOn(line, '\t');
        // Only lines whose field count matches are taken, so other manifest lines are skipped
        // without error.
        if (f.size() == 2 && f[0] == "#link_record")
            layout.linkRecords.push_back(std::stoll(f[1]));
        if (f.size() == 7 && f[0] == "file")
            layout.files[std::stoi(f[1])][f[2]] = f[3];
    }
    return layout;
}

// The listing's files, by their path below the volume's top folder: size.
std::map<std::string, std::string> FilesListed(const std::string& listing) {
    // A line counts only with seven tab fields, a slash in its second and "0" in its fifth; its
    // key is the path from that slash on, so "VOL/DOCS/a.txt" becomes "/DOCS/a.txt", matching the
    // manifest's paths.
    std::map<std::string, std::string> listed;
    for (const std::string& line : SplitOn(listing, '\n')) {
        const std::vector<std::string> f = SplitOn(line, '\t');
        // The size check comes first, so f[4] is never read on a shorter line.
        const size_t slash = f.size() == 7 ? f[1].find('/') : std::string::npos;
        if (slash != std::string::npos && f[4] == "0")
            listed[f[1].substr(slash)] = f[2];
    }
    return listed;
}

TEST(DamagedLinkRecord, TheQuickScanOffersAndScansTheVolumesBeforeIt) {
    const LogicalLayout layout = ReadLogicalLayout();
    // Three records and four volumes; index 1 is the record in front of the second logical volume,
    // the one damaged below.
    ASSERT_EQ(layout.linkRecords.size(), 3u);
    ASSERT_EQ(layout.files.size(), 4u);
    const int64_t record = layout.linkRecords[1];
    TempDir work;
    const auto sound = work / "sound.img";
    ASSERT_TRUE(DecompressXz(FixturePath(std::string(kLogicalDisk) + ".img.xz"), sound));
    const std::string note =
        "harbex-scan: the extended boot record at sector " + std::to_string(record) + " ";
    enum class Damage { kUnreadable, kZeroed, kRandom };
    // Fixed seed: the random sector bytes are the same on every run.
    std::mt19937 random(20261214);
    for (const Damage damage : {Damage::kUnreadable, Damage::kZeroed, Damage::kRandom}) {
        SCOPED_TRACE(static_cast<int>(damage));
        std::filesystem::path disk = work / "damaged.img";
        Mount mount{work / "view"};
        // The unreadable case needs the failing view mounted over the image; where it cannot be,
        // the case is skipped with a note instead of failing.
        if (damage == Damage::kUnreadable) {
            if (const char* why = WhyTheViewCannotMount()) {
                std::printf("skipped: %s\n", why);
                continue;
            }
            if (std::string output;
                !MountFailingView(sound, std::to_string(record), mount, output)) {
                std::printf("skipped: the failing view could not be mounted: %s\n", output.c_str());
                continue;
            }
            disk = mount.point / "disk.img";
        } else {
            // The other two cases damage a copy in place: the record's 512-byte sector is zeroed
            // or filled with seeded random bytes.
            std::vector<uint8_t> bytes = ReadFile(sound);
            for (size_t i = 0; i < 512; ++i)
                bytes[size_t(record) * 512 + i] =
                    damage == Damage::kZeroed ? 0 : static_cast<uint8_t>(random());
            std::ofstream out(disk, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        }
        const ScanRun offer = RunHarbexScan("--quick " + ShellQuoted(disk.string()));
        EXPECT_EQ(offer.status, 2);
        EXPECT_NE(offer.err.find(note), std::string::npos) << offer.err;
        EXPECT_NE(offer.err.find("is a disk holding 2 volumes:"), std::string::npos) << offer.err;

        // A read that failed is said in the exit status, as for any sector.
        const int status = damage == Damage::kUnreadable ? 8 : 0;
        // Both volumes before the damaged record must list exactly the manifest's files; the
        // manifest counts volumes from 0, hence volume - 1.
        for (int volume = 1; volume <= 2; ++volume) {
            SCOPED_TRACE(volume);
            const ScanRun run = RunHarbexScan("--quick --all --volume " + std::to_string(volume) +
                                              " " + ShellQuoted(disk.string()));
            EXPECT_EQ(run.status, status) << run.err;
            EXPECT_NE(run.err.find(note), std::string::npos) << run.err;
            EXPECT_EQ(FilesListed(run.out), layout.files.at(volume - 1));
        }
        // Volume 3 lies behind the damaged record, so asking for it must fail and list nothing.
        const ScanRun behind = RunHarbexScan("--quick --volume 3 " + ShellQuoted(disk.string()));
        EXPECT_NE(behind.status, 0);
        EXPECT_TRUE(behind.out.empty());
    }
}

}  // namespace
}  // namespace harbex::test
