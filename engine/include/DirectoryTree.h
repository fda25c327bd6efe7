#pragma once

#include <cstdint>

#include "EngineTypes.h"
#include "FileNode.h"

// How the files found came to change.
enum class FoundChange {
    kListed,    // taken into a searcher's tree
    kWaiting,   // found and sized, offered to the trees later
    kExpected,  // met by a searcher that lists its files when the scan ends
};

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
    // The same with where the change came from: `type` is the searcher
    // whose files changed. A receiver that cannot weigh expected files
    // against those listed later takes the others only.
    virtual void CountFoundOf(_tagSearcherType type, FoundChange how, int64_t change) {
        (void)type;
        if (how != FoundChange::kExpected)
            CountFound(change);
    }
};
