#pragma once

// The dialog shown when the user stopped a recovery: how many files were
// copied, a list of each file copied in part or not at all, the destination
// folder as a link that opens it, and OK, which Return and Escape answer
// too. It is as tall as its text.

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

class KvScanNotEndSaveWindowController : public TCImageWindow {
    Q_OBJECT
public:
    explicit KvScanNotEndSaveWindowController(QWidget* parent = nullptr);
    ~KvScanNotEndSaveWindowController() override;

    // Fills the note with the number of files copied, naming those of them
    // copied only in part, and the files not copied: `failed` of them could
    // not be copied, for the reasons `failedReasons` gives with their counts
    // (none: could not be read or written), the others the stop came
    // before; those copied in part for the reasons `partlyReasons` gives.
    // The link gets the destination folder.
    void changeRecoveryFilesPoint(double count, const QString& savePath, double partly = 0,
                                  double notCopied = 0, double failed = 0,
                                  const std::map<QString, uint64_t>& failedReasons = {},
                                  const std::map<QString, uint64_t>& partlyReasons = {});

    // Lists each file copied in part or not at all, with why, below the
    // text; after the destination is set.
    void setNotWholeFiles(const std::vector<KvFileVerdict>& files);

    // The link's action: opens the folder when there is one.
    void jumpToSavePath();
    // Ends the modal session and closes at once.
    void okButtonAction();

    KvDialogFading* fading() const { return fading_; }
    QLabel* aTitleLabel() const { return aTitleLabel_; }
    QLabel* showRecoveryNoteLabel() const { return showRecoveryNoteLabel_; }
    TCImageButton* okButton() const { return layout_.okButton; }
    QListWidget* fileList() const { return layout_.fileList; }
    KvFolderLink* savePathLabel() const { return layout_.folderLink; }
    const QString& savePtahStr() const { return savePtahStr_; }

private:
    // Room for three short sentences at least: what was copied, what the
    // stop left, and what could not be read or written.
    static constexpr int kLeastTextHeight = 58;

    KvDialogFading* fading_;
    QLabel* aTitleLabel_;
    RecoveryEndLayout layout_;
    QLabel* showRecoveryNoteLabel_;
    QString savePtahStr_;
};
