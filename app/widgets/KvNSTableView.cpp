/*
 * Draws the results table's header and its empty-state note. Each column gets a CustomHeaderCell
 * that paints a light background, thin lines, its title and, on the sort column, a triangle.
 * KvTableHeaderView rebuilds those cells whenever the model's columns or header data change, and
 * it keeps the sort state by position. KvNSTableView installs that header, selects whole rows and
 * sends Space as a preview notification. It also shows a note with a background picture and an
 * arrow over the rows, which resizeEvent keeps fitted to the viewport.
 */
#include "KvNSTableView.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QTransform>

#include "Images.h"
#include "KvNotificationCenter.h"
#include "KvNotificationNames.h"
#include "Tr.h"
#include "UserDefaults.h"

namespace {

// The same colour serves the header titles and the sort triangle.
const QColor kSortIndicatorColour(126, 143, 164);

QFont HeaderFont() {
    QFont font(QStringLiteral("Helvetica"));
    // A pixel size keeps the title's height fixed in pixels rather than points.
    font.setPixelSize(12);
    return font;
}

// A picture stretched over its frame on both axes.
QLabel* ScaledPicture(const QString& name, const QRect& frame, QWidget* parent) {
    auto* picture = new QLabel(parent);
    picture->setGeometry(frame);
    picture->setPixmap(Images::named(name));
    // Scaled contents stretch the picture to the label's frame without keeping its proportions.
    picture->setScaledContents(true);
    return picture;
}

}  // namespace

// CustomHeaderCell.

CustomHeaderCell::CustomHeaderCell(const QString& title)
    : title_(title), font_(HeaderFont()), textColor_(194, 200, 230) {}

void CustomHeaderCell::setSortAscending(bool ascending, int64_t priority) {
    ascending_ = ascending;
    priority_ = priority;
}

QString CustomHeaderCell::getStr() {
    // Font and colour are reset on every call; drawWithFrame relies on this happening before it
    // sets its pen and font.
    font_ = HeaderFont();
    textColor_ = kSortIndicatorColour;
    return title_;
}

QRect CustomHeaderCell::textRect(const QRect& frame) const {
    QRect text = frame;
    // A cell with a nonzero priority shifts its text 3 pixels right, and priority 0 narrows it by
    // 8 pixels. Example: frame (0, 0, 100, 22) gives a 92 by 22 rect at (0, 3) for priority 0, and
    // a 100 by 22 rect at (3, 3) otherwise.
    if (priority_ != 0)
        text.translate(3, 0);
    else
        text.setWidth(text.width() - 8);
    return text.translated(0, 3);
}

void CustomHeaderCell::drawWithFrame(QPainter& painter, const QRect& frame) {
    painter.fillRect(frame, QColor(250, 251, 252));
    painter.save();
    // Antialiasing off keeps the 1-pixel lines sharp on pixel boundaries.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QColor(231, 233, 237), 1));
    const int left = frame.x();
    const int right = frame.x() + frame.width() - 1;
    const int top = frame.y();
    const int bottom = frame.y() + frame.height() - 1;
    // Top line, right separator, bottom line.
    painter.drawPolyline(QPolygon{QPoint(left, top), QPoint(right, top), QPoint(right, bottom),
                                  QPoint(left, bottom)});
    // No left edge is drawn.
    painter.restore();
    // getStr must run before the pen and font are set, since it is what sets font_ and textColor_.
    const QString text = getStr();
    painter.save();
    painter.setFont(font_);
    painter.setPen(textColor_);
    painter.drawText(textRect(frame), Qt::AlignLeft | Qt::AlignTop, text);
    painter.restore();
}

QPolygon CustomHeaderCell::sortIndicator(const QRect& frame, bool ascending) {
    // The triangle is 8 pixels wide and 7 tall, with its left corner 12 pixels in from the right
    // edge. Ascending points up from 10 pixels above the bottom, and descending points down from
    // 10 pixels below the top. Example: in a 22-pixel-high frame, ascending spans y 5 to 12 and
    // descending spans 10 to 17.
    const int left = frame.x() + frame.width() - 12;
    const int y = frame.y();
    const int height = frame.height();
    if (ascending)
        return {QPoint(left, y + height - 10), QPoint(left + 4, y + height - 17),
                QPoint(left + 8, y + height - 10)};
    return {QPoint(left, y + 10), QPoint(left + 4, y + 17), QPoint(left + 8, y + 10)};
}

void CustomHeaderCell::drawSortIndicatorWithFrame(QPainter& painter, const QRect& frame,
                                                  bool ascending, int64_t /*priority*/) const {
    painter.save();
    painter.setPen(Qt::NoPen);
    // In the title's colour: the header is near-white.
    painter.setBrush(priority_ == 0 ? kSortIndicatorColour : QColor(Qt::transparent));
    painter.drawPolygon(sortIndicator(frame, ascending));
    painter.restore();
}

// KvTableHeaderView.

KvTableHeaderView::KvTableHeaderView(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // kHeight fixes the header's height whatever the font.
    setFixedHeight(kHeight);
    setSectionsMovable(false);
    setHighlightSections(false);
}

CustomHeaderCell* KvTableHeaderView::cell(int logicalIndex) {
    // Columns without a cell give null, and paintSection falls back to Qt's own drawing for them.
    if (logicalIndex < 0 || static_cast<size_t>(logicalIndex) >= cells_.size())
        return nullptr;
    return &cells_[static_cast<size_t>(logicalIndex)];
}

void KvTableHeaderView::setupHeaderCell() {
    // A reload of the rows keeps the sort column's mark and direction.
    const std::vector<CustomHeaderCell> before = std::move(cells_);
    // A moved-from vector is valid but unspecified, so it is cleared before the rebuild.
    cells_.clear();
    if (model() == nullptr)
        return;
    for (int column = 0; column < model()->columnCount(); ++column) {
        cells_.emplace_back(model()->headerData(column, Qt::Horizontal).toString());
        // Sort state is carried over by column position, so a column takes the direction and
        // priority of whatever stood at its position before.
        if (static_cast<size_t>(column) < before.size())
            cells_.back().setSortAscending(before[static_cast<size_t>(column)].ascending(),
                                           before[static_cast<size_t>(column)].priority());
    }
    viewport()->update();
}

void KvTableHeaderView::setModel(QAbstractItemModel* model) {
    // The previous model's connections to this header are dropped so its signals no longer rebuild
    // these cells.
    if (this->model() != nullptr)
        disconnect(this->model(), nullptr, this, nullptr);
    QHeaderView::setModel(model);
    if (model != nullptr) {
        connect(model, &QAbstractItemModel::headerDataChanged, this,
                &KvTableHeaderView::setupHeaderCell);
        connect(model, &QAbstractItemModel::columnsInserted, this,
                &KvTableHeaderView::setupHeaderCell);
        connect(model, &QAbstractItemModel::columnsRemoved, this,
                &KvTableHeaderView::setupHeaderCell);
        connect(model, &QAbstractItemModel::modelReset, this, &KvTableHeaderView::setupHeaderCell);
    }
    // The cells are built at once for the new model, before any of its signals arrive.
    setupHeaderCell();
}

void KvTableHeaderView::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    // drawWithFrame changes the cell's font and colour through getStr, so this const paint method
    // needs a mutable cell.
    auto* self = const_cast<KvTableHeaderView*>(this);
    CustomHeaderCell* headerCell = self->cell(logicalIndex);
    if (headerCell == nullptr) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    headerCell->drawWithFrame(*painter, rect);
    // The triangle follows Qt's sort section and order; the direction stored in the cell is not
    // what is drawn.
    if (isSortIndicatorShown() && sortIndicatorSection() == logicalIndex)
        headerCell->drawSortIndicatorWithFrame(
            *painter, rect, sortIndicatorOrder() == Qt::AscendingOrder, headerCell->priority());
}

// KvNSTableView.

KvNSTableView::KvNSTableView(QWidget* parent)
    : QTableView(parent), header_(new KvTableHeaderView(this)) {
    setHorizontalHeader(header_);
    verticalHeader()->hide();
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
}

float KvNSTableView::getLableHight() {
    const QStringList languages = UserDefaults::languages();
    static const QStringList kLongSentence = {"de", "fr", "es", "it", "pt-BR"};
    // Only the first preferred language counts, and it must match exactly: "de" gets 40 pixels,
    // while "de-CH" or an empty list gets 25.
    return !languages.isEmpty() && kLongSentence.contains(languages.first()) ? 40.0f : 25.0f;
}

QRect KvNSTableView::nodeFrame() const {
    const QSize area = viewport()->size();
    // The box is 400 by 50, centred across the viewport, with its top at the vertical middle.
    // Example: an 800 by 600 viewport gives (200, 300, 400, 50).
    return QRect(area.width() / 2 - 200, area.height() / 2, 400, 50);
}

QString KvNSTableView::noValueText(bool inFolders) {
    return Tr(inFolders ? "QOV_FOUR_NO_VALUE_IN_FOLDERS_NOTE" : "QOV_FOUR_NO_VALUE_NOTE");
}

QPixmap KvNSTableView::noValueArrow(bool inFolders) {
    // The picture points right, at the sentence; at the folders it points left.
    const QPixmap arrow = Images::named(QStringLiteral("arrow"));
    return inFolders ? arrow.transformed(QTransform::fromScale(-1, 1)) : arrow;
}

void KvNSTableView::changeNoValue(int remove, bool inFolders) {
    // A nonzero `remove`, or an overlay built for the other place, is deleted; nodeView_ and the
    // labels go with it as its children.
    if (remove != 0 || (noValueView_ && noValueInFolders_ != inFolders))
        delete noValueView_;
    // Removal builds nothing, and an overlay still held is kept, so repeated calls for the same
    // place reuse it.
    if (remove != 0 || noValueView_)
        return;
    noValueInFolders_ = inFolders;
    // Over the rows, below the header.
    noValueView_ = new QWidget(viewport());
    noValueView_->setGeometry(viewport()->rect());
    // The background picture is a direct child of the overlay, which is how resizeEvent finds it.
    ScaledPicture(QStringLiteral("bg_150"), viewport()->rect(), noValueView_);
    nodeView_ = new QWidget(noValueView_);
    nodeView_->setGeometry(nodeFrame());
    auto* arrow = new QLabel(nodeView_);
    // The arrow, 82 by 39, sits at the left of the box; the note starts right after it, with its
    // height taken from getLableHight.
    arrow->setGeometry(0, 0, 82, 39);
    arrow->setPixmap(noValueArrow(inFolders));
    arrow->setScaledContents(true);
    auto* text = new QLabel(noValueText(inFolders), nodeView_);
    text->setGeometry(82, 0, 420, static_cast<int>(getLableHight()));
    QFont font = text->font();
    font.setPixelSize(14);
    text->setFont(font);
    QPalette palette = text->palette();
    // Gray is set through the palette's WindowText role, which QLabel uses for its text.
    palette.setColor(QPalette::WindowText, Qt::gray);
    text->setPalette(palette);
    noValueView_->show();
}

void KvNSTableView::changeFrame() {
    // Only the box is recentred; the overlay's own size is set in resizeEvent.
    if (nodeView_)
        nodeView_->setGeometry(nodeFrame());
}

void KvNSTableView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        // The preview, not a search by the typed letter.
        KvNotificationCenter::defaultCenter()->post(kvnote::kSpacePreviewFile);
        // The event is accepted and not passed on, so Space neither moves the selection nor
        // searches the rows.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void KvNSTableView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    // The note and its background follow the rows' area, and its box stays
    // centred: layouts resize the table without the window changing size.
    if (noValueView_) {
        noValueView_->setGeometry(viewport()->rect());
        // Only direct children are refitted, which is the background picture; the arrow and note
        // are children of nodeView_ and keep their sizes.
        for (QLabel* background : noValueView_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
            background->setGeometry(viewport()->rect());
        changeFrame();
    }
}
