/*
 * Shows a view inside a drawn bubble beside a point given in bottom-left terms, either as a plain
 * child of a top-level window or as a frameless tool pop-up placed on the primary screen. The
 * constructor adopts the view, resolves an automatic side once, and then works out the frames and
 * the picture. Setters change shape_ and then either redraw the picture alone or, when the frames
 * depend on the value, call redisplay to redo both. The resizing_ flag stops the window's resize
 * filter and this widget's own resizeEvent from starting the work again while setGeometry is
 * running.
 */
#include "MAAttachedWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QShortcut>

#include <algorithm>

#include "Geometry.h"

namespace {

// Screen frames in bottom-left terms have their origin at the bottom-left
// corner of the primary screen.
QRect PrimaryScreenGeometry() {
    // With no primary screen the empty rectangle gives origin 0 and flip height 0, so the
    // conversions still return a value.
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry() : QRect();
}

QRectF ToScreenBottomLeft(const QRect& rect) {
    const QRect primary = PrimaryScreenGeometry();
    // The x origin moves to the primary screen's left edge, and y is flipped against its bottom
    // edge, y plus height.
    return ToBottomLeft(rect.translated(-primary.x(), 0), primary.y() + primary.height());
}

QRect FromScreenBottomLeft(const QRectF& frame) {
    const QRect primary = PrimaryScreenGeometry();
    return FromBottomLeft(frame, primary.y() + primary.height()).translated(primary.x(), 0);
}

}  // namespace

MAAttachedWindow* MAAttachedWindow::create(QWidget* view, QPointF point, QWidget* window, int side,
                                           double distance) {
    // The constructor dereferences the view, so a null view is refused here instead.
    if (!view)
        return nullptr;
    return new MAAttachedWindow(view, point, window, side, distance);
}

MAAttachedWindow::MAAttachedWindow(QWidget* view, QPointF point, QWidget* window, int side,
                                   double distance)
    : QWidget(window ? window->window() : nullptr,
              window ? Qt::Widget : Qt::Tool | Qt::FramelessWindowHint),
      view_(view),
      window_(window ? window->window() : nullptr),
      point_(point),
      side_(side),
      distance_(distance) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowOpacity(1.0);
    // The size hint is used only when no size was set on the view before, so a size chosen by the
    // caller is kept.
    if (!view_->testAttribute(Qt::WA_Resized))
        view_->adjustSize();
    view_->setParent(this);
    shape_.viewSize = view_->size();
    viewFrame_ = QRectF(QPointF(), shape_.viewSize);
    // The automatic side is resolved only here; setPoint later keeps whatever side it is given.
    if (side_ == MAAttached::kAutomatic)
        side_ = bestSideForAutomaticPosition();
    updateBubbleGeometry();
    updateBackground();
    view_->show();
    if (window_) {
        // Its place is kept from the window's bottom edge.
        window_->installEventFilter(this);
        return;
    }
    // Only a pop-up gets this shortcut, because the early return above skips it when there is a
    // parent window.
    auto* close = new QShortcut(QKeySequence::Close, this);
    connect(close, &QShortcut::activated, this, &MAAttachedWindow::performClose);
}

MAAttachedWindow::~MAAttachedWindow() = default;

MAAttached::Shape MAAttachedWindow::shape() const {
    MAAttached::Shape shape = shape_;
    // The scale is forced to 1 on every call, so the border stroke in updateBackground is never
    // scaled.
    shape.scale = 1.0;
    return shape;
}

QRectF MAAttachedWindow::placeArea() const {
    if (window_)
        return QRectF(QPointF(), window_->size());
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? ToScreenBottomLeft(screen->availableGeometry()) : QRectF();
}

int MAAttachedWindow::bestSideForAutomaticPosition() const {
    const QRectF area = placeArea();
    // The same area is passed twice, both as the area to fit and as the limit.
    return MAAttached::bestSide(shape(), point_, distance_, area, area);
}

void MAAttachedWindow::updateBubbleGeometry() {
    shape_.viewSize = view_->size();
    const MAAttached::Frames frames = MAAttached::frames(shape(), point_, side_, distance_);
    viewFrame_ = frames.view;
    frame_ = frames.window;
    // The flag is saved and restored rather than cleared, so a call from redisplay leaves it true
    // until redisplay itself ends.
    const bool wasResizing = resizing_;
    resizing_ = true;
    // A child is flipped against its window's height, and a pop-up against the primary screen.
    setGeometry(window_ ? FromBottomLeft(frame_, window_->height()) : FromScreenBottomLeft(frame_));
    view_->setGeometry(FromBottomLeft(viewFrame_, frame_.height()));
    resizing_ = wasResizing;
}

void MAAttachedWindow::updateBackground() {
    const double ratio = devicePixelRatioF();
    const QSize size = frame_.size().toSize();
    // The picture is sized in device pixels, and the ratio set on it lets the painter keep working
    // in logical units.
    QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // This flip lets the path, built in bottom-left terms, come out upright.
        painter.translate(0, frame_.height());
        painter.scale(1, -1);
        const QPainterPath path = MAAttached::bubblePath(shape(), viewFrame_, side_);
        painter.setClipPath(path);
        painter.fillPath(path, background_);
        if (borderWidth_ > 0) {
            // The clip keeps the inner half of the stroke.
            QPen pen(borderColor_, borderWidth_ * 2 * shape().scale);
            pen.setJoinStyle(Qt::RoundJoin);
            painter.strokePath(path, pen);
        }
    }
    image_ = image;
    update();
}

void MAAttachedWindow::redisplay() {
    if (resizing_)
        return;
    resizing_ = true;
    // Updates are switched off so the widget never paints a new geometry over an old picture.
    setUpdatesEnabled(false);
    updateBubbleGeometry();
    updateBackground();
    setUpdatesEnabled(true);
    resizing_ = false;
}

void MAAttachedWindow::setBackgroundColor(const QColor& colour) {
    if (background_ == QBrush(colour))
        return;
    background_ = QBrush(colour);
    updateBackground();
}

void MAAttachedWindow::setBackgroundImage(const QImage& image) {
    if (image.isNull())
        return;
    // Painted in bottom-left terms: flipped here so the picture stands upright.
    background_ = QBrush(image.mirrored(false, true));
    updateBackground();
}

void MAAttachedWindow::setBorderColor(const QColor& colour) {
    if (borderColor_ == colour)
        return;
    borderColor_ = colour;
    updateBackground();
}

void MAAttachedWindow::setBorderWidth(double width) {
    if (borderWidth_ == width)
        return;
    // Example: width 3 with a view margin of 2 stores 2.
    borderWidth_ = std::min(width, shape_.viewMargin);
    updateBackground();
}

void MAAttachedWindow::setViewMargin(double margin) {
    if (shape_.viewMargin == margin)
        return;
    // A negative margin becomes 0. The corner radius is then clamped again, which clamps the arrow
    // base and redisplays in turn.
    shape_.viewMargin = std::max(0.0, margin);
    setCornerRadius(shape_.cornerRadius);
}

void MAAttachedWindow::setCornerRadius(double radius) {
    const double side = std::min(viewFrame_.width(), viewFrame_.height());
    // Example: view 100×40, margin 5, arrow base 20 gives (40+10−20)/2 = 15, so a radius of 30
    // becomes 15.
    const double limit = (side + 2 * shape_.viewMargin - shape_.arrowBaseWidth) / 2;
    shape_.cornerRadius = std::max(0.0, std::min(radius, limit));
    setArrowBaseWidth(shape_.arrowBaseWidth);
}

void MAAttachedWindow::setArrowBaseWidth(double width) {
    const double side = std::min(viewFrame_.width(), viewFrame_.height());
    // Continuing the example, 50 − 15 = 35, and drawing the round corner beside the arrow takes a
    // further 15 off, leaving 20.
    double limit = side + 2 * shape_.viewMargin - shape_.cornerRadius;
    if (shape_.drawsRoundCornerBesideArrow)
        limit -= shape_.cornerRadius;
    shape_.arrowBaseWidth = std::min(width, limit);
    redisplay();
}

void MAAttachedWindow::setArrowHeight(double height) {
    if (shape_.arrowHeight == height)
        return;
    shape_.arrowHeight = height;
    redisplay();
}

void MAAttachedWindow::setHasArrow(bool hasArrow) {
    if (shape_.hasArrow == hasArrow)
        return;
    shape_.hasArrow = hasArrow;
    // Only the picture is redrawn; the frames, and with them the room kept for the arrow, stay as
    // they were.
    updateBackground();
}

void MAAttachedWindow::setDrawsRoundCornerBesideArrow(bool draws) {
    if (shape_.drawsRoundCornerBesideArrow == draws)
        return;
    shape_.drawsRoundCornerBesideArrow = draws;
    redisplay();
}

void MAAttachedWindow::setPoint(QPointF point, int side) {
    point_ = point;
    side_ = side;
    setUpdatesEnabled(false);
    updateBubbleGeometry();
    updateBackground();
    setUpdatesEnabled(true);
}

void MAAttachedWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Above the window's other widgets, those made after it too.
    raise();
}

void MAAttachedWindow::performClose() {
    // Closing the parent window also takes the child bubble away with it.
    if (window_)
        window_->close();
    else
        close();
}

void MAAttachedWindow::paintEvent(QPaintEvent*) {
    // Over what lies below: the window's widgets show past the round corners.
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), image_);
}

void MAAttachedWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // When setGeometry in updateBubbleGeometry causes this event, resizing_ is set and redisplay
    // returns at once.
    redisplay();
}

bool MAAttachedWindow::eventFilter(QObject* watched, QEvent* event) {
    // The window's top edge moves with its height; the bubble keeps its place
    // from the bottom edge, as its point does.
    if (watched == window_ && event->type() == QEvent::Resize && !resizing_)
        updateBubbleGeometry();
    return QWidget::eventFilter(watched, event);
}
