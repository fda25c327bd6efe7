/*
 * Tests the page where the user picks a drive to scan: which disks it lists, which row it picks
 * first, what it signals to turn the continue step on or off, and how clicks, double clicks,
 * refills, collapsing and media notices change that choice. It also tests the texts and titles the
 * list model gives for each column. Tests that need layout or mouse clicks use ShownPage, which
 * puts the page on screen before filling it so rows have real geometry. The other tests fill a
 * page that is never shown. Tests that depend on device listings create a FakeFacade and set its
 * fields before asking the page to list.
 */
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include "FakeFacade.h"
#include "KvCustomOutlineView.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "KvSelectDiskViewController.h"
#include "PageFixtures.h"
#include "TCImageButton.h"
#include "Tr.h"
#include "UserDefaults.h"

namespace {

using namespace pagetest;

// A page shown with a list, as the main window fills it.
struct ShownPage {
    // Shows the page at its window size before handing it the list, so that visualRect and the
    // mouse clicks in the tests land on rows that have been laid out.
    explicit ShownPage(DiskNodeArray disks) {
        page.resize(916, 550);
        page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&page));
        page.setAllDiskArr(std::move(disks));
        page.InitFinished();
    }
    KvCustomOutlineView* outline() { return page.outlineView(); }
    // Rows count visible rows only, so a collapsed disk shifts the numbers of every row below it.
    QPoint centreOfRow(int row) {
        return outline()->visualRect(outline()->itemAtRow(row)).center();
    }
    KvSelectDiskViewController page;
};

// Listed rows are Samsung SSD 0, Boot 1, Data 2, Stick 3 and Photos 4: two disks plus three
// volumes, which gives the five rows and the root rows {0, 3} checked below.
DiskNodeArray TwoDisks() {
    return {Disk("Bare", 1000),  // no volumes: not listed
            Disk("Samsung SSD", 5000000, {{"Boot", 1000}, {"Data", 3000000}}),
            Disk("Stick", 900000, {{"Photos", 800000}})};
}

TEST(DevicePageTest, ListsDisksWithVolumesAndChoosesTheFirstDisk) {
    KvSelectDiskViewController page;
    // The spy is attached before filling so it catches the single report that InitFinished makes.
    QSignalSpy told(&page, &KvSelectDiskViewController::changeSelectDiskViewContinueButtonEnabled);
    page.setAllDiskArr(TwoDisks());
    page.InitFinished();
    ASSERT_EQ(page.allDiskArr().size(), 2u);
    EXPECT_EQ(page.allDiskArr()[0]->name(), "Samsung SSD");
    EXPECT_EQ(page.outlineView()->numberOfRows(), 5);
    EXPECT_EQ(page.selectedRow(), 0);
    EXPECT_EQ(page.selectDiskVolume(), page.allDiskArr()[0]);
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told[0][0].value<DiskNodeRef>(), page.allDiskArr()[0]);
    // isDisabled reports true while a disk is chosen; the next test shows it false once nothing is
    // chosen.
    EXPECT_TRUE(page.scanButton()->isDisabled());
    EXPECT_EQ(page.rootArr(), (QSet<int>{0, 3}));
}

TEST(DevicePageTest, AnEmptyListTellsNothingChosen) {
    KvSelectDiskViewController page;
    QSignalSpy told(&page, &KvSelectDiskViewController::changeSelectDiskViewContinueButtonEnabled);
    // The only disk has no volumes, so nothing is listed and the report carries a null node.
    page.setAllDiskArr({Disk("Bare", 1000)});
    page.InitFinished();
    ASSERT_EQ(told.count(), 1);
    EXPECT_EQ(told[0][0].value<DiskNodeRef>(), nullptr);
    EXPECT_FALSE(page.scanButton()->isDisabled());
    // A line says what the list holds in place of an empty table.
    EXPECT_TRUE(page.emptyListLabel()->isVisibleTo(&page));
    EXPECT_FALSE(page.outlineView()->isVisibleTo(&page));
    EXPECT_TRUE(page.emptyListLabel()->text().contains("memory cards"));
    // A list with volumes swaps the label back for the table.
    page.setAllDiskArr(TwoDisks());
    page.InitFinished();
    EXPECT_FALSE(page.emptyListLabel()->isVisibleTo(&page));
    EXPECT_TRUE(page.outlineView()->isVisibleTo(&page));
}

// A listing of the drives that failed is said so, never taken for no drive
// connected; the next listing that works says what the list holds again.
TEST(DevicePageTest, AListingThatFailedIsSaidSo) {
    FakeFacade facade;
    facade.deviceListFailed = true;
    KvSelectDiskViewController page;
    // No list is ever handed to this page, so the label text depends only on the facade's failure
    // flag as read at each InitFinished.
    page.InitFinished();
    EXPECT_TRUE(page.emptyListLabel()->isVisibleTo(&page));
    EXPECT_EQ(page.emptyListLabel()->text(), Tr("QOV_THREE_DRIVES_NOT_LISTED"));
    facade.deviceListFailed = false;
    page.InitFinished();
    EXPECT_EQ(page.emptyListLabel()->text(), Tr("QOV_THREE_NO_EXTERNAL_DRIVE"));
}

TEST(DevicePageTest, ClickingBesideTheRowsClearsTheChoice) {
    ShownPage shown(TwoDisks());
    QSignalSpy told(&shown.page,
                    &KvSelectDiskViewController::changeSelectDiskViewContinueButtonEnabled);
    // Row 2 is the Data volume, so the report names it and its parent disk.
    QTest::mouseClick(shown.outline()->viewport(), Qt::LeftButton, {}, shown.centreOfRow(2));
    ASSERT_EQ(told.count(), 1);
    const DiskNodeRef data = told[0][0].value<DiskNodeRef>();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->name(), "Data");
    EXPECT_EQ(data->parentName(), "Samsung SSD");
    EXPECT_EQ(shown.page.selectedRow(), 2);
    EXPECT_EQ(shown.outline()->isSelectRow(), 2);

    // The chosen row again: still chosen, nothing new to tell.
    QTest::mouseClick(shown.outline()->viewport(), Qt::LeftButton, {}, shown.centreOfRow(2));
    EXPECT_EQ(told.count(), 1);

    // 100 px below the centre of the last row is empty viewport, away from any row.
    const QPoint below = shown.centreOfRow(4) + QPoint(0, 100);
    QTest::mouseClick(shown.outline()->viewport(), Qt::LeftButton, {}, below);
    ASSERT_EQ(told.count(), 2);
    EXPECT_EQ(told[1][0].value<DiskNodeRef>(), nullptr);
    EXPECT_EQ(shown.page.selectedRow(), -1);
    EXPECT_FALSE(shown.page.scanButton()->isDisabled());
}

TEST(DevicePageTest, TheChoiceOutlivesARefill) {
    ShownPage shown(TwoDisks());
    // Row 4 is Photos on Stick.
    QTest::mouseClick(shown.outline()->viewport(), Qt::LeftButton, {}, shown.centreOfRow(4));
    const DiskNodeRef chosen = shown.page.selectDiskVolume();
    ASSERT_NE(chosen, nullptr);
    // The held reference keeps the old node readable after the list is replaced with a different
    // one.
    shown.page.setAllDiskArr({Disk("Other", 10, {{"Only", 10}})});
    shown.page.InitFinished();
    EXPECT_EQ(chosen->name(), "Photos");
    EXPECT_EQ(chosen->parentName(), "Stick");
}

TEST(DevicePageTest, DoubleClicksScanFromRowsNotFromTheHeader) {
    ShownPage shown(TwoDisks());
    QSignalSpy scans(&shown.page, &KvSelectDiskViewController::doubleClickedListToScan);
    QHeaderView* header = shown.outline()->header();
    QTest::mouseDClick(header->viewport(), Qt::LeftButton, {}, QPoint(20, header->height() / 2));
    // Calling doubleToScan directly, with no row double-clicked, must emit nothing either.
    shown.page.doubleToScan();
    EXPECT_EQ(scans.count(), 0);

    // The first click of a double click chooses the row.
    QTest::mouseClick(shown.outline()->viewport(), Qt::LeftButton, {}, shown.centreOfRow(1));
    // Row 1 is Boot; the scan signal carries 0.
    QTest::mouseDClick(shown.outline()->viewport(), Qt::LeftButton, {}, shown.centreOfRow(1));
    ASSERT_EQ(scans.count(), 1);
    EXPECT_EQ(scans[0][0].toInt(), 0);
}

TEST(DevicePageTest, TheScanButtonWritesTheDesktopFlagFirst) {
    ShownPage shown(TwoDisks());
    // The flag is set true beforehand, so reading false inside the slot proves the button wrote it
    // before emitting; flagWhenAsked also starts true, so a missing emission fails too.
    UserDefaults::setValue("isSelectDesktopDisk", true);
    bool flagWhenAsked = true;
    QObject::connect(&shown.page, &KvSelectDiskViewController::doubleClickedListToScan,
                     [&] { flagWhenAsked = UserDefaults::boolValue("isSelectDesktopDisk"); });
    shown.page.scanButton()->click();
    EXPECT_FALSE(flagWhenAsked);
}

TEST(DevicePageTest, ExpandingOrCollapsingClearsTheMarkAndGreysImages) {
    DiskNodeArray disks = TwoDisks();
    // With Image appended, rows are SSD 0, Boot 1, Data 2, Stick 3, Photos 4, Image 5 and Inside
    // 6, and row 0 is marked.
    disks.push_back(Disk("Image", 4096, {{"Inside", 4096}}));
    ShownPage shown(disks);
    EXPECT_EQ(shown.outline()->isSelectRow(), 0);
    shown.outline()->collapse(shown.outline()->itemAtRow(0));
    EXPECT_EQ(shown.page.selectedRow(), -1);
    EXPECT_EQ(shown.outline()->isSelectRow(), -1);
    // Rows now: SSD, Stick, Photos, Image, Inside.
    EXPECT_EQ(shown.page.rootArr(), (QSet<int>{0, 1, 3}));

    // Saved sets isOzt to 1. After collapse and expand the rows are Stick 0, Photos 1 and Saved 2,
    // so Saved's row joins the disk row in rootArr.
    ShownPage images({Disk("Stick", 10, {{"Photos", 10}, {"Saved", 10, 1, 1}})});
    images.outline()->collapse(images.outline()->itemAtRow(0));
    images.outline()->expand(images.outline()->itemAtRow(0));
    EXPECT_EQ(images.page.rootArr(), (QSet<int>{0, 2}));
}

TEST(DevicePageTest, MediaComingAndGoingRefillTheListFromAWorker) {
    FakeFacade facade;
    // The facade answers every refresh with this one Stick, whatever the page showed before.
    facade.devices = {Disk("Stick", 900000, {{"Photos", 800000}})};
    ShownPage shown(TwoDisks());
    QSignalSpy told(&shown.page,
                    &KvSelectDiskViewController::changeSelectDiskViewContinueButtonEnabled);
    KvNotificationCenter::defaultCenter()->post(kvnote::kRefreshAttachDevice);
    // A second notice while the list is being built is served after it.
    KvNotificationCenter::defaultCenter()->post(kvnote::kRefreshDetachDevice);
    // The refresh has begun at once but runs on a worker; until it ends the scan button reports
    // not disabled.
    EXPECT_TRUE(shown.page.isRefreshing());
    EXPECT_FALSE(shown.page.scanButton()->isDisabled());
    // Waits up to five seconds for the first refresh to end and report. The extra 300 ms below
    // lets the queued second notice run, which gives two refreshes.
    QDeadlineTimer deadline(5000);
    while ((shown.page.isRefreshing() || told.isEmpty()) && !deadline.hasExpired())
        QTest::qWait(20);
    QTest::qWait(300);
    EXPECT_EQ(facade.refreshCount, 2);
    ASSERT_EQ(shown.page.allDiskArr().size(), 1u);
    EXPECT_EQ(shown.page.allDiskArr()[0]->name(), "Stick");
    // After the refill the first listed disk is chosen again.
    EXPECT_EQ(shown.page.selectDiskVolume(), facade.devices[0]);
    EXPECT_TRUE(shown.page.scanButton()->isDisabled());

    // Once the main window has taken over, media are no longer followed.
    shown.page.disableRefreshDevice();
    KvNotificationCenter::defaultCenter()->post(kvnote::kRefreshAttachDevice);
    EXPECT_FALSE(shown.page.isRefreshing());
}

TEST(DevicePageTest, ColumnTexts) {
    const DiskNodeRef ssd = Disk("Samsung SSD", 5000000, {{"Data", 3000000}});
    const DiskNodeRef hdd = Disk("WD Blue", 5000000, {{"Data", 3000000}});
    _DiskVolumeData stickRecord;
    stickRecord.name = "SanDisk Cruzer";
    stickRecord.capacity = 16000000;
    stickRecord.isUSB = 1;
    // Built by hand because the Device helper never sets isUSB.
    const auto stick = std::make_shared<DiskVolumeNodeData>(stickRecord);
    stick->setSubNode({Device("STICK", 15000000)});
    const struct {
        DiskNodeRef node;
        int column;
        const char* text;
    } cases[] = {{ssd, DiskListModel::kIsSSD, "SSD"},
                 {hdd, DiskListModel::kIsSSD, "HDD"},
                 {stick, DiskListModel::kIsSSD, "External"},
                 {hdd->children()[0], DiskListModel::kIsSSD, " "},
                 {hdd, DiskListModel::kName, "WD Blue"},
                 {hdd, DiskListModel::kIsSelect, ""}};
    for (const auto& row : cases)
        EXPECT_EQ(DiskListModel::textOf(*row.node, row.column), row.text) << row.text;
    EXPECT_EQ(DiskListModel::iconName(*hdd), "icon_disk");
}

// Each column says what it shows; the mark of the chosen row has no title.
TEST(DevicePageTest, ColumnTitles) {
    DiskListModel model;
    const auto title = [&model](int column) {
        return model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    };
    EXPECT_EQ(title(DiskListModel::kName), Tr("QOV_THREE_TABLEVIEW_DRIVES"));
    EXPECT_EQ(title(DiskListModel::kSize), Tr("QOV_THREE_TABLEVIEW_SIZE"));
    EXPECT_EQ(title(DiskListModel::kFileSystem), Tr("QOV_THREE_TABLEVIEW_FILESYSTEM"));
    EXPECT_EQ(title(DiskListModel::kIsSSD), Tr("QOV_THREE_TABLEVIEW_KIND"));
    // The mark column is the only one with an empty title.
    EXPECT_TRUE(title(DiskListModel::kIsSelect).isEmpty());
}

}  // namespace
