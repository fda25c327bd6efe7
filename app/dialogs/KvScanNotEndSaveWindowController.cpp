#include "KvScanNotEndSaveWindowController.h"

#include <QLabel>
#include <QStringList>

#include "DialogParts.h"
#include "KvDialogFading.h"
#include "KvFolderLink.h"
#include "RecoveryFailureText.h"
#include "TCImageButton.h"
#include "Tr.h"

namespace {

uint64_t CountOf(double value) {
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

}  // namespace

KvScanNotEndSaveWindowController::KvScanNotEndSaveWindowController(QWidget* parent)
    : TCImageWindow(parent),
      fading_(new KvDialogFading(this)),
      aTitleLabel_(DialogParts::setUpTitleBar(this, 80)),
      layout_(RecoveryEndLayout::setUp(this, 62)) {
    showRecoveryNoteLabel_ = DialogParts::makeText(layout_.content, {30, 86, 400, kLeastTextHeight},
                                                   RecoveryEndLayout::kHeight, 12, true);
    connect(layout_.folderLink, &KvFolderLink::clicked, this,
            &KvScanNotEndSaveWindowController::jumpToSavePath);
    connect(layout_.okButton, &QAbstractButton::clicked, this,
            &KvScanNotEndSaveWindowController::okButtonAction);
}

KvScanNotEndSaveWindowController::~KvScanNotEndSaveWindowController() = default;

void KvScanNotEndSaveWindowController::changeRecoveryFilesPoint(
    double count, const QString& savePath, double partly, double notCopied, double failed,
    const std::map<QString, uint64_t>& failedReasons,
    const std::map<QString, uint64_t>& partlyReasons) {
    layout_.folderLink->setPath(savePath);
    const auto number = [](double value) { return TrNumber(CountOf(value)); };
    QStringList sentences;
    if (partly <= 0)
        sentences << TrCount("QOV_FOUR_RECOVER_NOTEND_NODE", CountOf(count)).arg(number(count));
    else if (count == 1)
        sentences << Tr("QOV_FOUR_RECOVER_NOTEND_ONE_PART_NODE");
    else
        sentences << Tr("QOV_FOUR_RECOVER_NOTEND_PART_NODE", number(count), number(partly));
    sentences << RecoveryFailureText::PartlySentences(partlyReasons);
    const double notReached = notCopied - failed;
    if (notReached > 0) {
        sentences << TrCount("QOV_FOUR_RECOVER_NOTEND_LEFT_NODE", CountOf(notReached))
                         .arg(number(notReached));
    }
    if (failed > 0 && failedReasons.empty()) {
        sentences
            << TrCount("QOV_FOUR_RECOVER_NOTEND_FAILED_NODE", CountOf(failed)).arg(number(failed));
    } else if (failed > 0) {
        sentences << RecoveryFailureText::Sentences(failedReasons);
    }
    showRecoveryNoteLabel_->setText(sentences.join(QLatin1Char(' ')));
    layout_.fitText(showRecoveryNoteLabel_, kLeastTextHeight);
    savePtahStr_ = savePath;
}

void KvScanNotEndSaveWindowController::setNotWholeFiles(const std::vector<KvFileVerdict>& files) {
    layout_.listFiles(showRecoveryNoteLabel_, files, savePtahStr_);
}

void KvScanNotEndSaveWindowController::jumpToSavePath() {
    if (!savePtahStr_.isEmpty())
        layout_.folderLink->open();
}

void KvScanNotEndSaveWindowController::okButtonAction() {
    fading_->closeNow();
}
