#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "Alert.h"
#include "CommOutlineModel.h"
#include "CommOutlineView.h"
#include "FakeFacade.h"
#include "KvDeletailWindowController.h"
#include "KvNSTableView.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "KvSearchField.h"
#include "NewButton.h"
#include "OpNodeData.h"
#include "TCImageButton.h"
#include "TCWindowButton.h"
#include "UserDefaults.h"

namespace {

// A results window over a finished scan of a small made-up tree.
class SearchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserDefaults::setValue("searchRecent", QStringList());
        facade.tree = std::make_shared<SyntheticTree>(30, 10);
        window = std::make_unique<KvDeletailWindowController>();
        window->getData();
        facade.advanceScan(100);
        facade.finishScan();
        settle();
        // The end of the scan lets the user search.
        EXPECT_TRUE(window->search->isEnabled());
        // The trees as the bridge hands them over.
        window->allDiskArr.push_back(facade.tree->pathRoot(facade.tree->folders().size()));
        window->reloadTreesFromRoots();
    }
    void TearDown() override {
        window.reset();
        UserDefaults::setValue("searchRecent", QStringList());
    }

    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    // Types `text` and presses Return.
    void send(const QString& text) {
        window->search->setText(text);
        QTest::keyClick(window->search, Qt::Key_Return);
    }
    QStringList keys() const {
        QStringList keys;
        for (const QString& key : facade.searchKeys)
            keys << key;
        return keys;
    }

    FakeFacade facade;
    std::unique_ptr<KvDeletailWindowController> window;
};

TEST_F(SearchWindowTest, TypedTextIsSearchedWithItsBlankRules) {
    struct Case {
        QString typed;
        QStringList searched;  // every key searched so far
    };
    const Case cases[] = {
        {"  ", {}},  // no search
        {" 1.jpg ", {"1.jpg"}},
        {"  1.jpg", {"1.jpg", " 1.jpg"}},
        {QStringLiteral(u"x\u00C2  y"), {"1.jpg", " 1.jpg", "x y"}},
    };
    for (const Case& c : cases) {
        send(c.typed);
        settle();
        EXPECT_EQ(keys(), c.searched) << c.typed.toStdString();
    }
    // The blank entry the field remembered went again; the others are stored.
    EXPECT_EQ(window->searchField->recents().entries(),
              QStringList({QStringLiteral(u"x\u00C2  y"), "  1.jpg", " 1.jpg "}));
    EXPECT_EQ(UserDefaults::value("searchRecent").toStringList(),
              window->searchField->recents().entries());
}

TEST_F(SearchWindowTest, TheSameTextAgainSearchesOnlyInDesktopMode) {
    send("doc");
    settle();
    send(" doc ");
    settle();
    EXPECT_EQ(keys(), QStringList({"doc"}));

    window->selectDesktop = 1;
    window->doEndScanSearch();
    settle();
    window->doEndScanSearch();
    settle();
    EXPECT_EQ(keys(), QStringList({"doc", "Desktop", "Desktop"}));
    // Desktop searches are not remembered in the settings.
    EXPECT_EQ(UserDefaults::value("searchRecent").toStringList(), QStringList({"doc"}));
}

TEST_F(SearchWindowTest, TextChangedDuringASearchIsSearchedWhenItEnds) {
    send("jpg");
    // Typed while the first search runs: refused by the facade for now.
    send("mp3");
    EXPECT_EQ(keys(), QStringList({"jpg"}));
    settle();
    EXPECT_EQ(keys(), QStringList({"jpg", "mp3"}));
    EXPECT_EQ(window->lastSearchStr, "mp3");
    settle();
    // The hits of the last search are listed.
    ASSERT_FALSE(window->arrList.empty());
    for (IFileNode* file : window->arrList)
        EXPECT_NE(std::string(file->GetFileName()).find("mp3"), std::string::npos);
}

// Ticks made before and during a search outlive it, and once the search is
// cleared the list shows the files of the folder chosen before, found again
// in the trees the search built anew.
TEST_F(SearchWindowTest, TicksOutliveTheSearchAndClearingShowsTheChosenFolderAgain) {
    // The user chooses the second folder and ticks its first file.
    window->pathOutlineView->showSelectedRow(window->allDiskArr[0]->childRows()[1].get());
    window->selectOutlineListWithOpNodeData(window->allDiskArr[0]->childRows()[1].get(), 1);
    const std::vector<IFileNode*> secondFolder = window->arrList;
    ASSERT_EQ(secondFolder.size(), 10u);
    window->nsbuttonCellClick(0);
    EXPECT_TRUE(window->selectFilesLabel->text().startsWith("1 file selected"))
        << window->selectFilesLabel->text().toStdString();

    // A search; the bridge builds the trees anew.
    send("mp3");
    window->allDiskArr = {facade.tree->pathRoot(facade.tree->folders().size())};
    settle();
    ASSERT_FALSE(window->arrList.empty());
    // A tick among the hits; the one the search hides still counts.
    window->nsbuttonCellClick(0);
    IFileNode* tickedHit = window->arrList[0];
    EXPECT_TRUE(window->selectFilesLabel->text().startsWith("2 files selected"))
        << window->selectFilesLabel->text().toStdString();

    // Cleared, and built anew once more.
    window->search->clear();
    window->searchClearButtonClick();
    window->allDiskArr = {facade.tree->pathRoot(facade.tree->folders().size())};
    settle();
    EXPECT_EQ(OpNodeData::fileNodeState(secondFolder[0]), 2);
    EXPECT_EQ(OpNodeData::fileNodeState(tickedHit), 2);
    EXPECT_EQ(facade.unselectAllCount, 0);
    EXPECT_TRUE(window->selectFilesLabel->text().startsWith("2 files selected"))
        << window->selectFilesLabel->text().toStdString();
    EXPECT_EQ(window->arrList, secondFolder);
    EXPECT_EQ(window->pathOutlineView->opDataFile(), window->allDiskArr[0]->childRows()[1].get());
    EXPECT_TRUE(window->gridNoValueView == nullptr);
}

// A tick on a folder of the tree a search filtered ticks the files of it the
// search shows and leaves the search's hits listed.
TEST_F(SearchWindowTest, TickingAFolderDuringASearchKeepsTheHitsListed) {
    window->show();
    send("mp3");
    window->allDiskArr = {facade.tree->pathRoot(facade.tree->folders().size())};
    settle();
    const std::vector<IFileNode*> hits = window->arrList;
    ASSERT_FALSE(hits.empty());

    CommOutlineView* tree = window->pathOutlineView;
    OpNodeData* folder = window->allDiskArr[0]->childRows()[1].get();
    const QModelIndex row = static_cast<CommOutlineModel*>(tree->model())->indexOf(folder);
    ASSERT_TRUE(row.isValid());
    tree->expand(row.parent());
    tree->scrollTo(row);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      NewButton::checkBoxArea(tree->visualRect(row)).center());
    // The folder's one hit is ticked, its nine other files are not.
    EXPECT_EQ(folder->state(), 1);
    EXPECT_TRUE(window->selectFilesLabel->text().startsWith("1 file selected"))
        << window->selectFilesLabel->text().toStdString();
    EXPECT_EQ(window->arrList, hits);
    EXPECT_EQ(window->tableView->model()->rowCount(), static_cast<int>(hits.size()));
}

TEST_F(SearchWindowTest, HomeAndCloseAreOffWhileSearchingAndClearingSearchesEverything) {
    window->backHomeButton->setButtonEnabled(true);
    send("zip");
    EXPECT_FALSE(window->backHomeButton->isDisabled() /* usable */);
    // Nor does a close from the window manager act, not even by asking.
    int asked = 0;
    Alert::setAnswerer([&](const Alert&) {
        ++asked;
        return 0;
    });
    window->close();
    Alert::setAnswerer({});
    EXPECT_EQ(asked, 0);
    TCWindowButton* close = window->standardWindowButton(TCImageWindow::kCloseButton);
    ASSERT_NE(close, nullptr);
    bool closeOffWhileSearching = false;
    auto watch = KvNotificationCenter::defaultCenter()->observe(
        kvnote::kDoSearchValue, window.get(),
        [&](const QVariant&) { closeOffWhileSearching = !close->isEnabled(); });
    settle();
    QObject::disconnect(watch);
    EXPECT_TRUE(closeOffWhileSearching);
    EXPECT_TRUE(window->backHomeButton->isDisabled() /* usable */);
    EXPECT_TRUE(close->isEnabled());

    EXPECT_EQ(window->searchClearButtonClick(), 1);
    EXPECT_EQ(keys(), QStringList({"zip", ""}));
    // Until the search hands its trees over, none is shown.
    EXPECT_EQ(window->pathOutlineView->model()->rowCount(), 0);
    settle();
    EXPECT_EQ(window->pathOutlineView->model()->rowCount(), 1);
    for (SyntheticFileNode* file : facade.tree->files())
        EXPECT_TRUE(file->IsNodeShow());
}

TEST_F(SearchWindowTest, MenuListsTheRecentSearchesAndClearsThem) {
    send("a");
    send("b");
    settle();
    QStringList shown;
    for (QAction* item : window->searchField->buildMenu()->actions())
        shown << (item->isSeparator() ? QString("-") : item->text());
    EXPECT_EQ(shown.mid(1, 3), QStringList({"b", "a", "-"}));
    window->searchField->buildMenu()->actions().last()->trigger();  // clear
    EXPECT_TRUE(window->searchField->recents().isEmpty());
    EXPECT_TRUE(UserDefaults::value("searchRecent").toStringList().isEmpty());
}

}  // namespace
