/*
 * Collects the nodes each searcher reports into one result tree per searcher type, each under its
 * own top folder. AddNode filters and records every node by id, then runs a linking pass that
 * hands the nodes now connected to the top folder to the tree sink. Some nodes are held back until
 * the tree is finished: those that may belong to a recycle bin, and the nodes under the HFS+
 * private data folder. A trash folder becomes a child of the top folder. The builder owns every
 * node it accepts and releases them all when destroyed.
 */
#include "CDirectoryTreeBuilder.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <typeinfo>

#include "DirectoryTree.h"
#include "RecoveryFilter.h"
#include "RecycleBin.h"
#include "SearchedPartitionInfo.h"

namespace {

// The clock used when the caller gives none: real steady time and real sleeps.
class SystemClock final : public ITreeBuilderClock {
public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    void Wait(std::chrono::milliseconds duration) override {
        std::this_thread::sleep_for(duration);
    }
};

// Appended to the root name to name a type's top folder, e.g. "Disk" + "(NTFS)" gives
// "Disk(NTFS)". Unknown types add nothing.
const char* TopFolderSuffix(_tagSearcherType type) {
    switch (type) {
        case SEARCHER_HFSPLUS:
            return "(HFS+)";
        case SEARCHER_FAT:
            return "(FAT/FAT32)";
        case SEARCHER_EXFAT:
            return "(ExFat)";
        case SEARCHER_RAW_BY_TYPE:
            return "(RAW Files)";
        case SEARCHER_NTFS:
            return "(NTFS)";
        case SEARCHER_RAW_BY_TAG:
            return "(Label RAW Files)";
        case SEARCHER_APFS:
            return "(APFS)";
        default:
            return "";
    }
}

// A null name reads as "", so callers can compare it and index its first byte without a check.
const char* NameOf(CFileNode* node) {
    const char* name = node->GetFileName();
    return name ? name : "";
}

// A scan offers millions of nodes of a handful of classes: the class that
// last passed dynamic_cast is recognised by its type_info alone.
CFileNode* AsFileNode(IFileNode* node) {
    // Holds one type only. A node of another class replaces it only when its dynamic_cast
    // succeeds, so a class not derived from CFileNode always takes the slow path. A race on this
    // pointer only costs an extra dynamic_cast.
    static std::atomic<const std::type_info*> lastFileNodeType{nullptr};
    if (!node) {
        return nullptr;
    }
    const std::type_info* type = &typeid(*node);
    if (type == lastFileNodeType.load(std::memory_order_relaxed)) {
        return static_cast<CFileNode*>(node);
    }
    auto* fileNode = dynamic_cast<CFileNode*>(node);
    if (fileNode) {
        lastFileNodeType.store(type, std::memory_order_relaxed);
    }
    return fileNode;
}

// Exact, case-sensitive matches only.
bool IsTrashName(const char* name) {
    return std::strcmp(name, ".Trashes") == 0 || std::strcmp(name, ".Trash") == 0;
}

}  // namespace

// All builders share one SystemClock when `clock` is null. The caller frees the builder with
// Release.
IDirecotryTreeBuilder* CreateTreeBuilder(bool restoring, ITreeBuilderClock* clock,
                                         std::chrono::milliseconds setupPause) {
    static SystemClock systemClock;
    return new CDirectoryTreeBuilder(restoring, clock ? clock : &systemClock, setupPause);
}

IDirecotryTreeBuilder* CreateTreeBuilder(bool restoring, std::chrono::milliseconds setupPause) {
    return CreateTreeBuilder(restoring, nullptr, setupPause);
}

CDirectoryTreeBuilder::CDirectoryTreeBuilder(bool restoring, ITreeBuilderClock* clock,
                                             std::chrono::milliseconds setupPause)
    : restoring_(restoring), clock_(clock), setupPause_(setupPause) {}

// Entries left kGone hold a null node and are skipped.
CDirectoryTreeBuilder::~CDirectoryTreeBuilder() {
    // Everything the builder accepted is its own, shown or not.
    for (Tree& tree : trees_) {
        for (const _TREE_NODE_ENTRY& entry : tree.nodes) {
            if (entry.node) {
                entry.node->Release();
            }
        }
        for (auto* list : {&tree.recycle.files, &tree.recycle.folders, &tree.recycle.infoFiles}) {
            for (CFileNode* node : *list) {
                node->Release();
            }
        }
        for (CFilesystemNode* lost : tree.lostFolders) {
            lost->Release();
        }
        tree.topFolder->Release();
    }
    trees_.clear();
}

// Null arguments fail and change nothing. An empty root name becomes "Disk".
bool CDirectoryTreeBuilder::Initialize(const char* rootName, IDrirectoryTree* tree,
                                       IRecoveryFilter* filter) {
    if (!rootName || !tree || !filter) {
        return false;
    }
    tree_ = tree;
    filter_ = filter;
    building_ = false;
    rootName_ = *rootName ? rootName : "Disk";
    return true;
}

void CDirectoryTreeBuilder::Release() {
    delete this;
}

// Counted as waiting under the RAW-by-type searcher, and only when the filter takes the extension.
void CDirectoryTreeBuilder::CountFoundLater(const char* extension, int change) {
    if (tree_ != nullptr && filter_ != nullptr && filter_->IsExtensionValid(extension))
        tree_->CountFoundOf(SEARCHER_RAW_BY_TYPE, FoundChange::kWaiting, change);
}

void CDirectoryTreeBuilder::CountFoundAhead(_tagSearcherType type, const char* name, bool deleted) {
    if (tree_ == nullptr || filter_ == nullptr || name == nullptr)
        return;
    // The kind is that of the name's extension, as the listing's filter sees it.
    const char* dot = std::strrchr(name, '.');
    // A name with no dot passes a null extension; "a.JPG" passes "JPG". A file that is not deleted
    // counts only when the filter shows normal files.
    if ((deleted || filter_->ShowNormalFiles()) &&
        filter_->IsExtensionValid(dot != nullptr ? dot + 1 : nullptr))
        tree_->CountFoundOf(type, FoundChange::kExpected, 1);
}

// A later call for the same partition index replaces its origin. A null partition clears the
// current one but leaves the map as it is.
void CDirectoryTreeBuilder::SetPartitonDevice(CSearchedPartitionInfo* partition,
                                              IStorageDevice* device) {
    partition_ = partition;
    device_ = device;
    if (partition != nullptr) {
        partitionOrigins_[partition->partitionIndex] = {
            static_cast<int64_t>(partition->firstDataSector),
            static_cast<int>(partition->sectorsPerCluster)};
    }
}

// One tree per type. std::list keeps the returned pointer valid while later trees are added.
CDirectoryTreeBuilder::Tree* CDirectoryTreeBuilder::FindTree(_tagSearcherType type) {
    for (Tree& tree : trees_) {
        if (tree.type == type) {
            return &tree;
        }
    }
    return nullptr;
}

// A second call for the same type keeps the first tree and its top id.
bool CDirectoryTreeBuilder::AddSearcherInfo(_tagSearcherType type, long long topId) {
    if (FindTree(type)) {
        return true;
    }
    const std::string name = rootName_ + TopFolderSuffix(type);
    Tree& tree = trees_.emplace_back();
    tree.type = type;
    tree.topFolder = new CFilesystemNode(name.c_str(), rootName_.c_str(), type, topId);
    tree.topId = topId;
    tree.lastBuildTime = clock_->Now();
    return true;
}

bool CDirectoryTreeBuilder::AddNode(IFileNode* offered, _tagSearcherType type) {
    // Every node class derives from CFileNode; anything else could never be linked.
    CFileNode* node = AsFileNode(offered);
    if (!node || !filter_ || !filter_->IsFileNodeValid(node)) {
        return false;
    }
    const long long id = node->GetCurrentNodeID();
    const long long parentId = node->GetParentNodeID();
    // A node that is its own parent could never reach the top folder.
    if (id == parentId) {
        return false;
    }
    Tree* found = FindTree(type);
    if (!found) {
        return false;
    }
    Tree& tree = *found;

    // Held until the tree is finished: only then is it known whether the node
    // lies in a recycle bin or merely has a name like a recycled file's.
    if (!building_ && type != SEARCHER_APFS && IsRecycled(tree, node)) {
        HoldBack(tree, node);
        return true;
    }

    // The counts include nodes refused further down: the private data folder, duplicates and nodes
    // beyond the position limit.
    ++tree.addedCount;
    ++tree.addedSinceLastBuild;

    const char* name = NameOf(node);
    // Only the first such folder, and only directly below the top, when not restoring. It is never
    // recorded, and the check on the next folders refuses those whose parent it is.
    if (!restoring_ && type == SEARCHER_HFSPLUS && tree.privateDataIds.empty() &&
        std::strcmp(name, "HFS+ Private Data") == 0 && parentId == tree.topId) {
        TakePrivateDataFolder(tree, id);
        return false;
    }

    const bool isFolder = node->IsDirectory() != 0;
    bool trashCandidate = false;
    // Only the first trash counts. One directly below the top is used as it is, and a user trash
    // is moved below the top. Any other is remembered by position as a candidate.
    if (isFolder && !tree.trashFound && IsTrashName(name)) {
        if (parentId == tree.topId) {
            MakeTrash(tree, node);
        } else if (IsUserTrash(tree, node)) {
            node->SetParentNodeID(tree.topId);
            MakeTrash(tree, node);
        } else {
            trashCandidate = true;
        }
    }

    // kNoPosition is kept free to mean "no position".
    if (tree.nodes.size() >= Tree::kNoPosition) {
        return false;  // positions are 32-bit; no volume comes near this
    }
    const auto position = static_cast<uint32_t>(tree.nodes.size());
    if (isFolder) {
        if (!tree.privateDataIds.empty() && tree.privateDataIds.front() == parentId) {
            return false;
        }
        if (!Record(tree, tree.folders, node, position)) {
            return false;
        }
        if (trashCandidate) {
            tree.trashCandidates.push_back(position);
        }
        // Some node waits for this id, so the next linking pass is told it has arrived.
        if (tree.waiters.Find(id)) {
            tree.arrivedIds.push_back(id);
        }
    } else {
        if (!Record(tree, tree.files, node, position)) {
            return false;
        }
        // Counted as found now, as the linking will show it.
        if (tree.type == SEARCHER_APFS || node->IsDeleted() || filter_->ShowNormalFiles()) {
            tree_->CountFoundOf(tree.type, FoundChange::kListed, 1);
        }
    }
    tree.nodes.push_back({node, _TREE_NODE_ENTRY::kPending});
    tree.fresh.push_back(position);

    // A pass that is not forced. Whatever it connects is counted as shown and handed over with no
    // lost nodes.
    Batch out;
    BuildTree(tree, out, false);
    if (!out.empty()) {
        tree.shownCount += out.size();
        HandOver(tree, out, 0);
    }
    return true;
}

// Returns false when the node repeats one already recorded, so AddNode refuses it. When restoring,
// every node is recorded.
bool CDirectoryTreeBuilder::Record(Tree& tree, NodeIdIndex& index, CFileNode* node,
                                   uint32_t position) {
    const long long id = node->GetCurrentNodeID();
    if (restoring_) {
        index.Add(id, position);
        return true;
    }
    // Empty means the id was new and has been added. Otherwise the earlier positions with this id
    // come back, and the node is added at the end unless one of them equals it. Different nodes
    // may therefore share an id.
    const std::span<const uint32_t> earlierPositions = index.AddIfNew(id, position);
    if (earlierPositions.empty()) {
        return true;
    }
    for (uint32_t earlierPosition : earlierPositions) {
        CFileNode* earlier = tree.nodes[earlierPosition].node;
        if (!earlier || !(*earlier == *node)) {
            continue;
        }
        // The same record reported twice: keep the first; an older copy
        // that still has data lends it its extents.
        if (node->GetFileSize() != 0 &&
            earlier->GetModificationTime() > node->GetModificationTime()) {
            earlier->MergeNode(node);
        }
        return false;
    }
    index.Add(id, position);
    return true;
}

// Three tests: a recycle bin at or above the node, a recycled file's name, or a parent among the
// folders held so far. A child that arrives before its held folder passes the last test.
bool CDirectoryTreeBuilder::IsRecycled(Tree& tree, CFileNode* node) const {
    if (CRecyclerFilter::IsRecycleBin(node)) {
        return true;
    }
    // Both kinds of recycled file start with "$" or "#"; most names are not
    // looked at twice.
    const char first = NameOf(node)[0];
    if ((first == '$' || first == '#') &&
        (CRecyclerFilter::IsRecoverNode(node) || CRecyclerFilter::IsRecoverNodeEx(node))) {
        return true;
    }
    return !tree.recycle.folderIds.empty() &&
           tree.recycle.folderIds.count(node->GetParentNodeID()) != 0;
}

// Attribute bit 0x10 marks a folder, as in IsRecycleBinSigleNode. Its id lets later children be
// held back through IsRecycled.
void CDirectoryTreeBuilder::HoldBack(Tree& tree, CFileNode* node) {
    if (node->GetAttribute() & 0x10) {
        tree.recycle.folders.push_back(node);
        tree.recycle.folderIds.insert(node->GetCurrentNodeID());
    } else if (std::strncmp(NameOf(node), "$I", 2) == 0) {
        tree.recycle.infoFiles.push_back(node);
    } else {
        tree.recycle.files.push_back(node);
    }
}

void CDirectoryTreeBuilder::TakePrivateDataFolder(Tree& tree, long long privateDataId) {
    tree.privateDataIds.push_back(privateDataId);
    // Folders already recorded below it are dropped. Until now the tree has not
    // been linked (it waits for this folder), so nothing hangs below them.
    for (uint32_t position = 0; position < tree.nodes.size(); ++position) {
        _TREE_NODE_ENTRY& entry = tree.nodes[position];
        CFileNode* folder = entry.node;
        // Only pending folders whose parent is the private data folder are dropped; deeper folders
        // stay recorded.
        if (!folder || entry.state != _TREE_NODE_ENTRY::kPending || !folder->IsDirectory() ||
            folder->GetParentNodeID() != privateDataId) {
            continue;
        }
        tree.folders.Remove(folder->GetCurrentNodeID(), position);
        folder->Release();
        // The entry stays in place, and in any waiter chain it is part of.
        entry.node = nullptr;
        entry.state = _TREE_NODE_ENTRY::kGone;
    }
}

// The trash is marked deleted, and trashFound stops any later trash name from being taken.
void CDirectoryTreeBuilder::MakeTrash(Tree& tree, CFileNode* node) {
    tree.trashId = node->GetCurrentNodeID();
    tree.trashFound = true;
    node->MarkDeleted();
}

// The node's own partition first, then the current partition, else {0, 2}.
CDirectoryTreeBuilder::ClusterOrigin CDirectoryTreeBuilder::OriginOf(CFileNode* node) const {
    const auto found = partitionOrigins_.find(node->GetBelongedPartition());
    if (found != partitionOrigins_.end()) {
        return found->second;
    }
    if (partition_ != nullptr) {
        return {static_cast<int64_t>(partition_->firstDataSector),
                static_cast<int>(partition_->sectorsPerCluster)};
    }
    return {0, 2};
}

// A "$R" file takes the name its "$I" twin (same rest of the name) records.
void CDirectoryTreeBuilder::RestoreRecycledName(Tree& tree, CFileNode* node,
                                                std::vector<CFileNode*>& infos) {
    // E.g. "$RAB12CD.jpg" matches "$IAB12CD.jpg": names are compared from their third byte over
    // the shorter length. Only the first match is tried. An info file of at most 1024 bytes is
    // read, then released and removed from `infos`. A larger one ends the search and stays in the
    // list.
    const char* name = NameOf(node);
    if (device_ == nullptr || std::strncmp(name, "$R", 2) != 0 ||
        CRecyclerFilter::IsRecycleBinSigleNode(node)) {
        return;
    }
    const size_t length = std::strlen(name);
    for (auto it = infos.begin(); it != infos.end(); ++it) {
        const char* infoName = NameOf(*it);
        const size_t shorter = std::min(length, std::strlen(infoName));
        if (shorter < 2 || std::strncmp(name + 2, infoName + 2, shorter - 2) != 0) {
            continue;
        }
        if ((*it)->GetFileSize() <= 1024) {
            const ClusterOrigin origin = OriginOf(node);
            CRecyclerFilter::RestorFileName(device_, node, *it, origin.start,
                                            origin.sectorsPerCluster, tree.type);
            (*it)->Release();
            infos.erase(it);
        }
        return;
    }
}
