#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QStyle>
#include <QTest>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "KvFolderLink.h"
#include "KvScanEndSaveWindowController.h"
#include "KvScanNotEndSaveWindowController.h"
#include "KvUIFacade.h"
#include "TCImageButton.h"

// Records what the desktop was asked to open, in place of the file manager.
class OpenedFolders : public QObject {
    Q_OBJECT
public:
    OpenedFolders() { QDesktopServices::setUrlHandler("file", this, "open"); }
    ~OpenedFolders() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

void ExpectLinkTo(const KvFolderLink& link, const QString& path) {
    EXPECT_EQ(link.text(), path);
    EXPECT_EQ(link.toolTip(), path);
    EXPECT_EQ(link.palette().color(QPalette::WindowText), QColor(24, 90, 166));
    EXPECT_TRUE(link.font().underline());
}

TEST(RecoveryEndDialogs, TheFolderLinkShowsThePathAndAClickOpensIt) {
    const QString path = "/media/backup/Recovered Files 2026-12-11";
    OpenedFolders opened;
    KvScanEndSaveWindowController finished;
    finished.setSavePathStr(path);
    ExpectLinkTo(*finished.savePathLabel(), path);
    KvScanNotEndSaveWindowController stopped;
    stopped.changeRecoveryFilesPoint(3, path);
    ExpectLinkTo(*stopped.savePathLabel(), path);

    finished.show();
    QTest::mouseClick(finished.savePathLabel(), Qt::LeftButton);
    stopped.jumpToSavePath();
    EXPECT_EQ(opened.urls, std::vector<QUrl>(2, QUrl::fromLocalFile(path)));
}

TEST(RecoveryEndDialogs, AnEmptyPathOpensNothing) {
    OpenedFolders opened;
    KvScanEndSaveWindowController finished;
    finished.setSavePathStr(QString());
    finished.jumpToSavePath();
    KvScanNotEndSaveWindowController stopped;
    stopped.changeRecoveryFilesPoint(0, "");
    stopped.jumpToSavePath();
    EXPECT_TRUE(opened.urls.empty());
    EXPECT_TRUE(finished.savePathLabel()->text().isEmpty());
}

// The stopped note says how many files were copied, how many were not, and why.
TEST(RecoveryEndDialogs, TheStoppedNoteCountsTheCopiedFilesAndTheOthers) {
    const struct {
        double copied, partly, notCopied, failed;
        const char* note;
    } cases[] = {
        {0, 0, 0, 0, "Recovery stopped. 0 files were recovered."},
        {1, 0, 0, 0, "Recovery stopped. 1 file was recovered."},
        {1234, 0, 0, 0, "Recovery stopped. 1,234 files were recovered."},
        {1, 1, 0, 0, "Recovery stopped. 1 file was recovered, only in part."},
        {2, 0, 1, 0,
         "Recovery stopped. 2 files were recovered. 1 file was not copied: the recovery stopped "
         "before it."},
        {3, 1, 5, 1,
         "Recovery stopped. 3 files were recovered, 1 of them only in part. 4 files were not "
         "copied: the recovery stopped before them. 1 file was not copied: it could not be read "
         "or written."},
        {0, 0, 2, 2,
         "Recovery stopped. 0 files were recovered. 2 files were not copied: they could not be "
         "read or written."},
    };
    for (const auto& c : cases) {
        KvScanNotEndSaveWindowController stopped;
        stopped.changeRecoveryFilesPoint(c.copied, "/tmp/out", c.partly, c.notCopied, c.failed);
        EXPECT_EQ(stopped.showRecoveryNoteLabel()->text(), c.note);
    }
}

// Files that could not be copied are counted by their reason, in words a user
// can act on where the system gave one; reasons that read alike count together.
TEST(RecoveryEndDialogs, TheStoppedNoteCountsFailuresByTheirReason) {
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const QString quota = QString::fromLocal8Bit(std::strerror(EDQUOT));
    const QString denied = QString::fromLocal8Bit(std::strerror(EACCES));
    KvScanNotEndSaveWindowController stopped;
    stopped.changeRecoveryFilesPoint(
        2, "/tmp/out", 0, 6, 5,
        {{noSpace, 2}, {quota, 1}, {denied, 1}, {"overwritten by newer data", 1}});
    EXPECT_EQ(stopped.showRecoveryNoteLabel()->text(),
              "Recovery stopped. 2 files were recovered. 1 file was not copied: the recovery "
              "stopped before it. 3 files were not copied: not enough space at the destination. "
              "1 file was not copied: overwritten by newer data. 1 file was not copied: the "
              "destination does not allow writing there.");
}

// Files copied only in part are named in both notes, never counted as whole.
TEST(RecoveryEndDialogs, PartlyCopiedFilesAreNamed) {
    KvScanNotEndSaveWindowController stopped;
    stopped.changeRecoveryFilesPoint(5, "/tmp/out", 2);
    EXPECT_EQ(stopped.showRecoveryNoteLabel()->text(),
              "Recovery stopped. 5 files were recovered, 2 of them only in part.");
    // With the engine's reasons, in harbex-scan's words.
    stopped.changeRecoveryFilesPoint(
        5, "/tmp/out", 3, 0, 0, {},
        {{"placement guessed", 1}, {"could not be checked against the allocation map", 2}});
    EXPECT_EQ(stopped.showRecoveryNoteLabel()->text(),
              "Recovery stopped. 5 files were recovered, 3 of them only in part. 2 files were "
              "copied in part: could not be checked against the allocation map. 1 file was "
              "copied in part: placement guessed.");
}

// The one dialog at the end of a recovery says what became of every file:
// copied whole, in part and not at all, each with its reasons.
TEST(RecoveryEndDialogs, TheEndSaysWhatBecameOfEveryFile) {
    const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    const struct {
        uint64_t whole, partly, notCopied;
        std::map<QString, uint64_t> failedReasons, partlyReasons;
        const char* title;
        const char* text;
    } cases[] = {
        {3,
         0,
         0,
         {},
         {},
         "Recovery complete",
         "Your files were recovered into the folder you chose."},
        {4,
         2,
         0,
         {},
         {{"placement guessed", 2}},
         "Some files were recovered only in part",
         "Your files were recovered into the folder you chose, 2 of them only in part. 2 files "
         "were copied in part: placement guessed."},
        {5,
         1,
         3,
         {{noSpace, 2}, {"no data to copy", 1}},
         {{"end not found", 1}},
         "Some files could not be recovered",
         "6 files were copied, 1 of them only in part. 1 file was copied in part: end not "
         "found. 3 of 9 files could not be read or written. 1 file was not copied: no data to "
         "copy. 2 files were not copied: not enough space at the destination."},
        {1,
         0,
         1,
         {},
         {},
         "Some files could not be recovered",
         "1 file was copied into the folder you chose. 1 of 2 files could not be read or "
         "written."},
        {0,
         0,
         2,
         {},
         {},
         "Some files could not be recovered",
         "2 of 2 files could not be read or written."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        KvScanEndSaveWindowController finished;
        finished.setSavePathStr("/media/dest");
        finished.setRecoveryCounts(c.whole, c.partly, c.notCopied, c.failedReasons,
                                   c.partlyReasons);
        EXPECT_EQ(finished.recoveryEndTitle()->text(), c.title);
        EXPECT_EQ(finished.recoveryEndNode()->text(), c.text);
        // The folder is offered where something lies in it.
        EXPECT_EQ(finished.savePathLabel()->isVisibleTo(&finished), c.whole + c.partly > 0);
    }
}

// Each dialog is as tall as its text: no line is cut, and the link and OK
// stay below it.
TEST(RecoveryEndDialogs, TheDialogsGrowToTheirText) {
    KvScanEndSaveWindowController finished;
    finished.setRecoveryCounts(3, 0, 0);
    const int shortHeight = finished.height();
    finished.setRecoveryCounts(
        5, 1, 4, {{"no data to copy", 1}, {"overwritten by newer data", 1}, {"unknown", 2}},
        {{"placement guessed", 1}});
    KvScanNotEndSaveWindowController stopped;
    stopped.changeRecoveryFilesPoint(
        5, "/tmp/out", 3, 6, 5,
        {{"no data to copy", 1}, {"overwritten by newer data", 1}, {"unknown", 2}, {"x", 1}},
        {{"placement guessed", 1}, {"end not found", 2}});
    for (const auto& [dialog, text] :
         {std::pair<QWidget*, QLabel*>{&finished, finished.recoveryEndNode()},
          {&stopped, stopped.showRecoveryNoteLabel()}}) {
        const QWidget* link = dialog == &finished ? static_cast<QWidget*>(finished.savePathLabel())
                                                  : static_cast<QWidget*>(stopped.savePathLabel());
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        EXPECT_LE(text->geometry().bottom(), link->geometry().top());
        EXPECT_GE(dialog->height(), text->mapTo(dialog, QPoint(0, text->height())).y());
    }
    EXPECT_GT(finished.height(), shortHeight);
    finished.setRecoveryCounts(3, 0, 0);
    EXPECT_EQ(finished.height(), shortHeight);
}

// The rows of a dialog's list of files, which it shows below its text.
QStringList ListedFiles(const QListWidget& list) {
    QStringList rows;
    for (int row = 0; row < list.count(); ++row)
        rows << list.item(row)->text();
    return rows;
}

// Both dialogs name every file copied in part or not at all below their
// text, with its path in the destination and why, in the words of the
// text's sentences; the list scrolls, and the link and OK stay below it.
TEST(RecoveryEndDialogs, BothDialogsListEachFileNotCopiedWhole) {
    const QString destination = "/media/dest";
    const std::vector<KvFileVerdict> files = {
        {destination + "/Fat_1/Photos/Holidays in the mountains/IMG_0001.JPG", true,
         "placement guessed"},
        {destination + "/Fat_1/notes.txt", false, QString::fromLocal8Bit(std::strerror(ENOSPC))},
        // Not given a place in the destination: its path in its volume.
        {"Disk/deep/a.bin", false, "nothing here reads its file system"},
    };
    const QStringList rows = {
        "Fat_1/Photos/Holidays in the mountains/IMG_0001.JPG: copied in part: placement guessed",
        "Fat_1/notes.txt: not copied: not enough space at the destination",
        "Disk/deep/a.bin: not copied: nothing here reads its file system",
    };
    KvScanEndSaveWindowController finished;
    finished.setSavePathStr(destination);
    finished.setRecoveryCounts(4, 1, 2, {}, {{"placement guessed", 1}});
    const int finishedHeight = finished.height();
    finished.setNotWholeFiles(files);
    KvScanNotEndSaveWindowController stopped;
    stopped.changeRecoveryFilesPoint(5, destination, 1, 3, 2);
    const int stoppedHeight = stopped.height();
    stopped.setNotWholeFiles(files);

    for (const auto& [dialog, list, text, link, ok, before] :
         {std::tuple<QWidget*, QListWidget*, QLabel*, QWidget*, QWidget*, int>{
              &finished, finished.fileList(), finished.recoveryEndNode(), finished.savePathLabel(),
              finished.okButton(), finishedHeight},
          {&stopped, stopped.fileList(), stopped.showRecoveryNoteLabel(), stopped.savePathLabel(),
           stopped.okButton(), stoppedHeight}}) {
        EXPECT_TRUE(list->isVisibleTo(dialog));
        EXPECT_EQ(ListedFiles(*list), rows);
        EXPECT_EQ(list->item(0)->toolTip(), files[0].path);
        EXPECT_EQ(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        // A line wider than the list wraps inside it.
        const QRect longest = list->visualItemRect(list->item(0));
        EXPECT_LE(longest.width(), list->viewport()->width());
        EXPECT_GT(longest.height(), list->fontMetrics().height() * 3 / 2);
        EXPECT_GT(list->geometry().top(), text->geometry().bottom());
        EXPECT_LT(list->geometry().bottom(), link->geometry().top());
        EXPECT_LT(list->geometry().bottom(), ok->geometry().top());
        EXPECT_EQ(dialog->height(),
                  before + list->height() + (list->y() - text->geometry().bottom() - 1));
    }

    // Files copied whole are not listed: with none left, the list goes.
    finished.setNotWholeFiles({});
    EXPECT_FALSE(finished.fileList()->isVisibleTo(&finished));
    EXPECT_EQ(finished.height(), finishedHeight);
}

// A name too long for a row and with no space in it (300 bytes) wraps at
// any letter, so that its row shows it whole with its reason after it.
TEST(RecoveryEndDialogs, ALongNameWrapsWithItsReason) {
    const QString destination = "/media/dest";
    const QString name = "Disk/Videos/" + QString(284, QLatin1Char('x')) + ".MP4";
    ASSERT_EQ(name.toUtf8().size(), 300);
    const QString reason = "parts could not be read from the source (left as zeros)";
    KvScanEndSaveWindowController finished;
    finished.setSavePathStr(destination);
    finished.setRecoveryCounts(1, 1, 0, {}, {{reason, 1}});
    finished.setNotWholeFiles({{destination + "/" + name, true, reason}});
    finished.show();
    QListWidget* list = finished.fileList();
    QListWidgetItem* row = list->item(0);
    ASSERT_NE(row, nullptr);
    QString shown = row->text();
    shown.remove(QChar(0x200B));
    EXPECT_EQ(shown, name + ": copied in part: " + reason);
    // As tall as the line needs, wrapped anywhere at the row's width.
    const QRect rect = list->visualItemRect(row);
    const QRect needed = list->fontMetrics().boundingRect(
        QRect(0, 0, rect.width() - 2 * list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin),
              10000),
        Qt::TextWrapAnywhere, shown);
    EXPECT_GE(rect.height(), needed.height());
    EXPECT_GT(rect.height(), 5 * list->fontMetrics().height());
}

// The end says how many bytes the copies in part lost, as harbex-scan
// counts them, and each reason once, in words of its own.
TEST(RecoveryEndDialogs, TheEndSaysTheBytesLost) {
    const QString reason = "parts could not be read from the source (left as zeros)";
    const struct {
        int64_t lostBytes;
        bool unmeasured;
        QString said;  // empty: no sentence of lost bytes
    } cases[] = {
        {0, false, {}},
        {1, false, "1 byte of the files copied in part was lost."},
        {12288, false, "12,288 bytes of the files copied in part were lost."},
        {4096, true, "At least 4,096 bytes of the files copied in part were lost."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lostBytes);
        KvScanEndSaveWindowController finished;
        finished.setRecoveryCounts(3, 1, 0, {}, {{reason, 1}}, c.lostBytes, c.unmeasured);
        const QString text = finished.recoveryEndNode()->text();
        EXPECT_EQ(text,
                  "Your files were recovered into the folder you chose, 1 of them only in "
                  "part. 1 file was copied in part: " +
                      reason + "." + (c.said.isEmpty() ? "" : " " + c.said));
    }
}

// Return, Enter and Escape answer both dialogs as OK does, from the focused
// OK as from the dialog itself; space still presses OK.
TEST(RecoveryEndDialogs, ReturnAndEscapeAnswerBothDialogs) {
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
        for (const bool fromOk : {true, false}) {
            SCOPED_TRACE(testing::Message() << key << (fromOk ? " on OK" : " on the dialog"));
            KvScanEndSaveWindowController finished;
            finished.setRecoveryCounts(3, 0, 0);
            KvScanNotEndSaveWindowController stopped;
            stopped.changeRecoveryFilesPoint(3, "/tmp/out");
            for (const auto& [dialog, ok] :
                 {std::pair<QWidget*, QWidget*>{&finished, finished.okButton()},
                  {&stopped, stopped.okButton()}}) {
                if (key == Qt::Key_Space && !fromOk)
                    continue;
                dialog->show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
                QTest::keyClick(fromOk ? ok : dialog, key);
                EXPECT_FALSE(dialog->isVisible());
            }
        }
    }
}

}  // namespace

#include "RecoveryEndDialogsTest.moc"
