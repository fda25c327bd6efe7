#include "RecoveryEndLayout.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <QStyle>

#include <algorithm>

#include "DialogParts.h"
#include "Geometry.h"
#include "KvFolderLink.h"
#include "KvUIFacade.h"
#include "RecoveryFailureText.h"
#include "TCImageButton.h"
#include "TCImageWindow.h"
#include "Tr.h"

namespace {

// Between the text and the list below it.
constexpr int kListGap = 8;

// Return, Enter and Escape answer the dialog as OK does, as they answer
// every other question; they reach the window from the focused OK too.
class OkKeys : public QObject {
public:
    OkKeys(QWidget* window, QAbstractButton* ok) : QObject(window), ok_(ok) {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape)
            return false;
        ok_->click();
        return true;
    }

private:
    QAbstractButton* ok_;
};

// The dialog grows by `extra` (shrinks when below 0) at `y`: the parts from
// there down move with its foot.
void GrowBelow(const RecoveryEndLayout& layout, int y, int extra) {
    if (extra == 0)
        return;
    layout.window->setFixedSize(layout.window->width(), layout.window->height() + extra);
    layout.content->resize(layout.content->width(), layout.content->height() + extra);
    for (QWidget* part :
         {static_cast<QWidget*>(layout.fileList), static_cast<QWidget*>(layout.folderLink),
          static_cast<QWidget*>(layout.okButton)}) {
        if (part->y() >= y)
            part->move(part->x(), part->y() + extra);
    }
}

// A line as the list shows it: a word wider than `width` (a long name with
// no space in it) may break after any of its letters, so that it wraps
// rather than being cut short with the reason after it.
QString Wrappable(const QString& line, const QFontMetrics& metrics, int width) {
    constexpr QChar kMayBreak(0x200B);  // zero-width space
    QStringList words = line.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (metrics.horizontalAdvance(word) <= width)
            continue;
        QString broken;
        broken.reserve(word.size() * 2);
        for (const QChar letter : word)
            broken.append(letter).append(kMayBreak);
        word = broken;
    }
    return words.join(QLatin1Char(' '));
}

}  // namespace

RecoveryEndLayout RecoveryEndLayout::setUp(TCImageWindow* window, double linkY) {
    QWidget* content = DialogParts::setUpContent(window, kWidth, kHeight);
    auto* list = new QListWidget(content);
    list->setObjectName(QStringLiteral("notWholeFiles"));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Its keys stay with the dialog's answer; the wheel and the bar scroll it.
    list->setFocusPolicy(Qt::NoFocus);
    // A line too long for the dialog wraps, so its reason is read without
    // scrolling sideways.
    list->setWordWrap(true);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setResizeMode(QListView::Adjust);
    list->hide();
    auto* link = new KvFolderLink(content);
    link->setGeometry(FromBottomLeft({30, linkY, 400, 20}, kHeight));
    TCImageButton* ok = DialogParts::makeButton(content, Tr("QOV_FOUR_RECOVERY_STOP_BUTTON"),
                                                {330, 12, 100, 30}, kHeight);
    new OkKeys(window, ok);
    return {window, content, list, link, ok};
}

void RecoveryEndLayout::fitText(QLabel* text, int leastHeight) const {
    const int extra = std::max(text->heightForWidth(text->width()), leastHeight) - text->height();
    GrowBelow(*this, text->geometry().bottom() + 1, extra);
    text->resize(text->width(), text->height() + extra);
}

void RecoveryEndLayout::listFiles(QLabel* text, const std::vector<KvFileVerdict>& files,
                                  const QString& destination) const {
    fileList->clear();
    // A row is the list's width less its frame, the bar and the row's margins.
    constexpr int kRowMargins = 8;
    const int widest = text->width() - 2 * fileList->frameWidth() -
                       fileList->style()->pixelMetric(QStyle::PM_ScrollBarExtent) - kRowMargins;
    for (const QString& line : RecoveryFailureText::FileLines(files, destination))
        fileList->addItem(Wrappable(line, fileList->fontMetrics(), widest));
    for (int row = 0; row < fileList->count(); ++row)
        fileList->item(row)->setToolTip(files[static_cast<size_t>(row)].path);
    const bool shown = !fileList->isHidden();
    if (files.empty() == !shown)
        return;
    if (shown) {
        fileList->hide();
        GrowBelow(*this, fileList->geometry().bottom() + 1, -(kListHeight + kListGap));
        return;
    }
    const int below = text->geometry().bottom() + 1;
    GrowBelow(*this, below, kListHeight + kListGap);
    fileList->setGeometry(text->x(), below + kListGap, text->width(), kListHeight);
    fileList->show();
}
