/*
 * Shows CommOutlineModel's nodes as a folder tree whose rows NewButton draws, and keeps the nodes,
 * the selection and the window's delegate in step. Opening or closing a row writes the node's
 * expand flag, and loadDataFormDetail reads those flags back to reopen rows. A user's selection
 * runs through selectionChanged, which stops image loading, remembers the node weakly and tells
 * the delegate. The view's own selections go through selectQuietly, whose flag silences
 * selectionChanged. Presses on a check box are kept from QTreeView so they never move the
 * selection, and a check click toggles the node's mark through clickButtonAction.
 */
#include "CommOutlineView.h"

#include <QMouseEvent>

#include "CommOutlineModel.h"
#include "KvUIFacade.h"
#include "NewButton.h"

namespace {

std::weak_ptr<OpNodeData> Keep(OpNodeData* node) {
    // A null node and one not held by a shared_ptr both give an empty weak pointer, so opDataFile
    // then reports null.
    if (node == nullptr)
        return {};
    return node->weak_from_this();
}

}  // namespace

CommOutlineView::CommOutlineView(QWidget* parent)
    : QTreeView(parent), model_(new CommOutlineModel(this)), cell_(new NewButton(this)) {
    setModel(model_);
    setItemDelegate(cell_);
    setHeaderHidden(true);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(cell_, &NewButton::clickButtonAction, this, &CommOutlineView::clickButtonAction);
    // These handlers keep each node's expand flag (1 open, 0 closed) matching the tree, so a
    // reload can reopen the same rows.
    connect(this, &QTreeView::expanded, this, [](const QModelIndex& index) {
        if (OpNodeData* node = CommOutlineModel::nodeOf(index))
            node->setExpand(1);
    });
    connect(this, &QTreeView::collapsed, this, [](const QModelIndex& index) {
        if (OpNodeData* node = CommOutlineModel::nodeOf(index))
            node->setExpand(0);
    });
}

CommOutlineView::~CommOutlineView() = default;

void CommOutlineView::loadDataFormDetail(const OpNodeArray* roots, int64_t dataType) {
    model_->setRoots(roots, dataType);
    // Rows are reopened from the root down.
    restoreExpanded({});
}

int64_t CommOutlineView::dataType() const {
    return model_->dataType();
}

void CommOutlineView::restoreExpanded(const QModelIndex& parent) {
    const int rows = model_->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model_->index(row, 0, parent);
        OpNodeData* node = CommOutlineModel::nodeOf(index);
        // Only open rows are walked further, so a child marked open under a closed parent stays
        // closed.
        if (node == nullptr || node->isExpand() == 0)
            continue;
        // Expanding emits expanded(), which stores the same flag again.
        expand(index);
        restoreExpanded(index);
    }
}

void CommOutlineView::selectRootItem() {
    const QModelIndex first = model_->index(0, 0);
    if (!first.isValid())
        return;
    OpNodeData* node = CommOutlineModel::nodeOf(first);
    // The root is selected quietly and the delegate is then told once, so it hears of the root a
    // single time and image loading is not stopped.
    selectQuietly(first, node);
    tellSelected(node, 0);
}

void CommOutlineView::showSelectedRow(OpNodeData* node) {
    const QModelIndex index = model_->indexOf(node);
    if (!index.isValid())
        return;
    // Every ancestor up to the top is opened so the row can be shown.
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        expand(above);
    selectQuietly(index, node);
    scrollTo(index);
}

void CommOutlineView::selectQuietly(const QModelIndex& index, OpNodeData* node) {
    // selected_ is set here because selectionChanged returns early for this change.
    selected_ = Keep(node);
    selectingQuietly_ = true;
    // ClearAndSelect replaces the whole selection with this one row.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    selectingQuietly_ = false;
}

void CommOutlineView::tellSelected(OpNodeData* node, int refresh) {
    if (delegate_ != nullptr)
        delegate_->selectOutlineListWithOpNodeData(node, refresh);
}

void CommOutlineView::stopLoadImageForGridOrCover() {
    if (delegate_ == nullptr)
        return;
    const int64_t shown = delegate_->selectSegmentCount();
    // 1 and 2 name the right-hand view, and a state of 0 or more means its images are still
    // loading; the indicator image is reloaded in every case.
    if (shown == 1 && delegate_->gridImageState() >= 0)
        delegate_->stopGridImageLoading();
    else if (shown == 2 && delegate_->nImageState() >= 0)
        delegate_->stopImageLoading();
    delegate_->reLoadTableVolumnIndicatorImage();
}

void CommOutlineView::clickButtonAction(const QModelIndex& index) {
    OpNodeData* node = CommOutlineModel::nodeOf(index);
    // Marks may not change under a scan that is feeding the trees.
    KvUIFacade& facade = KvUIFacade::current();
    // While a scan is running and not paused, the mark stays as it is and the row is only
    // repainted.
    if (node == nullptr || (facade.IsScanRunning() && !facade.IsPause())) {
        viewport()->update();
        return;
    }
    // A mark of 2 becomes 0 and any other value, 1 for example, becomes 2.
    node->setNodeState(node->state() == 2 ? 0 : 2);
    if (delegate_ != nullptr) {
        stopLoadImageForGridOrCover();
        // The delegate gets the last selected row, not the clicked one, with refresh 1 so its
        // sizes and counts are recounted.
        tellSelected(opDataFile(), 1);
        delegate_->showRecoveryButton();
    }
    // The facade hears of every accepted toggle, with or without a delegate.
    facade.KvTableViewCellCilck();
    viewport()->update();
}

bool CommOutlineView::pressCheckBox(QMouseEvent* event) {
    // Only a left press inside the box area of a valid row counts.
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return false;
    const QRect cell = visualRect(index);
    if (!NewButton::checkBoxArea(cell).contains(pos))
        return false;
    // A press on the box never moves the selection, reported or not.
    cell_->hitTestForEvent(pos, cell, index);
    return true;
}

void CommOutlineView::mousePressEvent(QMouseEvent* event) {
    if (!pressCheckBox(event))
        QTreeView::mousePressEvent(event);
}

void CommOutlineView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Double clicks on the box are caught as well, so they neither open the row nor select it.
    if (!pressCheckBox(event))
        QTreeView::mouseDoubleClickEvent(event);
}

QModelIndex CommOutlineView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Only the up and down arrows move the selection from the keyboard.
    if (action == MoveUp || action == MoveDown)
        return QTreeView::moveCursor(action, modifiers);
    // Left and right close or open the current row and return it, so the selection stays; every
    // other action, such as Page Down or Home, also returns the current row unchanged.
    const QModelIndex current = currentIndex();
    if (action == MoveLeft)
        collapse(current);
    else if (action == MoveRight)
        expand(current);
    return current;
}

// The empty body turns off type-to-select.
void CommOutlineView::keyboardSearch(const QString&) {}

void CommOutlineView::selectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
    QTreeView::selectionChanged(selected, deselected);
    // Quiet changes, and changes that only deselect, tell no one.
    if (selectingQuietly_ || selected.indexes().isEmpty())
        return;
    stopLoadImageForGridOrCover();
    OpNodeData* node = CommOutlineModel::nodeOf(selected.indexes().first());
    selected_ = Keep(node);
    tellSelected(node, 0);
}
