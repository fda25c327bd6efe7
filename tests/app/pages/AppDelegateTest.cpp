#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

#include "../results/ImageScan.h"
#include "Alert.h"
#include "DiskVolumeNodeData.h"
#include "EndingNotice.h"
#include "Fader.h"
#include "FakeFacade.h"
#include "KvAboutWindowController.h"
#include "KvAppDelegate.h"
#include "KvClock.h"
#include "KvDeletailWindowController.h"
#include "KvLinkUrl.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "KvPublicUtilities.h"
#include "KvRootWindowController.h"
#include "KvRootWindowReopen.h"
#include "KvSelectTypeViewController.h"
#include "KvUIDeviceData.h"
#include "KvUIScan.h"
#include "MAAttachedWindow.h"
#include "ModalRunner.h"
#include "PageFixtures.h"
#include "PrivateData.h"
#include "SpacePreviewWindow.h"
#include "SyntheticTree.h"
#include "TCImageButton.h"
#include "TestSupport.h"
#include "Tr.h"
#include "UserDefaults.h"

namespace {

// A scan that takes a while to stop, as a real one does.
class SlowStoppingFacade : public FakeFacade {
public:
    void StopScan(int discard) override {
        ++stopScanCount;
        QTimer::singleShot(300, [this, discard] { FakeFacade::StopScan(discard); });
    }
};

// Answers the quit alert, noting whether the scan was paused meanwhile.
struct QuitAlert {
    explicit QuitAlert(FakeFacade& facade, int answer) {
        Alert::setAnswerer([this, &facade, answer](const Alert& alert) {
            ++shown;
            pausedWhileAsking = facade.IsPause();
            icon = alert.iconName;
            return answer;
        });
    }
    ~QuitAlert() { Alert::setAnswerer({}); }
    int shown = 0;
    bool pausedWhileAsking = false;
    QString icon;
};

TEST(AppDelegateTest, QuittingDuringAScanAsksAndCancelResumesIt) {
    for (bool pausedByUser : {false, true}) {
        FakeFacade facade;
        ASSERT_TRUE(facade.DoScanWithDiskIndex(0, 0));
        if (pausedByUser)
            facade.PauseOrResumeScan();
        QuitAlert alert(facade, 0);
        KvAppDelegate delegate{KvShellWindows()};
        EXPECT_FALSE(delegate.applicationShouldTerminate());
        EXPECT_EQ(alert.shown, 1);
        EXPECT_TRUE(alert.pausedWhileAsking);
        EXPECT_EQ(alert.icon, "warning_b");
        EXPECT_TRUE(facade.IsScanRunning());
        EXPECT_FALSE(facade.IsPause()) << pausedByUser;
        EXPECT_EQ(facade.closeCount, 0);
    }
}

TEST(AppDelegateTest, QuittingWithoutAScanExportsAndEnds) {
    FakeFacade facade;
    int exports = 0;
    QObject context;
    KvNotificationCenter::defaultCenter()->observe(kvnote::kExportRsfFile, &context,
                                                   [&](const QVariant&) { ++exports; });
    KvAppDelegate delegate{KvShellWindows()};
    EXPECT_TRUE(delegate.applicationShouldTerminate());
    EXPECT_EQ(exports, 1);
}

TEST(AppDelegateTest, YesStopsTheScanAndEndsOnlyOnceItHasStopped) {
    SlowStoppingFacade facade;
    ASSERT_TRUE(facade.DoScanWithDiskIndex(0, 0));
    QuitAlert alert(facade, 1);
    KvAppDelegate delegate{KvShellWindows()};
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(20);

    EXPECT_FALSE(delegate.applicationShouldTerminate());
    EXPECT_EQ(facade.stopScanCount, 1);
    EXPECT_EQ(facade.closeCount, 0);
    QDeadlineTimer deadline(5000);
    while (facade.closeCount == 0 && !deadline.hasExpired())
        QTest::qWait(20);
    EXPECT_EQ(facade.closeCount, 1);
    EXPECT_FALSE(facade.IsScanRunning());
    // The windows went on being served while the scan stopped.
    EXPECT_GT(ticks, 5);
}

// A quit during a recovery stops it and ends once it has ended; an end that
// takes more than a moment is said by a notice until then.
TEST(AppDelegateTest, QuittingDuringARecoveryStopsItAndSaysSoUntilItHasEnded) {
    FakeFacade facade;
    ASSERT_EQ(facade.DoRecovery({}, QStringLiteral("/tmp/out"), QStringLiteral("DoRecovery")), 0);
    ASSERT_TRUE(facade.IsRecoveryRunning());
    KvAppDelegate delegate{KvShellWindows()};
    auto noticeShown = [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<EndingNotice*>(window) != nullptr && window->isVisible())
                return true;
        }
        return false;
    };
    delegate.applicationWillTerminate();
    EXPECT_FALSE(facade.IsRecoveryRunning()) << "not asked to stop";
    EXPECT_FALSE(noticeShown());
    EXPECT_TRUE(QTest::qWaitFor(noticeShown, 5000));
    EXPECT_EQ(facade.closeCount, 0);
    facade.finishRecovery();
    EXPECT_TRUE(QTest::qWaitFor([&] { return facade.closeCount == 1; }, 2000));
}

using pagetest::CheckedYesterday;

TEST(AppDelegateTest, ClosingAWindowQuits) {
    FakeFacade facade;
    CheckedYesterday();
    KvAppDelegate delegate{KvShellWindows()};
    delegate.applicationDidFinishLaunching();
    KvNotificationCenter::defaultCenter()->post(kvnote::kAppWillTerminate);
    QTest::qWait(50);
    EXPECT_EQ(facade.closeCount, 1);
}

TEST(AppDelegateTest, NoCheckDueOpensTheMainWindowAtOnceWithItsMenus) {
    FakeFacade facade;
    CheckedYesterday();
    KvAppDelegate delegate{KvShellWindows()};
    delegate.applicationDidFinishLaunching();
    ASSERT_NE(delegate.rootWindowCon(), nullptr);
    EXPECT_TRUE(delegate.rootWindowCon()->isVisible());
    // In the middle of the screen, not at its corner.
    const QRect screen = delegate.rootWindowCon()->screen()->availableGeometry();
    EXPECT_LE((delegate.rootWindowCon()->geometry().center() - screen.center()).manhattanLength(),
              2);
    // Once per process.
    KvRootWindowController* first = delegate.rootWindowCon();
    delegate.runRootWindow();
    EXPECT_EQ(delegate.rootWindowCon(), first);

    ASSERT_NE(delegate.menuBar(), nullptr);
    QStringList titles;
    for (QAction* menu : delegate.menuBar()->actions()) {
        titles << menu->text();
        for (QAction* item : menu->menu()->actions())
            titles << item->text();
    }
    for (const char* key :
         {"MENU_WINDOW", "MENU_HELP", "MENU_CHECK_UPDTE", "MENU_PARTICIPATE", "MENU_HIDEN_SELF",
          "MENU_HIDEN_OTHER", "MENU_SHOW_ALL", "MENU_EXIT", "MENU_MAXIMIZE", "MENU_MINIMIZE",
          "MENU_ONLINE_HELP", "MENU_SUPPORT_CENTER"})
        EXPECT_TRUE(titles.contains(Tr(key))) << key;
    EXPECT_TRUE(titles.contains(Tr("MENU_ABOUT_NAME", Tr("WINDOW_TOP_TITLE"))));
}

TEST(AppDelegateTest, TheParticipateItemKeepsTheSetting) {
    FakeFacade facade;
    UserDefaults::setValue("Participate", true);
    KvAppDelegate delegate{KvShellWindows()};
    delegate.awakeFromNib();
    EXPECT_TRUE(delegate.pInCustomer()->isChecked());
    delegate.pInCustomer()->trigger();
    EXPECT_FALSE(UserDefaults::boolValue("Participate"));
    delegate.pInCustomer()->trigger();
    EXPECT_TRUE(UserDefaults::boolValue("Participate"));
}

// On the first start the statistics opt-in is on, and so is its menu item
// from the start.
TEST(AppDelegateTest, TheFirstStartsParticipationShowsInTheMenuAtOnce) {
    FakeFacade facade;
    KvPublicUtilities::writeUpDataTimeStr(QString());
    UserDefaults::setValue("Participate", false);
    KvAppDelegate delegate{KvShellWindows()};
    delegate.applicationDidFinishLaunching();
    EXPECT_TRUE(UserDefaults::boolValue("Participate"));
    ASSERT_NE(delegate.pInCustomer(), nullptr);
    EXPECT_TRUE(delegate.pInCustomer()->isChecked());
}

// Online Help says where the help is when no browser can be opened, as on
// the offscreen desktop of the tests.
TEST(AppDelegateTest, OnlineHelpSaysWhereTheHelpIsWhenNoBrowserOpens) {
    FakeFacade facade;
    KvAppDelegate delegate{KvShellWindows()};
    std::vector<Alert> shown;
    Alert::setAnswerer([&](const Alert& alert) {
        shown.push_back(alert);
        return 1;
    });
    delegate.onlineHelp();
    Alert::setAnswerer({});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, Tr("LINK_NO_BROWSER_TITLE"));
    EXPECT_TRUE(shown[0].informativeText.contains(KvLinkUrl::GetUrl("OnlineHelp")));
}

// The menu item of `key` in the application menu.
// A saved result named on the command line is opened as the import button
// opens a chosen one: the wait window over the main window while it loads.
TEST(AppDelegateTest, ASavedResultNamedAtStartIsOpened) {
    FakeFacade facade;
    CheckedYesterday();
    const QString path = QStringLiteral("/results/card.Harbex");
    UserDefaults::setValue(QStringLiteral("rsfPath"), path);
    KvShellWindows windows;
    int resultsWindows = 0;
    windows.makeResultsWindow = [&] {
        ++resultsWindows;
        return std::make_unique<KvDeletailWindowController>();
    };
    QWidget* waitParent = nullptr;
    windows.runLoadWait = [&](QWidget* parent, const QString&, const std::function<void()>& start) {
        waitParent = parent;
        start();
        return 0;
    };
    KvAppDelegate delegate{windows};
    delegate.applicationDidFinishLaunching();
    UserDefaults::setValue(QStringLiteral("rsfPath"), QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return waitParent != nullptr; }, 2000));
    EXPECT_EQ(waitParent, delegate.rootWindowCon());
    EXPECT_EQ(resultsWindows, 1);
    EXPECT_EQ(facade.loadPath, path);
    // The load failed: the main window stays.
    EXPECT_TRUE(delegate.rootWindowCon()->isVisible());
}

QAction* ApplicationItem(const KvAppDelegate& delegate, const QString& text) {
    for (QAction* item : delegate.menuBar()->actions().first()->menu()->actions()) {
        if (item->text() == text)
            return item;
    }
    return nullptr;
}

TEST(AppDelegateTest, TheMenuBarMovesToAMainWindowOpenedFromTheResults) {
    FakeFacade facade;
    CheckedYesterday();
    QWidget* aboutParent = nullptr;
    KvShellWindows windows;
    windows.showAbout = [&](QWidget* parent) { aboutParent = parent; };
    KvAppDelegate delegate{windows};
    delegate.applicationDidFinishLaunching();
    QPointer<KvRootWindowController> first = delegate.rootWindowCon();
    ASSERT_TRUE(first);
    EXPECT_EQ(delegate.menuBar()->window(), first);

    // Off to the results window, then home to a new main window.
    first->hide();
    std::unique_ptr<KvRootWindowController> reopened(
        KvRootWindowReopen::open(windows, KvClock::system()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return reopened->isEnabled(); }));
    EXPECT_EQ(delegate.menuWindow(), reopened.get());
    EXPECT_EQ(delegate.menuBar()->window(), reopened.get());
    EXPECT_TRUE(delegate.menuBar()->isVisible());
    // The first one still owns the results window it opened.
    EXPECT_TRUE(first);

    // The items act on the window they stand in.
    QAction* about = ApplicationItem(delegate, Tr("MENU_ABOUT_NAME", Tr("WINDOW_TOP_TITLE")));
    ASSERT_NE(about, nullptr);
    about->trigger();
    EXPECT_EQ(aboutParent, reopened.get());
    ApplicationItem(delegate, Tr("MENU_EXIT"))->trigger();
    EXPECT_EQ(facade.closeCount, 1);
    EXPECT_FALSE(reopened->isVisible());

    // A main window destroyed with the menu bar in it: the next one shown
    // gets a new one.
    reopened.reset();
    EXPECT_EQ(delegate.menuBar(), nullptr);
    first->show();
    ASSERT_NE(delegate.menuBar(), nullptr);
    EXPECT_EQ(delegate.menuBar()->window(), first);
    EXPECT_NE(ApplicationItem(delegate, Tr("MENU_EXIT")), nullptr);
}

// The deep-scan offer lies inside the results window, between the menus the
// program puts in its title bar and the Deep Scan button: it covers no menu,
// and it goes with the button when the window moves or is resized.
TEST(AppDelegateTest, TheDeepScanOfferCoversNoMenuAndMovesWithItsButton) {
    QFile::remove(PrivateData::userCopyPath());
    FakeFacade facade;
    facade.tree = std::make_shared<SyntheticTree>(100, 10);
    CheckedYesterday();
    KvAppDelegate delegate{KvShellWindows()};
    delegate.applicationDidFinishLaunching();
    KvDeletailWindowController results;
    results.setSelectDiskVolumeData(FakeFacade::MakeDevice("Untitled", 1 << 30, 0, 0, 7));
    results.setScanTypeNum(1);
    results.setGeometry(100, 80, 900, 640);
    results.show();
    ASSERT_EQ(delegate.menuWindow(), &results);
    results.getData();
    facade.finishScan();
    facade.KvGetTreeNodeData(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(results.attachedWindow);

    const auto onScreen = [](const QWidget* widget) {
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    };
    const QPoint besideButton =
        onScreen(results.attachedWindow).topLeft() - onScreen(results.advButton).topLeft();
    const std::vector<std::function<void()>> moves = {
        [] {},
        [&] { results.move(260, 150); },
        [&] { results.resize(1100, 760); },
    };
    for (size_t step = 0; step < moves.size(); ++step) {
        SCOPED_TRACE(step);
        moves[step]();
        QCoreApplication::processEvents();
        ASSERT_TRUE(results.attachedWindow);
        const QRect bubble = onScreen(results.attachedWindow);
        EXPECT_EQ(bubble.topLeft() - onScreen(results.advButton).topLeft(), besideButton);
        EXPECT_TRUE(results.geometry().contains(bubble));
        EXPECT_FALSE(bubble.intersects(onScreen(delegate.menuBar())));
        EXPECT_FALSE(bubble.intersects(onScreen(results.advButton)));
    }
    QFile::remove(PrivateData::userCopyPath());
}

// Quits as a user does from `window`: by the quit shortcut, or by the
// window's close button, which must be usable.
void QuitFrom(TCImageWindow& window, KvAppDelegate& delegate, bool shortcut) {
    if (shortcut) {
        QTest::keySequence(&window, delegate.quitItem()->shortcut());
        return;
    }
    QWidget* close = window.standardWindowButton(TCImageWindow::kCloseButton);
    EXPECT_TRUE(close->isEnabled());
    QTest::mouseClick(close, Qt::LeftButton);
}

// The quit shortcut and the window's close button end the program from the
// main window: idle after the start, on its device page, opened again after a
// finished scan, and opened again while the scan it left still stops, its
// pages waiting for the device list then.
TEST(AppDelegateTest, TheMainWindowQuitsByShortcutAndCloseButton) {
    enum class Start { kFirst, kDevicePage, kAfterAScan, kWhileTheScanStops };
    for (const Start start :
         {Start::kFirst, Start::kDevicePage, Start::kAfterAScan, Start::kWhileTheScanStops}) {
        for (const bool shortcut : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "start " << static_cast<int>(start)
                                              << (shortcut ? ", shortcut" : ", close button"));
            FakeFacade facade;
            QuitAlert stopAlert(facade, 1);
            CheckedYesterday();
            KvShellWindows windows;
            KvAppDelegate delegate{windows};
            delegate.applicationDidFinishLaunching();
            std::unique_ptr<KvRootWindowController> again;
            KvRootWindowController* window = delegate.rootWindowCon();
            if (start == Start::kDevicePage) {
                window->nextButtonActionWithAllTypeArr(KvSelectTypeViewController::allCategories());
                ASSERT_TRUE(QTest::qWaitFor([&] { return window->whichPage() == 3; }, 2000));
            } else if (start != Start::kFirst) {
                ASSERT_TRUE(facade.DoScanWithDiskIndex(0, 0));
                if (start == Start::kAfterAScan)
                    facade.finishScan();
                else
                    facade.stopLingers = true;
                delegate.rootWindowCon()->hide();
                again.reset(KvRootWindowReopen::open(windows, KvClock::system()));
                window = again.get();
            }
            ASSERT_TRUE(QTest::qWaitForWindowActive(window));
            if (start == Start::kWhileTheScanStops) {
                QTest::qWait(50);
                EXPECT_FALSE(window->pagesEnabled());
            } else {
                EXPECT_TRUE(QTest::qWaitFor([&] { return window->pagesEnabled(); }, 2000));
            }
            EXPECT_TRUE(window->isEnabled());
            QuitFrom(*window, delegate, shortcut);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
            if (start == Start::kWhileTheScanStops)
                facade.endStop();
            EXPECT_TRUE(QTest::qWaitFor([&] { return facade.closeCount == 1; }, 2000));
        }
    }
}

// The bridge, with the program's end counted instead of done.
class QuitCountingBridge : public imagescan::BridgeFacade {
public:
    void CloseApp() override { ++closes; }
    int closes = 0;
};

// The main window other than `first` that is on screen, or null.
KvRootWindowController* OtherMainWindow(const KvRootWindowController* first) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* root = qobject_cast<KvRootWindowController*>(widget);
        if (root != nullptr && root != first && root->isVisible())
            return root;
    }
    return nullptr;
}

// A user scans a disk image, goes home from the results without saving and
// finds the main window again usable: its pages once the devices are listed
// anew, and the quit shortcut and its close button, which end the program.
TEST(AppDelegateTest, TheMainWindowAfterAScanIsUsableAndQuits) {
    for (const bool shortcut : {true, false}) {
        SCOPED_TRACE(shortcut ? "quit shortcut" : "close button");
        harbex::test::TempDir dir;
        const std::filesystem::path image = dir / "card.dmg";
        if (!harbex::test::DecompressXz(harbex::test::FixturePath("dmg/fat16_udif.dmg.xz"), image))
            GTEST_SKIP() << "the disk-image fixture is missing";
        QuitCountingBridge bridge;
        KvDeletailWindowController* results = nullptr;
        const KvShellWindows windows = imagescan::NotingResultsWindow(results);
        KvDeletailWindowController::setShellWindows(windows);
        CheckedYesterday();
        KvAppDelegate delegate{windows};
        delegate.applicationDidFinishLaunching();
        KvRootWindowController* first = delegate.rootWindowCon();
        ASSERT_NE(first, nullptr);
        imagescan::ScanImageFromTypePage(*first, image, results);
        if (HasFatalFailure())
            return;

        std::vector<QString> asked;
        Alert::setAnswerer([&asked](const Alert& alert) {
            asked.push_back(alert.message);
            return -1;  // leave without saving
        });
        QTest::mouseClick(results->backHomeButton, Qt::LeftButton);
        EXPECT_EQ(asked, std::vector<QString>{Tr("SAVE_SAME_DISK_WARNING")});
        KvRootWindowController* again = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (again = OtherMainWindow(first)) != nullptr; }, 5000));
        std::unique_ptr<KvRootWindowController> owned(again);
        EXPECT_FALSE(results->isVisible());
        EXPECT_TRUE(WaitFor([&] { return again->pagesEnabled(); }, 30000));
        EXPECT_TRUE(again->isEnabled());
        ASSERT_TRUE(QTest::qWaitForWindowActive(again));

        QuitFrom(*again, delegate, shortcut);
        EXPECT_TRUE(WaitFor([&] { return bridge.closes == 1; }, 5000));
        EXPECT_FALSE(again->isVisible());
        EXPECT_EQ(asked.size(), 1u);

        Alert::setAnswerer({});
        KvDeletailWindowController::setShellWindows({});
        KvUIScan::instance()->ForgetResults();
    }
}

// Fading on for one test.
struct Fading {
    Fading() { Fader::setEnabled(true); }
    ~Fading() { Fader::setEnabled(false); }
};

TEST(AppDelegateTest, QuittingDuringADialogFadesItOutBeforeAnythingElse) {
    struct Case {
        bool scanning;
        int answer;  // to the stop question
        int closes;
    };
    for (const Case& test : {Case{false, 0, 1}, Case{true, 0, 0}, Case{true, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << test.scanning << " " << test.answer);
        Fading on;
        FakeFacade facade;
        if (test.scanning) {
            ASSERT_TRUE(facade.DoScanWithDiskIndex(0, 0));
        }
        CheckedYesterday();
        KvAppDelegate delegate{KvShellWindows()};
        delegate.applicationDidFinishLaunching();
        KvAboutWindowController about(delegate.rootWindowCon());
        int asked = 0;
        bool dialogGoneWhenAsked = false;
        const struct Unanswer {
            ~Unanswer() { Alert::setAnswerer({}); }
        } unanswer;
        Alert::setAnswerer([&](const Alert&) {
            ++asked;
            dialogGoneWhenAsked = !about.isVisible();
            return test.answer;
        });
        bool carriesQuit = false;
        bool upAfterQuit = false;
        QTimer::singleShot(0, &about, [&] {
            // The dialog blocks the main window: the quit shortcut is its own too.
            carriesQuit = about.actions().contains(delegate.quitItem());
            delegate.quitItem()->trigger();
            upAfterQuit = about.isVisible() && ModalRunner::isRunning(&about);
        });
        ModalRunner::runModalForWindow(&about);
        EXPECT_TRUE(carriesQuit);
        EXPECT_TRUE(upAfterQuit);
        EXPECT_EQ(about.windowOpacity(), 0.0);
        EXPECT_FALSE(about.isVisible());
        // The quit goes on once the fade has ended.
        QTest::qWait(100);
        EXPECT_EQ(asked, test.scanning ? 1 : 0);
        EXPECT_EQ(dialogGoneWhenAsked, test.scanning);
        EXPECT_EQ(facade.closeCount, test.closes);
    }
}

// Quitting while the results window hides the main window: by the menu item
// the results window carries, by its close button, or by the shortcut pressed
// in the results window, its preview or a pop-up over it, the window's own
// questions come first and their answers decide.
TEST(AppDelegateTest, QuitReachesTheApplicationFromTheResultsWindow) {
    enum Where { kMenu, kResults, kCloseButton, kPreview, kPopUp };
    struct Case {
        const char* name;
        Where where;
        bool scanning;
        // To the stop question, then to the save offer.
        std::vector<int> answers;
        int closes;
    };
    const Case cases[] = {
        {"menu, stop the scan, close without saving", kMenu, true, {1, -1}, 1},
        {"shortcut, stop the scan, close without saving", kResults, true, {1, -1}, 1},
        // What the stopped scan found stays for the user.
        {"shortcut, stop the scan, stay to save", kResults, true, {1, 0}, 0},
        {"shortcut, keep scanning", kResults, true, {0}, 0},
        {"shortcut, close without saving", kResults, false, {-1}, 1},
        {"close button, stop the scan, close without saving", kCloseButton, true, {1, -1}, 1},
        {"close button, keep scanning", kCloseButton, true, {0}, 0},
        {"close button, close without saving", kCloseButton, false, {-1}, 1},
        {"menu, stay to save", kMenu, false, {0}, 0},
        {"shortcut in the preview, close without saving", kPreview, false, {-1}, 1},
        {"shortcut in a pop-up, stay to save", kPopUp, false, {0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeFacade facade;
        facade.tree = std::make_shared<SyntheticTree>(20, 10);
        CheckedYesterday();
        KvAppDelegate delegate{KvShellWindows()};
        delegate.applicationDidFinishLaunching();
        delegate.rootWindowCon()->hide();

        _DiskVolumeData record;
        record.bsdName = "sdb1";
        record.capacity = 64 << 20;
        record.diskIndex = 1;
        KvDeletailWindowController results;
        results.setSelectDiskVolumeData(std::make_shared<DiskVolumeNodeData>(record));
        results.getData();
        if (!c.scanning) {
            facade.finishScan();
            QCoreApplication::processEvents();
        }
        results.show();
        results.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&results));
        // The menu bar stands in the results window.
        ASSERT_NE(delegate.menuBar(), nullptr);
        EXPECT_EQ(delegate.menuBar()->window(), &results);
        EXPECT_TRUE(delegate.menuBar()->isVisible());
        EXPECT_TRUE(
            delegate.menuBar()->actions().first()->menu()->actions().contains(delegate.quitItem()));

        std::unique_ptr<QWidget> front;
        if (c.where == kPreview) {
            auto* preview = new SpacePreviewWindow;
            preview->windowDidLoad();
            front.reset(preview);
        } else if (c.where == kPopUp) {
            front.reset(MAAttachedWindow::create(new QLabel(QStringLiteral("pop-up")),
                                                 QPointF(200, 200), &results));
        }
        QWidget* keys = front ? front.get() : &results;
        if (front) {
            front->show();
            front->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(front.get()));
        }

        size_t asked = 0;
        const struct Unanswer {
            ~Unanswer() { Alert::setAnswerer({}); }
        } unanswer;
        Alert::setAnswerer([&](const Alert&) {
            const int answer = asked < c.answers.size() ? c.answers[asked] : 0;
            ++asked;
            return answer;
        });
        if (c.where == kMenu)
            delegate.quitItem()->trigger();
        else if (c.where == kCloseButton)
            QTest::mouseClick(results.standardWindowButton(TCImageWindow::kCloseButton),
                              Qt::LeftButton);
        else
            QTest::keySequence(keys, delegate.quitItem()->shortcut());
        QTest::qWait(100);
        EXPECT_EQ(asked, c.answers.size());
        EXPECT_EQ(facade.closeCount, c.closes);
        EXPECT_EQ(results.isVisible(), c.closes == 0);
    }
}

}  // namespace
