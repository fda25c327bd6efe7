#include "SpacePreviewWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "DialogPlacement.h"
#include "DialogTitleBar.h"
#include "Fonts.h"

namespace {

constexpr int kPreviewWidth = 520;
constexpr int kPreviewHeight = 440;
// Space between the picture and the window's edges, and above the name.
constexpr int kPictureMargin = 10;
constexpr int kNameSpacing = 6;

}  // namespace

SpacePreviewWindow::SpacePreviewWindow(QWidget* parent)
    : TCImageWindow(parent), imageView_(new QLabel), nameLabel_(new QLabel) {
    resize(kPreviewWidth, kPreviewHeight);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kPictureMargin, kPictureMargin, kPictureMargin, kPictureMargin);
    column->setSpacing(kNameSpacing);
    imageView_->setAlignment(Qt::AlignCenter);
    imageView_->setMinimumSize(1, 1);
    imageView_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    nameLabel_->setAlignment(Qt::AlignCenter);
    nameLabel_->setTextFormat(Qt::PlainText);
    nameLabel_->setFont(Fonts::helveticaLight(13));
    column->addWidget(imageView_, 1);
    column->addWidget(nameLabel_);
    setContentView(content);
    // Its keys are its own while it is open: nothing in it takes them.
    setFocusPolicy(Qt::StrongFocus);
    windowDidLoad();
}

void SpacePreviewWindow::windowDidLoad() {
    setTitleBarHeight(kTitleBarHeight);
    setTrafficLightButtonsLeftMargin(kTrafficLightLeftMargin);
    if (titleLabel_ == nullptr) {
        titleLabel_ = AddTitleLabel(this, QRectF(70, 2, 410, 16), Fonts::helveticaLight(12));
    }
    titleLabel_->setText(strName_);
    nameLabel_->setText(strName_);
    setWindowTitle(strName_);
    showPicture();
    bClose_ = false;
    // The close button ends this window only: it runs no modal session.
    RetargetCloseButton(this, [this] { closeWindow(); });
}

void SpacePreviewWindow::closeWindow() {
    bClose_ = true;
    close();
}

void SpacePreviewWindow::center() {
    CenterOnScreen(this);
}

void SpacePreviewWindow::setStrName(const QString& name) {
    strName_ = name;
    if (titleLabel_)
        titleLabel_->setText(name);
    nameLabel_->setText(name);
    setWindowTitle(name);
}

void SpacePreviewWindow::setShowImage(const QImage& image) {
    showImage_ = image;
    showPicture();
}

void SpacePreviewWindow::closeEvent(QCloseEvent* event) {
    bClose_ = true;
    TCImageWindow::closeEvent(event);
}

void SpacePreviewWindow::showAndTakeFocus() {
    show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void SpacePreviewWindow::keyPressEvent(QKeyEvent* event) {
    // The space bar that opened it closes it again, as Escape does.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Space) {
        closeWindow();
        return;
    }
    TCImageWindow::keyPressEvent(event);
}

void SpacePreviewWindow::showPicture() {
    // Larger pictures shrink to fit, keeping their proportions; smaller ones
    // keep their size. Their room is the window below its title bar, less
    // the margins and the name.
    const int nameHeight = nameLabel_->sizeHint().height() + kNameSpacing;
    const QSize room =
        QSize(width() - 2 * kPictureMargin,
              height() - static_cast<int>(kTitleBarHeight) - 2 * kPictureMargin - nameHeight)
            .expandedTo(QSize(1, 1));
    QPixmap picture = QPixmap::fromImage(showImage_);
    if (!picture.isNull() && (picture.width() > room.width() || picture.height() > room.height()))
        picture = picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    imageView_->setPixmap(picture);
}
