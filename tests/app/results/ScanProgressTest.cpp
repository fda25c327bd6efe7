#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QWindow>

#include "Alert.h"
#include "FakeClock.h"
#include "FakeFacade.h"
#include "KvDeepScanViewController.h"
#include "KvDeletailWindowController.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "KvProgressView.h"
#include "KvSegmentedControl.h"
#include "MAAttachedWindow.h"
#include "PrivateData.h"
#include "TCImageButton.h"
#include "Tr.h"

namespace {

// The button's usable flag (which it names isDisabled).
bool ButtonUsable(const TCImageButton* button) {
    return button->isDisabled();
}

void Deliver() {
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

// A results window over a quick scan of the fake facade, on a hand-moved clock.
class ScanProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(PrivateData::userCopyPath());
        facade.tree = std::make_shared<SyntheticTree>(1000, 10);
        facade.remainingTime = QStringLiteral("00:05:00");
    }
    void TearDown() override {
        window.reset();
        QFile::remove(PrivateData::userCopyPath());
    }

    void start(int mode = 1) {
        window = std::make_unique<KvDeletailWindowController>();
        window->setClock(&clock);
        window->setSelectDiskVolumeData(FakeFacade::MakeDevice("Untitled", 1 << 30, 0, 0, 7));
        window->setScanTypeNum(mode);
        window->getData();
    }
    // The scan moves on and its notice arrives.
    void advance(double percent) {
        facade.advanceScan(percent);
        facade.KvGetTreeNodeData(0);
        Deliver();
    }
    void finish() {
        facade.finishScan();
        facade.KvGetTreeNodeData(1);
        Deliver();
    }
    QString found() const { return window->findFilesLabel->text(); }
    QString remaining() const { return window->remainTimeLabel->text(); }

    FakeFacade facade;
    FakeClock clock;
    std::unique_ptr<KvDeletailWindowController> window;
};

// A complete scan finds its files at its end: before any file is found, and
// with no notice of new data, the controls answer and the bar follows the
// walk; the preparing texts stay until the walk is under way.
TEST_F(ScanProgressTest, NothingFoundYetKeepsThePreparingTextsWithLiveControlsAndBar) {
    facade.tree.reset();
    start(2);
    for (const TCImageButton* button :
         {window->stopButton, window->pauseButton, window->backHomeButton})
        EXPECT_TRUE(ButtonUsable(button)) << button->objectName().toStdString();
    ASSERT_TRUE(window->getPorTimer);
    window->progressView->resize(1000, KvProgressView::kBarHeight);
    facade.advanceScan(1.0);
    clock.advance(1500);
    EXPECT_EQ(found(), "Please wait...");
    EXPECT_EQ(remaining(), "Prepare to scan your drive");
    facade.advanceScan(12);
    clock.advance(1500);
    EXPECT_EQ(window->progressView->pProgress1()->width(), 120);
    EXPECT_EQ(found(), "Files found: 0");
    EXPECT_EQ(remaining(), "Time remaining: 00:05:00");
}

// Notices and the 1.5 s tick both ask; the text changes once a second at most.
TEST_F(ScanProgressTest, TheRemainingTimeChangesAtMostOnceASecond) {
    start();
    advance(10);
    EXPECT_EQ(remaining(), "Time remaining: 00:05:00");
    facade.remainingTime = QStringLiteral("00:04:00");
    clock.advance(900);
    advance(20);
    EXPECT_EQ(found(), "Files found: 200");
    EXPECT_EQ(remaining(), "Time remaining: 00:05:00");
    clock.advance(100);
    advance(21);
    EXPECT_EQ(remaining(), "Time remaining: 00:04:00");
    // The tick at 1.5 s comes 0.5 s after that change.
    facade.remainingTime = QStringLiteral("00:03:00");
    clock.advance(500);
    EXPECT_EQ(remaining(), "Time remaining: 00:04:00");
    // The tick at 3 s may.
    clock.advance(1500);
    EXPECT_EQ(remaining(), "Time remaining: 00:03:00");
}

TEST_F(ScanProgressTest, TheTicksBarIsNeverBelowOnePercent) {
    start();
    advance(30);
    window->progressView->resize(3000, KvProgressView::kBarHeight);
    facade.advanceScan(0);  // the facade answers 0 % for a moment
    clock.advance(1500);
    EXPECT_EQ(window->progressView->pProgress1()->width(), 30);
    facade.advanceScan(50);
    clock.advance(1500);
    EXPECT_EQ(window->progressView->pProgress1()->width(), 1500);
}

// All read, the scan may still be listing what it found: the tick goes on
// saying the count until the scan ends, and the time left is none at once,
// though the text changed less than a second before.
TEST_F(ScanProgressTest, AllReadTheEstimateEndsAtOnceAndTheTickGoesOnUntilTheEnd) {
    start();
    advance(30);
    ASSERT_TRUE(window->getPorTimer);
    EXPECT_EQ(window->getPorTimer->interval(), 1500);
    clock.advance(500);
    facade.remainingTime = QStringLiteral("00:00:00");
    advance(100);
    EXPECT_EQ(remaining(), "Time remaining: 00:00:00");
    facade.foundAhead = 5;
    clock.advance(1000);
    ASSERT_TRUE(window->getPorTimer);
    EXPECT_EQ(found().trimmed(), "Files found: 1,005");
    finish();
    EXPECT_FALSE(window->getPorTimer);
}

// A complete scan finds files that its trees take later: the tick says the
// count as it rises, with no notice of new data, and a rising count is new
// data enough to keep the dots away.
TEST_F(ScanProgressTest, TheCountRisesWithTheTickWithoutANotice) {
    facade.tree.reset();
    start(2);
    facade.advanceScan(20);
    facade.foundAhead = 3;
    clock.advance(1500);
    EXPECT_EQ(found().trimmed(), "Files found: 3");
    for (int tick = 0; tick < 30; ++tick) {
        ++facade.foundAhead;
        clock.advance(1500);
    }
    EXPECT_EQ(found().trimmed(), "Files found: 33");
    EXPECT_FALSE(window->foundCountTimer);
}

// Paused, the status area says so in place of the time remaining, on the
// tick too; going on, the estimate is back at once.
TEST_F(ScanProgressTest, APausedScanSaysPaused) {
    start();
    advance(30);
    window->pauseButton->click();
    ASSERT_TRUE(facade.IsPause());
    EXPECT_EQ(remaining(), "Paused");
    clock.advance(1500);
    EXPECT_EQ(remaining(), "Paused");
    EXPECT_FALSE(window->remainTimeLabel->isHidden());
    window->continueScanButton->click();
    ASSERT_FALSE(facade.IsPause());
    EXPECT_EQ(remaining(), "Time remaining: 00:05:00");
}

TEST_F(ScanProgressTest, DotsStartAfterThirtyQuietSecondsAndStopWithinThreeOfNewData) {
    start();
    advance(30);
    const QString count = found();
    clock.advance(28'500);
    EXPECT_EQ(found().trimmed(), count);
    EXPECT_FALSE(window->foundCountTimer);
    // The tick at 30 s starts the dots; they step once a second.
    clock.advance(1'500);
    ASSERT_TRUE(window->foundCountTimer);
    clock.advance(1'000);
    EXPECT_EQ(found(), count + ".");
    clock.advance(1'000);
    EXPECT_EQ(found(), count + "..");
    clock.advance(1'000);
    EXPECT_EQ(found(), count + "...");
    clock.advance(1'000);
    EXPECT_EQ(found(), count + " ");
    // New data at 34.2 s; the tick at 34.5 s stops the dots.
    clock.advance(200);
    advance(40);
    const QString newCount = found();
    clock.advance(300);
    EXPECT_FALSE(window->foundCountTimer);
    EXPECT_EQ(found(), newCount + " ");
    clock.advance(5'000);
    EXPECT_EQ(found(), newCount + " ");
}

TEST_F(ScanProgressTest, TheEndSwitchesToBrowsingWithTheTotals) {
    start();
    advance(50);
    finish();
    EXPECT_TRUE(window->findFilesLabel->isHidden());
    EXPECT_TRUE(window->remainTimeLabel->isHidden());
    EXPECT_TRUE(window->progressView->isHidden());
    EXPECT_TRUE(window->pauseButton->isHidden());
    EXPECT_TRUE(window->stopButton->isHidden());
    EXPECT_FALSE(window->selectFilesLabel->isHidden());
    EXPECT_FALSE(window->recovertyButton->isHidden());
    EXPECT_TRUE(window->selectFilesLabel->text().startsWith("1,000 files found, "));
    EXPECT_TRUE(ButtonUsable(window->advButton));
    EXPECT_EQ(window->isCanClick, 1);
    // Nothing is left ticking.
    EXPECT_FALSE(window->getPorTimer);
    EXPECT_FALSE(window->foundCountTimer);
}

// A scan that could not read its volume, or read it in part, says so above
// the files with the scan's own words; after a quick scan it points to the
// deep scan. Nothing is said when everything was read.
TEST_F(ScanProgressTest, TheEndSaysWhatCouldNotBeReadAboveTheFiles) {
    const QString unreadable =
        QStringLiteral("The structures of the FAT32 volume could not be used.");
    const QString sector =
        QStringLiteral("FAT sector 2077 could not be read; chains through it end there.");
    QStringList many;
    for (int i = 1; i <= 6; ++i)
        many.push_back(QStringLiteral("Folder sector %1 could not be read.").arg(i));
    struct Case {
        const char* name;
        QStringList notes;
        int mode;  // 1 quick, 2 deep
        bool shown;
        QStringList lines;
    };
    const QString deepScan = Tr("QOV_FOUR_SCAN_NOTES_DEEP_SCAN");
    const Case cases[] = {
        {"everything read", {}, 1, false, {}},
        {"volume unreadable", {unreadable}, 1, true, {unreadable, deepScan}},
        {"read in part by a deep scan", {sector}, 2, true, {sector}},
        {"many notes", many, 1, true,
         many.mid(0, 4) + QStringList{"... and 2 more notes; the log lists them all.", deepScan}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        facade.scanNotes = c.notes;
        start(c.mode);
        advance(50);
        EXPECT_TRUE(window->scanNoticeLabel->isHidden());
        finish();
        EXPECT_EQ(!window->scanNoticeLabel->isHidden(), c.shown);
        EXPECT_EQ(window->scanNoticeLabel->text(), c.lines.join(QLatin1Char('\n')));
        // The deep scan started from the window begins without the notice.
        if (c.mode == 1) {
            window->deepSrcanButtonAction();
            EXPECT_TRUE(window->scanNoticeLabel->isHidden());
        }
    }
}

// Closing during the scan: once it has stopped, its totals stand and the
// save offer comes before the window goes.
TEST_F(ScanProgressTest, CloseDuringTheScanShowsTheTotalsAndOffersToSaveFirst) {
    start();
    advance(50);
    int terminations = 0;
    QObject context;
    KvNotificationCenter::defaultCenter()->observe(kvnote::kAppWillTerminate, &context,
                                                   [&](const QVariant&) { ++terminations; });
    std::vector<QString> asked;
    Alert::setAnswerer([&](const Alert& alert) {
        asked.push_back(alert.message);
        return -1;  // close without saving
    });
    // The user answered yes to stopping the scan.
    window->alertEndedCloseWindowContext(1);
    Alert::setAnswerer({});
    EXPECT_EQ(facade.stopScanFlags, std::vector<int>{0});
    EXPECT_EQ(asked, std::vector<QString>{Tr("SAVE_SAME_DISK_WARNING")});
    EXPECT_EQ(terminations, 1);
    EXPECT_TRUE(window->isHidden());
    EXPECT_TRUE(window->selectFilesLabel->text().startsWith("500 files found, "));
    // No deep-scan offer on the way out.
    EXPECT_FALSE(window->deepScanVC);
}

// The offer comes at the end of the first two quick scans, once a window,
// and closes itself 8 s after it came.
TEST_F(ScanProgressTest, TheOfferComesAfterTheFirstTwoQuickScans) {
    struct Case {
        const char* stored;  // null: as the program comes
        int mode;            // 1 quick, 2 deep
        bool import;
        bool shown;
        const char* after;
    };
    const Case cases[] = {
        {nullptr, 1, false, true, "1"}, {"0", 1, false, true, "1"},  {"1", 1, false, true, "2"},
        {"2", 1, false, false, "2"},    {"0", 2, false, false, "0"}, {"0", 1, true, false, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.stored ? c.stored : "default") << " mode " << c.mode
                                        << " import " << c.import);
        QFile::remove(PrivateData::userCopyPath());
        if (c.stored != nullptr) {
            ASSERT_TRUE(PrivateData::setValue("IsFristTime", QString(c.stored)));
        }
        if (c.import) {
            window = std::make_unique<KvDeletailWindowController>();
            window->setClock(&clock);
            window->getImportData(QStringLiteral("/tmp/result.Harbex"));
            window->getScanProgress();
        } else {
            start(c.mode);
            advance(50);
            finish();
        }
        EXPECT_EQ(window->attachedWindow != nullptr, c.shown);
        EXPECT_EQ(PrivateData::value("IsFristTime").toString(),
                  c.stored == nullptr && !c.shown ? "YES" : c.after);
        // Later notices do not show it again.
        window->getScanProgress();
        EXPECT_EQ(PrivateData::value("IsFristTime").toString(),
                  c.stored == nullptr && !c.shown ? "YES" : c.after);
        if (c.shown) {
            clock.advance(7'900);
            EXPECT_TRUE(window->attachedWindow);
            clock.advance(100);
            EXPECT_FALSE(window->attachedWindow);
            EXPECT_EQ(window->isClodePopView, 1);
        }
        window.reset();
    }
}

// Where a widget lies on the screen.
QRect OnScreen(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

// The offer points at the Deep Scan button from above, inside the window: it
// covers no row of the files, none of their check boxes and no button.
TEST_F(ScanProgressTest, TheOfferPointsAtTheDeepScanButtonAndCoversNoRowNorButton) {
    start();
    window->setGeometry(100, 80, 900, 640);
    window->show();
    advance(50);
    finish();
    facade.tree->files()[0]->SetCheck(CHECK_STATUS_CHECKED);
    window->showSelectFilesCountAndSize();
    ASSERT_TRUE(window->recovertyButton->isVisible());
    for (const QSize size : {QSize(900, 640), QSize(1000, 740)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->attachedWindow);
        const QRect bubble = OnScreen(window->attachedWindow);
        const QRect deepScan = OnScreen(window->advButton);
        EXPECT_LE(bubble.bottom(), deepScan.top() - 6 + 1);
        EXPECT_LT(bubble.left(), deepScan.center().x());
        EXPECT_GE(bubble.right(), deepScan.center().x());
        EXPECT_TRUE(window->geometry().contains(bubble));
        EXPECT_FALSE(bubble.intersects(OnScreen(window->splistView)));
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && !window->attachedWindow->isAncestorOf(button)) {
                EXPECT_FALSE(bubble.intersects(OnScreen(button)))
                    << button->objectName().toStdString();
            }
        }
    }
}

// A click where the offer's close button lies on the screen closes the offer
// and reaches nothing under it: the Recover button's chooser does not open.
TEST_F(ScanProgressTest, AClickOnTheOffersCloseButtonClosesItAndOpensNothing) {
    start();
    window->setGeometry(100, 80, 900, 640);
    window->show();
    advance(50);
    finish();
    facade.tree->files()[0]->SetCheck(CHECK_STATUS_CHECKED);
    window->showSelectFilesCountAndSize();
    ASSERT_TRUE(window->attachedWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window->attachedWindow));
    // Pressed and released through the results window, as the window system
    // hands a click over: the offer lies above the window's other widgets.
    const QPushButton* close = window->deepScanVC->closeButton();
    QWindow* results = window->windowHandle();
    ASSERT_NE(results, nullptr);
    const QPoint at = results->mapFromGlobal(close->mapToGlobal(close->rect().center()));
    QTest::mouseClick(results, Qt::LeftButton, {}, at);
    Deliver();
    EXPECT_FALSE(window->attachedWindow);
    EXPECT_FALSE(window->panel);
    EXPECT_TRUE(ButtonUsable(window->recovertyButton));
}

// The deep-scan button empties the window and starts a deep scan of the same
// device 0.2 s later; the stop button comes back a second after that.
TEST_F(ScanProgressTest, TheDeepScanButtonRestartsTheDeviceAsADeepScan) {
    start();
    advance(50);
    finish();
    ASSERT_FALSE(window->allDiskArr.empty());
    window->advButton->click();
    EXPECT_FALSE(window->attachedWindow);
    EXPECT_TRUE(window->allDiskArr.empty());
    EXPECT_EQ(found(), "Files found: 0");
    EXPECT_EQ(remaining(), "Time remaining: -:-:-");
    EXPECT_FALSE(window->findFilesLabel->isHidden());
    EXPECT_TRUE(window->selectFilesLabel->isHidden());
    EXPECT_TRUE(window->advButton->isHidden());
    EXPECT_FALSE(ButtonUsable(window->stopButton));
    ASSERT_EQ(facade.scanRequests.size(), 1u);
    clock.advance(199);
    EXPECT_EQ(facade.scanRequests.size(), 1u);
    clock.advance(1);
    ASSERT_EQ(facade.scanRequests.size(), 2u);
    EXPECT_TRUE(facade.scanRequests.back().deep);
    EXPECT_FALSE(window->segment->isEnabled());
    // The new scan can be stopped from its start.
    EXPECT_TRUE(ButtonUsable(window->stopButton));
    // The new scan fills the emptied window.
    advance(30);
    EXPECT_FALSE(window->allDiskArr.empty());
    EXPECT_TRUE(window->advButton->isHidden());
}

}  // namespace
