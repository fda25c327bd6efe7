/*
 * Decompresses a FAT16 disk image, scans it through a root window and checks that every file in
 * the image's manifest shows up in the results window's trees with its expected size. The results
 * window is noted while the scan opens it, then walked row by row into a path-to-size map. A
 * deleted file may differ in the first letter of its name.
 */
#include <gtest/gtest.h>

#include <QLabel>

#include <map>
#include <memory>
#include <string>

#include "EventWait.h"
#include "FileNode.h"
#include "ImageScan.h"
#include "KvDeletailWindowController.h"
#include "KvRootWindowController.h"
#include "KvUIFacade.h"
#include "KvUIScan.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

using imagescan::BridgeFacade;
using imagescan::ManifestFile;

// Every found file below `row` by its path, with its size: the folders are
// the tree's rows, and the files those the window would list for them.
void CollectFiles(OpNodeData& row, const std::string& path,
                  std::multimap<std::string, uint64_t>& files) {
    std::vector<IFileNode*> listed;
    // The files of this row only; the child rows below are walked by the recursion.
    KvUIFacade::current().GetFileNodeToArray(&listed, &row);
    for (IFileNode* file : listed)
        files.emplace(path + "/" + OpNodeData::fileNodeName(file).toStdString(),
                      static_cast<uint64_t>(file->GetFileSize()));
    for (const OpNodeRef& child : row.childRows())
        CollectFiles(*child, path + "/" + child->name().toStdString(), files);
}

// A deleted short name loses its first letter on disk.
bool SameName(const std::string& found, const std::string& expected, bool deleted) {
    if (found == expected)
        return true;
    const size_t slash = expected.rfind('/');
    // E.g. expected "/DIR/ABC.TXT" matches "/DIR/_BC.TXT": same length, same "/DIR/" prefix, same
    // text after the name's first letter.
    return deleted && found.size() == expected.size() &&
           found.compare(0, slash + 1, expected, 0, slash + 1) == 0 &&
           found.compare(slash + 2, std::string::npos, expected, slash + 2) == 0;
}

TEST(ScanFromMainWindowTest, ChoosingADiskImageScansItIntoTheTrees) {
    harbex::test::TempDir dir;
    const fs::path image = dir / "card.dmg";
    if (!harbex::test::DecompressXz(harbex::test::FixturePath("dmg/fat16_udif.dmg.xz"), image))
        GTEST_SKIP() << "the disk-image fixture is missing";
    const std::map<std::string, ManifestFile> manifest =
        imagescan::ReadManifest(harbex::test::FixturePath("fat/fat16_512.manifest"));
    ASSERT_FALSE(manifest.empty());

    BridgeFacade bridge;
    KvDeletailWindowController* results = nullptr;
    const KvShellWindows windows = imagescan::NotingResultsWindow(results);
    KvRootWindowController root(windows);
    imagescan::ScanImage(root, image, results);
    // An assertion failing inside ScanImage returns only from that helper, so this stops the test
    // before a null results window is used.
    if (HasFatalFailure())
        return;

    // A multimap keeps every size when one path is found more than once.
    std::multimap<std::string, uint64_t> found;
    for (const OpNodeRef& volumeRow : results->allDiskArr)
        CollectFiles(*volumeRow, "", found);
    for (const auto& [path, expected] : manifest) {
        bool seen = false;
        // A linear search, since a deleted name need not equal its manifest key. Any entry with a
        // matching name and size counts.
        for (const auto& [foundPath, size] : found)
            seen = seen || (SameName(foundPath, path, expected.deleted) && size == expected.size);
        EXPECT_TRUE(seen) << path;
    }
    EXPECT_TRUE(
        results->pathOutlineView->isExpanded(results->pathOutlineView->model()->index(0, 0)));
    EXPECT_FALSE(results->selectFilesLabel->text().isEmpty());
    // The found files go before the image they were read from.
    WaitFor([] { return false; }, 500);
    KvUIScan::instance()->ForgetResults();
}

}  // namespace
