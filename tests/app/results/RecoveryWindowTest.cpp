#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Alert.h"
#include "DialogParts.h"
#include "FakeFacade.h"
#include "KvDeletailWindowController.h"
#include "KvProgressView.h"
#include "KvScanEndSaveWindowController.h"
#include "KvScanNotEndSaveWindowController.h"
#include "KvShowScanProgressWindowController.h"
#include "ModalRunner.h"
#include "TCImageButton.h"
#include "Tr.h"

namespace {

// The copy reports a full destination (the bridge pauses it).
constexpr int64_t kDestinationFull = 0x0102000000000D03;
// Any other failure of one file.
constexpr int64_t kReadFailed = 0x0102000000000001;

class RecoveryWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Alert::setAnswerer([this](const Alert& alert) {
            alerts.push_back(alert.message);
            informativeTexts.push_back(alert.informativeText);
            defaultButtons.push_back(alert.defaultButton);
            return nextAnswer;
        });
        window = std::make_unique<KvDeletailWindowController>();
        window->setNotification();
        window->recoveryEnvironment.writable = [this](const QString&) { return writable; };
        window->recoveryEnvironment.readOnly = [this](const QString&) { return readOnly; };
        window->recoveryEnvironment.onScannedDevice = [this](const QString&) { return sameDevice; };
        window->recoveryEnvironment.freeBytes = [this](const QString&) { return freeBytes; };
        window->selectedFileSize = 1000;
        facade.recoveryTotal = 1000;
    }
    void TearDown() override {
        window.reset();
        Alert::setAnswerer({});
    }

    // One step of a play: `act` runs once `ready` holds.
    struct Step {
        template <typename Act>
        Step(Act act) : ready([] { return true; }), act(std::move(act)) {}
        Step(std::function<bool()> ready, std::function<void()> act)
            : ready(std::move(ready)), act(std::move(act)) {}
        std::function<bool()> ready;
        std::function<void()> act;
    };

    // Runs `steps` one after the other from the event loop, whichever modal
    // session is running, and waits until the last has run. The conditions
    // are asked from the timer, never waited for inside a step: a session
    // opened while a step waited would keep that step (and the play) from
    // going on. A run that hangs has its sessions ended so the test fails
    // instead of waiting for ever.
    void play(std::vector<Step> steps) {
        size_t next = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer timer;
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (clock.elapsed() > 10000) {
                ADD_FAILURE() << "stuck before step " << next;
                next = steps.size();
                while (ModalRunner::depth() > 0)
                    ModalRunner::stopModal();
                return;
            }
            if (next < steps.size() && steps[next].ready())
                steps[next++].act();
        });
        timer.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return next == steps.size(); }, 15000));
        QCoreApplication::processEvents();
    }
    KvShowScanProgressWindowController* dialog() const { return window->recoveryProgressWindow; }

    FakeFacade facade;
    std::unique_ptr<KvDeletailWindowController> window;
    std::vector<QString> alerts;
    std::vector<QString> informativeTexts;
    std::vector<QString> defaultButtons;
    int nextAnswer = 1;
    bool writable = true;
    bool readOnly = false;
    bool sameDevice = false;
    int64_t freeBytes = 1 << 20;
};

TEST_F(RecoveryWindowTest, FolderChecksDecideWhetherTheCopyStarts) {
    struct Case {
        bool writable;
        bool readOnly;
        int64_t freeBytes;
        int answer;
        const char* alert;  // null: none
        const char* why;    // the alert's text, where it is one of these
        bool starts;
    };
    const Case cases[] = {
        {false, false, 1 << 20, 1, "QOV_FOUR_RECOVERY_NO_COMPETENCE_TITLE",
         "You do not have permission to write into this folder. Choose another one.", false},
        // In harbex-scan's words.
        {false, true, 1 << 20, 1, "QOV_FOUR_RECOVERY_NO_COMPETENCE_TITLE",
         "The destination is read-only. Choose another folder.", false},
        // The no-space alert's Continue recovers all the same, its Cancel does not.
        {true, false, 1050, 1, "QOV_FOUR_RECOVERY_NO_SPACE_TITLE", nullptr, true},
        {true, false, 1050, 0, "QOV_FOUR_RECOVERY_NO_SPACE_TITLE", nullptr, false},
        {true, false, 1051, 1, nullptr, nullptr, true},
    };
    for (const Case& c : cases) {
        alerts.clear();
        facade.recoveryPath.clear();
        writable = c.writable;
        readOnly = c.readOnly;
        freeBytes = c.freeBytes;
        nextAnswer = c.answer;
        window->chooserEnded(QDialog::Accepted, "/media/dest");
        EXPECT_EQ(alerts.size(), c.alert != nullptr ? 1u : 0u);
        if (c.alert != nullptr && !alerts.empty()) {
            EXPECT_EQ(alerts[0], Tr(c.alert));
        }
        if (c.why != nullptr) {
            ASSERT_EQ(informativeTexts.size(), 1u);
            EXPECT_EQ(informativeTexts[0], c.why);
        }
        // How much the files need, the margin kept besides, and how much is free.
        if (c.freeBytes == 1050) {
            ASSERT_EQ(informativeTexts.size(), 1u);
            EXPECT_TRUE(informativeTexts[0].startsWith(
                "The files need 1.00 KB, 1.05 KB with the 5 % margin kept free on the "
                "destination; it has 1.05 KB free."))
                << informativeTexts[0].toStdString();
            // Continue accepts, as on the progress dialog's full-destination face.
            EXPECT_EQ(defaultButtons.back(), Tr("QOV_FOUR_RECOVERY_NO_SPACE_NO_BUTTON"));
        }
        informativeTexts.clear();
        EXPECT_EQ(facade.recoveryPath == "/media/dest", c.starts) << c.freeBytes;
        EXPECT_TRUE(window->recovertyButton->isDisabled() /* usable */);
        facade.finishRecovery();
        window->isFinishRecovery = 1;
    }
}

TEST_F(RecoveryWindowTest, CancelKeepsTheFolderAndRemembersTheChooserFrame) {
    window->recoverySavePathStr = "/earlier";
    window->recoveryButtonClick();
    ASSERT_TRUE(window->panel);
    EXPECT_FALSE(window->recovertyButton->isDisabled() /* usable */);
    const QRect frame = window->panel->geometry();
    window->panel->reject();
    EXPECT_EQ(window->recoverySavePathStr, "/earlier");
    EXPECT_EQ(window->rectNew, frame);
    EXPECT_TRUE(window->recovertyButton->isDisabled() /* usable */);
    EXPECT_TRUE(facade.recoveryPath.isEmpty());
}

TEST_F(RecoveryWindowTest, ChoosingAFolderWithThePanelStartsTheCopy) {
    QTemporaryDir folder;
    window->recoveryButtonClick();
    window->panel->setDirectory(folder.path());
    window->panel->selectFile(folder.path());
    static_cast<QDialog*>(window->panel.data())->accept();
    EXPECT_EQ(facade.recoveryPath, folder.path());
}

TEST_F(RecoveryWindowTest, SameDeviceChoosesAgainLaterOrRecoversThere) {
    sameDevice = true;
    nextAnswer = 1;
    window->chooserEnded(QDialog::Accepted, "/scanned/dest");
    EXPECT_TRUE(facade.recoveryPath.isEmpty());
    EXPECT_FALSE(window->panel);
    QTest::qWait(200);
    EXPECT_FALSE(window->panel);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->panel.isNull(); }, 1000));
    window->panel->reject();

    nextAnswer = 0;
    window->chooserEnded(QDialog::Accepted, "/scanned/dest");
    EXPECT_EQ(facade.recoveryPath, "/scanned/dest");
}

TEST_F(RecoveryWindowTest, ARefusedStartSaysSoAndLeavesRecoverUsable) {
    facade.recoveryStartCode = 0x0102052500000003;
    window->recovertyButton->setButtonEnabled(false);
    window->recoverySavePathStr = "/media/dest";
    window->startRecovery();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], Tr("QOV_FOUR_RECOVERY_NOT_STARTED_TITLE"));
    EXPECT_TRUE(window->recovertyButton->isDisabled() /* usable */);
    EXPECT_EQ(window->isBeginRecovery, 0);
}

TEST_F(RecoveryWindowTest, ProgressAndTheFullDestinationFace) {
    window->recoverySavePathStr = "/media/dest";
    window->isRecoveryEndSHowWindow = 1;
    window->selectedFileCnt = 4;
    window->startRecovery();
    QPointer<KvShowScanProgressWindowController> shown;
    play({
        [&] { facade.advanceRecovery(0, "a.jpg"); },
        {[&] { return dialog() != nullptr && ModalRunner::isRunning(dialog()); },
         [&] {
             shown = dialog();
             ASSERT_TRUE(shown);
             EXPECT_TRUE(ModalRunner::isRunning(shown));
             EXPECT_EQ(shown->progressValue(), 0.0);
             EXPECT_EQ(shown->titleLabel()->text(), "Recovering file 1 of 4…");
             facade.recoveryCounts.recovered = 1;
             facade.advanceRecovery(250, "b.jpg", kReadFailed);
         }},
        {[&] { return shown->progressValue() > 0; },
         [&] {
             // Another failure is counted and the copy goes on.
             EXPECT_TRUE(shown->noMemeryView()->isHidden());
             EXPECT_EQ(shown->titleLabel()->text(), "Recovering file 2 of 4…");
             EXPECT_DOUBLE_EQ(shown->progressValue(), 25.0);
             facade.advanceRecovery(500, "c.jpg", kDestinationFull);
         }},
        {[&] { return !shown->noMemeryView()->isHidden(); },
         [&] {
             // What is still to copy, and Continue and Cancel in the
             // platform's order, as the question before the recovery has them.
             EXPECT_TRUE(shown->noMemeryNode()->text().startsWith("The files need 500 bytes;"))
                 << shown->noMemeryNode()->text().toStdString();
             EXPECT_EQ(shown->noMemeryContinueButton()->x() < shown->noMemeryCancelButton()->x(),
                       DialogParts::acceptButtonFirst());
             shown->continueButtonAction();
             EXPECT_TRUE(facade.IsRecoveryRunning());
             EXPECT_FALSE(facade.IsRecoveryPaused());
             facade.advanceRecovery(750, "d.jpg");
         }},
        {[&] { return shown->progressValue() == 75.0; }, [] {}},
        // The last notice carries an error: the end is handled all the same.
        [&] { facade.finishRecovery(kReadFailed); },
        {[&] { return window->scanEndSaveWC && ModalRunner::isRunning(window->scanEndSaveWC); },
         [&] {
             EXPECT_FALSE(dialog());
             ASSERT_TRUE(window->scanEndSaveWC);
             EXPECT_TRUE(ModalRunner::isRunning(window->scanEndSaveWC));
             EXPECT_EQ(window->scanEndSaveWC->savePathStr(), "/media/dest");
             window->scanEndSaveWC->okButtonAction();
         }},
    });
    EXPECT_EQ(ModalRunner::depth(), 0);
    // Destroyed once its run had returned.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shown.isNull());
}

// A stop ends the progress dialog at once; the stopped window waits for the
// copy to end, so that what became of the file being copied is counted.
TEST_F(RecoveryWindowTest, StopShowsOnlyTheStoppedWindowOnceTheCopyHasEnded) {
    window->recoverySavePathStr = "/media/dest";
    window->isRecoveryEndSHowWindow = 1;
    window->startRecovery();
    play({
        [&] { facade.advanceRecovery(100, "a.jpg"); },
        {[&] { return dialog() != nullptr && ModalRunner::isRunning(dialog()); },
         [&] {
             ASSERT_TRUE(dialog());
             dialog()->stopProgressButtonAction();
             EXPECT_TRUE(facade.IsRecoveryPaused());
             dialog()->yesButtonAction();
         }},
        {[&] { return dialog() == nullptr && ModalRunner::depth() == 0; },
         [&] {
             // The copy has not ended yet: nothing is counted, nothing shown.
             EXPECT_FALSE(window->scanNotEndSaceWC);
             facade.advanceRecovery(150, "a.jpg");
         }},
        [&] {
            EXPECT_FALSE(window->scanNotEndSaceWC);
            facade.finishRecovery();
        },
        {[&] {
             return window->scanNotEndSaceWC && ModalRunner::isRunning(window->scanNotEndSaceWC);
         },
         [&] {
             EXPECT_FALSE(facade.IsRecoveryRunning());
             // A late notice while the stopped window shows changes nothing.
             facade.finishRecovery();
         }},
        [&] {
            EXPECT_FALSE(window->scanEndSaveWC);
            EXPECT_FALSE(dialog());
            window->scanNotEndSaceWC->okButtonAction();
        },
    });
    EXPECT_EQ(ModalRunner::depth(), 0);
    EXPECT_FALSE(window->scanEndSaveWC);
    EXPECT_FALSE(dialog());
}

// Files the stop left and files that failed are told apart, each failure
// with its reason: the file a full destination held up is not one the stop
// came before.
TEST_F(RecoveryWindowTest, TheStoppedNoteCountsFailuresWithTheirReason) {
    facade.recoveryCounts = {1, 0, 1, 0, {{QString::fromLocal8Bit(std::strerror(ENOSPC)), 1}}, {}};
    window->recoverySavePathStr = "/media/dest";
    window->selectedFileCnt = 3;
    window->isRecoveryEndSHowWindow = 1;
    window->startRecovery();
    QString note;
    play({
        [&] { facade.advanceRecovery(100, "a.jpg"); },
        [&] { facade.advanceRecovery(300, "b.jpg", kDestinationFull); },
        {[&] { return dialog() != nullptr && ModalRunner::isRunning(dialog()); },
         // Waiting for room, the user cancels.
         [&] { dialog()->cancelButtonAction(); }},
        {[&] { return dialog() == nullptr && ModalRunner::depth() == 0; },
         [&] { facade.finishRecovery(kDestinationFull); }},
        {[&] {
             return window->scanNotEndSaceWC && ModalRunner::isRunning(window->scanNotEndSaceWC);
         },
         [&] {
             note = window->scanNotEndSaceWC->showRecoveryNoteLabel()->text();
             window->scanNotEndSaceWC->okButtonAction();
         }},
    });
    EXPECT_EQ(note,
              "Recovery stopped. 1 file was recovered. 1 file was not copied: the recovery "
              "stopped before it. 1 file was not copied: not enough space at the destination.");
}

TEST_F(RecoveryWindowTest, ARecoveryOverBeforeItsFirstNoticeShowsTheEndOnly) {
    window->recoverySavePathStr = "/media/dest";
    window->isRecoveryEndSHowWindow = 1;
    window->startRecovery();
    facade.recoveryCounts = {0, 0, 3, 0, {}, {}};
    QString note;
    play({[&] { facade.finishRecovery(); },
          {[&] { return window->scanEndSaveWC && ModalRunner::isRunning(window->scanEndSaveWC); },
           [&] {
               note = window->scanEndSaveWC->recoveryEndNode()->text();
               window->scanEndSaveWC->okButtonAction();
           }}});
    // Nothing was copied: the end says so, and no progress dialog is left.
    EXPECT_EQ(note, Tr("QOV_FOUR_RECOVERY_FAILED_NODE", "3", "3"));
    EXPECT_TRUE(alerts.empty());
    EXPECT_FALSE(dialog());
    EXPECT_EQ(ModalRunner::depth(), 0);
}

// A saved result whose drive is not connected cannot be copied from: the
// Recover button says so instead of asking for a folder.
TEST_F(RecoveryWindowTest, WithoutTheDeviceRecoveryIsRefusedWithTheReason) {
    facade.resultWithoutDevice = true;
    window->recoveryButtonClick();
    EXPECT_EQ(alerts, std::vector<QString>{Tr("QOV_FOUR_DEVICE_MISSING_TITLE")});
    EXPECT_FALSE(window->panel);
}

// One window ends a recovery and says what became of every file: files
// copied only in part are never passed off as whole ones, and no alert comes
// before it.
TEST_F(RecoveryWindowTest, OneWindowSaysWhatBecameOfEveryFile) {
    struct Case {
        KvRecoveryCounts counts;
        const char* title;
        QString text;
    };
    const Case cases[] = {
        {{3, 0, 0, 0, {}, {}}, "QOV_FOUR_RECOVER_END_TITLE", Tr("QOV_FOUR_RECOVER_END_NODE")},
        {{4, 2, 0, 0, {}, {}},
         "QOV_FOUR_RECOVERY_PARTLY_TITLE",
         Tr("QOV_FOUR_RECOVER_END_PART_NODE", "2")},
        // What the files not copied met is said, and what those copied in part did.
        {{5,
          1,
          2,
          1,
          {{QString::fromLocal8Bit(std::strerror(ENOSPC)), 2}, {"no data to copy", 1}},
          {{"end not found", 1}}},
         "QOV_FOUR_RECOVERY_FAILED_TITLE",
         Tr("QOV_FOUR_RECOVERY_PARTLY_NODE", "6", "1") +
             " 1 file was copied in part: end not found. " +
             Tr("QOV_FOUR_RECOVERY_FAILED_NODE", "3", "9") +
             " 1 file was not copied: no data to copy. 2 files were not copied: not enough "
             "space at the destination."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        alerts.clear();
        facade.recoveryCounts = c.counts;
        window->recoverySavePathStr = "/media/dest";
        window->isRecoveryEndSHowWindow = 1;
        window->startRecovery();
        QString title;
        QString note;
        play({
            [&] { facade.advanceRecovery(100, "a.jpg"); },
            {[&] { return dialog() != nullptr && ModalRunner::isRunning(dialog()); },
             [&] { facade.finishRecovery(); }},
            {[&] { return window->scanEndSaveWC && ModalRunner::isRunning(window->scanEndSaveWC); },
             [&] {
                 title = window->scanEndSaveWC->recoveryEndTitle()->text();
                 note = window->scanEndSaveWC->recoveryEndNode()->text();
                 window->scanEndSaveWC->okButtonAction();
             }},
        });
        EXPECT_TRUE(alerts.empty());
        EXPECT_EQ(title, Tr(c.title));
        EXPECT_EQ(note, c.text);
    }
}

TEST_F(RecoveryWindowTest, AStoppedRecoveryNamesItsPartlyCopiedFiles) {
    facade.recoveryCounts = {3, 2, 0, 0, {}, {}};
    window->recoverySavePathStr = "/media/dest";
    QString note;
    play({
        // Opened from the event loop, as the stop's end opens it.
        [&] { QTimer::singleShot(0, window.get(), [&] { window->showRecoveryNotEndWindow(); }); },
        {[&] {
             return window->scanNotEndSaceWC && ModalRunner::isRunning(window->scanNotEndSaceWC);
         },
         [&] {
             note = window->scanNotEndSaceWC->showRecoveryNoteLabel()->text();
             window->scanNotEndSaceWC->okButtonAction();
         }},
    });
    EXPECT_EQ(note, Tr("QOV_FOUR_RECOVER_NOTEND_PART_NODE",
                       QString::number(facade.GetRecoveridedFiles()), "2"));
}

}  // namespace
