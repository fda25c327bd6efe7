#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "DirectoryTree.h"
#include "Progress.h"
#include "StopSignals.h"

// Receives the result trees of a scan; the nodes stay the engine's.
class CollectingTree : public IDrirectoryTree {
public:
    void ShowNodes(IFileNode** nodes, unsigned int count, int lost) override;
    void ShowFilesystemNode(IFilesystemNode* root) override;

    const std::vector<IFileNode*>& nodes() const { return nodes_; }
    // The searcher types of the trees announced so far.
    const std::set<_tagSearcherType>& treeTypes() const { return treeTypes_; }

private:
    std::vector<IFileNode*> nodes_;
    std::set<_tagSearcherType> treeTypes_;
};

// Shows progress on standard error: one updating line on a terminal,
// nothing elsewhere. Stops the scan once a stop signal arrived.
class ConsoleProgress : public IProgress {
public:
    ConsoleProgress();
    int UpdateProgress(_PROGRESS_INFO* info) override;
    int Continued() override { return StopRequested() ? 0 : 1; }
    int shouldBuild() override { return 1; }
    // Ends the updating line.
    void Close();

    RESULT_CODE lastResult() const { return lastResult_; }
    // What the scan could and could not read, each note once, in order.
    const std::vector<std::string>& notes() const { return notes_; }
    // Some note told of a structure, or a part of one, that could not be read.
    bool somethingUnread() const { return somethingUnread_; }

private:
    bool terminal_;
    std::vector<std::string> notes_;
    bool somethingUnread_ = false;
    int shown_ = -1;
    RESULT_CODE lastResult_ = 0;
};

// Stops copy-out once a stop signal arrived; shows nothing.
class CopyStop : public IProgress {
public:
    int UpdateProgress(_PROGRESS_INFO* /*info*/) override { return 0; }
    int Continued() override { return StopRequested() ? 0 : 1; }
    int shouldBuild() override { return 1; }
};
