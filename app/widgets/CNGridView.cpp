/*
 * Lays out items from a data source in square cells of CNGridCellSize, as many columns as the
 * viewport width allows and scrolling only vertically. Shown items live in keyedVisibleItems_ by
 * index. Items that scroll out of view are parked in reuseableItems_ under their reuse identifier
 * for the data source to dequeue, and the rest are deleted once no shown, parked or selected list
 * holds them. A refresh sets the content height at once and queues an item pass that sets the
 * inset, parks, fetches the missing cells and arranges them. Edits re-key or drop shown items
 * before refreshing, and isInitialCall_ chooses between fading new items in and moving items to
 * their cells.
 */
#include "CNGridView.h"

#include <QEvent>
#include <QPalette>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "CNGridViewItem.h"
#include "CNSelectionFrameView.h"

namespace {

// How long items take to fade in when a refresh is an initial call.
constexpr int kFadeInMs = 350;
// How long an animated move of an item to its cell takes.
constexpr int kMoveMs = 150;
// How long after a resize the viewport is repainted once more.
constexpr int kRedisplayAfterResizeMs = 300;

// Shifts of old indexes after inserting `inserted`: each old index moves
// past every inserted index at or below its new place.
int64_t IndexAfterInsert(int64_t index, const CNIndexSet& inserted) {
    // The early break assumes the set iterates in ascending order. For example, with {2, 4}
    // inserted, index 3 passes 2 to become 4, then passes 4 to become 5; index 1 stays 1.
    int64_t moved = index;
    for (int64_t insertedIndex : inserted) {
        if (insertedIndex > moved)
            break;
        ++moved;
    }
    return moved;
}

}  // namespace

// The viewport tracks the mouse so items can react to hover, and it fills its own background with
// the button colour. frame_ starts at the viewport width with zero height until a refresh counts
// the rows.
CNGridView::CNGridView(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(true);
    setBackgroundColor(palette().color(QPalette::Button));
    // One scroll-bar step moves a fifth of a cell.
    verticalScrollBar()->setSingleStep(CNGridCellSize / 5);
    frame_ = QRect(0, 0, viewport()->width(), 0);
}

CNGridView::~CNGridView() = default;

// The colour goes to the viewport's Window role, which its auto-filled background paints with.
void CNGridView::setBackgroundColor(const QColor& colour) {
    backgroundColor_ = colour;
    QPalette colours = viewport()->palette();
    colours.setColor(QPalette::Window, colour);
    viewport()->setPalette(colours);
}

// The layout below places items by CNGridCellSize, not by itemSize_, and the new size only
// triggers an animated initial-call refresh.
void CNGridView::setItemSize(const QSize& size) {
    itemSize_ = size;
    refreshGridViewAnimated(true, true);
}

// Data source.

uint64_t CNGridView::gridViewNumberOfItemsInSection(CNGridView* grid, int64_t section) {
    // Without a data source this answers CNNotFound as an unsigned count, which reloadDataAnimated
    // turns into zero items.
    return dataSource_ ? dataSource_->gridViewNumberOfItemsInSection(grid, section)
                       : uint64_t(CNNotFound);
}

CNGridViewItem* CNGridView::gridViewItemAtIndex(CNGridView* grid, int64_t index, int64_t section) {
    return dataSource_ ? dataSource_->gridViewItemAtIndex(grid, index, section) : nullptr;
}

uint64_t CNGridView::numberOfSectionsInGridView(CNGridView* grid) {
    return dataSource_ ? dataSource_->numberOfSectionsInGridView(grid) : uint64_t(CNNotFound);
}

QString CNGridView::gridViewTitleForHeaderInSection(CNGridView* grid, int64_t section) {
    return dataSource_ ? dataSource_->gridViewTitleForHeaderInSection(grid, section) : QString();
}

QStringList CNGridView::sectionIndexTitlesForGridView(CNGridView* grid) {
    return dataSource_ ? dataSource_->sectionIndexTitlesForGridView(grid) : QStringList();
}

// Geometry.

QRectF CNGridView::clippedRect() const {
    // The visible part of the content in content coordinates, so its y is the scroll-bar value.
    return QRectF(contentOffset(), viewport()->size());
}

QPoint CNGridView::contentOffset() const {
    return QPoint(0, verticalScrollBar()->value());
}

QPointF CNGridView::toGrid(const QPointF& viewportPoint) const {
    return viewportPoint + contentOffset();
}

uint64_t CNGridView::columnsForWidth(double width) {
    // If a cell were 100 wide, a width of 250 would give floor(2.5) = 2 columns. A width of 50, or
    // a negative one, gives 0, which is raised to 1 so later divisions by the column count stay
    // valid.
    return std::max<uint64_t>(uint64_t(std::max(0.0, std::floor(width / CNGridCellSize))), 1);
}

uint64_t CNGridView::columnsInGridView() const {
    return columnsForWidth(clippedRect().width());
}

uint64_t CNGridView::visibleRowsInGridView() const {
    // Rounds up so that a partly shown row still counts.
    return uint64_t(std::ceil(clippedRect().height() / CNGridCellSize));
}

uint64_t CNGridView::allOverRowsInGridView() const {
    const uint64_t columns = columnsInGridView();
    // Ceiling division: 10 items in 3 columns take 4 rows, and zero items take none.
    return (uint64_t(numberOfItems_) + columns - 1) / columns;
}

void CNGridView::refreshInset() {
    if (!useCenterAlignment_) {
        contentInset_ = 0;
        return;
    }
    // Splits the width left over by whole columns between both sides. With a cell of 100, a width
    // of 250 gives 2 columns, 50 spare and an inset of 25. The same inset is also added above the
    // first row and counted twice in the height.
    const double spare = clippedRect().width() - double(columnsInGridView()) * CNGridCellSize;
    contentInset_ = int(std::floor(spare / 2));
}

QRect CNGridView::rectForItemAtIndex(int64_t index) const {
    const auto columns = int64_t(columnsInGridView());
    // If there are 3 columns, index 7 falls in column 1 of row 2, counting from zero.
    const int64_t column = index % columns;
    const int64_t row = (index - column) / columns;
    // Geometry is int-sized; rows past its reach pile up at its end.
    const int64_t top =
        std::min<int64_t>(row * CNGridCellSize + contentInset_, INT_MAX - CNGridCellSize);
    return QRect(int(column * CNGridCellSize + contentInset_), int(top), CNGridCellSize,
                 CNGridCellSize);
}

CNItemPoint CNGridView::locationForItemAtIndex(uint64_t index) const {
    const uint64_t columns = columnsInGridView();
    // The same place counted from one: index 7 in 3 columns is row 3, column 2.
    const uint64_t row = index / columns + 1;
    return CNMakeItemPoint(index - (row - 1) * columns + 1, row);
}

CNIndexRange CNGridView::visibleItemRange() const {
    return visibleItemRangeIn(clippedRect(), numberOfItems_);
}

// With a cell of 100, a clip at y 250 that is 300 by 300 and 20 items: 3 columns, 3 rows, first =
// (ceil(2.5) − 1) × 3 = 6, and length = min(14, 9 + 3) = 12, covering items 6 to 17. The extra row
// of columns covers a partly shown row, and a clip at or above the first cell's height starts at
// 0.
CNIndexRange CNGridView::visibleItemRangeIn(const QRectF& clip, int64_t numberOfItems) {
    const auto columns = int64_t(columnsForWidth(clip.width()));
    const auto rows = int64_t(std::ceil(clip.height() / CNGridCellSize));
    const double y = clip.y();
    int64_t first = 0;
    if (y > CNGridCellSize)
        first = (int64_t(std::ceil(y / CNGridCellSize)) - 1) * columns;
    if (first >= numberOfItems)
        return {first, 0};
    const int64_t length = std::min(numberOfItems - first, columns * rows + columns);
    return {first, length};
}

CNIndexSet CNGridView::visibleIndexes() const {
    const CNIndexRange range = visibleItemRange();
    CNIndexSet indexes;
    for (int64_t index = range.location; index < range.location + range.length; ++index)
        indexes.insert(indexes.end(), index);
    return indexes;
}

// Unlike visibleIndexes, this reports the items actually held as shown, which can include selected
// items that are out of view.
CNIndexSet CNGridView::indexesForVisibleItems() const {
    CNIndexSet indexes;
    for (const auto& [index, item] : keyedVisibleItems_)
        indexes.insert(indexes.end(), index);
    return indexes;
}

CNGridViewItem* CNGridView::visibleItemAtIndex(int64_t index) const {
    const auto found = keyedVisibleItems_.find(index);
    return found == keyedVisibleItems_.end() ? nullptr : found->second;
}

int CNGridView::numberOfParkedItems() const {
    int parked = 0;
    for (const QList<CNGridViewItem*>& items : reuseableItems_)
        parked += int(items.size());
    return parked;
}

// Frame and scrolling.

void CNGridView::setFrame(const QRect& frame) {
    // Only a change of width animates the move to new cells. The delayed repaint runs whatever the
    // refresh did.
    const bool widthChanged = frame.width() != frame_.width();
    frame_ = frame;
    updateScrollRange();
    refreshGridViewAnimated(widthChanged, true);
    QTimer::singleShot(kRedisplayAfterResizeMs, this, &CNGridView::refreshGridView);
}

void CNGridView::updateScrollRange() {
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range ends where the last row meets the viewport's bottom, and is never negative.
    bar->setRange(0, std::max(0, frame_.height() - viewport()->height()));
}

bool CNGridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::Resize)
        setFrame(QRect(0, 0, viewport()->width(), frame_.height()));
    else if (event->type() == QEvent::Leave)
        mouseExited();
    return QAbstractScrollArea::viewportEvent(event);
}

void CNGridView::scrollContentsBy(int dx, int dy) {
    // Moves every child and repaints only the strip that scrolled into view.
    viewport()->scroll(dx, dy);
    // Each item learns the new offset before out-of-view items are parked and new ones fetched
    // without animation.
    const QPoint offset = contentOffset();
    for (const auto& [index, item] : keyedVisibleItems_)
        item->noteScrolled(offset);
    updateVisibleRect();
}

// Refresh.

void CNGridView::refreshGridViewAnimated(bool animated, bool initialCall) {
    // The queued pass reads this flag, so the value set by the latest call before that pass runs
    // wins, and the first pass that arranges items clears it.
    isInitialCall_ = initialCall;
    // The margins of this refresh, so the height counts them at once.
    refreshInset();
    const int64_t height = int64_t(allOverRowsInGridView()) * CNGridCellSize + 2 * contentInset_;
    const int clamped = int(std::min<int64_t>(height, INT_MAX));
    // The frame and the scroll range change only when the height differs by more than one pixel.
    if (std::abs(clamped - frame_.height()) > 1) {
        frame_.setHeight(clamped);
        updateScrollRange();
    }
    // Several refreshes in one turn of the loop each do their item pass later, in order.
    QMetaObject::invokeMethod(
        this,
        [this, animated] {
            // The inset is set first so the cells below use it. Parking comes before fetching, so
            // items that just left the view can be dequeued by the data source in this same pass.
            refreshInset();
            updateReuseableItems();
            updateVisibleItems();
            arrangeGridViewItemsAnimated(animated);
        },
        Qt::QueuedConnection);
}

void CNGridView::refreshGridView() {
    viewport()->update();
}

void CNGridView::updateVisibleRect() {
    updateReuseableItems();
    updateVisibleItems();
    arrangeGridViewItemsAnimated(false);
}

void CNGridView::updateReuseableItems() {
    // Selected items stay where they are; every other item out of view is
    // parked, so a selection cannot make the grid keep every item it showed.
    const CNIndexRange range = visibleItemRange();
    for (auto entry = keyedVisibleItems_.begin(); entry != keyedVisibleItems_.end();) {
        const bool inView =
            entry->first >= range.location && entry->first < range.location + range.length;
        CNGridViewItem* item = entry->second;
        // Items that are not reusable stay held, as the comment above says, even when out of view.
        if (inView || !item->isReuseable()) {
            ++entry;
            continue;
        }
        entry = keyedVisibleItems_.erase(entry);
        park(item);
    }
}

void CNGridView::updateVisibleItems() {
    const CNIndexRange range = visibleItemRange();
    for (int64_t index = range.location; index < range.location + range.length; ++index) {
        // Only missing indexes are asked for, always in section 0. A null item leaves a gap that
        // the next pass asks for again.
        if (keyedVisibleItems_.count(index))
            continue;
        CNGridViewItem* item = gridViewItemAtIndex(this, index, 0);
        if (!item)
            continue;
        adopt(item);
        item->setIndex(index);
        // New items of an initial call start transparent in their final cell, so the arrangement
        // only has to fade them in.
        if (isInitialCall_) {
            item->setAlphaValue(0);
            item->setFrame(rectForItemAtIndex(index));
        }
        keyedVisibleItems_[index] = item;
        item->show();
    }
}

void CNGridView::arrangeGridViewItemsAnimated(bool animated) {
    if (keyedVisibleItems_.empty())
        return;
    if (isInitialCall_) {
        // New items fade in where they were put; the others keep their frames
        // until the next arrangement of the other kind.
        isInitialCall_ = false;
        for (const auto& [index, item] : keyedVisibleItems_)
            item->animateAlpha(1.0, kFadeInMs);
        return;
    }
    // Without animation the items jump to their cells at once.
    const int duration = animated ? kMoveMs : 0;
    for (const auto& [index, item] : keyedVisibleItems_)
        item->animateFrame(rectForItemAtIndex(index), duration);
}

// Loading and editing.

void CNGridView::reloadDataAnimated(bool animated) {
    const uint64_t count = gridViewNumberOfItemsInSection(this, 0);
    // Without a data source there is nothing to show, not CNNotFound cells.
    numberOfItems_ =
        count == uint64_t(CNNotFound) ? 0 : int64_t(std::min<uint64_t>(count, INT64_MAX));
    std::vector<CNGridViewItem*> dropped;
    for (const auto& [index, item] : keyedVisibleItems_)
        dropped.push_back(item);
    for (const QList<CNGridViewItem*>& items : reuseableItems_)
        dropped.insert(dropped.end(), items.begin(), items.end());
    // The lists are cleared before discarding, so holds() no longer finds these items, and only
    // selected ones escape deletion.
    keyedVisibleItems_.clear();
    reuseableItems_.clear();
    for (CNGridViewItem* item : dropped)
        discard(item);
    refreshGridViewAnimated(animated, true);
}

void CNGridView::insertItemAtIndex(int64_t index, bool animated) {
    // A single index is passed as a one-element set. As an initial-call refresh, newly fetched
    // items fade in, whereas insertItemsAtIndexes moves them instead.
    moveItemsForInsert({index}, animated);
    numberOfItems_ += 1;
    refreshGridViewAnimated(animated, true);
}

void CNGridView::insertItemsAtIndexes(const CNIndexSet& indexes, bool animated) {
    if (indexes.empty())
        return;
    moveItemsForInsert(indexes, animated);
    numberOfItems_ += int64_t(indexes.size());
    refreshGridViewAnimated(animated, false);
}

void CNGridView::moveItemsForInsert(const CNIndexSet& indexes, bool animated) {
    // Needs a non-empty set, since its first element is read.
    const int64_t first = *indexes.begin();
    std::vector<std::pair<int64_t, CNGridViewItem*>> moving;
    // This walks down from the highest shown index and stops below the first inserted one. All
    // moving entries are erased before re-keying, so a new key cannot overwrite an item not yet
    // moved. For example, with 3, 4 and 5 shown and {4} inserted, 5 becomes 6, 4 becomes 5, and 3
    // stays.
    for (auto entry = keyedVisibleItems_.rbegin(); entry != keyedVisibleItems_.rend(); ++entry) {
        if (entry->first < first)
            break;
        moving.push_back(*entry);
    }
    for (const auto& [index, item] : moving)
        keyedVisibleItems_.erase(index);
    for (const auto& [index, item] : moving) {
        const int64_t moved = IndexAfterInsert(index, indexes);
        keyedVisibleItems_[moved] = item;
        item->setIndex(moved);
        item->animateFrame(rectForItemAtIndex(moved), animated ? kMoveMs : 0);
    }
}

void CNGridView::reloadItemsAtIndexes(const CNIndexSet& indexes, bool animated) {
    // The items go at once; the refresh asks the data source for those cells again.
    for (int64_t index : indexes) {
        const auto found = keyedVisibleItems_.find(index);
        if (found == keyedVisibleItems_.end())
            continue;
        CNGridViewItem* item = found->second;
        keyedVisibleItems_.erase(found);
        // A selected item is only hidden here, because release() skips items still held.
        discard(item);
    }
    refreshGridViewAnimated(animated, false);
}

void CNGridView::removeItemsAtIndexes(const CNIndexSet& indexes, bool animated) {
    if (indexes.empty())
        return;
    // Every shown item from the first removed index on goes: the cells after
    // it show other files now, and the refresh asks for all of them again.
    const auto from = keyedVisibleItems_.lower_bound(*indexes.begin());
    std::vector<CNGridViewItem*> removed;
    for (auto entry = from; entry != keyedVisibleItems_.end(); ++entry)
        removed.push_back(entry->second);
    keyedVisibleItems_.erase(from, keyedVisibleItems_.end());
    for (CNGridViewItem* item : removed) {
        // Animated removal deletes the items; otherwise they are parked for reuse.
        if (animated)
            discard(item);
        else
            park(item);
    }
    // The count never drops below zero.
    numberOfItems_ = std::max<int64_t>(0, numberOfItems_ - int64_t(indexes.size()));
    refreshGridViewAnimated(animated, false);
}

CNGridViewItem* CNGridView::dequeueReusableItemWithIdentifier(const QString& identifier) {
    const auto parked = reuseableItems_.find(identifier);
    if (parked == reuseableItems_.end() || parked->isEmpty())
        return nullptr;
    // Takes the item parked last and clears its represented object. Null means that nothing with
    // this identifier is parked.
    CNGridViewItem* item = parked->takeLast();
    item->setRepresentedObject({});
    return item;
}

// Item ownership: the grid's viewport holds every item it was given until the
// item is neither shown, parked nor selected.

void CNGridView::adopt(CNGridViewItem* item) {
    // This removes the item from the parked list in case the data source handed back a parked item
    // without dequeuing it, so one item is never both shown and parked.
    const auto parked = reuseableItems_.find(item->reuseIdentifier());
    if (parked != reuseableItems_.end())
        parked->removeOne(item);
    if (item->parentWidget() != viewport())
        item->setParent(viewport());
    item->setGridView(this);
    item->setContentOffset(contentOffset());
}

void CNGridView::park(CNGridViewItem* item) {
    item->hide();
    item->prepareForReuse();
    // Parking keeps the item alive, because holds() finds it in this list.
    reuseableItems_[item->reuseIdentifier()].append(item);
}

void CNGridView::discard(CNGridViewItem* item) {
    item->hide();
    release(item);
}

void CNGridView::release(CNGridViewItem* item) {
    // Deletion is deferred and happens only when no list of the grid still holds the item.
    if (!holds(item))
        item->deleteLater();
}

bool CNGridView::holds(const CNGridViewItem* item) const {
    const auto holding = [item](const std::map<int64_t, CNGridViewItem*>& items) {
        return std::any_of(items.begin(), items.end(),
                           [item](const auto& entry) { return entry.second == item; });
    };
    // A shown item is looked up at its own index, so an item whose key and index differ is not
    // found here.
    if (visibleItemAtIndex(item->index()) == item)
        return true;
    const auto parked = reuseableItems_.find(item->reuseIdentifier());
    if (parked != reuseableItems_.end() && parked->contains(item))
        return true;
    return holding(selectedItems_) || holding(selectedItemsBySelectionFrame_);
}
