#pragma once

// A borderless bubble that shows a view, rounded, next to a point, with an
// optional arrow from the bubble to the point. Given a window, the bubble is
// a child of it, above its other widgets: it moves with the window, cannot
// stray outside it, and the point is in the window's own bottom-left terms
// (origin at its bottom-left corner, y upwards). Without one it is a pop-up
// window of its own and the point is in screen terms of the same kind. The
// side is given or chosen so that the bubble fits in the window (the
// screen). The bubble is drawn once into a picture, which the widget paints.
// A close command in a pop-up closes it; a bubble in a window leaves the
// window's own close command as it is. The view becomes the bubble's child.

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include "MAAttachedGeometry.h"

class MAAttachedWindow : public QWidget {
    Q_OBJECT

public:
    // Null when there is no view.
    static MAAttachedWindow* create(QWidget* view, QPointF point, QWidget* window = nullptr,
                                    int side = MAAttached::kAutomatic, double distance = 0.0);
    ~MAAttachedWindow() override;

    QWidget* view() const { return view_; }
    QWidget* parentWindow() const { return window_; }
    QPointF point() const { return point_; }
    int side() const { return side_; }
    double distance() const { return distance_; }
    QRectF viewFrame() const { return viewFrame_; }
    // The frame the bubble was given, in the bottom-left terms of its point.
    QRectF appKitFrame() const { return frame_; }

    const QBrush& windowBackgroundColor() const { return background_; }
    void setBackgroundColor(const QColor& colour);
    // The picture is repeated across the bubble; a null picture changes nothing.
    void setBackgroundImage(const QImage& image);
    const QColor& borderColor() const { return borderColor_; }
    void setBorderColor(const QColor& colour);
    double borderWidth() const { return borderWidth_; }
    // At most the view margin.
    void setBorderWidth(double width);
    double viewMargin() const { return shape_.viewMargin; }
    // Never below 0.
    void setViewMargin(double margin);
    double cornerRadius() const { return shape_.cornerRadius; }
    // At most half the bubble's smaller side less half the arrow's base.
    void setCornerRadius(double radius);
    double arrowBaseWidth() const { return shape_.arrowBaseWidth; }
    // At most what the bubble's smaller side leaves beside its corners.
    void setArrowBaseWidth(double width);
    double arrowHeight() const { return shape_.arrowHeight; }
    void setArrowHeight(double height);
    // Without the arrow the room for it stays.
    bool hasArrow() const { return shape_.hasArrow; }
    void setHasArrow(bool hasArrow);
    bool drawsRoundCornerBesideArrow() const { return shape_.drawsRoundCornerBesideArrow; }
    void setDrawsRoundCornerBesideArrow(bool draws);
    // Moves the bubble; the automatic side is kept as it is, not resolved.
    void setPoint(QPointF point, int side);

    // Closes the parent when there is one, else the pop-up.
    void performClose();
    // The bubble as drawn, window-sized.
    const QImage& backgroundImage() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MAAttachedWindow(QWidget* view, QPointF point, QWidget* window, int side, double distance);

    MAAttached::Shape shape() const;
    // The area the bubble is placed in, in the bottom-left terms of its
    // point: the window's own rectangle, or the visible part of the screen.
    QRectF placeArea() const;
    int bestSideForAutomaticPosition() const;
    void updateBubbleGeometry();
    void updateBackground();
    void redisplay();

    QWidget* view_;
    QPointer<QWidget> window_;
    QPointF point_;
    int side_;
    double distance_;
    QRectF viewFrame_;
    QRectF frame_;
    QBrush background_{Qt::white};
    QColor borderColor_{Qt::white};
    double borderWidth_ = 0.2;
    MAAttached::Shape shape_;
    bool resizing_ = false;
    QImage image_;
};
