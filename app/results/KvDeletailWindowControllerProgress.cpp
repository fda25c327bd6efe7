// The status area while a scan runs, the switch to browsing when it ends,
// the deep-scan offer and the deep scan started from its button.

#include <QLabel>
#include <QLineEdit>

#include "Alert.h"
#include "FileListModel.h"
#include "KvDeepScanOffer.h"
#include "KvDeepScanViewController.h"
#include "KvDeletailWindowController.h"
#include "KvProgressView.h"
#include "KvScanProgressText.h"
#include "KvSegmentedControl.h"
#include "KvUIFacade.h"
#include "MAAttachedWindow.h"
#include "ScanNotice.h"
#include "TCImageButton.h"
#include "Tr.h"

namespace {

constexpr int kProgressTickMs = 1500;
constexpr int kDotTickMs = 1000;
constexpr int kDeepScanStartDelayMs = 200;
constexpr int kDesktopSearchDelayMs = 300;

void ShowOrHide(std::initializer_list<QWidget*> widgets, bool shown) {
    for (QWidget* widget : widgets)
        if (widget != nullptr)
            widget->setVisible(shown);
}

}  // namespace

void KvDeletailWindowController::setClock(KvClock* clock) {
    progressClock = clock != nullptr ? clock : &KvClock::system();
}

void KvDeletailWindowController::getScanProgress() {
    KvUIFacade& facade = KvUIFacade::current();
    isDeepScan = facade.IsDeepScan() ? 1 : 0;
    if (isDeepScan != 0 && isPause == 0) {
        segment->setEnabled(false);
        placeDeepScanControls();
        advButton->hide();
    } else {
        segment->setEnabled(true);
    }

    double percent = 0;
    uint64_t files = 0;
    const QString remaining = facade.GetScanProgress(percent, files);
    // The notice is the new data: the tick looks for a count risen since.
    lastFoundCount = files;
    findFilesLabel->setText(ScanProgressText::FoundText(percent, files));
    showRemainingTime(percent, files, remaining);

    if (files > 0 || percent > 0) {
        if (!getPorTimer && isCanClick == 1 && facade.IsScanRunning() && !facade.IsPause())
            getPorTimer =
                progressClock->start(kProgressTickMs, true, [this] { showScanProgree(); });
        progressView->changeProgressValue(static_cast<float>(percent));
    }

    if (!facade.IsScanRunning() && endScan())
        return;

    if (isCanClick == 1)
        enableScanButtons();
}

bool KvDeletailWindowController::endScan() {
    KvUIFacade& facade = KvUIFacade::current();
    // The ticks have nothing left to show, and a stop nothing left to do.
    getPorTimer.reset();
    foundCountTimer.reset();
    stopDelay.reset();
    endScanPoll.reset();

    if (selectSegmentCount_ == 2)
        flowView->releaseCache();
    // The path tree gets its file-system roots even while another tree is shown.
    if (selectTypeCount != 0 && selectDesktop != 1) {
        facade.SetViewType(0);
        facade.RefreshData();
        facade.GetScanTreeNodeData(&allDiskArr, 0);
        facade.SetViewType(static_cast<int>(selectTypeCount));
    }

    segment->setEnabled(true);
    search->setEnabled(true);
    for (QWidget* scanning :
         {static_cast<QWidget*>(continueButton), static_cast<QWidget*>(deepScanLabel),
          static_cast<QWidget*>(progressView), static_cast<QWidget*>(pauseButton),
          static_cast<QWidget*>(stopButton), static_cast<QWidget*>(continueScanButton),
          static_cast<QWidget*>(findFilesLabel), static_cast<QWidget*>(remainTimeLabel)}) {
        if (scanning != nullptr)
            scanning->hide();
    }
    recovertyButton->show();
    selectFilesLabel->show();
    isDeepScan = facade.IsDeepScan() ? 1 : 0;
    if (exportButton != nullptr)
        exportButton->setButtonEnabled(true);

    // A window being left offers no deep scan.
    const bool leaving = isCloseWindow == 1 || isSelectBackHome == 1;
    if (isDeepScan == 0 && isImport == 0) {
        advButton->setButtonEnabled(true);
        if (!leaving && !deepScanVC && DeepScanOffer::TakeTurn()) {
            deepScanVC = new KvDeepScanViewController(this);
            connect(deepScanVC, &KvDeepScanViewController::popupViewHidden, this,
                    &KvDeletailWindowController::popupViewHidden);
            showPopoverWithViewController(deepScanVC);
        }
    }
    isCanClick = 1;
    setFoundAllFiles();
    showScanNotice();

    // Quitting during the scan: what it found is offered to be saved first.
    if (isCloseWindow == 1 && closeAfterSaveOffer())
        return true;
    if (isSelectBackHome == 1)
        doBackHomeAction(1);
    // A window on its way home searches nothing.
    if (selectDesktop == 1 && isBackHome == 0)
        runAfter(kDesktopSearchDelayMs, [this] { doEndScanSearch(); });
    return false;
}

void KvDeletailWindowController::showRemainingTime(double percent, uint64_t files,
                                                   const QString& remaining) {
    // A scan being stopped stays paused until it ends: it is not "Paused".
    if (KvUIFacade::current().IsPause() && isCanClick == 1) {
        remainTimeLabel->setText(Tr("QOV_FOUR_SCAN_PAUSED"));
        // Going on, the estimate is back at once.
        lastUpdateTime = 0;
        return;
    }
    if (!ScanProgressText::ShowsCount(percent, files)) {
        remainTimeLabel->setText(QString::fromLatin1(ScanProgressText::kPrepareToScan));
        return;
    }
    // A scan being stopped has no time remaining to count down.
    if (isCanClick != 1)
        return;
    // Once all is read the figure is final: no pace holds it back.
    if (ScanProgressText::MayUpdateRemaining(lastUpdateTime, progressClock->nowMs()) ||
        percent >= 100.0)
        remainTimeLabel->setText(ScanProgressText::RemainingText(remaining));
}

void KvDeletailWindowController::showScanProgree() {
    // A count that rose is new data, whether a notice came with it or not.
    double percent = 0;
    uint64_t files = 0;
    KvUIFacade::current().GetScanProgress(percent, files);
    if (files != lastFoundCount) {
        lastFoundCount = files;
        oldData = QDateTime::fromMSecsSinceEpoch(progressClock->nowMs());
    }
    if (oldData.isValid()) {
        switch (QuietDotsFor(progressClock->nowMs() - oldData.toMSecsSinceEpoch())) {
            case QuietDots::Start:
                beginShowFoundCountPoint();
                break;
            case QuietDots::Stop:
                stopShowFoundCountPoint();
                break;
            case QuietDots::Keep:
                break;
        }
    }
    // All read, the scan may still be listing what it found: the tick goes
    // on until the scan ends.
    doShowScanProgree();
}

void KvDeletailWindowController::makeScanControlsLive() {
    // A scan can be stopped all along; a complete scan finds its files at
    // its end, so its progress is followed from its start, not from the
    // first file found.
    isCanClick = 1;
    enableScanButtons();
    if (!getPorTimer && KvUIFacade::current().IsDeepScan())
        getPorTimer = progressClock->start(kProgressTickMs, true, [this] { showScanProgree(); });
}

void KvDeletailWindowController::enableScanButtons() {
    if (!KvUIFacade::current().KvGetIsSearching())
        backHomeButton->setButtonEnabled(true);
    pauseButton->setButtonEnabled(true);
    stopButton->setButtonEnabled(true);
}

void KvDeletailWindowController::doShowScanProgree() {
    KvUIFacade& facade = KvUIFacade::current();
    double percent = 0;
    uint64_t files = 0;
    const QString remaining = facade.GetScanProgress(percent, files);
    if (isCanClick == 1) {
        if (!facade.KvGetIsSearching())
            backHomeButton->setButtonEnabled(true);
        stopButton->setButtonEnabled(true);
    }
    // Until the walk of the device is under way the preparing texts stay.
    // The count rises as files are found, with or without a notice; while
    // the dots run, they say it, and the blank they leave stays.
    const QString foundText = ScanProgressText::FoundText(percent, files);
    if (ScanProgressText::ShowsCount(percent, files) && !foundCountTimer &&
        findFilesLabel->text().trimmed() != foundText)
        findFilesLabel->setText(foundText);
    showRemainingTime(percent, files, remaining);
    // A bar is never shorter than 1 %; a value that is not a number counts as that.
    progressView->changeProgressValue(static_cast<float>(percent >= 1.0 ? percent : 1.0));
}

void KvDeletailWindowController::beginShowFoundCountPoint() {
    if (foundCountTimer)
        return;
    pointCount.restart();
    foundCountTimer = progressClock->start(kDotTickMs, true, [this] { showFoundCountPoint(); });
}

void KvDeletailWindowController::showFoundCountPoint() {
    getFindFilesCountWith(pointCount.next());
}

void KvDeletailWindowController::stopShowFoundCountPoint() {
    getFindFilesCountWith(QStringLiteral(" "));
    foundCountTimer.reset();
}

void KvDeletailWindowController::getFindFilesCountWith(const QString& suffix) {
    double percent = 0;
    uint64_t files = 0;
    KvUIFacade::current().GetScanProgress(percent, files);
    const QString text = ScanProgressText::FoundText(percent, files);
    if (!text.isEmpty() && text != QStringLiteral(" "))
        findFilesLabel->setText(text + suffix);
}

void KvDeletailWindowController::showScanNotice() {
    const QString text =
        isImport == 1 ? QString()
                      : ScanNotice::Text(KvUIFacade::current().GetScanNotes(), isDeepScan == 0);
    scanNoticeLabel->setText(text);
    scanNoticeLabel->setVisible(!text.isEmpty());
}

void KvDeletailWindowController::showRecoveryButton() {
    selectFilesLabel->show();
    progressView->hide();
    findFilesLabel->hide();
    remainTimeLabel->hide();
    double percent = 0;
    uint64_t files = 0;
    KvUIFacade::current().GetScanProgress(percent, files);
    progressView->changeProgressValue(static_cast<float>(percent >= 1.0 ? percent : 1.0));
}

void KvDeletailWindowController::setUpScanProgress() {
    connect(advButton, &QAbstractButton::clicked, this,
            &KvDeletailWindowController::deepSrcanButtonAction);
}

void KvDeletailWindowController::runAfter(int ms, std::function<void()> what) {
    std::erase_if(delayedCalls, [](const auto& timer) { return !timer->isActive(); });
    delayedCalls.push_back(progressClock->start(ms, false, std::move(what)));
}

void KvDeletailWindowController::showPopoverWithViewController(QWidget* view) {
    if (!attachedWindow) {
        attachedWindow = MAAttachedWindow::create(view, deepScanOfferAnchor(), this,
                                                  DeepScanOffer::kSide, DeepScanOffer::kDistance);
        popView = view;
        if (attachedWindow)
            attachedWindow->show();
    }
    runAfter(DeepScanOffer::kCloseAfterMs, [this] { popupViewHidden(); });
}

QPointF KvDeletailWindowController::deepScanOfferAnchor() const {
    // The middle of the button's top edge, in the window's bottom-left terms.
    const QPoint topMiddle = advButton->mapTo(this, QPoint(advButton->width() / 2, 0));
    return QPointF(topMiddle.x(), height() - topMiddle.y());
}

void KvDeletailWindowController::popupViewHidden() {
    if (attachedWindow) {
        // The offer's view stays the window's, so it is offered once a window.
        if (popView) {
            popView->hide();
            popView->setParent(this);
        }
        attachedWindow->hide();
        delete attachedWindow.data();
    }
    isClodePopView = 1;
}

void KvDeletailWindowController::moveDeepScanOffer() {
    if (isClodePopView == 0 && attachedWindow)
        attachedWindow->setPoint(deepScanOfferAnchor(), DeepScanOffer::kSide);
}

void KvDeletailWindowController::deepSrcanButtonAction() {
    clearSelectState();
    popupViewHidden();
    // The picture loaders hold nodes of the trees that are about to go.
    stopAllImageLoadingAndWait();

    remainTimeLabel->setText(ScanProgressText::RemainingText(QStringLiteral("-:-:-")));
    findFilesLabel->setText(Tr("QOV_FOUR_FILESFOUND", QStringLiteral("0")));
    progressView->changeProgressValue(0);
    isCanClick = 1;
    isPause = 0;
    isDeepScan = 1;

    arrList.clear();
    listModel->reloadData();
    scanNoticeLabel->hide();
    // The new scan's result is not the one saved.
    showSavedNotice(QString());
    KvUIFacade::current().KvResetTreeNodeData();
    reloadTreesFromRoots();
    showNoValueNote();

    for (TCImageButton* button : {backHomeButton, pauseButton, stopButton, exportButton})
        if (button != nullptr)
            button->setButtonEnabled(false);
    continueScanButton->setButtonEnabled(true);
    listTableViewBlowView->show();
    coverFlower->hide();
    gridView->hide();
    selectFilesLabel->hide();
    ShowOrHide({continueButton, deepScanLabel, advButton}, false);
    ShowOrHide({progressView, pauseButton, stopButton, findFilesLabel, remainTimeLabel}, true);
    placeDeepScanControls();
    runAfter(kDeepScanStartDelayMs, [this] { doDeepScanAction(); });
}

void KvDeletailWindowController::doDeepScanAction() {
    // Back to the list, which is the only view of a deep scan.
    segment->setSelectedSegment(0);
    segmentSelect(0);
    segment->setEnabled(false);
    ClearSelectedFilesInfo();
    bSave = 0;
    KvUIFacade& facade = KvUIFacade::current();
    facade.ResetShouldBuild();
    search->setEnabled(false);
    search->clear();
    getPorTimer.reset();
    if (!facade.DoDeepScan()) {
        scanDidNotStart();
        return;
    }
    makeScanControlsLive();
}

void KvDeletailWindowController::scanDidNotStart() {
    Alert alert;
    alert.message = Tr("QOV_FOUR_SCAN_NOT_STARTED_TITLE");
    alert.informativeText = Tr("QOV_FOUR_SCAN_NOT_STARTED_NODE");
    alert.run(this);
    // Nothing was found to offer for saving.
    doBackHomeAction(0);
}
