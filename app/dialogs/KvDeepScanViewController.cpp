#include "KvDeepScanViewController.h"

#include <QLabel>
#include <QPushButton>

#include "Fonts.h"
#include "Images.h"
#include "Tr.h"

namespace {

constexpr const char* kEmphasised = "Deep Scan";

}  // namespace

KvDeepScanViewController::KvDeepScanViewController(QWidget* parent)
    : QWidget(parent),
      deepScanNodeLabel_(new QLabel(Tr("QOV_FOUR_DEEPSCAN_NODE"), this)),
      closeButton_(new QPushButton(this)) {
    deepScanNodeLabel_->setFont(Fonts::helveticaLight(12));
    deepScanNodeLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    closeButton_->setFlat(true);
    closeButton_->setIcon(Images::named(QStringLiteral("del_normal")));
    closeButton_->setIconSize(QSize(16, 16));
    closeButton_->setCursor(Qt::PointingHandCursor);
    connect(closeButton_, &QPushButton::clicked, this,
            &KvDeepScanViewController::closeButtonAction);
    setTextFiled();
}

void KvDeepScanViewController::setTextFiled() {
    setTextFiled(Tr("QOV_FOUR_DEEPSCAN_NODE"));
}

void KvDeepScanViewController::setTextFiled(const QString& note) {
    const qsizetype at = note.indexOf(QLatin1String(kEmphasised));
    if (at < 0) {
        // A text that does not name the button is shown as it is.
        deepScanNodeLabel_->setTextFormat(Qt::PlainText);
        deepScanNodeLabel_->setText(note);
    } else {
        const QString emphasis = QStringLiteral("<span style=\"font-family:'%1'; font-size:14px\">")
                                     .arg(Fonts::helvetica(14).family());
        const qsizetype length = qsizetype(qstrlen(kEmphasised));
        deepScanNodeLabel_->setTextFormat(Qt::RichText);
        deepScanNodeLabel_->setText(note.left(at).toHtmlEscaped() + emphasis +
                                    note.mid(at, length).toHtmlEscaped() + "</span>" +
                                    note.mid(at + length).toHtmlEscaped());
    }
    fitToNote();
}

void KvDeepScanViewController::fitToNote() {
    constexpr int kMargin = 12;
    constexpr int kCloseSide = 16;
    const int width = deepScanNodeLabel_->sizeHint().width();
    resize(kMargin + width + kMargin + kCloseSide + kMargin / 2, kHeight);
    deepScanNodeLabel_->setGeometry(kMargin, 0, width, kHeight);
    closeButton_->setGeometry(kMargin + width + kMargin, (kHeight - kCloseSide) / 2, kCloseSide,
                              kCloseSide);
}

void KvDeepScanViewController::closeButtonAction() {
    emit popupViewHidden();
}
