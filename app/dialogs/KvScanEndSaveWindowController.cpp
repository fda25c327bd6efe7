#include "KvScanEndSaveWindowController.h"

#include <QLabel>
#include <QStringList>

#include "DialogParts.h"
#include "KvDialogFading.h"
#include "KvFolderLink.h"
#include "RecoveryFailureText.h"
#include "TCImageButton.h"
#include "Tr.h"

KvScanEndSaveWindowController::KvScanEndSaveWindowController(QWidget* parent)
    : TCImageWindow(parent),
      fading_(new KvDialogFading(this)),
      aTitleLabel_(DialogParts::setUpTitleBar(this, 80)),
      layout_(RecoveryEndLayout::setUp(this, 50)) {
    recoveryEndTitle_ =
        DialogParts::makeText(layout_.content, {30, 105, 400, 26}, RecoveryEndLayout::kHeight, 16);
    recoveryEndTitle_->setText(Tr("QOV_FOUR_RECOVER_END_TITLE"));
    recoveryEndNode_ = DialogParts::makeText(layout_.content, {30, 75, 400, kLeastTextHeight},
                                             RecoveryEndLayout::kHeight, 13, true);
    recoveryEndNode_->setText(Tr("QOV_FOUR_RECOVER_END_NODE"));
    connect(layout_.folderLink, &KvFolderLink::clicked, this,
            &KvScanEndSaveWindowController::jumpToSavePath);
    connect(layout_.okButton, &QAbstractButton::clicked, this,
            &KvScanEndSaveWindowController::okButtonAction);
}

KvScanEndSaveWindowController::~KvScanEndSaveWindowController() = default;

void KvScanEndSaveWindowController::setSavePathStr(const QString& path) {
    savePathStr_ = path;
    layout_.folderLink->setPath(path);
}

void KvScanEndSaveWindowController::setRecoveryCounts(
    uint64_t whole, uint64_t partly, uint64_t notCopied,
    const std::map<QString, uint64_t>& failedReasons,
    const std::map<QString, uint64_t>& partlyReasons, int64_t lostBytes, bool lossUnmeasured) {
    const uint64_t copied = whole + partly;
    QStringList sentences;
    if (notCopied == 0) {
        recoveryEndTitle_->setText(
            Tr(partly == 0 ? "QOV_FOUR_RECOVER_END_TITLE" : "QOV_FOUR_RECOVERY_PARTLY_TITLE"));
        sentences << (partly == 0 ? Tr("QOV_FOUR_RECOVER_END_NODE")
                                  : Tr("QOV_FOUR_RECOVER_END_PART_NODE", TrNumber(partly)));
    } else {
        recoveryEndTitle_->setText(Tr("QOV_FOUR_RECOVERY_FAILED_TITLE"));
        if (partly > 0) {
            sentences << TrCount("QOV_FOUR_RECOVERY_PARTLY_NODE", copied)
                             .arg(TrNumber(copied), TrNumber(partly));
        } else if (copied > 0) {
            sentences << TrCount("QOV_FOUR_RECOVER_END_COPIED_NODE", copied).arg(TrNumber(copied));
        }
    }
    sentences << RecoveryFailureText::PartlySentences(partlyReasons);
    if (lostBytes > 0)
        sentences << RecoveryFailureText::LostBytesSentence(lostBytes, lossUnmeasured);
    if (notCopied > 0) {
        sentences << TrCount("QOV_FOUR_RECOVERY_FAILED_NODE", copied + notCopied)
                         .arg(TrNumber(notCopied), TrNumber(copied + notCopied));
        sentences << RecoveryFailureText::Sentences(failedReasons);
    }
    recoveryEndNode_->setText(sentences.join(QLatin1Char(' ')));
    layout_.fitText(recoveryEndNode_, kLeastTextHeight);
    layout_.folderLink->setVisible(copied > 0);
}

void KvScanEndSaveWindowController::setNotWholeFiles(const std::vector<KvFileVerdict>& files) {
    layout_.listFiles(recoveryEndNode_, files, savePathStr_);
}

void KvScanEndSaveWindowController::jumpToSavePath() {
    layout_.folderLink->open();
}

void KvScanEndSaveWindowController::okButtonAction() {
    fading_->closeNow();
}
