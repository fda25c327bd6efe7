// A complete scan with its own searchers hands carved files on while it
// walks, when no file system may list them at its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ControllerFakes.h"
#include "DiskDevice.h"
#include "FileNode.h"
#include "RecoveryController.h"
#include "RecoveryFilter.h"
#include "TestSupport.h"

namespace {

using namespace harbex::test;

constexpr int64_t kBlockSectors = 8192;  // the complete scan's 4 MiB block
constexpr int kBlocks = 3;
// More than the tree builder gathers before it hands nodes on.
constexpr int kPictures = 1100;
constexpr int64_t kFirstPicture = 100;

// One-sector bitmap pictures: "BM", the file size, two zero words, the
// offset of the pixels and a 40-byte information header.
std::vector<uint8_t> Pictures(int pictures) {
    std::vector<uint8_t> image(size_t(kBlocks * kBlockSectors) * 512);
    for (int i = 0; i < pictures; ++i) {
        uint8_t* bmp = image.data() + size_t(kFirstPicture + i) * 512;
        const uint32_t size = 512;
        const uint32_t offset = 54;
        const uint32_t header = 40;
        bmp[0] = 'B';
        bmp[1] = 'M';
        std::memcpy(bmp + 2, &size, 4);
        std::memcpy(bmp + 10, &offset, 4);
        std::memcpy(bmp + 14, &header, 4);
        bmp[100] = uint8_t(i);
    }
    return image;
}

// The carved pictures handed on, each with the blocks walked by then.
class PictureTree : public IDrirectoryTree {
public:
    explicit PictureTree(BlockProgress& progress) : progress_(progress) {}
    void ShowNodes(IFileNode** nodes, unsigned int count, int) override {
        for (unsigned int i = 0; i < count; ++i) {
            const std::string name = nodes[i]->GetFileName();
            if (!nodes[i]->IsDirectory() && name.size() > 4 &&
                name.substr(name.size() - 4) == ".BMP")
                shownAfterBlocks.push_back(progress_.blocksWalked);
        }
    }
    void ShowFilesystemNode(IFilesystemNode*) override {}
    void CountFound(int64_t change) override { progress_.found += change; }

    std::vector<int> shownAfterBlocks;

private:
    BlockProgress& progress_;
};

// The blocks walked when each carved picture was handed on; `found` gets the
// files found after each block and at the end.
std::vector<int> ScanPictures(int stopAfter, int pictures = kPictures,
                              std::vector<int64_t>* found = nullptr) {
    TempDir dir;
    const auto path = dir / "pictures.img";
    WriteFile(path, Pictures(pictures));
    std::unique_ptr<IStorageDevice> device(CreateDiskDevice(path.c_str()));
    EXPECT_TRUE(device->Open(nullptr));
    ControllerPtr controller(CreateRecoveryController(RECOVERY_CONTROLLER_COMPLETE));
    // Carved files are existing files: only a deep scan shows them.
    IRecoveryFilter* filter = CreateFilter();
    filter->SetScanType(SCAN_TYPE_DEEP);
    EXPECT_TRUE(controller->Initialize(filter));
    BlockProgress progress;
    progress.stopAfter = stopAfter;
    PictureTree tree(progress);
    EXPECT_EQ(controller->StartDataRecovery(device.get(), &progress, &tree), kResultSuccess);
    filter->SetScanType(SCAN_TYPE_DELETED_ONLY);
    if (found != nullptr) {
        *found = progress.foundAfterBlocks;
        found->push_back(progress.found);
    }
    return tree.shownAfterBlocks;
}

TEST(CarvedFiling, FilesNoFileSystemListsAppearWhileTheScanWalks) {
    const std::vector<int> shown = ScanPictures(kBlocks + 1);
    ASSERT_EQ(shown.size(), size_t(kPictures));
    // Pictures reached the results before the first block was done.
    EXPECT_GT(std::count(shown.begin(), shown.end(), 0), 0);
}

// Too few to fill a batch of the trees, the pictures of the first block are
// handed on later; each counts as found once the walk has sized it.
TEST(CarvedFiling, FilesFoundEarlyCountAsFoundBeforeTheTreesTakeThem) {
    std::vector<int64_t> found;
    const std::vector<int> shown = ScanPictures(kBlocks + 1, 6, &found);
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(found, std::vector<int64_t>(kBlocks + 1, 6));
}

TEST(CarvedFiling, AStoppedScanKeepsWhatItHandedOnBeforeTheStop) {
    // Stopped after the first block, with no trees built at the end.
    const std::vector<int> shown = ScanPictures(1);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown, std::vector<int>(shown.size(), 0));
}

}  // namespace
