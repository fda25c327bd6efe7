#pragma once

// Scans a device as a user's scan runs it (recognition and the deleted-file
// controller for a quick scan, the complete controller for a complete one)
// and copies every file found out as harbex-scan does, telling per file
// whether it came out whole, in part (with the reason) or not at all.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DataRecovery.h"
#include "DirectoryTree.h"
#include "FATImageDevice.h"
#include "FailingSectorsDevice.h"
#include "FileNode.h"
#include "FileReader.h"
#include "Progress.h"
#include "RecoveryController.h"
#include "RecoveryFilter.h"
#include "StorageDeviceData.h"
#include "TestSupport.h"
#include "VolumeAnalyze.h"

namespace harbex::test {

// The reason a copy over a guessed placement gives where no check covers its data.
inline constexpr const char* kUnconfirmed = "its content cannot confirm where it lies";

// A failing disk seen as the volume it holds, as a quick scan reads it.
class FailingVolume : public FailingSectorsDevice {
public:
    using FailingSectorsDevice::FailingSectorsDevice;
    uint32_t GetType() override { return kStorageDeviceVolume; }
};

struct CopyOutcome {
    enum Kind { kWhole, kPartly, kNotWritten };
    Kind kind = kNotWritten;
    std::string reason;  // empty when whole
    std::string sha256;  // of what was written; empty when nothing was
};

struct ScannedCopies {
    RESULT_CODE code = 0;
    std::vector<std::string> notes;
    // By path below the searcher's top folder; a path met twice gets " #2".
    std::map<std::string, CopyOutcome> files;
    std::set<std::string> folders;

    // The paths whose copies came out as `kind`.
    std::set<std::string> With(CopyOutcome::Kind kind) const {
        std::set<std::string> paths;
        for (const auto& [path, outcome] : files) {
            if (outcome.kind == kind)
                paths.insert(path);
        }
        return paths;
    }
};

class NotingProgress : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO* info) override {
        if (info->text[0] != '\0')
            notes.emplace_back(info->text);
        return 0;
    }
    int Continued() override { return 1; }
    int shouldBuild() override { return 1; }
    std::vector<std::string> notes;
};

class CollectingTree : public IDrirectoryTree {
public:
    void ShowNodes(IFileNode** shown, unsigned int count, int) override {
        nodes.insert(nodes.end(), shown, shown + count);
    }
    void ShowFilesystemNode(IFilesystemNode*) override {}
    std::vector<IFileNode*> nodes;
};

// "/Docs/NOTE.TXT": the node's path below its top folder.
inline std::string PathBelowTop(IFileNode* node) {
    std::string path;
    for (IFileNode* n = node; n && !dynamic_cast<CFilesystemNode*>(n); n = n->GetParent())
        path.insert(0, std::string("/") + (n->GetFileName() ? n->GetFileName() : ""));
    return path;
}

// Records the file system the volume holds, as enumeration does.
inline void DescribeRecognisedVolume(IStorageDevice& volume) {
    std::unique_ptr<IVolumeAnalyzeController> recognition(
        CreateVolumeAnalyzeController(&volume, 0));
    IVolumeAnalyze* analyser = recognition ? recognition->GetVolumeAnzlyzer() : nullptr;
    auto* record = new CCollectedVolumeDeviceInfoStruct{};
    record->fileSystemType = analyser ? analyser->GetFileSystemType() : FILE_SYSTEM_UNKNOWN;
    record->sectorSize = volume.GetSectorSize();
    record->sectorCount = volume.GetTotalSectors();
    record->partitionNumber = -1;
    volume.SetPrivateData(CreateVolumeDeviceData(record));
}

// Scans `device` with the controller of `type` and copies every file found.
inline ScannedCopies ScanAndCopy(IStorageDevice& device, _RECOVERY_CONTROLLER_TYPE type) {
    if (type == RECOVERY_CONTROLLER_DELETED)
        DescribeRecognisedVolume(device);
    IRecoveryFilter* filter = CreateFilter();
    filter->SetScanType(SCAN_TYPE_DEEP);
    std::unique_ptr<IRecoveryController, void (*)(IRecoveryController*)> controller(
        CreateRecoveryController(type, std::chrono::milliseconds::zero()),
        [](IRecoveryController* c) { c->Release(); });
    controller->Initialize(filter);
    NotingProgress progress;
    CollectingTree tree;
    ScannedCopies result;
    result.code = controller->StartDataRecovery(&device, &progress, &tree);
    result.notes = progress.notes;

    std::unique_ptr<IDataRecovery, DataRecoveryRelease> copier(
        controller->GetDataRecovery(SEARCHER_FAT));
    TempDir out;
    int copied = 0;
    for (IFileNode* node : tree.nodes) {
        if (dynamic_cast<CFilesystemNode*>(node) != nullptr || node->GetSearcheType() != 32)
            continue;
        std::string path = PathBelowTop(node);
        if (node->IsDirectory()) {
            result.folders.insert(path);
            continue;
        }
        for (int repeat = 2; result.files.count(path); ++repeat)
            path = PathBelowTop(node) + " #" + std::to_string(repeat);
        CopyOutcome& outcome = result.files[path];
        const std::filesystem::path target = out / std::to_string(copied++);
        IFileReader* reader = copier ? copier->SetRecoverNode(node) : nullptr;
        if (reader == nullptr) {
            outcome.reason = node->GetFileSize() == 0 ? "" : "no data to copy";
            outcome.kind =
                node->GetFileSize() == 0 ? CopyOutcome::kWhole : CopyOutcome::kNotWritten;
            if (node->GetFileSize() == 0)
                outcome.sha256 = Sha256Of({});
            continue;
        }
        reader->Release();
        const RESULT_CODE code = copier->RecoverTo(target.c_str(), nullptr, 0);
        outcome.reason = copier->GetLastFailureReason();
        if (IsSuccess(code))
            outcome.kind = CopyOutcome::kWhole;
        else if (ResultKindOf(code) == kResultShortRead && std::filesystem::exists(target))
            outcome.kind = CopyOutcome::kPartly;
        if (std::filesystem::exists(target))
            outcome.sha256 = Sha256OfFile(target);
    }
    return result;
}

}  // namespace harbex::test
