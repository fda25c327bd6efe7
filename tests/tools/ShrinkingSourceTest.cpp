// A source that shrinks while it is scanned, as an image file cut short or a
// disk pulled out: the scan says how many sectors went at its end, from which
// sector on, and never counts as done.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "DirectoryTree.h"
#include "Progress.h"
#include "RecoveryController.h"
#include "RecoveryFilter.h"
#include "ScanOptions.h"
#include "ScanSource.h"
#include "TestSupport.h"

namespace {

using namespace harbex::test;

// Cuts the image down to `keptBytes` at the scan's first progress record,
// before its first block is read.
class ShrinkingProgress : public IProgress {
public:
    ShrinkingProgress(std::filesystem::path image, uintmax_t keptBytes)
        : image_(std::move(image)), keptBytes_(keptBytes) {}
    int UpdateProgress(_PROGRESS_INFO*) override {
        if (!shrunk_)
            std::filesystem::resize_file(image_, keptBytes_);
        shrunk_ = true;
        return 0;
    }
    int Continued() override { return 1; }
    int shouldBuild() override { return 1; }

private:
    std::filesystem::path image_;
    uintmax_t keptBytes_;
    bool shrunk_ = false;
};

class NoTree : public IDrirectoryTree {
public:
    void ShowNodes(IFileNode**, unsigned int, int) override {}
    void ShowFilesystemNode(IFilesystemNode*) override {}
};

TEST(ShrinkingSource, TheSectorsGoneAtTheEndAreSaid) {
    struct Case {
        uintmax_t keptBytes;
        std::string said;
    };
    constexpr uintmax_t kImageBytes = uintmax_t{12} << 20;
    const Case cases[] = {
        {0, "its last 24576 sectors (from sector 0 on) could no longer be read"},
        {uintmax_t{5} << 20,
         "its last 14336 sectors (from sector 10240 on) could no longer be read"},
        {kImageBytes, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keptBytes);
        TempDir dir;
        const std::filesystem::path image = dir / "disk.img";
        ASSERT_TRUE(DecompressXz(FixturePath("fat/fat16_512.img.xz"), image));
        std::filesystem::resize_file(image, kImageBytes);

        ScanOptions options;
        options.source = image.string();
        options.controller = RECOVERY_CONTROLLER_COMPLETE;
        std::string error;
        const std::unique_ptr<ScanSource> source = OpenScanSource(options, error);
        ASSERT_TRUE(source) << error;
        IRecoveryController* controller =
            CreateRecoveryController(RECOVERY_CONTROLLER_COMPLETE, std::chrono::milliseconds(0));
        IRecoveryFilter* filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        controller->Initialize(filter);
        ShrinkingProgress progress(image, c.keptBytes);
        NoTree tree;
        controller->StartDataRecovery(source->device(), &progress, &tree);
        controller->Release();
        filter->Release();

        const std::string said = source->DescribeSectorsGone();
        if (c.said.empty()) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_NE(said.find("shrank or went away during the scan"), std::string::npos) << said;
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
    }
}

}  // namespace
