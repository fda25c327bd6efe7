#include "HFSPlusBTree.h"

#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <unordered_set>

#include "ByteOrder.h"
#include "DirectoryTreeBuilder.h"
#include "HFSPlusBTNode.h"
#include "HFSPlusEndian.h"
#include "HFSPlusFileNode.h"
#include "HFSPlusNodeSalvage.h"
#include "HFSPlusProgress.h"
#include "HFSPlusRawfile.h"
#include "HFSPlusResult.h"
#include "HFSPlusTreeRebuild.h"
#include "HFSPlusVolume.h"

namespace {

struct ArrayDelete {
    void operator()(unsigned char* p) const { delete[] p; }
    void operator()(BTKey* p) const { delete[] reinterpret_cast<unsigned char*>(p); }
};
using KeyCopy = std::unique_ptr<BTKey, ArrayDelete>;
using DataCopy = std::unique_ptr<unsigned char, ArrayDelete>;

}  // namespace

bool IHFSPlusBTreeOption::CompareRecord(CHFSPlusBTNode* node, unsigned short n, const BTKey* key,
                                        int& order) {
    KeyCopy recordKey(KeyRead(node, n));
    if (!recordKey)
        return false;
    order = Compare(recordKey.get(), key);
    return true;
}

CHFSPlusBTree::CHFSPlusBTree(CHFSPlusVolume* volume, IHFSPlusBTreeOption* option)
    : volume_(volume), option_(option), result_(0) {
    if (volume == nullptr || option == nullptr)
        result_ = HFS_FAILURE(kResultBadArgument);
}

std::vector<uint32_t> IHFSPlusBTreeOption::GetLeafChains() {
    const BTHeaderRec* header = GetHeaderRec();
    if (header == nullptr || header->firstLeafNode == 0)
        return {};
    return {header->firstLeafNode};
}

RESULT_CODE CHFSPlusBTree::Search(const BTKey* key, HFSPlusSearchResult& result,
                                  unsigned char** record) {
    std::memset(&result, 0, sizeof(result));
    if (record != nullptr)
        *record = nullptr;
    lastSearchUncertain_ = false;
    if (option_ == nullptr || key == nullptr)
        return HFS_FAILURE(kResultBadArgument);
    bool metDamage = false;
    const RESULT_CODE code = SearchFromRoot(key, result, record, metDamage);
    if (IsSuccess(code) && (result.found == 1 || (!option_->IsPartial() && !metDamage)))
        return code;
    // A damaged index node, or leaves no index node reaches: the leaves still
    // lie in key order along their links.
    RESULT_CODE answer = code;
    for (uint32_t first : option_->GetLeafChains()) {
        HFSPlusSearchResult chained{};
        const RESULT_CODE chainedCode = SearchLeafChain(first, key, chained, record, metDamage);
        if (IsFailure(chainedCode)) {
            metDamage = true;
            continue;
        }
        if (chained.found == 1 || IsFailure(answer)) {
            result = chained;
            answer = chainedCode;
        }
        if (chained.found == 1)
            break;
    }
    lastSearchUncertain_ = result.found != 1 && metDamage;
    return answer;
}

RESULT_CODE CHFSPlusBTree::SearchLeafChain(uint32_t first, const BTKey* key,
                                           HFSPlusSearchResult& result, unsigned char** record,
                                           bool& metDamage) {
    const BTHeaderRec& header = *option_->GetHeaderRec();
    std::unordered_set<uint32_t> visited;
    for (uint32_t number = first; number != 0;) {
        if (visited.size() > header.totalNodes || !visited.insert(number).second)
            return HFS_FAILURE(kResultMalformed);
        std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNodeAt(number, 1));
        if (!node || node->GetDescriptor() == nullptr || node->GetKind() != kBTLeafNode)
            return HFS_FAILURE(kResultMalformed);
        metDamage = metDamage || option_->IsDamaged(number);
        for (unsigned short n = 0; n < node->GetRecordCount(); ++n) {
            int order = 0;
            if (!option_->CompareRecord(node.get(), n, key, order))
                return HFS_FAILURE(kResultMalformed);
            if (order < 0)
                continue;
            if (order == 0 && record != nullptr) {
                *record = option_->DataRead(node.get(), n);
                if (*record == nullptr)
                    return HFS_FAILURE(kResultMalformed);
            }
            result.nodeNumber = number;
            result.recordIndex = n;
            result.found = order == 0 ? 1 : 0;
            return kResultSuccess;
        }
        number = node->GetDescriptor()->fLink;
    }
    return kResultSuccess;
}

RESULT_CODE CHFSPlusBTree::SearchFromRoot(const BTKey* key, HFSPlusSearchResult& result,
                                          unsigned char** record, bool& metDamage) {
    uint32_t number = option_->GetRoot();
    if (number == 0)
        return option_->GetLastError();
    uint8_t height = option_->GetHeaderRec() != nullptr
                         ? static_cast<uint8_t>(option_->GetHeaderRec()->treeDepth)
                         : 0;

    // Each step goes one level down; a tree deeper than the bound is damaged.
    for (int depth = 0; depth < kMostDepth; ++depth) {
        std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNodeAt(number, height));
        if (!node)
            return option_->GetLastError();
        if (node->GetDescriptor() == nullptr)
            return node->GetLastError();
        metDamage = metDamage || option_->IsDamaged(number);
        height = node->GetDescriptor()->height > 1 ? node->GetDescriptor()->height - 1 : 0;
        const unsigned short count = node->GetRecordCount();
        if (node->GetKind() == kBTIndexNode) {
            int chosen = count - 1;
            for (unsigned short n = 0; n < count; ++n) {
                int order = 0;
                if (!option_->CompareRecord(node.get(), n, key, order))
                    return option_->GetLastError();
                if (order >= 0) {
                    chosen = order == 0 ? n : n - 1;
                    break;
                }
            }
            // A key below the first key of an index node is in no leaf.
            if (chosen < 0)
                return HFS_QUIET_FAILURE(kResultMalformed);
            number = option_->GetChild(node.get(), static_cast<unsigned short>(chosen));
            if (number == 0)
                return option_->GetLastError();
            continue;
        }
        if (node->GetKind() != kBTLeafNode)
            return HFS_FAILURE(kResultMalformed);
        for (unsigned short n = 0; n < count; ++n) {
            int order = 0;
            if (!option_->CompareRecord(node.get(), n, key, order))
                return option_->GetLastError();
            if (order < 0)
                continue;
            if (order == 0 && record != nullptr) {
                *record = option_->DataRead(node.get(), n);
                if (*record == nullptr)
                    return option_->GetLastError();
            }
            result.nodeNumber = number;
            result.recordIndex = n;
            result.found = order == 0 ? 1 : 0;
            return kResultSuccess;
        }
        return kResultSuccess;
    }
    return HFS_FAILURE(kResultMalformed);
}

namespace {

struct LeafLinks {
    uint32_t forward;
    uint32_t backward;
};

}  // namespace

struct CHFSPlusBTree::Walk {
    IDirecotryTreeBuilder* builder;
    CHFSPlusQuickFileSystemSearchProgress* progress;
    std::unordered_set<uint32_t> visited;
    // Each leaf read, with its sibling links.
    std::map<uint32_t, LeafLinks> leavesRead;
    // Nodes that could not be read, whole or in part.
    std::set<uint32_t> damaged;
    // The folders whose own records were read, and the threads (name and
    // parent) of those whose records were not, by folder id. A thread is
    // dropped when its folder's record is read: most come after it.
    std::unordered_set<uint32_t> foldersRead;
    std::map<uint32_t, HFSPlusCatalogThread> folderThreads;
    bool stopped = false;
};

namespace {

// A stop or a lack of memory ends a walk; any other failure is one damaged node.
bool EndsTheWalk(RESULT_CODE code) {
    const uint32_t kind = ResultKindOf(code);
    return IsFailure(code) && (kind == kResultStopped || kind == kResultOutOfMemory);
}

// "the HFS+ catalog node 13 is damaged", naming the first few nodes.
std::string DamageNote(const std::set<uint32_t>& damaged) {
    constexpr size_t kMostNamed = 8;
    std::string note = damaged.size() == 1 ? "the HFS+ catalog node " : "the HFS+ catalog nodes ";
    size_t named = 0;
    for (uint32_t number : damaged) {
        if (named == kMostNamed)
            break;
        note += (named++ == 0 ? "" : ", ") + std::to_string(number);
    }
    if (damaged.size() > named)
        note += " and " + std::to_string(damaged.size() - named) + " more";
    return note + (damaged.size() == 1 ? " is" : " are") +
           " damaged; the files and folders listed there are lost";
}

}  // namespace

RESULT_CODE CHFSPlusBTree::Traverse(IDirecotryTreeBuilder* builder,
                                    CHFSPlusQuickFileSystemSearchProgress* progress) {
    if (option_ == nullptr)
        return HFS_FAILURE(kResultBadArgument);
    const uint32_t root = option_->GetRoot();
    Walk walk{builder, progress, {}, {}, {}, {}, {}, false};
    const BTHeaderRec* header = option_->GetHeaderRec();
    const auto depth = static_cast<uint8_t>(header != nullptr ? header->treeDepth : 0);
    const RESULT_CODE code = root != 0 ? WalkNode(walk, root, 0, depth) : option_->GetLastError();
    if (progress == nullptr || walk.stopped || EndsTheWalk(code) || progress->Continued() == 0)
        return code;
    if (IsSuccess(code) && walk.damaged.empty() && !option_->IsPartial())
        return PlaceFoldersByThreads(walk);
    // Leaves below a damaged node, and leaves of a rebuilt tree that no index
    // node reaches, are still linked to their siblings.
    const RESULT_CODE linked = WalkSiblings(walk);
    if (walk.stopped || EndsTheWalk(linked))
        return linked;
    // Nodes that could not be read are named with their sectors by the
    // volume; the others held nonsense.
    std::set<uint32_t> malformed;
    for (uint32_t number : walk.damaged) {
        if (!option_->IsDamaged(number))
            malformed.insert(number);
    }
    if (!malformed.empty())
        progress->NoteNotRead(DamageNote(malformed));
    // The damage costs only what the damaged nodes held.
    if (!walk.leavesRead.empty())
        return PlaceFoldersByThreads(walk);
    return IsFailure(code) || walk.damaged.empty() ? code : HFS_FAILURE(kResultMalformed);
}

RESULT_CODE CHFSPlusBTree::WalkSiblings(Walk& walk) {
    // A link to follow: to `number` from leaf `from` (0: a chain's first leaf).
    struct Link {
        uint32_t number;
        uint32_t from;
        bool forward;
    };
    std::vector<Link> pending;
    auto follow = [&](uint32_t from, const LeafLinks& links) {
        if (links.backward != 0 && walk.leavesRead.count(links.backward) == 0)
            pending.push_back({links.backward, from, false});
        if (links.forward != 0 && walk.leavesRead.count(links.forward) == 0)
            pending.push_back({links.forward, from, true});
    };
    for (const auto& [number, links] : walk.leavesRead)
        follow(number, links);
    const std::vector<uint32_t> chains = option_->GetLeafChains();
    for (auto first = chains.rbegin(); first != chains.rend(); ++first)
        pending.push_back({*first, 0, true});
    // Each leaf is read once and adds at most two links, so the walk ends.
    while (!pending.empty()) {
        const Link link = pending.back();
        pending.pop_back();
        if (link.number == 0 || walk.leavesRead.count(link.number) != 0)
            continue;  // read since the link was noted
        if (walk.progress->Continued() == 0) {
            walk.stopped = true;
            return kResultSuccess;
        }
        std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNodeAt(link.number, 1));
        if (!node) {
            const RESULT_CODE code = option_->GetLastError();
            if (EndsTheWalk(code))
                return code;
            walk.damaged.insert(link.number);
            continue;
        }
        // A damaged link must not lead to a stranger node: the leaf reached
        // links back to the leaf it was reached from.
        const BTNodeDescriptor& descriptor = *node->GetDescriptor();
        const uint32_t back = link.forward ? descriptor.bLink : descriptor.fLink;
        if (node->GetKind() != kBTLeafNode || (link.from != 0 && back != link.from))
            continue;
        if (option_->IsDamaged(link.number))
            walk.damaged.insert(link.number);
        const RESULT_CODE code = ReadLeaf(walk, link.number, *node);
        if (walk.stopped || EndsTheWalk(code))
            return code;
        follow(link.number, walk.leavesRead[link.number]);
    }
    return kResultSuccess;
}

RESULT_CODE CHFSPlusBTree::ReadLeaf(Walk& walk, uint32_t number, CHFSPlusBTNode& node) {
    walk.leavesRead[number] = {node.GetDescriptor()->fLink, node.GetDescriptor()->bLink};
    for (unsigned short n = 0; n < node.GetRecordCount(); ++n) {
        if (walk.progress->Continued() == 0) {
            walk.stopped = true;
            return kResultSuccess;
        }
        KeyCopy key(option_->KeyRead(&node, n));
        DataCopy data(key ? option_->DataRead(&node, n) : nullptr);
        if (!key || !data) {
            // The node's offsets bound each record: one record's damage
            // leaves the others readable.
            const RESULT_CODE code = option_->GetLastError();
            if (EndsTheWalk(code))
                return code;
            walk.damaged.insert(number);
            continue;
        }
        if (walk.builder == nullptr) {
            option_->KeyPrint(key.get());
            option_->DataPrint(data.get());
            continue;
        }
        const auto* record = reinterpret_cast<const HFSPlusCatalogRecord*>(data.get());
        // Packed fields are copied out before binding: they may be misaligned.
        if (record->recordType == kHFSPlusFolderThreadRecord) {
            const uint32_t id = key->catalog.parentID;
            if (walk.foldersRead.count(id) == 0)
                walk.folderThreads.emplace(id, record->thread);
        }
        if (record->recordType == kHFSPlusFolderRecord) {
            const uint32_t id = record->folder.folderID;
            walk.foldersRead.insert(id);
            walk.folderThreads.erase(id);
        }
        const RESULT_CODE code = AddFileNode(walk, key.get(), record);
        if (IsFailure(code))
            return code;
    }
    return kResultSuccess;
}

RESULT_CODE CHFSPlusBTree::AddFileNode(Walk& walk, const BTKey* key,
                                       const HFSPlusCatalogRecord* record) {
    auto* fileNode = new (std::nothrow) CHFSPlusFileNode(volume_, key, record, 0);
    if (fileNode == nullptr)
        return HFS_FAILURE(kResultOutOfMemory);
    if (fileNode->GetCurrentNodeID() == -1) {
        delete fileNode;  // thread records make no node
        return kResultSuccess;
    }
    walk.progress->UpdateProgress();
    if (!walk.builder->AddNode(fileNode, SEARCHER_HFSPLUS))
        delete fileNode;
    return kResultSuccess;
}

RESULT_CODE CHFSPlusBTree::PlaceFoldersByThreads(Walk& walk) {
    if (walk.builder == nullptr)
        return kResultSuccess;
    // A folder whose record was lost still has its name and parent in its
    // thread: its files are listed in it, not among the lost ones. What the
    // record alone held (its dates) is unknown.
    for (const auto& [id, thread] : walk.folderThreads) {
        BTKey key{};
        key.catalog.parentID = thread.parentID;
        key.catalog.nodeName = thread.nodeName;
        key.catalog.nodeName.length = CappedNameLength(thread.nodeName.length);
        key.catalog.keyLength = static_cast<uint16_t>(6 + 2 * key.catalog.nodeName.length);
        HFSPlusCatalogRecord folder{};
        folder.folder.recordType = kHFSPlusFolderRecord;
        folder.folder.folderID = id;
        const RESULT_CODE code = AddFileNode(walk, &key, &folder);
        if (IsFailure(code))
            return code;
    }
    return kResultSuccess;
}

RESULT_CODE CHFSPlusBTree::WalkNode(Walk& walk, uint32_t number, int depth, uint8_t height) {
    if (walk.progress != nullptr && walk.progress->Continued() == 0)
        return HFS_FAILURE(kResultStopped);
    walk.visited.insert(number);
    std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNodeAt(number, height));
    // What a node read in part lost may be reached through the leaves' links.
    if (option_->IsDamaged(number))
        walk.damaged.insert(number);
    RESULT_CODE code = kResultSuccess;
    if (!node)
        code = option_->GetLastError();
    else if (node->GetKind() != kBTIndexNode && node->GetKind() != kBTLeafNode)
        code = HFS_FAILURE(kResultMalformed);
    if (IsFailure(code)) {
        if (!EndsTheWalk(code))
            walk.damaged.insert(number);
        return code;
    }
    const unsigned short count = node->GetRecordCount();
    if (count == 0 || walk.progress == nullptr)
        return kResultSuccess;
    if (node->GetKind() == kBTLeafNode)
        return ReadLeaf(walk, number, *node);

    for (unsigned short n = 0; n < count; ++n) {
        if (walk.progress->Continued() == 0) {
            walk.stopped = true;
            return kResultSuccess;
        }
        // A child pointer back up the tree or across to a visited node is a
        // loop, and one past the deepest tree is damaged: this index record is.
        const uint32_t child = option_->GetChild(node.get(), n);
        if (child == 0 || depth + 1 >= kMostDepth || walk.visited.count(child) != 0) {
            walk.damaged.insert(number);
            continue;
        }
        const uint8_t below = node->GetDescriptor()->height > 1
                                  ? static_cast<uint8_t>(node->GetDescriptor()->height - 1)
                                  : 0;
        const RESULT_CODE childCode = WalkNode(walk, child, depth + 1, below);
        if (walk.stopped || EndsTheWalk(childCode))
            return childCode;
    }
    return kResultSuccess;
}

CHFSPlusBTreeOptionBase::CHFSPlusBTreeOptionBase(CHFSPlusVolume* volume, CHFSPlusRawfile* file,
                                                 const HFSPlusTreeWords& words)
    : volume_(volume), file_(file), words_(words) {
    if (volume == nullptr || file == nullptr) {
        result_ = HFS_FAILURE(kResultBadArgument);
        return;
    }
    nodeSize_ = PreGetNodeSize(file);
    if (nodeSize_ == 0)
        return;
    headerNode_ = CreateNode(0);
    if (headerNode_ == nullptr)
        return;
    unsigned short length = 0;
    const unsigned char* record = headerNode_->GetRecord(0, &length);
    if (headerNode_->GetKind() != kBTHeaderNode || record == nullptr ||
        length < sizeof(BTHeaderRec)) {
        result_ = HFS_FAILURE(kResultMalformed);
        return;
    }
    std::memcpy(&header_, record, sizeof(header_));
    flipBTHeaderRec(&header_);
    hasHeader_ = true;
    result_ = kResultSuccess;
}

CHFSPlusBTreeOptionBase::~CHFSPlusBTreeOptionBase() {
    delete tree_;
    delete headerNode_;
}

void CHFSPlusBTreeOptionBase::MakeTree() {
    tree_ = new (std::nothrow) CHFSPlusBTree(volume_, this);
    if (tree_ == nullptr) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
    } else if (IsSuccess(result_)) {
        result_ = tree_->GetLastError();
    }
}

bool CHFSPlusBTreeOptionBase::CheckHeader(uint64_t treeBytes) {
    if (volume_ == nullptr || file_ == nullptr)
        return false;
    const HFSPlusTreeReader read = [this](uint64_t offset, unsigned char* into, size_t length,
                                          HFSPlusReadGaps& gaps) {
        return file_->ReadReadable(offset, into, length, gaps) == length;
    };
    if (hasHeader_ && HFSPlusHeaderFitsNodes(header_, treeBytes, read))
        return false;
    HFSPlusRebuiltTree rebuilt;
    if (!HFSPlusRebuildTree(treeBytes, hasHeader_ ? header_ : StatedHeader(), read, rebuilt))
        return false;
    header_ = rebuilt.header;
    hasHeader_ = true;
    nodeSize_ = header_.nodeSize;
    rebuiltChains_ = std::move(rebuilt.leafChains);
    partial_ = !rebuilt.whole;
    result_ = kResultSuccess;
    return true;
}

BTHeaderRec CHFSPlusBTreeOptionBase::StatedHeader() {
    BTHeaderRec header{};
    unsigned char first[sizeof(BTNodeDescriptor) + sizeof(BTHeaderRec)];
    if (file_->Read(0, first, sizeof(first)) == sizeof(first)) {
        std::memcpy(&header, first + sizeof(BTNodeDescriptor), sizeof(header));
        flipBTHeaderRec(&header);
    }
    return header;
}

std::vector<uint32_t> CHFSPlusBTreeOptionBase::GetLeafChains() {
    return rebuiltChains_.empty() ? IHFSPlusBTreeOption::GetLeafChains() : rebuiltChains_;
}

uint16_t CHFSPlusBTreeOptionBase::PreGetNodeSize(CHFSPlusRawfile* file) {
    unsigned char first[512];
    HFSPlusReadGaps gaps;
    if (file->ReadReadable(0, first, sizeof(first), gaps) != sizeof(first)) {
        result_ = HFS_FAILURE(kResultShortRead);
        return 0;
    }
    constexpr unsigned kNodeSizeAt = sizeof(BTNodeDescriptor) + 18;
    if (gaps.Touches(kNodeSizeAt, 2)) {
        headerGapByte_ = gaps.FirstByte();
        result_ = HFS_QUIET_FAILURE(kResultShortRead);
        return 0;
    }
    const uint16_t size = ReadBE16(first + kNodeSizeAt);
    // Node sizes are powers of two from 512 to 32 KiB.
    if (size < 512 || size > CHFSPlusBTNode::kMostNodeSize || (size & (size - 1)) != 0) {
        result_ = HFS_FAILURE(kResultMalformed);
        return 0;
    }
    return size;
}

uint32_t CHFSPlusBTreeOptionBase::GetChild(CHFSPlusBTNode* node, unsigned short n) {
    if (node == nullptr || node->GetDescriptor() == nullptr) {
        result_ = node != nullptr ? node->GetLastError() : HFS_FAILURE(kResultBadArgument);
        return 0;
    }
    if (node->GetKind() != kBTIndexNode) {
        result_ = HFS_FAILURE(kResultMalformed);
        return 0;
    }
    unsigned short length = 0;
    const unsigned char* record = node->GetRecord(n, &length);
    if (record == nullptr || length < 2) {
        result_ = HFS_FAILURE(kResultMalformed);
        return 0;
    }
    // The pointer follows the key and must lie inside the record.
    const unsigned keyEnd = ReadBE16(record) + 2u;
    if (keyEnd + 4u > length) {
        result_ = HFS_FAILURE(kResultMalformed);
        return 0;
    }
    const uint32_t child = ReadBE32(record + keyEnd);
    if (child == 0)
        result_ = HFS_FAILURE(kResultMalformed);
    return child;
}

uint32_t CHFSPlusBTreeOptionBase::GetRoot() {
    if (!hasHeader_) {
        result_ = HFS_FAILURE(kResultNotInitialised);
        return 0;
    }
    if (header_.rootNode == 0)
        result_ = HFS_QUIET_FAILURE(kResultMissingObject);  // an empty tree
    return header_.rootNode;
}

CHFSPlusBTNode* CHFSPlusBTreeOptionBase::CreateNodeAt(uint32_t number, uint8_t height) {
    if (file_ == nullptr || nodeSize_ == 0) {
        result_ = HFS_FAILURE(kResultNotInitialised);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) unsigned char[nodeSize_];
    if (buffer == nullptr) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return nullptr;
    }
    const uint64_t offset = uint64_t{number} * nodeSize_;
    HFSPlusReadGaps gaps;
    if (file_->ReadReadable(offset, buffer, nodeSize_, gaps) != nodeSize_) {
        delete[] buffer;
        result_ = HFS_FAILURE(kResultShortRead);
        return nullptr;
    }
    if (!gaps.Empty()) {
        const std::vector<unsigned char> kept =
            number == 0
                ? HeaderRecordAlone(buffer, nodeSize_, gaps)
                : SalvageNode(buffer, nodeSize_, gaps, height,
                              [this](const unsigned char* record, size_t available, int8_t kind) {
                                  return RecordLength(record, available, kind);
                              });
        const int8_t kind = !kept.empty() ? static_cast<int8_t>(kept[8])
                                          : (height == 1 ? kBTLeafNode : kBTIndexNode);
        NoteDamagedNode(number, offset, gaps, kind, !kept.empty());
        if (kept.empty()) {
            delete[] buffer;
            result_ = HFS_QUIET_FAILURE(kResultShortRead);
            return nullptr;
        }
        std::memcpy(buffer, kept.data(), nodeSize_);
    }
    auto* node = new (std::nothrow) CHFSPlusBTNode(buffer, nodeSize_, 1);
    if (node == nullptr) {
        delete[] buffer;
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return nullptr;
    }
    if (node->GetDescriptor() == nullptr) {
        result_ = node->GetLastError();
        delete node;
        return nullptr;
    }
    return node;
}

std::vector<unsigned char> CHFSPlusBTreeOptionBase::HeaderRecordAlone(const unsigned char* node,
                                                                      uint16_t size,
                                                                      const HFSPlusReadGaps& gaps) {
    constexpr uint16_t kRecordEnd = sizeof(BTNodeDescriptor) + sizeof(BTHeaderRec);
    if (gaps.Touches(0, kRecordEnd) || static_cast<int8_t>(node[8]) != kBTHeaderNode)
        return {};
    std::vector<unsigned char> alone(size, 0);
    std::memcpy(alone.data(), node, kRecordEnd);
    alone[10] = 0;
    alone[11] = 1;  // one record
    alone[size - 2] = 0;
    alone[size - 1] = sizeof(BTNodeDescriptor);
    alone[size - 4] = 0;
    alone[size - 3] = kRecordEnd;
    return alone;
}

uint64_t CHFSPlusBTreeOptionBase::VolumeSectorOf(uint64_t treeOffset) const {
    const uint64_t byte = file_->VolumeOffsetOf(treeOffset);
    const uint32_t sectorSize = volume_->GetSectorSize();
    return byte == UINT64_MAX || sectorSize == 0 ? 0 : byte / sectorSize;
}

void CHFSPlusBTreeOptionBase::NoteDamagedNode(uint32_t number, uint64_t offset,
                                              const HFSPlusReadGaps& gaps, int8_t kind, bool kept) {
    damagedNodes_.insert(number);
    const uint64_t sector = VolumeSectorOf(offset + gaps.FirstByte());
    if (number == 0 && !kept) {
        headerGapByte_ = std::min(headerGapByte_, offset + gaps.FirstByte());
        return;  // what the header's loss costs is told once the tree is opened
    }
    if (number == 0) {
        volume_->Damage().Note(std::string("HFS+ ") + words_.name + " header node", sector, true,
                               "the tree is read without its map of nodes in use");
        return;
    }
    const std::string structure =
        std::string("HFS+ ") + words_.name + " node " + std::to_string(number);
    const std::string cost =
        kind == kBTLeafNode ? std::string(words_.leafCost) + (kept ? " there" : "") + " are lost"
                            : "the nodes below it are reached through their neighbours";
    volume_->Damage().Note(structure, sector, kept, cost);
}

void CHFSPlusBTreeOptionBase::NoteHeaderUnreadable(const std::string& cost) {
    if (!HeaderUnreadable())
        return;
    volume_->Damage().Note(std::string("HFS+ ") + words_.name + " header node",
                           VolumeSectorOf(headerGapByte_), false, cost);
}

RESULT_CODE CHFSPlusBTreeOptionBase::Search(const BTKey* key, HFSPlusSearchResult& result,
                                            unsigned char** record) {
    if (tree_ == nullptr)
        return HFS_FAILURE(kResultNotInitialised);
    return tree_->Search(key, result, record);
}

bool CHFSPlusBTreeOptionBase::LastSearchUncertain() const {
    return tree_ != nullptr && tree_->LastSearchUncertain();
}

RESULT_CODE CHFSPlusBTreeOptionBase::Traverse(IDirecotryTreeBuilder* builder,
                                              CHFSPlusQuickFileSystemSearchProgress* progress) {
    if (tree_ == nullptr)
        return HFS_FAILURE(kResultNotInitialised);
    return tree_->Traverse(builder, progress);
}
