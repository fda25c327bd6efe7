#pragma once

#include <cstdint>

#include "FileNode.h"

// Receiver of finished result trees. The nodes stay owned by the engine and
// remain valid until the tree builder is released with its controller.
class IDrirectoryTree {
public:
    virtual ~IDrirectoryTree() = default;
    // A batch of nodes just linked into a tree; lost is 1 for the lost-files batch.
    virtual void ShowNodes(IFileNode** nodes, unsigned int count, int lost) = 0;
    // The top folder of a new tree, announced before its first batch.
    virtual void ShowFilesystemNode(IFilesystemNode* root) = 0;
    // The files found so far changed by `change`: a file was taken into a
    // tree, or found but left to be offered later (and then counted off
    // again). Lets the count rise as files are found while the batches wait.
    virtual void CountFound(int64_t change) { (void)change; }
};
