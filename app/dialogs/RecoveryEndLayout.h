#pragma once

// What the two dialogs that end a recovery share: a content view below the
// bar, the list of the files not copied whole, the destination folder as a
// link, and OK at the foot; the dialog grows to the text it says and the list.

#include <vector>

class KvFolderLink;
class QLabel;
class QListWidget;
class QString;
class QWidget;
class TCImageButton;
class TCImageWindow;
struct KvFileVerdict;

struct RecoveryEndLayout {
    static constexpr double kWidth = 460;
    static constexpr double kHeight = 150;
    // The list of files shows this many rows at once, and scrolls.
    static constexpr int kListHeight = 132;

    // Lays the shared parts out in `window`, the link `linkY` points up from
    // the content's bottom.
    static RecoveryEndLayout setUp(TCImageWindow* window, double linkY);

    // Makes `text` (a wrapping label above the link) as tall as its words
    // need, never less than `leastHeight`, the dialog growing or shrinking
    // with it and the link and OK staying at its foot.
    void fitText(QLabel* text, int leastHeight) const;

    // Lists `files` below `text`, one row each: its path inside
    // `destination` and what became of it, with why. The dialog grows by the
    // list while it holds files; without files there is no list.
    void listFiles(QLabel* text, const std::vector<KvFileVerdict>& files,
                   const QString& destination) const;

    TCImageWindow* window;
    QWidget* content;
    QListWidget* fileList;  // hidden while it lists nothing
    KvFolderLink* folderLink;
    TCImageButton* okButton;
};
