// Quitting while a recovery waits for room at a full destination, as a user
// does: the copy stops, the file it had begun is removed, and the program
// ends once the copy has ended.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "../results/ImageScan.h"
#include "../results/NearlyFullDestination.h"
#include "Alert.h"
#include "KvAppDelegate.h"
#include "KvShowScanProgressWindowController.h"
#include "KvUIScan.h"
#include "PageFixtures.h"
#include "TCImageButton.h"
#include "TestSupport.h"
#include "Tr.h"

namespace {

namespace fs = std::filesystem;

// The bridge, with what stands at the program's end noted instead of ending it.
class EndNotingBridge : public imagescan::BridgeFacade {
public:
    void CloseApp() override {
        ++closes;
        recoveryEndedAtClose = IsRecoveryEnded();
    }
    int closes = 0;
    bool recoveryEndedAtClose = false;
};

// The regular files below `folder`, with their sizes.
std::map<fs::path, uintmax_t> FilesBelow(const fs::path& folder) {
    std::map<fs::path, uintmax_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            files[entry.path()] = entry.file_size();
    }
    return files;
}

TEST(QuitDuringRecovery, LeavesNoPartOfTheFileBeingCopiedAndEndsOnceTheCopyHas) {
    harbex::test::TempDir dir;
    const fs::path image = dir / "card.dmg";
    if (!harbex::test::DecompressXz(harbex::test::FixturePath("dmg/fat16_udif.dmg.xz"), image))
        GTEST_SKIP() << "the disk-image fixture is missing";
    EndNotingBridge bridge;
    KvDeletailWindowController* results = nullptr;
    const KvShellWindows windows = imagescan::NotingResultsWindow(results);
    KvDeletailWindowController::setShellWindows(windows);
    pagetest::CheckedYesterday();
    std::vector<QString> asked;
    Alert::setAnswerer([&asked](const Alert& alert) {
        asked.push_back(alert.message);
        return -1;  // leave without saving
    });
    {
        KvAppDelegate delegate{windows};
        delegate.applicationDidFinishLaunching();
        imagescan::ScanImageFromTypePage(*delegate.rootWindowCon(), image, results);
        ASSERT_FALSE(HasFatalFailure());
        // 8 KiB, where the destination takes 4 KiB of a file.
        imagescan::CheckFile(*results, "/Photos/PIC1.JPG");
        ASSERT_FALSE(HasFatalFailure());

        harbex::test::TempDir out;
        NearlyFullDestination nearlyFull(4096);
        imagescan::ChooseRecoveryFolder(*results, out.path());
        ASSERT_FALSE(HasFatalFailure());

        auto waitsForRoom = [&] { return WaitsForRoom(*results); };
        std::map<fs::path, uintmax_t> leftWhileWaiting;
        ASSERT_TRUE(Play({
            {waitsForRoom,
             [&] {
                 QTest::mouseClick(results->recoveryProgressWindow->noMemeryContinueButton(),
                                   Qt::LeftButton);
             }},
            // The copy tried again and waits anew; the user quits from the dialog.
            {waitsForRoom,
             [&] {
                 leftWhileWaiting = FilesBelow(out.path());
                 QTest::keySequence(results->recoveryProgressWindow,
                                    delegate.quitItem()->shortcut());
             }},
            {[&] { return bridge.closes > 0; }, [] {}},
        }));
        // Part of the picture stood under its name while the copy waited.
        ASSERT_EQ(leftWhileWaiting.size(), 1u);
        EXPECT_EQ(leftWhileWaiting.begin()->first.filename(), "PIC1.JPG");
        EXPECT_EQ(leftWhileWaiting.begin()->second, 4096u);

        EXPECT_EQ(bridge.closes, 1);
        EXPECT_TRUE(bridge.recoveryEndedAtClose);
        EXPECT_TRUE(FilesBelow(out.path()).empty());
        EXPECT_FALSE(results->isVisible());
        EXPECT_FALSE(delegate.rootWindowCon()->isVisible());
        EXPECT_EQ(asked, std::vector<QString>{Tr("SAVE_SAME_DISK_WARNING")});
    }
    Alert::setAnswerer({});
    KvDeletailWindowController::setShellWindows({});
    KvUIScan::instance()->ForgetResults();
}

}  // namespace
