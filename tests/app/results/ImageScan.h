#pragma once

// A committed disk image scanned through the real bridge, from the main
// window into the results window it opens, and the manifest of its files.

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "CommOutlineModel.h"
#include "CommOutlineView.h"
#include "DiskVolumeNodeData.h"
#include "EventWait.h"
#include "FileListModel.h"
#include "FileNode.h"
#include "KvDeletailWindowController.h"
#include "KvNSTableView.h"
#include "KvRootWindowController.h"
#include "KvSelectTypeViewController.h"
#include "KvUIDeviceData.h"
#include "KvUIFacade.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"
#include "TCImageButton.h"

namespace imagescan {

namespace fs = std::filesystem;

// The bridge itself, but never "already running": the test process is not
// the only one of the program on the machine.
class BridgeFacade : public KvUIFacade {
public:
    BridgeFacade() { KvUIFacade::install(this); }
    ~BridgeFacade() override { KvUIFacade::reset(); }
    bool IsAppRunning() override { return false; }
};

struct ManifestFile {
    uint64_t size;
    // The content's SHA-256, lower-case hex, as the maker scripts write it.
    std::string sha256;
    bool deleted;
};

// The files of a fixture's manifest by path.
inline std::map<std::string, ManifestFile> ReadManifest(const fs::path& path) {
    std::map<std::string, ManifestFile> files;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string kind, name, size, hash, time, state;
        std::getline(fields, kind, '\t');
        std::getline(fields, name, '\t');
        std::getline(fields, size, '\t');
        std::getline(fields, hash, '\t');
        std::getline(fields, time, '\t');
        std::getline(fields, state, '\t');
        if (kind == "file")
            files[name] = {std::stoull(size), hash, state != "live"};
    }
    return files;
}

// The shell's windows, the results window a scan opens noted in `results`
// as it is made.
inline KvShellWindows NotingResultsWindow(KvDeletailWindowController*& results) {
    KvShellWindows windows;
    windows.makeResultsWindow = [&results] {
        auto window = std::make_unique<KvDeletailWindowController>();
        results = window.get();
        return window;
    };
    return windows;
}

// The device model's row of the disk image at `path`.
inline DiskNodeRef ImageRow(const fs::path& path) {
    KvUIDeviceData* model = KvUIDeviceData::instance();
    for (int index = 0;; ++index) {
        IStorageDevice* device = model->GetDiskStorageByIndex(index);
        if (device == nullptr)
            return nullptr;
        const CDMGDeviceInfoStruct* info = DmgRecordOf(device->GetPrivateData());
        _DiskVolumeData record;
        if (info != nullptr && path == info->imagePath &&
            model->GetDiskDataByStorage(device, record))
            return std::make_shared<DiskVolumeNodeData>(record);
    }
}

// Opens the disk image at `image` from the device step of `root`, set up
// and on its type page, and scans it with every file type; `results` is the
// results window `root` made (the test's makeResultsWindow records it).
// Returns once the scan has ended.
inline void ScanImageFromTypePage(KvRootWindowController& root, const fs::path& image,
                                  KvDeletailWindowController*& results) {
    root.nextButtonActionWithAllTypeArr(KvSelectTypeViewController::allCategories());
    ASSERT_TRUE(WaitFor([&] { return root.whichPage() == 3; }, 30000));
    // The device page lists removable disks only: the image opened from it
    // is chosen as the page would hand it over.
    root.loadOztWithPath(QString::fromStdString(image.string()));
    // The disks enumerated at start are listed anew once found, the image's
    // row moving among them: it is looked for until it is met.
    DiskNodeRef device;
    ASSERT_TRUE(WaitFor([&] { return (device = ImageRow(image)) != nullptr; }, 30000));
    EXPECT_EQ(device->isAppleDmg(), 1);
    root.changeSelectDiskViewContinueButtonEnabled(device);
    root.selectTypesContinouButtonClick();
    ASSERT_NE(results, nullptr);
    ASSERT_TRUE(WaitFor(
        [&] {
            return results->isDeepScan == 1 && !KvUIFacade::current().IsScanRunning() &&
                   !results->allDiskArr.empty();
        },
        120000));
    // The last notices of the scan.
    WaitFor([] { return false; }, 500);
}

// As above, from a new main window.
inline void ScanImage(KvRootWindowController& root, const fs::path& image,
                      KvDeletailWindowController*& results) {
    root.windowDidLoad();
    ScanImageFromTypePage(root, image, results);
}

// The row of the path tree for the folder of `path` (the volume's row for
// a file in its root), as the tree shows it.
inline OpNodeData* FolderRow(KvDeletailWindowController& results, const std::string& path) {
    for (const OpNodeRef& volume : results.allDiskArr) {
        OpNodeData* row = volume.get();
        size_t from = 1;
        for (size_t slash = path.find('/', from); row != nullptr && slash != std::string::npos;
             from = slash + 1, slash = path.find('/', from)) {
            const QString name = QString::fromStdString(path.substr(from, slash - from));
            OpNodeData* next = nullptr;
            for (const OpNodeRef& child : row->childRows())
                if (child->name() == name)
                    next = child.get();
            row = next;
        }
        if (row != nullptr)
            return row;
    }
    return nullptr;
}

// Checks the file at `path` as a user does: chooses its folder in the path
// tree, then clicks the check box of its row in the list.
inline void CheckFile(KvDeletailWindowController& results, const std::string& path) {
    SCOPED_TRACE(path);
    OpNodeData* folder = FolderRow(results, path);
    ASSERT_NE(folder, nullptr);
    CommOutlineView* tree = results.pathOutlineView;
    const QModelIndex folderIndex = static_cast<CommOutlineModel*>(tree->model())->indexOf(folder);
    ASSERT_TRUE(folderIndex.isValid());
    tree->selectionModel()->setCurrentIndex(folderIndex, QItemSelectionModel::ClearAndSelect);

    const QString name = QString::fromStdString(path.substr(path.rfind('/') + 1));
    int row = -1;
    for (size_t i = 0; i < results.arrList.size(); ++i)
        if (OpNodeData::fileNodeName(results.arrList[i]) == name)
            row = static_cast<int>(i);
    ASSERT_GE(row, 0) << "not listed";
    KvNSTableView* table = results.tableView;
    const QModelIndex box = table->model()->index(row, FileListModel::kCheckBox);
    table->scrollTo(box);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(box).center());
    EXPECT_EQ(results.arrList[static_cast<size_t>(row)]->GetCheckedStatus(), CHECK_STATUS_CHECKED);
}

// Starts a recovery of the checked files into `folder` as a user does: the
// Recover button, then the folder in its chooser.
inline void ChooseRecoveryFolder(KvDeletailWindowController& results, const fs::path& folder) {
    const QString path = QString::fromStdString(folder.string());
    QTest::mouseClick(results.recovertyButton, Qt::LeftButton);
    ASSERT_TRUE(results.panel);
    QFileDialog* chooser = results.panel;
    chooser->setDirectory(path);
    chooser->selectFile(path);
    static_cast<QDialog*>(chooser)->accept();
}

}  // namespace imagescan
