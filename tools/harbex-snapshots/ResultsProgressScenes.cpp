// Scenes of the results window during and after a scan: scanning, quiet with
// its dots, ended with the deep-scan offer, a volume that could not be read,
// and a deep scan started from it.

#include <QCoreApplication>
#include <QDateTime>

#include "DiskVolumeNodeData.h"
#include "FakeFacade.h"
#include "KvDeletailWindowController.h"
#include "KvResultTrees.h"
#include "Scene.h"

namespace {

// A results window over a quick scan of a 2,000-file volume, moved to `percent`.
std::unique_ptr<KvDeletailWindowController> ScanningWindow(FakeFacade& facade, double percent) {
    facade.tree = std::make_shared<SyntheticTree>(2000, 50, QStringLiteral("PHOTOS"));
    facade.remainingTime = QStringLiteral("00:03:20");
    auto window = std::make_unique<KvDeletailWindowController>();
    window->setSelectDiskVolumeData(FakeFacade::MakeDevice("PHOTOS", 16007561216, 1, 0, 7));
    window->setScanTypeNum(1);
    window->getData();
    facade.advanceScan(percent);
    facade.KvGetTreeNodeData(0);
    QCoreApplication::processEvents();
    return window;
}

}  // namespace

HARBEX_SCENE("results-scanning") {
    return ScanningWindow(facade, 42);
}

HARBEX_SCENE("results-quiet-dots") {
    auto window = ScanningWindow(facade, 63);
    // Nothing new for 35 s: the next progress tick starts the dots, two
    // ticks of the dots later the count reads "..".
    window->oldData = QDateTime::currentDateTime().addSecs(-35);
    window->showScanProgree();
    window->showFoundCountPoint();
    window->showFoundCountPoint();
    return window;
}

HARBEX_SCENE("results-ended-offer") {
    auto window = ScanningWindow(facade, 80);
    facade.finishScan();
    facade.KvGetTreeNodeData(1);
    QCoreApplication::processEvents();
    return window;
}

// The result saved from the save button: the strip says as which file.
HARBEX_SCENE("results-saved") {
    auto window = ScanningWindow(facade, 80);
    facade.finishScan();
    facade.KvGetTreeNodeData(1);
    QCoreApplication::processEvents();
    window->showSavedNotice(QStringLiteral("/home/user/Documents/PHOTOS 2026-12-13.Harbex"));
    return window;
}

// A quick scan of a volume whose root folder points past its end: nothing
// listed, and the window says what could not be read and what to try.
HARBEX_SCENE("results-damaged-volume") {
    facade.scanNotes = {
        QStringLiteral("The FAT32 boot sector and its backup put the root folder at cluster "
                       "81630, past the volume's last cluster 80629."),
        QStringLiteral("The FAT32 volume could not be read.")};
    auto window = std::make_unique<KvDeletailWindowController>();
    window->setSelectDiskVolumeData(FakeFacade::MakeDevice("DAMAGED", 41943040, 1, 0, 2));
    window->setScanTypeNum(1);
    window->getData();
    facade.finishScan();
    facade.KvGetTreeNodeData(1);
    QCoreApplication::processEvents();
    return window;
}

// A complete scan of a drive pulled out half way: what it found is listed,
// and the window says which sectors the drive no longer gave.
HARBEX_SCENE("results-source-shrank") {
    facade.scanNotes = {QStringLiteral(
        "The source shrank or went away during the scan: its last 3906250 sectors (from "
        "sector 3906250 on) could no longer be read; what they held is unknown.")};
    facade.tree = std::make_shared<SyntheticTree>(400, 20, QStringLiteral("USB STICK"));
    auto window = std::make_unique<KvDeletailWindowController>();
    window->setSelectDiskVolumeData(FakeFacade::MakeDevice("USB STICK", 4000000000, 1, 0, 7));
    window->setScanTypeNum(2);
    window->getData();
    facade.finishScan();
    facade.KvGetTreeNodeData(1);
    QCoreApplication::processEvents();
    return window;
}

HARBEX_SCENE("results-deep-scan") {
    auto window = ScanningWindow(facade, 80);
    facade.finishScan();
    facade.KvGetTreeNodeData(1);
    QCoreApplication::processEvents();
    window->deepSrcanButtonAction();
    window->doDeepScanAction();
    facade.advanceScan(12);
    facade.KvGetTreeNodeData(0);
    QCoreApplication::processEvents();
    return window;
}
