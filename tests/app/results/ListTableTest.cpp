/*
 * Tests the results window's file table and space-bar preview on a BrowseWindow fixture holding
 * three files. Header clicks share one direction flag that flips on every sort click, and the sort
 * is blocked while a scan runs unpaused. The sort indicator moves between the list and cover-flow
 * tables, and a new node resets the sort. The preview tests cover opening and closing it by key or
 * notification, when it is ignored, and when a missing device refuses it. Some tests drive the
 * window's handlers directly without showing it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include "Alert.h"
#include "BrowseFixtures.h"
#include "FileListModel.h"
#include "Images.h"
#include "KvNSTableView.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "KvUIPublic.h"
#include "RecoveryFilter.h"
#include "SpacePreviewWindow.h"
#include "Tr.h"

namespace {

using Names = std::vector<std::string>;

// Name, size and created time. a.txt and c.txt share time 10, so a stable sort keeps them in list
// order.
std::vector<ListFile> ThreeFiles() {
    return {{"b.txt", 100, 20}, {"a.txt", 300, 10}, {"c.txt", 200, 10}};
}

// Clicks the centre of the column's section on the header viewport, where a mouse click lands.
void ClickHeader(KvNSTableView* table, int column) {
    QHeaderView* header = table->horizontalHeader();
    const QPoint centre(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, centre);
}

// True only when the indicator is shown on that column in that order.
bool ShowsIndicator(KvNSTableView* table, int column, Qt::SortOrder order) {
    QHeaderView* header = table->horizontalHeader();
    return header->isSortIndicatorShown() && header->sortIndicatorSection() == column &&
           header->sortIndicatorOrder() == order;
}

TEST(ListTable, OneDirectionFlagForAllColumns) {
    BrowseWindow browse(ThreeFiles());
    browse.window.show();
    browse.settle();
    KvNSTableView* table = browse.window.tableView;

    // The first sort click goes descending: c, b, a.
    ClickHeader(table, FileListModel::kName);
    EXPECT_EQ(browse.shownNames(), (Names{"c.txt", "b.txt", "a.txt"}));
    EXPECT_TRUE(ShowsIndicator(table, FileListModel::kName, Qt::DescendingOrder));
    ClickHeader(table, FileListModel::kName);
    EXPECT_EQ(browse.shownNames(), (Names{"a.txt", "b.txt", "c.txt"}));
    EXPECT_TRUE(ShowsIndicator(table, FileListModel::kName, Qt::AscendingOrder));
    // The flag was flipped by the last click, whichever column comes next.
    ClickHeader(table, FileListModel::kSize);
    // The flag is now descending again, so sizes run 300, 200, 100: a, c, b.
    EXPECT_EQ(browse.shownNames(), (Names{"a.txt", "c.txt", "b.txt"}));
    EXPECT_TRUE(ShowsIndicator(table, FileListModel::kSize, Qt::DescendingOrder));
    // The reload after the sort keeps the column's filled indicator.
    EXPECT_EQ(table->headerCells()->cell(FileListModel::kSize)->priority(), 0);
    // The model's row 0 also reads a.txt, so the sort reached the model, not just the view.
    EXPECT_EQ(table->model()->data(table->model()->index(0, FileListModel::kName)).toString(),
              QStringLiteral("a.txt"));
    // The check-box column sorts nothing.
    ClickHeader(table, FileListModel::kCheckBox);
    // The order is unchanged from the size sort.
    EXPECT_EQ(browse.shownNames(), (Names{"a.txt", "c.txt", "b.txt"}));
}

// Names and paths get the room; the date keeps what it needs.
TEST(ListTable, NamesAndPathsShareTheWidth) {
    BrowseWindow browse(ThreeFiles());
    browse.window.show();
    browse.settle();
    QHeaderView* header = browse.window.tableView->horizontalHeader();
    const int created = header->sectionSize(FileListModel::kCreated);
    EXPECT_GE(created, KvDeletailWindowController::kCreatedColumnWidth);
    // A date shows whole, the longest the locale writes included.
    const QFontMetrics metrics = browse.window.tableView->fontMetrics();
    EXPECT_GT(created, metrics.horizontalAdvance(KvUIPublic::FormatDateTime(
                           QDateTime(QDate(2026, 9, 30), QTime(12, 59)))));
    // Path and name get equal widths.
    EXPECT_EQ(header->sectionSize(FileListModel::kPath), header->sectionSize(FileListModel::kName));
    // A wider window widens them, not the date.
    const int name = header->sectionSize(FileListModel::kName);
    // Widening by 200 px grows the name column while the created column keeps its width.
    browse.window.resize(browse.window.width() + 200, browse.window.height());
    browse.settle();
    EXPECT_GT(header->sectionSize(FileListModel::kName), name);
    EXPECT_EQ(header->sectionSize(FileListModel::kCreated), created);
}

TEST(ListTable, EqualTimesKeepTheirOrderBothWays) {
    BrowseWindow browse(ThreeFiles());
    // Sorting through the handler. Descending by time puts b (20) first, then a and c in list
    // order; ascending puts a and c first, still in their order.
    browse.window.tableViewDidClickTableColumn(browse.window.tableView, FileListModel::kCreated);
    EXPECT_EQ(browse.shownNames(), (Names{"b.txt", "a.txt", "c.txt"}));
    browse.window.tableViewDidClickTableColumn(browse.window.tableView, FileListModel::kCreated);
    EXPECT_EQ(browse.shownNames(), (Names{"a.txt", "c.txt", "b.txt"}));
}

TEST(ListTable, HeaderClicksDuringAnUnpausedScanDoNothing) {
    BrowseWindow browse(ThreeFiles());
    browse.window.show();
    browse.settle();
    KvNSTableView* table = browse.window.tableView;
    ClickHeader(table, FileListModel::kName);
    // Starting a scan on the fixture's facade makes it run unpaused, so the size click must leave
    // the name sort, isSorted and the indicator as they were.
    ASSERT_TRUE(browse.facade.DoScanWithDiskIndex(0, 0));

    ClickHeader(table, FileListModel::kSize);
    EXPECT_EQ(browse.shownNames(), (Names{"c.txt", "b.txt", "a.txt"}));
    EXPECT_EQ(browse.window.isSorted, 1);
    EXPECT_TRUE(ShowsIndicator(table, FileListModel::kName, Qt::DescendingOrder));

    // Once paused, the click sorts. The flag flipped after the descending name sort, so sizes run
    // ascending: b (100), c (200), a (300).
    browse.facade.PauseOrResumeScan();
    ClickHeader(table, FileListModel::kSize);
    EXPECT_EQ(browse.shownNames(), (Names{"b.txt", "c.txt", "a.txt"}));
}

TEST(ListTable, TheIndicatorMovesBetweenTheTwoTables) {
    BrowseWindow browse(ThreeFiles());
    KvDeletailWindowController& window = browse.window;
    window.tableViewDidClickTableColumn(window.tableView, FileListModel::kName);
    // Segment 2 shows the cover-flow table. Sorting there clears the list table's indicator, and
    // runs ascending because the name click left the flag flipped.
    window.segmentSelect(2);
    window.tableViewDidClickTableColumn(window.coverFlowerTableView, FileListModel::kPath);
    EXPECT_FALSE(window.tableView->horizontalHeader()->isSortIndicatorShown());
    EXPECT_TRUE(
        ShowsIndicator(window.coverFlowerTableView, FileListModel::kPath, Qt::AscendingOrder));
    window.segmentSelect(0);
    window.tableViewDidClickTableColumn(window.tableView, FileListModel::kSize);
    EXPECT_FALSE(window.coverFlowerTableView->horizontalHeader()->isSortIndicatorShown());
    EXPECT_TRUE(ShowsIndicator(window.tableView, FileListModel::kSize, Qt::DescendingOrder));
}

TEST(ListTable, ANewNodeStartsDescendingAgain) {
    BrowseWindow browse(ThreeFiles());
    browse.window.tableViewDidClickTableColumn(browse.window.tableView, FileListModel::kName);
    // Showing the node again drops the sort: isSorted is 0 and the files return to list order.
    browse.showFolder();
    EXPECT_EQ(browse.window.isSorted, 0);
    EXPECT_EQ(browse.shownNames(), (Names{"b.txt", "a.txt", "c.txt"}));
}

// pressSpace posts the notification the space bar sends and lets events settle. previewOpen needs
// the preview to exist and not be closed.
class Preview : public ::testing::Test {
protected:
    Preview() : browse(ThreeFiles()) {}
    void pressSpace() {
        KvNotificationCenter::defaultCenter()->post(kvnote::kSpacePreviewFile);
        browse.settle();
    }
    bool previewOpen() const {
        return browse.window.spacePreviewWindow && !browse.window.spacePreviewWindow->isClosed();
    }
    BrowseWindow browse;
};

TEST_F(Preview, TheSpaceBarOpensAndClosesIt) {
    browse.window.show();
    browse.settle();
    KvNSTableView* table = browse.window.tableView;
    table->setFocus();
    // Row 1 in list order is a.txt.
    table->selectRow(1);
    QTest::keyClick(table, Qt::Key_Space);
    browse.settle();
    ASSERT_TRUE(previewOpen());
    // A text file has no picture of its own: it shows its kind, and its name.
    EXPECT_EQ(browse.window.spacePreviewWindow->strName(), QStringLiteral("a.txt"));
    EXPECT_EQ(browse.window.spacePreviewWindow->showImage(),
              Images::kindPicture(FILE_MASK_DOCUMENT));
    EXPECT_EQ(browse.window.spacePreviewWindow->nameLabel()->text(), QStringLiteral("a.txt"));
    // A second space notification closes the open preview.
    pressSpace();
    EXPECT_FALSE(previewOpen());

    // Escape closes it too.
    QTest::keyClick(table, Qt::Key_Space);
    browse.settle();
    ASSERT_TRUE(previewOpen());
    QTest::keyClick(browse.window.spacePreviewWindow, Qt::Key_Escape);
    browse.settle();
    EXPECT_FALSE(previewOpen());
}

// The preview takes the keyboard when it opens: Escape and the space bar,
// pressed where the keyboard is, close it.
TEST_F(Preview, EscapeAndTheSpaceBarCloseItWhereTheKeyboardIs) {
    browse.window.show();
    browse.settle();
    KvNSTableView* table = browse.window.tableView;
    for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        // The main window is activated each round, so the first space press starts from the table.
        browse.window.activateWindow();
        table->setFocus();
        table->selectRow(1);
        QTest::keyClick(table, Qt::Key_Space);
        browse.settle();
        ASSERT_TRUE(previewOpen());
        QWidget* keyboard = QApplication::focusWidget();
        ASSERT_NE(keyboard, nullptr);
        // The keyboard focus sits in the preview window, so the key sent next reaches the preview.
        EXPECT_EQ(keyboard->window(), browse.window.spacePreviewWindow.data());
        QTest::keyClick(keyboard, key);
        browse.settle();
        EXPECT_FALSE(previewOpen());
    }
}

// The preview goes with the window it was opened from: it is left open on
// no main window after the way home.
TEST_F(Preview, GoingHomeClosesIt) {
    browse.window.show();
    browse.settle();
    browse.window.tableViewShouldSelectRow(browse.window.tableView, 1);
    pressSpace();
    ASSERT_TRUE(previewOpen());
    // The QPointer detects whether going home deleted the preview; a hidden preview also passes.
    const QPointer<SpacePreviewWindow> preview = browse.window.spacePreviewWindow.data();
    browse.window.doBackHomeAction(0);
    browse.settle();
    EXPECT_FALSE(previewOpen());
    EXPECT_TRUE(preview.isNull() || !preview->isVisible());
}

TEST_F(Preview, IgnoredInCoverFlowWithAnEmptyListAndForAStaleRow) {
    browse.window.tableViewShouldSelectRow(browse.window.tableView, 2);
    // Segment 2 is cover flow, where the space bar opens nothing.
    browse.window.segmentSelect(2);
    pressSpace();
    EXPECT_FALSE(previewOpen());

    browse.window.segmentSelect(0);
    // The list shrinks to one row while row 2 stays selected, leaving the selection stale.
    browse.list.rows.resize(1);
    browse.folder->clearChildren();
    browse.folder->addChildObjects(browse.list.rows);
    browse.showFolder();
    // Row 2 was chosen in the longer list.
    pressSpace();
    EXPECT_FALSE(previewOpen());

    browse.folder->clearChildren();
    browse.showFolder();
    // The folder is now empty, so even row 0 has no file.
    browse.window.selectedRow = 0;
    pressSpace();
    EXPECT_FALSE(previewOpen());
}

TEST_F(Preview, WaitsForADeepScanThatRunsUnlessTheUserPausedIt) {
    browse.window.tableViewShouldSelectRow(browse.window.tableView, 0);
    // A deep scan that is running blocks the preview; once isPause is set, the same press opens
    // it.
    browse.window.isDeepScan = 1;
    ASSERT_TRUE(browse.facade.DoScanWithDiskIndex(0, 0));
    pressSpace();
    EXPECT_FALSE(previewOpen());
    browse.window.isPause = 1;
    pressSpace();
    EXPECT_TRUE(previewOpen());
    pressSpace();
}

TEST(ListTable, ADoubleClickOpensAndClosesATreeRow) {
    BrowseWindow browse(ThreeFiles());
    CommOutlineView* tree = browse.window.pathOutlineView;
    const QModelIndex root = tree->model()->index(0, 0);
    // Each double-click toggles the row between expanded and collapsed.
    browse.window.doubleClick(tree, root);
    EXPECT_TRUE(tree->isExpanded(root));
    browse.window.doubleClick(tree, root);
    EXPECT_FALSE(tree->isExpanded(root));
    // Not one of the window's trees.
    CommOutlineView other;
    // The index belongs to the window's tree, but the view is not one of the window's own, so
    // nothing opens.
    browse.window.doubleClick(&other, root);
    EXPECT_FALSE(tree->isExpanded(root));
}

// A saved result whose drive is not connected has nothing to show of a file.
TEST_F(Preview, WithoutTheDeviceItIsRefusedWithTheReason) {
    std::vector<QString> alerts;
    // The answerer stands in for the dialog, records each message and answers 1. It is cleared
    // again before the checks.
    Alert::setAnswerer([&](const Alert& alert) {
        alerts.push_back(alert.message);
        return 1;
    });
    browse.facade.resultWithoutDevice = true;
    browse.window.tableViewShouldSelectRow(browse.window.tableView, 1);
    pressSpace();
    Alert::setAnswerer({});
    EXPECT_FALSE(previewOpen());
    // Exactly one alert is raised, carrying the missing-device title text.
    EXPECT_EQ(alerts, std::vector<QString>{Tr("QOV_FOUR_DEVICE_MISSING_TITLE")});
}

}  // namespace
