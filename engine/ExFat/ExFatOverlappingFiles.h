#pragma once

#include <cstdint>
#include <vector>

class CExFatFileNode;

// A deleted folder with the clusters the scan read its entries from.
struct DeletedFolderClusters {
    CExFatFileNode* folder = nullptr;
    std::vector<uint32_t> clusters;
};

// Once a volume's files are listed: where the clusters taken for deleted
// files and those of deleted folders overlap, the one written last keeps
// them and the files among the others are marked overwritten there; where
// none is known to be last, each file keeps them as a guess (see
// SettleOverlappingGuesses). A folder that loses a cluster is left as it is,
// with the files listed from it: nothing of a folder is copied, and entry
// sets read whole there are rarely a file's bytes. Live files and folders
// are passed over.
void SettleOverlappingDeletedFiles(const std::vector<CExFatFileNode*>& nodes,
                                   const std::vector<DeletedFolderClusters>& folders);
