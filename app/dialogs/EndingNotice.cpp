#include "EndingNotice.h"

#include <QLabel>

#include "DialogParts.h"
#include "Tr.h"

namespace {

constexpr double kNoticeWidth = 400;
constexpr double kNoticeHeight = 80;

}  // namespace

EndingNotice::EndingNotice(QWidget* parent) : TCImageWindow(parent) {
    DialogParts::setUpTitleBar(this, 80);
    QWidget* content = DialogParts::setUpContent(this, kNoticeWidth, kNoticeHeight);
    text_ = DialogParts::makeText(content, {30, 16, kNoticeWidth - 60, kNoticeHeight - 32},
                                  kNoticeHeight, 13, true);
    text_->setText(Tr("APP_ENDING_NODE", Tr("WINDOW_TOP_TITLE")));
    setWindowTitle(Tr("WINDOW_TOP_TITLE"));
    setCursor(Qt::BusyCursor);
}
