#pragma once

// The one dialog shown when a recovery has gone through every file: a
// heading, a text that says what became of them, a list of each file copied
// in part or not at all, the destination folder as a link that opens it,
// and OK, which Return and Escape answer too. It is as tall as its text.

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

#include "RecoveryEndLayout.h"
#include "TCImageWindow.h"

class KvDialogFading;
class KvFolderLink;
class QLabel;
class QListWidget;
struct KvFileVerdict;
class TCImageButton;

class KvScanEndSaveWindowController : public TCImageWindow {
    Q_OBJECT
public:
    explicit KvScanEndSaveWindowController(QWidget* parent = nullptr);
    ~KvScanEndSaveWindowController() override;

    const QString& savePathStr() const { return savePathStr_; }
    // The destination folder the link shows and opens.
    void setSavePathStr(const QString& path);
    // What the recovery came to: `whole` files copied whole, `partly` copied
    // only in part (for the reasons `partlyReasons` counts), `notCopied` not
    // copied (for the reasons `failedReasons` counts; none: they could not be
    // read or written), the copies in part having lost `lostBytes` (at least,
    // when `lossUnmeasured`). The heading and the text say it all, so that no
    // copy in part passes for a whole one; the link shows only when a file
    // was copied.
    void setRecoveryCounts(uint64_t whole, uint64_t partly, uint64_t notCopied,
                           const std::map<QString, uint64_t>& failedReasons = {},
                           const std::map<QString, uint64_t>& partlyReasons = {},
                           int64_t lostBytes = 0, bool lossUnmeasured = false);

    // Lists each file copied in part or not at all, with why, below the
    // text; after the destination is set.
    void setNotWholeFiles(const std::vector<KvFileVerdict>& files);

    // The link's action: opens the folder when there is one.
    void jumpToSavePath();
    // Ends the modal session and closes at once.
    void okButtonAction();

    KvDialogFading* fading() const { return fading_; }
    QLabel* aTitleLabel() const { return aTitleLabel_; }
    KvFolderLink* savePathLabel() const { return layout_.folderLink; }
    QLabel* recoveryEndTitle() const { return recoveryEndTitle_; }
    QLabel* recoveryEndNode() const { return recoveryEndNode_; }
    TCImageButton* okButton() const { return layout_.okButton; }
    QListWidget* fileList() const { return layout_.fileList; }

private:
    // One line of the text: the dialog's height when its text is that short.
    static constexpr int kLeastTextHeight = 24;

    KvDialogFading* fading_;
    QLabel* aTitleLabel_;
    RecoveryEndLayout layout_;
    QString savePathStr_;
    QLabel* recoveryEndTitle_;
    QLabel* recoveryEndNode_;
};
