#include "RecoveryEndLayout.h"

#include <QLabel>

#include <algorithm>

#include "DialogParts.h"
#include "Geometry.h"
#include "KvFolderLink.h"
#include "TCImageButton.h"
#include "TCImageWindow.h"
#include "Tr.h"

RecoveryEndLayout RecoveryEndLayout::setUp(TCImageWindow* window, double linkY) {
    QWidget* content = DialogParts::setUpContent(window, kWidth, kHeight);
    auto* link = new KvFolderLink(content);
    link->setGeometry(FromBottomLeft({30, linkY, 400, 20}, kHeight));
    TCImageButton* ok = DialogParts::makeButton(content, Tr("QOV_FOUR_RECOVERY_STOP_BUTTON"),
                                                {330, 12, 100, 30}, kHeight);
    return {window, content, link, ok};
}

void RecoveryEndLayout::fitText(QLabel* text, int leastHeight) const {
    const int extra = std::max(text->heightForWidth(text->width()), leastHeight) - text->height();
    if (extra == 0)
        return;
    window->setFixedSize(window->width(), window->height() + extra);
    content->resize(content->width(), content->height() + extra);
    text->resize(text->width(), text->height() + extra);
    for (QWidget* foot : {static_cast<QWidget*>(folderLink), static_cast<QWidget*>(okButton)})
        foot->move(foot->x(), foot->y() + extra);
}
