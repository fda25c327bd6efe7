#pragma once

// What the two dialogs that end a recovery share: a content view below the
// bar, the destination folder as a link, and OK at the foot; the dialog
// grows to the text it says.

class KvFolderLink;
class QLabel;
class QWidget;
class TCImageButton;
class TCImageWindow;

struct RecoveryEndLayout {
    static constexpr double kWidth = 460;
    static constexpr double kHeight = 150;

    // Lays the shared parts out in `window`, the link `linkY` points up from
    // the content's bottom.
    static RecoveryEndLayout setUp(TCImageWindow* window, double linkY);

    // Makes `text` (a wrapping label above the link) as tall as its words
    // need, never less than `leastHeight`, the dialog growing or shrinking
    // with it and the link and OK staying at its foot.
    void fitText(QLabel* text, int leastHeight) const;

    TCImageWindow* window;
    QWidget* content;
    KvFolderLink* folderLink;
    TCImageButton* okButton;
};
