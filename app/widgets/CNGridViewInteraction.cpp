// The grid's interaction: hover, selection, click series, the rubber band,
// the context menu and what the grid announces of them.

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

#include "CNGridView.h"
#include "CNGridViewItem.h"
#include "CNSelectionFrameView.h"
#include "CNViewRelations.h"
#include "KvNotificationCenter.h"

namespace {

// True when the cell lies in the rectangle spanned by the two corners, both ends included on each
// axis; the rubber band uses it to decide which framed items it still covers.
bool Within(const CNItemPoint& cell, const CNItemPoint& topLeft, const CNItemPoint& bottomRight) {
    return cell.column >= topLeft.column && cell.column <= bottomRight.column &&
           cell.row >= topLeft.row && cell.row <= bottomRight.row;
}

}  // namespace

// Announcements.

void CNGridView::announce(const char* name, const QVariantMap& userInfo) {
    // Each announcement goes to the default center wrapped in a CNGridViewNotification that names
    // this grid, so observers can tell grids apart.
    KvNotificationCenter::defaultCenter()->post(
        name, QVariant::fromValue(CNGridViewNotification{this, userInfo}));
}

void CNGridView::announceIndex(const char* name, uint64_t index) {
    // The index travels as qulonglong under kItemIndexKey.
    announce(name, {{cnnote::kItemIndexKey, QVariant::fromValue<qulonglong>(index)}});
}

// Each of these hooks posts its notification first and only then forwards to delegate_, if one is
// set, so a grid without a delegate still announces. The `grid` argument goes only to the
// delegate; the notification always names this grid.
void CNGridView::gridViewWillHoverItemAtIndex(CNGridView* grid, uint64_t index, uint64_t section) {
    announceIndex(cnnote::kWillHoverItem, index);
    if (delegate_)
        delegate_->gridViewWillHoverItemAtIndex(grid, index, section);
}

void CNGridView::gridViewWillUnhoverItemAtIndex(CNGridView* grid, uint64_t index,
                                                uint64_t section) {
    announceIndex(cnnote::kWillUnhoverItem, index);
    if (delegate_)
        delegate_->gridViewWillUnhoverItemAtIndex(grid, index, section);
}

void CNGridView::gridViewWillSelectItemAtIndex(CNGridView* grid, uint64_t index, uint64_t section) {
    announceIndex(cnnote::kWillSelectItem, index);
    if (delegate_)
        delegate_->gridViewWillSelectItemAtIndex(grid, index, section);
}

void CNGridView::gridViewDidSelectItemAtIndex(CNGridView* grid, uint64_t index, uint64_t section) {
    announceIndex(cnnote::kDidSelectItem, index);
    if (delegate_)
        delegate_->gridViewDidSelectItemAtIndex(grid, index, section);
}

void CNGridView::gridViewWillDeselectItemAtIndex(CNGridView* grid, uint64_t index,
                                                 uint64_t section) {
    announceIndex(cnnote::kWillDeselectItem, index);
    if (delegate_)
        delegate_->gridViewWillDeselectItemAtIndex(grid, index, section);
}

void CNGridView::gridViewDidDeselectItemAtIndex(CNGridView* grid, uint64_t index,
                                                uint64_t section) {
    announceIndex(cnnote::kDidDeselectItem, index);
    if (delegate_)
        delegate_->gridViewDidDeselectItemAtIndex(grid, index, section);
}

void CNGridView::gridViewWillDeselectAllItems(CNGridView* grid,
                                              const QList<CNGridViewItem*>& items) {
    // The list is built before dropSelection empties selectedItems_, so observers still see what
    // is about to be dropped.
    announce(cnnote::kWillDeselectAllItems,
             {{cnnote::kSelectedItemsKey, QVariant::fromValue(items)}});
    if (delegate_)
        delegate_->gridViewWillDeselectAllItems(grid, items);
}

void CNGridView::gridViewDidDeselectAllItems(CNGridView* grid) {
    announce(cnnote::kDidDeselectAllItems, {});
    if (delegate_)
        delegate_->gridViewDidDeselectAllItems(grid);
}

void CNGridView::gridViewDidClickItemAtIndex(CNGridView* grid, uint64_t index, uint64_t section) {
    announceIndex(cnnote::kDidClickItem, index);
    if (delegate_)
        delegate_->gridViewDidClickItemAtIndex(grid, index, section);
}

void CNGridView::gridViewDidDoubleClickItemAtIndex(CNGridView* grid, uint64_t index,
                                                   uint64_t section) {
    announceIndex(cnnote::kDidDoubleClickItem, index);
    if (delegate_)
        delegate_->gridViewDidDoubleClickItemAtIndex(grid, index, section);
}

void CNGridView::gridViewDidActivateContextMenuWithIndexes(CNGridView* grid,
                                                           const CNIndexSet& indexes,
                                                           uint64_t section) {
    // The context-menu announcement carries the whole index set under kItemsIndexSetKey rather
    // than a single index.
    announce(cnnote::kRightMouseButtonClickedOnItem,
             {{cnnote::kItemsIndexSetKey, QVariant::fromValue(indexes)}});
    if (delegate_)
        delegate_->gridViewDidActivateContextMenuWithIndexes(grid, indexes, section);
}

// Hit testing.

int64_t CNGridView::indexForItemAtLocation(const QPointF& location) const {
    const auto columns = int64_t(columnsInGridView());
    const double x = location.x();
    const double y = location.y();
    // Points left of or above the inset, or right of the last column, hit nothing; a point below
    // the last row is caught by the item count instead.
    if (x >= double(columns * CNGridCellSize + contentInset_) || x < contentInset_ ||
        y < contentInset_)
        return CNNotFound;
    // Example: in a 4-column grid, a point 2.5 cells right of the inset and 1.2 cells below it
    // gives column 2, row 1 and index 1 * 4 + 2 = 6.
    const auto column = int64_t(std::floor((x - contentInset_) / CNGridCellSize));
    const auto row = int64_t(std::floor((y - contentInset_) / CNGridCellSize));
    const int64_t index = row * columns + column;
    // Cells past the last item, as on a short last row, also give CNNotFound.
    return index < numberOfItems_ ? index : CNNotFound;
}

int64_t CNGridView::boundIndexForItemAtLocation(const QPointF& location) const {
    const auto columns = int64_t(columnsInGridView());
    // Unlike indexForItemAtLocation, this never fails. x is clamped into the column area and y to
    // zero or more, the inset is not subtracted, and the item count is not checked, so the result
    // can lie past the last item.
    const double x = std::clamp(location.x(), 0.0, double(columns * CNGridCellSize));
    const double y = std::max(location.y(), 0.0);
    return int64_t(std::floor(y / CNGridCellSize)) * columns +
           int64_t(std::floor(x / CNGridCellSize));
}

// Hover.

void CNGridView::hoverItemAtIndex(int64_t index) {
    // The will-hover announcement comes before lastHoveredIndex_ changes; an item out of view
    // still becomes the hovered index but has no flag to set.
    gridViewWillHoverItemAtIndex(this, uint64_t(index), 0);
    lastHoveredIndex_ = index;
    if (CNGridViewItem* item = visibleItemAtIndex(index))
        item->setHovered(true);
}

void CNGridView::unHoverItemAtIndex(int64_t index) {
    // lastHoveredIndex_ is left as it is; mouseMoved replaces it through hoverItemAtIndex.
    gridViewWillUnhoverItemAtIndex(this, uint64_t(index), 0);
    if (CNGridViewItem* item = visibleItemAtIndex(index))
        item->setHovered(false);
}

void CNGridView::mouseMoved(const QPointF& location) {
    if (!useHover_)
        return;
    const int64_t index = indexForItemAtLocation(location);
    // Moving over empty space with nothing hovered does nothing at all.
    if (index == CNNotFound && lastHoveredIndex_ == CNNotFound)
        return;
    if (lastHoveredIndex_ != CNNotFound && lastHoveredIndex_ != index)
        unHoverItemAtIndex(lastHoveredIndex_);
    // When the pointer leaves every item, index is CNNotFound here, and this call is what sets
    // lastHoveredIndex_ back to CNNotFound. Staying on the same item does nothing.
    if (lastHoveredIndex_ != index)
        hoverItemAtIndex(index);
}

void CNGridView::mouseExited() {
    // Only the index is forgotten, so the next move over any item, even the one hovered before,
    // counts as a fresh hover.
    lastHoveredIndex_ = CNNotFound;
}

// Selection.

void CNGridView::selectItem(CNGridViewItem* item) {
    // Duplicates are caught by index: an item whose index is already in selectedItems_ is ignored
    // and nothing is announced.
    if (!item || selectedItems_.count(item->index()))
        return;
    const int64_t index = item->index();
    gridViewWillSelectItemAtIndex(this, uint64_t(index), 0);
    item->setSelected(true);
    selectedItems_[index] = item;
    gridViewDidSelectItemAtIndex(this, uint64_t(index), 0);
}

void CNGridView::deSelectItem(CNGridViewItem* item) {
    if (!item || !selectedItems_.count(item->index()))
        return;
    const int64_t index = item->index();
    gridViewWillDeselectItemAtIndex(this, uint64_t(index), 0);
    item->setSelected(false);
    // The pointer stored in selectedItems_ is the one released, and only after its entry is
    // erased.
    CNGridViewItem* recorded = selectedItems_[index];
    selectedItems_.erase(index);
    release(recorded);
    gridViewDidDeselectItemAtIndex(this, uint64_t(index), 0);
}

void CNGridView::selectAllItems() {
    // The count comes from the data source; CNNotFound there means no count, so nothing is
    // selected.
    const uint64_t count = gridViewNumberOfItemsInSection(this, 0);
    if (count == uint64_t(CNNotFound))
        return;
    for (int64_t index = 0; index < int64_t(count); ++index) {
        // A shown item shows its selection; other cells come from the data source.
        CNGridViewItem* item = visibleItemAtIndex(index);
        if (!item) {
            // Cells not on screen are fetched from the data source, adopted by the grid and
            // hidden, so they can carry the selected flag without being shown.
            item = gridViewItemAtIndex(this, index, 0);
            if (!item)
                continue;
            adopt(item);
            item->hide();
        }
        // Unlike selectItem, this path makes no will or did announcements.
        item->setSelected(true);
        item->setIndex(index);
        selectedItems_[index] = item;
    }
}

void CNGridView::deselectAllItems() {
    // An empty selection makes no announcements at all.
    if (selectedItems_.empty())
        return;
    gridViewWillDeselectAllItems(this, selectedItems());
    dropSelection();
    gridViewDidDeselectAllItems(this);
}

void CNGridView::setAllowsMultipleSelection(bool allows) {
    allowsMultipleSelection_ = allows;
    // Turning multiple selection on keeps what is selected. Turning it off drops the whole
    // selection without the will or did deselect-all hooks.
    if (allows || selectedItems_.empty())
        return;
    dropSelection();
}

void CNGridView::dropSelection() {
    // Every item of this grid clears its own flag.
    KvNotificationCenter::defaultCenter()->post(
        cnnote::kDeSelectAllItems, QVariant::fromValue(CNGridViewNotification{this, {}}));
    // The list is copied before the map is cleared, so release runs on items no longer recorded as
    // selected.
    const QList<CNGridViewItem*> released = selectedItems();
    selectedItems_.clear();
    for (CNGridViewItem* item : released)
        release(item);
}

QList<CNGridViewItem*> CNGridView::selectedItems() const {
    QList<CNGridViewItem*> items;
    // selectedItems_ is ordered by index, so the items come out in ascending index order.
    for (const auto& [index, item] : selectedItems_)
        items.append(item);
    return items;
}

CNIndexSet CNGridView::selectedIndexes() const {
    CNIndexSet indexes;
    // The set holds each item's own index, the one setIndex last gave it, not necessarily the map
    // key.
    for (const auto& [index, item] : selectedItems_)
        indexes.insert(item->index());
    return indexes;
}

void CNGridView::selectItemAtIndex(int64_t index, Qt::KeyboardModifiers modifiers) {
    if (index == CNNotFound)
        return;
    // lastSelectedItemIndex_ is only set in single-selection mode (see the end), so in that mode
    // this drops the previous pick when another cell is chosen.
    if (lastSelectedItemIndex_ != CNNotFound && lastSelectedItemIndex_ != index)
        deSelectItem(visibleItemAtIndex(lastSelectedItemIndex_));
    CNGridViewItem* item = visibleItemAtIndex(index);
    // A cell that is not on screen cannot be picked, though in single mode the earlier pick is
    // already gone by then.
    if (!item)
        return;
    const bool shift = modifiers & Qt::ShiftModifier;
    // Qt reports the Command key on macOS as ControlModifier, so this also covers Command-clicks
    // there.
    const bool command = modifiers & Qt::ControlModifier;
    if (allowsMultipleSelection_) {
        if (!item->isSelected() && !shift && !command) {
            deselectAllItems();
            selectItem(item);
        } else if (item->isSelected() && command) {
            deSelectItem(item);
        } else if (!item->isSelected() && command) {
            selectItem(item);
        } else if (shift) {
            if (selectedItems_.empty()) {
                selectItem(item);
            } else {
                // The range starts at the highest selected index, not at the item clicked last.
                // Example: with 2 and 5 selected, shift-clicking 9 walks 5 to 9 and adds 6 to 9,
                // while shift-clicking 1 walks 1 to 5 and adds 1, 3 and 4. Only visible cells are
                // added, and nothing is deselected.
                const int64_t last = selectedItems_.rbegin()->first;
                for (int64_t between = std::min(last, index); between <= std::max(last, index);
                     ++between) {
                    CNGridViewItem* covered = visibleItemAtIndex(between);
                    if (covered && !covered->isSelected())
                        selectItem(covered);
                }
            }
        } else {
            // This branch is reached by a plain click on an already selected item: everything else
            // is dropped and the item is selected again, with full announcements.
            deselectAllItems();
            selectItem(item);
        }
    } else if (command && item->isSelected()) {
        deSelectItem(item);
    } else {
        // In single mode a click on another cell, with or without modifiers, selects it; the old
        // pick was already removed above.
        selectItem(item);
    }
    // Single mode remembers the index, even after a Control-click deselected it. Multiple mode
    // keeps CNNotFound, so the step at the top never fires there.
    lastSelectedItemIndex_ = allowsMultipleSelection_ ? CNNotFound : index;
}

// Clicks.

void CNGridView::handleClicks() {
    // Each recorded click is mapped to a cell index, CNNotFound for empty space.
    QList<int64_t> clicked;
    for (const QPointF& location : clickEvents_)
        clicked.append(indexForItemAtLocation(location));
    // Up to three clicks are read; a series of four or more is discarded without any announcement.
    if (clicked.size() == 1) {
        handleSingleClickForItemAtIndex(clicked[0]);
    } else if (clicked.size() == 2) {
        // Two clicks on the same cell make one double click; two on different cells make two
        // single clicks, in order.
        if (clicked[0] == clicked[1]) {
            handleDoubleClickForItemAtIndex(clicked[0]);
        } else {
            handleSingleClickForItemAtIndex(clicked[0]);
            handleSingleClickForItemAtIndex(clicked[1]);
        }
    } else if (clicked.size() == 3) {
        const int64_t a = clicked[0], b = clicked[1], c = clicked[2];
        // Three clicks on one cell still count as one double click. A neighbouring pair becomes a
        // double click and the stray click a single one, kept in order: A A B gives a double A,
        // then a single B. A B A gives three singles.
        if (a == b && b == c) {
            handleDoubleClickForItemAtIndex(a);
        } else if (a == b) {
            handleDoubleClickForItemAtIndex(a);
            handleSingleClickForItemAtIndex(c);
        } else if (b == c) {
            handleSingleClickForItemAtIndex(a);
            handleDoubleClickForItemAtIndex(c);
        } else {
            handleSingleClickForItemAtIndex(a);
            handleSingleClickForItemAtIndex(b);
            handleSingleClickForItemAtIndex(c);
        }
    }
    // The series is emptied whatever its length.
    clickEvents_.clear();
}

void CNGridView::handleSingleClickForItemAtIndex(int64_t index) {
    // Clicks on empty space are not announced, and neither is a pair of them matched as a double
    // click.
    if (index != CNNotFound)
        gridViewDidClickItemAtIndex(this, uint64_t(index), 0);
}

void CNGridView::handleDoubleClickForItemAtIndex(int64_t index) {
    if (index != CNNotFound)
        gridViewDidDoubleClickItemAtIndex(this, uint64_t(index), 0);
}

// Rubber band.

void CNGridView::mouseDragged(const QPointF& location, Qt::KeyboardModifiers modifiers) {
    // The rubber band exists only when both flags allow it; otherwise a left drag does nothing
    // here.
    if (!allowsMultipleSelection_ || !allowsMultipleSelectionWithDrag_)
        return;
    // mouseHasDragged_ is set even after Escape has aborted the band.
    mouseHasDragged_ = true;
    // After Escape the band freezes where it was until mouseUp clears the flag, and the items it
    // last showed are still applied then.
    if (abortSelection_)
        return;
    drawSelectionFrameForMousePointerAtLocation(location);
    selectItemsCoveredBySelectionFrame(selectionFrame_, modifiers);
}

void CNGridView::drawSelectionFrameForMousePointerAtLocation(const QPointF& location) {
    // The first call only anchors the band at the pointer with a zero-size frame; later calls
    // stretch it from that anchor.
    if (!selectionFrameView_) {
        selectionFrameInitialPoint_ = location;
        selectionFrameView_ = new CNSelectionFrameView(viewport());
        selectionFrame_ = QRectF(location, QSizeF(0, 0));
    } else {
        const QPointF start = selectionFrameInitialPoint_;
        const QRectF clip = clippedRect();
        const double right = double(columnsInGridView() * CNGridCellSize);
        // On each axis the frame starts at the smaller of anchor and pointer, rounded up and kept
        // at or past the clipped rect's origin. Example: with anchor (50, 40) and pointer (20,
        // 100), both inside the clip, the frame is x 20, width 30, y 40, height 60.
        const double x = std::max(std::ceil(std::min(location.x(), start.x())), clip.x());
        const double y = std::max(std::ceil(std::min(location.y(), start.y())), clip.y());
        double width = location.x() <= start.x() ? start.x() - x : location.x() - start.x();
        // The right edge is kept one pixel inside the column area.
        if (x + width >= right)
            width = right - x - 1;
        double height = location.y() <= start.y() ? start.y() - y : location.y() - start.y();
        // The bottom edge stops at the clipped rect's bottom.
        if (y + height > clip.bottom())
            height = clip.bottom() - y;
        selectionFrame_ = QRectF(x, y, width, height);
    }
    if (!containsSubView(viewport(), selectionFrameView_))
        selectionFrameView_->setParent(viewport());
    // selectionFrame_ is in grid coordinates and the view's geometry is in viewport coordinates,
    // hence the shift by the content offset.
    selectionFrameView_->setGeometry(selectionFrame_.toRect().translated(-contentOffset()));
    selectionFrameView_->show();
    // Raising the band makes it draw over the item widgets.
    selectionFrameView_->raise();
}

void CNGridView::selectItemsCoveredBySelectionFrame(const QRectF& frame,
                                                    Qt::KeyboardModifiers modifiers) {
    // The corners go through boundIndexForItemAtLocation, so a band reaching past the items still
    // yields a row and column.
    CNItemPoint topLeft =
        locationForItemAtIndex(uint64_t(boundIndexForItemAtLocation(frame.topLeft())));
    CNItemPoint bottomRight =
        locationForItemAtIndex(uint64_t(boundIndexForItemAtLocation(frame.bottomRight())));

    // Items the band no longer covers go back to what the selection says.
    for (const int64_t index : indexesForVisibleItems()) {
        // Only visible items that the band marked earlier are looked at.
        const auto framed = selectedItemsBySelectionFrame_.find(index);
        if (framed == selectedItemsBySelectionFrame_.end())
            continue;
        CNGridViewItem* item = framed->second;
        // An item the band still covers is left as the band set it.
        if (Within(locationForItemAtIndex(uint64_t(item->index())), topLeft, bottomRight))
            continue;
        const auto selected = selectedItems_.find(index);
        // An item left behind that belongs to the real selection shows selected again and stays
        // recorded, so mouseUp finds nothing to change for it.
        if (selected != selectedItems_.end() && selected->second == item) {
            item->setSelected(true);
            continue;
        }
        // An item left behind that is not selected is cleared and forgotten.
        item->setSelected(false);
        selectedItemsBySelectionFrame_.erase(framed);
    }

    // A zero-size frame, as on the first drag event, only restores.
    if (frame.width() <= 0 || frame.height() <= 0)
        return;
    const uint64_t columns = columnsInGridView();
    const uint64_t rows = allOverRowsInGridView();
    // The corners are capped at the grid's column and row counts.
    topLeft.column = std::min(topLeft.column, columns);
    bottomRight.column = std::min(bottomRight.column, columns);
    topLeft.row = std::min(topLeft.row, rows);
    bottomRight.row = std::min(bottomRight.row, rows);
    // With Control, covered items show the opposite of their selection; without it they all show
    // selected. Only flags change here, and selectedItems_ is settled in mouseUp.
    const bool invert = modifiers & Qt::ControlModifier;
    for (uint64_t row = topLeft.row; row <= bottomRight.row; ++row) {
        for (uint64_t column = topLeft.column; column <= bottomRight.column; ++column) {
            // Rows and columns count from 1 here: row 2, column 3 of a 4-column grid is index 1 *
            // 4 + 2 = 6.
            const auto index = int64_t((row - 1) * columns + (column - 1));
            CNGridViewItem* item = visibleItemAtIndex(index);
            // Covered cells that are not on screen are skipped.
            if (!item)
                continue;
            selectedItemsBySelectionFrame_[index] = item;
            const auto selected = selectedItems_.find(index);
            const bool inSelection = selected != selectedItems_.end() && selected->second == item;
            item->setSelected(invert ? !inSelection : true);
        }
    }
}

void CNGridView::mouseUp() {
    if (selectionFrameView_) {
        // deleteLater defers the deletion to the event loop, and the pointer is cleared at once so
        // the next drag builds a new band.
        selectionFrameView_->deleteLater();
        selectionFrameView_ = nullptr;
        selectionFrame_ = QRectF();
    }
    // What the band showed becomes the selection.
    const auto framed = std::move(selectedItemsBySelectionFrame_);
    // A moved-from map is valid but unspecified, so it is cleared for the next drag.
    selectedItemsBySelectionFrame_.clear();
    for (const auto& [index, item] : framed) {
        const auto selected = selectedItems_.find(index);
        const bool inSelection = selected != selectedItems_.end() && selected->second == item;
        // Each framed item whose shown flag disagrees with the selection is settled by selectItem
        // or deSelectItem, which make the announcements; the band itself announced nothing.
        if (item->isSelected() && !inSelection)
            selectItem(item);
        else if (!item->isSelected() && inSelection)
            deSelectItem(item);
    }
    mouseHasDragged_ = false;
    // abortSelection_ is cleared only here, so Escape affects the current drag alone.
    abortSelection_ = false;
}

void CNGridView::keyDown(int key) {
    // Escape is the only key that matters here.
    if (key == Qt::Key_Escape)
        abortSelection_ = true;
}

// Context menu.

void CNGridView::rightMouseDown(const QPointF& location) {
    const int64_t index = indexForItemAtLocation(location);
    // A right click on empty space clears the selection and shows no menu.
    if (index == CNNotFound) {
        deselectAllItems();
        return;
    }
    CNIndexSet indexes = selectedIndexes();
    // Right-clicking outside the selection makes the clicked item the whole selection; inside it,
    // the menu acts on every selected index.
    if (!indexes.count(index)) {
        indexes = {index};
        deselectAllItems();
        selectItem(visibleItemAtIndex(index));
    }
    // Without a menu nothing is announced, though the selection has already changed.
    if (!itemContextMenu_)
        return;
    for (QAction* action : itemContextMenu_->actions())
        action->setData(QVariant::fromValue(indexes));
    // Grid coordinates become viewport coordinates and then global ones. popup returns at once, so
    // the announcement follows while the menu is open.
    itemContextMenu_->popup(viewport()->mapToGlobal((location - contentOffset()).toPoint()));
    gridViewDidActivateContextMenuWithIndexes(this, indexes, 0);
}

// Events.

void CNGridView::mousePressEvent(QMouseEvent* event) {
    // Only right presses are handled here, and every press is accepted.
    if (event->button() == Qt::RightButton)
        rightMouseDown(toGrid(event->position()));
    event->accept();
}

void CNGridView::mouseMoveEvent(QMouseEvent* event) {
    // Qt sends moves with no button held only while mouse tracking is on, so hover depends on it.
    if (event->buttons() & Qt::LeftButton)
        mouseDragged(toGrid(event->position()), event->modifiers());
    else
        mouseMoved(toGrid(event->position()));
}

void CNGridView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left release ends the band and applies it.
    if (event->button() == Qt::LeftButton)
        mouseUp();
}

void CNGridView::keyPressEvent(QKeyEvent* event) {
    keyDown(event->key());
    // The event is passed on after keyDown, so the scroll area still handles its keys; Escape
    // reaches both.
    QAbstractScrollArea::keyPressEvent(event);
}
