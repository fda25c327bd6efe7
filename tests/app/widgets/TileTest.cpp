/*
 * Checks the item tile widget and its prototype against two fakes: TileFacade supplies the scan
 * state and a single thumbnail, and TileHost supplies the load count and counts reload requests. A
 * BVPrototype needs setDelegate before loadView, and only then does it have a view to fill. The
 * tests drive that view by clicks, enter and leave events and setRepresentedObject, then read back
 * geometry, picture names and label text. The last test renders a GroupView in full and in part
 * and compares the pixels.
 */
#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>

#include "BVPrototype.h"
#include "GridFixtures.h"
#include "GroupView.h"
#include "KvUIFacade.h"

namespace {

using gridtest::TestFile;

// A scan state and thumbnails of the tests' choosing.
class TileFacade : public KvUIFacade {
public:
    // The facade passes itself to install on construction and calls reset on destruction, so a
    // facade built inside a loop serves only that iteration.
    TileFacade() { install(this); }
    ~TileFacade() override { reset(); }
    bool IsScanRunning() override { return running; }
    bool IsPause() override { return paused; }
    QImage GetImageByFileNode(IFileNode* file) override {
        // Only the node set in withThumbnail gets a picture; every other node gets a null QImage,
        // which sends the tile down its no-preview path.
        return file == withThumbnail ? thumbnail : QImage();
    }

    bool running = false;
    bool paused = false;
    IFileNode* withThumbnail = nullptr;
    QImage thumbnail;
};

class TileHost : public BVPrototypeDelegate {
public:
    // setRepresentedObject consults this count: at 0 the tile stays hidden and empty, and at 1 it
    // is filled.
    uint64_t viewLoadCnt() override { return loaded; }
    void reLoadCollectionViewData() override { ++reloads; }
    uint64_t loaded = 0;
    int reloads = 0;
};

TEST(Tile, PartsStandWhereTheBottomLeftLayoutPutsThem) {
    BVView tile;
    EXPECT_EQ(tile.size(), QSize(120, 100));
    EXPECT_EQ(tile.imageView()->geometry(), QRect(10, 10, 90, 55));
    EXPECT_EQ(tile.titleLabel()->geometry(), QRect(30, 78, 80, 20));
    EXPECT_EQ(tile.button()->geometry(), QRect(16, 76, 14, 14));
    EXPECT_EQ(tile.deleteIamgeView()->geometry(), QRect(90, 49, 16, 16));
    EXPECT_TRUE(tile.deleteIamgeView()->isHidden());
}

TEST(Tile, TheCheckBoxTogglesOutsideAScan) {
    struct Case {
        bool running, paused;
        int32_t before, after;
        const char* picture;
    };
    const Case cases[] = {
        {false, false, 0, 2, "checkbox_yes"},
        {false, false, 1, 0, "checkbox_no"},  // partly checked becomes unchecked
        {false, false, 2, 0, "checkbox_no"},
        {true, false, 0, 0, ""},
        {true, true, 0, 0, ""},  // a paused scan still runs
    };
    for (const Case& c : cases) {
        // Each case builds its own facade, file, host and item, so no state carries over from one
        // click to the next.
        TileFacade facade;
        facade.running = c.running;
        facade.paused = c.paused;
        TestFile file("a.jpg", false);
        OpNodeData::setFileNode(&file, c.before);
        TileHost window;
        BVPrototype item;
        item.setDelegate(&window);
        item.loadView();
        item.view()->setListData(&file);
        item.view()->button()->click();
        EXPECT_EQ(OpNodeData::fileNodeState(&file), c.after) << c.before << c.running;
        EXPECT_EQ(item.view()->buttonImage(), c.picture);
        // Only a click that can change the state asks the host to reload, and it does so once.
        EXPECT_EQ(window.reloads, c.running ? 0 : 1);
    }
}

TEST(Tile, TheBackgroundLightsUpUnderTheMouse) {
    BVView tile;
    // QEnterEvent takes local, window and screen positions; all three lie inside the 120 by 100
    // tile.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&tile, &enter);
    EXPECT_EQ(tile.backgroundImage(), "view_bg_press");
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&tile, &leave);
    EXPECT_EQ(tile.backgroundImage(), "view_bg_normal");
}

TEST(Tile, EveryItemHasATileOfItsOwn) {
    TileHost window;
    BVPrototype first;
    BVPrototype second;
    first.setDelegate(&window);
    second.setDelegate(&window);
    first.loadView();
    second.loadView();
    ASSERT_NE(first.view(), nullptr);
    EXPECT_NE(first.view(), second.view());
    QWidget collection;
    first.view()->setParent(&collection);
    second.view()->setParent(&collection);
    EXPECT_EQ(first.view()->parentWidget(), &collection);
    EXPECT_EQ(second.view()->parentWidget(), &collection);
}

TEST(Tile, ItemsStayHiddenUntilTheWindowFillsThem) {
    TileFacade facade;
    TestFile shown("holiday.jpg", true);
    TestFile plain("notes.txt", false);
    OpNodeData::setFileNode(&shown, 2);
    facade.withThumbnail = &shown;
    facade.thumbnail = QImage(40, 30, QImage::Format_RGB32);
    TileHost window;
    BVPrototype item;
    item.setDelegate(&window);
    item.loadView();
    item.view()->show();
    item.setRepresentedObject(&shown);
    // With the host's load count still 0, the item hides its tile even after show() and gives it
    // no data.
    EXPECT_TRUE(item.view()->isHidden());
    EXPECT_EQ(item.view()->listData(), nullptr);

    window.loaded = 1;
    // The tile is shown again because the earlier call hid it.
    item.view()->show();
    item.setRepresentedObject(&shown);
    EXPECT_EQ(item.view()->listData(), &shown);
    EXPECT_EQ(item.view()->titleLabel()->text(), "holiday.jpg");
    EXPECT_EQ(item.view()->titleLabel()->toolTip(), "holiday.jpg");
    // State 2 on the file shows as checked, and the delete picture appears.
    EXPECT_EQ(item.view()->buttonImage(), "checkbox_yes");
    EXPECT_FALSE(item.view()->deleteIamgeView()->isHidden());
    EXPECT_EQ(item.view()->imageView()->pixmap().size(), QSize(40, 30));

    // Without a preview the logo stands in, fitted to the picture's place.
    item.setRepresentedObject(&plain);
    EXPECT_EQ(item.view()->buttonImage(), "checkbox_no");
    EXPECT_TRUE(item.view()->deleteIamgeView()->isHidden());
    EXPECT_EQ(item.view()->imageView()->pixmap().height(), 55);
    // A null object leaves the last data in place, so the tile still holds notes.txt.
    item.setRepresentedObject(nullptr);
    EXPECT_EQ(item.view()->listData(), &plain);
}

TEST(Tile, GroupViewFramesItsContent) {
    // The frame sits 18.5 in from the left, right and bottom and 35.5 from the top: 200 - 2 × 18.5
    // = 163 wide and 100 - 35.5 - 18.5 = 46 high.
    EXPECT_EQ(GroupView::frameRect(QSizeF(200, 100)), QRectF(18.5, 35.5, 163, 46));
    GroupView group;
    group.resize(200, 100);
    const QImage drawn = group.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(100, 60), QColor(Qt::white));
    EXPECT_EQ(drawn.pixelColor(5, 5), QColor(Qt::white));
    // Row 35 is crossed by the frame's top edge at 35.5, so it is drawn darker than white.
    EXPECT_LT(qGray(drawn.pixel(100, 35)), 255);
    // A partial repaint draws what a full one draws there, no frame of its own.
    QImage part(200, 100, QImage::Format_ARGB32_Premultiplied);
    // The red fill exposes any pixel inside the dirty rectangle that render leaves unpainted.
    part.fill(Qt::red);
    const QRect dirty(90, 50, 40, 30);
    // The target offset is the rectangle's corner and the source region is the rectangle itself,
    // so each rendered pixel lands at the same coordinates as in the full grab.
    group.render(&part, dirty.topLeft(), QRegion(dirty));
    for (int y = dirty.top(); y <= dirty.bottom(); ++y) {
        for (int x = dirty.left(); x <= dirty.right(); ++x)
            ASSERT_EQ(part.pixel(x, y), drawn.pixel(x, y)) << x << "," << y;
    }
}

}  // namespace
