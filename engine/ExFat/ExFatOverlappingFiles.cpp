#include "ExFatOverlappingFiles.h"

#include <algorithm>

#include "DataRunList.h"
#include "ExFatFileNode.h"
#include "OverlappingGuesses.h"

void SettleOverlappingDeletedFiles(const std::vector<CExFatFileNode*>& nodes) {
    std::vector<CExFatFileNode*> deleted;
    std::vector<GuessedFile> files;
    for (CExFatFileNode* node : nodes) {
        if (!node->IsDeleted() || node->IsDirectory() || !node->GetDataRunList())
            continue;
        deleted.push_back(node);
        files.push_back({node->GetDataRunList(),
                         std::max(node->GetCreationTime(), node->GetModificationTime()),
                         node->GetFileSize()});
    }
    const std::vector<IDataRunList*> settled = SettleOverlappingGuesses(files);
    for (size_t i = 0; i < settled.size(); ++i) {
        if (settled[i])
            deleted[i]->SetDataRunList(settled[i]);
    }
}
