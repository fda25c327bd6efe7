/*
 * Paints each row as a check image at its left, an optional 18-point icon and a label, and turns
 * left presses inside the check area into clickButtonAction signals. Painting and hit testing
 * share the same static rectangle helpers, so what is drawn and what can be clicked stay in line.
 * A press that arrives within kGuardMs of the last reported one is dropped; changeVlaue clears the
 * timer so that the next press is reported at once.
 */
#include "NewButton.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

#include "Images.h"

namespace {

constexpr int kIconSize = 18;
// Columns of highlight kept between an icon's white ground and its label.
constexpr int kLabelClearance = 3;
constexpr int kLabelHeight = 22;
constexpr int kLabelWidth = 800;
constexpr int kCheckWidth = 15;
constexpr int kCheckHeight = 30;
constexpr int kRowHeight = 24;

// Halves the space, rounding up, so any odd pixel goes above. Example: 7 gives 4, and −3 gives −1.
int CeilHalf(int space) {
    return space >= 0 ? (space + 1) / 2 : -((-space) / 2);
}

}  // namespace

NewButton::NewButton(QObject* parent) : QStyledItemDelegate(parent) {}

QRect NewButton::iconImageRectForBounds(const QRect& cell, bool hasIcon) {
    if (!hasIcon)
        return {};
    // Example: a cell 24 high with the 18-point icon leaves 6, so the icon sits 3 below the cell
    // top.
    return {cell.x() + 17, cell.y() + CeilHalf(cell.height() - kIconSize), kIconSize, kIconSize};
}

QRect NewButton::imageRectForBounds(const QRect& cell, bool hasIcon, bool hasLabel) {
    if (!hasLabel)
        return {};
    // The 800-point width is cut back to the cell when the label is drawn.
    return {cell.x() + (hasIcon ? 35 : 10), cell.y() + CeilHalf(cell.height() - kLabelHeight),
            kLabelWidth, kLabelHeight};
}

QRect NewButton::checkBoxArea(const QRect& cell) {
    // The area has a fixed size from the cell's top-left corner and does not depend on the row
    // height.
    return {cell.x(), cell.y(), kCheckWidth, kCheckHeight};
}

QString NewButton::checkImageName(int state) {
    // State 0 is unchecked and 2 is checked; 1 or any other value shows the half image.
    switch (state) {
        case 0:
            return QStringLiteral("pf_checkbox_no");
        case 2:
            return QStringLiteral("pf_checkbox_yes");
        default:
            return QStringLiteral("pf_checkbox_half");
    }
}

bool NewButton::hitTestForEvent(const QPoint& pos, const QRect& cell, const QModelIndex& index) {
    if (!checkBoxArea(cell).contains(pos))
        return false;
    // A timer that has never been started is invalid, so the first press is always reported.
    if (lastReport_.isValid() && lastReport_.elapsed() < kGuardMs)
        return false;
    lastReport_.start();
    emit clickButtonAction(index);
    // Returning true tells the view that the press has been handled.
    return true;
}

void NewButton::changeVlaue() {
    lastReport_.invalidate();
}

void NewButton::paint(QPainter* painter, const QStyleOptionViewItem& option,
                      const QModelIndex& index) const {
    const QRect cell = option.rect;
    if (option.state & QStyle::State_Selected)
        painter->fillRect(cell, option.palette.highlight());

    const QVariant decoration = index.data(Qt::DecorationRole);
    QIcon icon;
    if (decoration.canConvert<QIcon>())
        icon = decoration.value<QIcon>();
    if (icon.isNull() && decoration.canConvert<QPixmap>())
        icon = QIcon(decoration.value<QPixmap>());
    const QString label = index.data(Qt::DisplayRole).toString();
    const bool hasIcon = !icon.isNull();
    if (hasIcon) {
        const QRect iconRect = iconImageRectForBounds(cell, true);
        // On the highlight a blue or grey icon would vanish: it keeps a
        // white ground of its own, which ends short of the label so that
        // the label's first letter, white too, stays on the highlight.
        if (option.state & QStyle::State_Selected) {
            const int labelLeft = imageRectForBounds(cell, true, true).left();
            // The ground reaches one pixel beyond the icon on the left, top and bottom.
            QRect ground = iconRect.adjusted(-1, -1, 0, 1);
            // Example: with the cell at x 0 the icon spans 17 to 34 and the label starts at 35, so
            // the ground's right edge is cut back from 34 to 32.
            ground.setRight(std::min(ground.right(), labelLeft - kLabelClearance));
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::white);
            painter->drawRoundedRect(ground, 3, 3);
            painter->restore();
        }
        icon.paint(painter, iconRect);
    }
    if (!label.isNull()) {
        const QRect labelRect = imageRectForBounds(cell, hasIcon, true).intersected(cell);
        const QVariant colour = index.data(Qt::ForegroundRole);
        // A foreground colour from the model wins over both palette colours.
        painter->setPen(colour.isValid() ? colour.value<QColor>()
                        : (option.state & QStyle::State_Selected)
                            ? option.palette.highlightedText().color()
                            : option.palette.text().color());
        painter->setFont(option.font);
        const QString shown =
            option.fontMetrics.elidedText(label, Qt::ElideRight, labelRect.width());
        painter->drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, shown);
    }

    const QVariant state = index.data(Qt::CheckStateRole);
    if (state.isValid()) {
        const QPixmap check = Images::named(checkImageName(state.toInt()));
        const QSize size = check.deviceIndependentSize().toSize();
        const QRect area = checkBoxArea(cell);
        // The image is centred on its own height within the cell, not on the 30-point check area.
        const QRect box(area.x(), cell.y() + CeilHalf(cell.height() - size.height()), size.width(),
                        size.height());
        painter->drawPixmap(box, check);
    }
}

QSize NewButton::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString label = index.data(Qt::DisplayRole).toString();
    const bool hasIcon = !index.data(Qt::DecorationRole).isNull();
    const int textStart = hasIcon ? 35 : 10;
    // Example: a 100-point label beside an icon asks for 35 + 100 + 8 = 143 by 24.
    return {textStart + option.fontMetrics.horizontalAdvance(label) + 8, kRowHeight};
}

bool NewButton::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                            const QModelIndex& index) {
    // Double-clicks are also passed to the hit test, where the time guard decides whether they
    // count.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    return hitTestForEvent(mouse->position().toPoint(), option.rect, index);
}
