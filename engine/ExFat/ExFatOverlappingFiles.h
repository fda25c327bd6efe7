#pragma once

#include <vector>

class CExFatFileNode;

// Once a volume's files are listed: where the clusters taken for two deleted
// files overlap, the file written last keeps them and the others are marked
// overwritten there (see SettleOverlappingGuesses). Live files and folders
// are passed over.
void SettleOverlappingDeletedFiles(const std::vector<CExFatFileNode*>& nodes);
