// Scenes of the recovery dialogs and the wait window of a save or load.

#include "FakeFacade.h"
#include "KvNotificationNames.h"
#include "KvProgressWindow.h"
#include "KvScanEndSaveWindowController.h"
#include "KvScanNotEndSaveWindowController.h"
#include "KvShowScanProgressWindowController.h"
#include "Scene.h"

namespace {

constexpr const char* kFolder = "/media/harbex/Backup/Recovered 2026-12-11";

QString InFolder(const char* path) {
    return QString(kFolder) + '/' + path;
}

// A copy of 2,000 bytes running, 42 % done, at the 37th of 88 files.
std::unique_ptr<KvShowScanProgressWindowController> Copying(FakeFacade& facade) {
    facade.recoveryTotal = 2000;
    facade.DoRecovery({}, kFolder, kvnote::kDoRecovery);
    auto dialog = std::make_unique<KvShowScanProgressWindowController>();
    dialog->setFileCount(37, 88);
    dialog->changeProgressValue(42, "Pictures/2025/Holiday/IMG_4711.JPG");
    return dialog;
}

std::unique_ptr<QWidget> Waiting(FakeFacade& facade, bool save) {
    auto window = std::make_unique<KvProgressWindow>();
    const char* note = save ? kvnote::kQueryProgressInfo : kvnote::kNormalScanValue;
    window->setStrPostName(note);
    window->setBSave(save);
    facade.RestorPostUIUpdate(note, save);
    facade.beginSaveOrRestoreNode(save ? 1 : 0, "/home/harbex/Scan.Harbex", QString());
    facade.advanceSaveOrLoad(35, 100);
    return window;
}

}  // namespace

HARBEX_SCENE("dialog-recovery-progress") {
    return Copying(facade);
}

HARBEX_SCENE("dialog-recovery-stop") {
    auto dialog = Copying(facade);
    dialog->stopProgressButtonAction();
    return dialog;
}

HARBEX_SCENE("dialog-recovery-no-space") {
    auto dialog = Copying(facade);
    // The destination is full: the copy pauses and says why.
    constexpr int64_t kDestinationFull = 0x0102000300000D03;
    facade.advanceRecovery(840, "Pictures/2025/Holiday/IMG_4712.JPG", kDestinationFull);
    dialog->setNoSpaceAmounts(1160, 512);
    dialog->setNoMemeryViewHidden(kDestinationFull);
    return dialog;
}

HARBEX_SCENE("dialog-recovery-finished") {
    auto dialog = std::make_unique<KvScanEndSaveWindowController>();
    dialog->setSavePathStr(kFolder);
    dialog->setRecoveryCounts(12, 0, 0);
    return dialog;
}

// Some files copied only in part, some not copied: one dialog says it all.
HARBEX_SCENE("dialog-recovery-finished-mixed") {
    auto dialog = std::make_unique<KvScanEndSaveWindowController>();
    dialog->setSavePathStr(kFolder);
    dialog->setRecoveryCounts(10, 2, 1, {{"overwritten by newer data", 1}},
                              {{"placement guessed", 2}});
    dialog->setNotWholeFiles({
        {InFolder("FAT32_1/DCIM/100CANON/IMG_0412.JPG"), true, "placement guessed"},
        {InFolder("FAT32_1/DCIM/100CANON/IMG_0413.JPG"), true, "placement guessed"},
        {InFolder("FAT32_1/Documents/Holiday plans for the summer of 2026.docx"), false,
         "overwritten by newer data"},
    });
    return dialog;
}

// A disk with bad sectors: a file with a long name copied in part, its
// unreadable bytes counted.
HARBEX_SCENE("dialog-recovery-finished-unreadable") {
    auto dialog = std::make_unique<KvScanEndSaveWindowController>();
    dialog->setSavePathStr(kFolder);
    const char* unreadable = "parts could not be read from the source (left as zeros)";
    dialog->setRecoveryCounts(8, 2, 0, {}, {{unreadable, 1}, {"placement guessed", 1}}, 12288);
    const QString longName =
        InFolder("Disk/Videos/") + QString(280, QLatin1Char('x')) + QStringLiteral(".MP4");
    dialog->setNotWholeFiles({
        {longName, true, unreadable},
        {InFolder("Disk/Split/FRAG.JPG"), true, "placement guessed"},
    });
    return dialog;
}

HARBEX_SCENE("dialog-recovery-stopped") {
    auto dialog = std::make_unique<KvScanNotEndSaveWindowController>();
    dialog->changeRecoveryFilesPoint(12, kFolder);
    return dialog;
}

HARBEX_SCENE("dialog-recovery-stopped-not-copied") {
    auto dialog = std::make_unique<KvScanNotEndSaveWindowController>();
    dialog->changeRecoveryFilesPoint(3, kFolder, 1, 5, 1, {{"overwritten by newer data", 1}},
                                     {{"placement guessed", 1}});
    dialog->setNotWholeFiles({
        {InFolder("FAT32_1/DCIM/100CANON/IMG_0412.JPG"), true, "placement guessed"},
        {InFolder("FAT32_1/DCIM/100CANON/IMG_0419.JPG"), false, "overwritten by newer data"},
    });
    return dialog;
}

HARBEX_SCENE("dialog-wait-save") {
    return Waiting(facade, true);
}

HARBEX_SCENE("dialog-wait-load") {
    return Waiting(facade, false);
}
