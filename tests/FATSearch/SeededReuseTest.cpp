// Volumes used again, made from seeds by make_reuse_seeds.py or
// make_interleaved_seeds.py into the folder HARBEX_FAT_SEEDS names (skipped without it): every
// deleted file is copied out by the quick and the complete scan, and none is counted whole with
// bytes that are not its own. Prints how many came back exact.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "FATCopyHarness.h"
#include "FATScanHarness.h"

namespace harbex::test {
namespace {

// Per-scan tally of deleted files by how each copy came out. Only wrongWhole, a whole copy whose
// hash differs from the manifest, fails the test.
struct DeletedCounts {
    int exactWhole = 0;
    int exactPartly = 0;  // its own bytes, counted partly
    int wrongWhole = 0;
    // Copied partly, with a hash that differs from the manifest.
    int partly = 0;
    int notWritten = 0;
    int notListed = 0;
};

// Skips directories and entries not marked deleted, and puts each remaining entry into exactly one
// counter. Paths of whole copies with foreign bytes are appended to wrong for printing.
DeletedCounts CountDeleted(const FATManifest& manifest, const ScannedCopies& scan,
                           std::vector<std::string>& wrong) {
    DeletedCounts counts;
    for (const FATManifestEntry& entry : manifest.entries) {
        if (entry.directory || !entry.deleted())
            continue;
        // Looked up by the path ListedPath derives from the entry; a file absent from that map
        // counts as not listed.
        const auto found = scan.files.find(ListedPath(entry));
        if (found == scan.files.end()) {
            ++counts.notListed;
            continue;
        }
        const CopyOutcome& outcome = found->second;
        const bool exact = outcome.sha256 == entry.sha256;
        if (outcome.kind == CopyOutcome::kWhole) {
            (exact ? counts.exactWhole : counts.wrongWhole) += 1;
            if (!exact)
                wrong.push_back(entry.path);
        } else if (outcome.kind == CopyOutcome::kPartly) {
            (exact ? counts.exactPartly : counts.partly) += 1;
        } else {
            ++counts.notWritten;
        }
    }
    return counts;
}

TEST(FATSeededReuse, NoDeletedFileIsCountedWholeWithOtherBytes) {
    const char* folder = std::getenv("HARBEX_FAT_SEEDS");
    if (folder == nullptr)
        GTEST_SKIP() << "HARBEX_FAT_SEEDS names no folder of seeded volumes";
    // Only .img files are taken. Sorting them keeps the printed lines in the same order on every
    // run.
    std::vector<std::filesystem::path> images;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".img")
            images.push_back(entry.path());
    }
    std::sort(images.begin(), images.end());
    DeletedCounts total[2];
    for (const auto& image : images) {
        // Reads the manifest with the same stem and a .manifest extension. Lines that do not split
        // into exactly six tab fields are skipped, a missing file gives no entries, and "-" in the
        // fifth field reads as 0.
        const FATManifest manifest = [&] {
            FATManifest read;
            std::ifstream in(std::filesystem::path(image).replace_extension(".manifest"));
            std::string line;
            while (std::getline(in, line)) {
                const std::vector<std::string> f = SplitTabs(line);
                if (f.size() == 6) {
                    read.entries.push_back({f[0] == "dir", f[1], std::stoll(f[2]), f[3],
                                            f[4] == "-" ? 0 : std::stoll(f[4]), f[5]});
                }
            }
            return read;
        }();
        // The image is read once, and both scans are built from the same bytes.
        const std::vector<uint8_t> bytes = FailingSectorsDevice::FileBytes(image);
        for (const int complete : {0, 1}) {
            SCOPED_TRACE(image.filename().string() + (complete ? " complete" : " quick"));
            ScannedCopies scan;
            // The complete scan sees the bytes as a disk; the quick deleted-file scan sees them as
            // one volume. Both use 512-byte sectors.
            if (complete) {
                FailingSectorsDevice disk(bytes, 512);
                scan = ScanAndCopy(disk, RECOVERY_CONTROLLER_COMPLETE);
            } else {
                FailingVolume volume(bytes, 512);
                scan = ScanAndCopy(volume, RECOVERY_CONTROLLER_DELETED);
            }
            std::vector<std::string> wrong;
            const DeletedCounts counts = CountDeleted(manifest, scan, wrong);
            std::cout << image.filename().string() << (complete ? " complete" : " quick")
                      << ": exact whole " << counts.exactWhole << ", exact partly "
                      << counts.exactPartly << ", partly " << counts.partly << ", not written "
                      << counts.notWritten << ", not listed " << counts.notListed
                      << ", whole with other bytes " << counts.wrongWhole << "\n";
            for (const std::string& path : wrong)
                std::cout << "  whole with other bytes: " << path << "\n";
            // Only whole copies with foreign bytes fail the test; the other counts are printed,
            // not checked.
            EXPECT_EQ(counts.wrongWhole, 0);
            // The totals keep just the three counters printed at the end.
            DeletedCounts& sum = total[complete];
            sum.exactWhole += counts.exactWhole;
            sum.exactPartly += counts.exactPartly;
            sum.wrongWhole += counts.wrongWhole;
        }
    }
    for (const int complete : {0, 1}) {
        std::cout << (complete ? "complete" : "quick") << " in all: exact whole "
                  << total[complete].exactWhole << ", exact partly " << total[complete].exactPartly
                  << ", whole with other bytes " << total[complete].wrongWhole << "\n";
    }
}

}  // namespace
}  // namespace harbex::test
