#include "ExFatOverlappingFiles.h"

#include <algorithm>
#include <memory>

#include "DataRunList.h"
#include "ExFatFileNode.h"
#include "OverlappingGuesses.h"

namespace {

struct ReleaseRuns {
    void operator()(IDataRunList* runs) const { runs->Release(); }
};
using OwnedRuns = std::unique_ptr<IDataRunList, ReleaseRuns>;

uint64_t WrittenAt(CExFatFileNode& node) {
    return std::max(node.GetCreationTime(), node.GetModificationTime());
}

}  // namespace

void SettleOverlappingDeletedFiles(const std::vector<CExFatFileNode*>& nodes,
                                   const std::vector<DeletedFolderClusters>& folders) {
    std::vector<CExFatFileNode*> deleted;
    std::vector<GuessedFile> files;
    for (CExFatFileNode* node : nodes) {
        if (!node->IsDeleted() || node->IsDirectory() || !node->GetDataRunList())
            continue;
        deleted.push_back(node);
        files.push_back({node->GetDataRunList(), WrittenAt(*node), node->GetFileSize()});
    }
    // A folder's clusters held its entries as last written: it weighs like a
    // file written then.
    std::vector<OwnedRuns> folderRuns;
    for (const DeletedFolderClusters& folder : folders) {
        if (!folder.folder->IsDeleted() || folder.clusters.empty())
            continue;
        folderRuns.emplace_back(CreateDataRunList());
        for (uint32_t cluster : folder.clusters) {
            const DataRun run(int64_t{cluster} - 2, 1);
            folderRuns.back()->AddDataRun(&run);
        }
        files.push_back(
            {folderRuns.back().get(), WrittenAt(*folder.folder), folder.folder->GetFileSize()});
    }
    const std::vector<SettledGuess> settled =
        SettleOverlappingGuesses(files, WhenOrderUnknown::kAllKeep);
    for (size_t i = 0; i < settled.size(); ++i) {
        if (i >= deleted.size()) {
            if (settled[i].runs)
                settled[i].runs->Release();
            continue;
        }
        if (settled[i].runs)
            deleted[i]->SetDataRunList(settled[i].runs);
        if (settled[i].orderUnknown)
            deleted[i]->AddPlacementDoubt(PlacementDoubt::kGuessed);
    }
}
