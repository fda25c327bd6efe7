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
#include "HFSPlusProgress.h"
#include "HFSPlusRawfile.h"
#include "HFSPlusResult.h"
#include "HFSPlusTreeRebuild.h"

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
    if (option_ == nullptr || key == nullptr)
        return HFS_FAILURE(kResultBadArgument);
    const RESULT_CODE code = SearchFromRoot(key, result, record);
    if (IsSuccess(code) && (result.found == 1 || !option_->IsPartial()))
        return code;
    // A damaged index node, or leaves no index node reaches: the leaves still
    // lie in key order along their links.
    RESULT_CODE answer = code;
    for (uint32_t first : option_->GetLeafChains()) {
        HFSPlusSearchResult chained{};
        const RESULT_CODE chainedCode = SearchLeafChain(first, key, chained, record);
        if (IsFailure(chainedCode))
            continue;
        if (chained.found == 1 || IsFailure(answer)) {
            result = chained;
            answer = chainedCode;
        }
        if (chained.found == 1)
            break;
    }
    return answer;
}

RESULT_CODE CHFSPlusBTree::SearchLeafChain(uint32_t first, const BTKey* key,
                                           HFSPlusSearchResult& result, unsigned char** record) {
    const BTHeaderRec& header = *option_->GetHeaderRec();
    std::unordered_set<uint32_t> visited;
    for (uint32_t number = first; number != 0;) {
        if (visited.size() > header.totalNodes || !visited.insert(number).second)
            return HFS_FAILURE(kResultMalformed);
        std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNode(number));
        if (!node || node->GetDescriptor() == nullptr || node->GetKind() != kBTLeafNode)
            return HFS_FAILURE(kResultMalformed);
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
                                          unsigned char** record) {
    uint32_t number = option_->GetRoot();
    if (number == 0)
        return option_->GetLastError();

    // Each step goes one level down; a tree deeper than the bound is damaged.
    for (int depth = 0; depth < kMostDepth; ++depth) {
        std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNode(number));
        if (!node)
            return option_->GetLastError();
        if (node->GetDescriptor() == nullptr)
            return node->GetLastError();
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
    bool stopped = false;
};

namespace {

// A stop or a lack of memory ends a walk; any other failure is one damaged node.
bool EndsTheWalk(RESULT_CODE code) {
    const uint32_t kind = ResultKindOf(code);
    return IsFailure(code) && (kind == kResultStopped || kind == kResultOutOfMemory);
}

// "the HFS+ catalog node 13 could not be read", naming the first few nodes.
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
    return note + " could not be read";
}

}  // namespace

RESULT_CODE CHFSPlusBTree::Traverse(IDirecotryTreeBuilder* builder,
                                    CHFSPlusQuickFileSystemSearchProgress* progress) {
    if (option_ == nullptr)
        return HFS_FAILURE(kResultBadArgument);
    const uint32_t root = option_->GetRoot();
    Walk walk{builder, progress, {}, {}, {}, false};
    const RESULT_CODE code = root != 0 ? WalkNode(walk, root, 0) : option_->GetLastError();
    if (progress == nullptr || walk.stopped || EndsTheWalk(code) || progress->Continued() == 0)
        return code;
    if (IsSuccess(code) && walk.damaged.empty() && !option_->IsPartial())
        return code;
    // Leaves below a damaged node, and leaves of a rebuilt tree that no index
    // node reaches, are still linked to their siblings.
    const RESULT_CODE linked = WalkSiblings(walk);
    if (walk.stopped || EndsTheWalk(linked))
        return linked;
    if (!walk.damaged.empty())
        progress->NoteNotRead(DamageNote(walk.damaged));
    // The damage costs only what the damaged nodes held.
    if (!walk.leavesRead.empty())
        return kResultSuccess;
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
        std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNode(link.number));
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
        auto* fileNode = new (std::nothrow) CHFSPlusFileNode(
            volume_, key.get(), reinterpret_cast<HFSPlusCatalogRecord*>(data.get()), 0);
        if (fileNode == nullptr)
            return HFS_FAILURE(kResultOutOfMemory);
        if (fileNode->GetCurrentNodeID() == -1) {
            delete fileNode;  // thread records make no node
            continue;
        }
        walk.progress->UpdateProgress();
        if (!walk.builder->AddNode(fileNode, SEARCHER_HFSPLUS))
            delete fileNode;
    }
    return kResultSuccess;
}

RESULT_CODE CHFSPlusBTree::WalkNode(Walk& walk, uint32_t number, int depth) {
    if (walk.progress != nullptr && walk.progress->Continued() == 0)
        return HFS_FAILURE(kResultStopped);
    walk.visited.insert(number);
    std::unique_ptr<CHFSPlusBTNode> node(option_->CreateNode(number));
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
        const RESULT_CODE childCode = WalkNode(walk, child, depth + 1);
        if (walk.stopped || EndsTheWalk(childCode))
            return childCode;
    }
    return kResultSuccess;
}

CHFSPlusBTreeOptionBase::CHFSPlusBTreeOptionBase(CHFSPlusVolume* volume, CHFSPlusRawfile* file)
    : volume_(volume), file_(file) {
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
    const HFSPlusTreeReader read = [this](uint64_t offset, unsigned char* into, size_t length) {
        return file_->Read(offset, into, length) == length;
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
    if (file->Read(0, first, sizeof(first)) != sizeof(first)) {
        result_ = HFS_FAILURE(kResultShortRead);
        return 0;
    }
    const uint16_t size = ReadBE16(first + sizeof(BTNodeDescriptor) + 18);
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

CHFSPlusBTNode* CHFSPlusBTreeOptionBase::CreateNode(uint32_t number) {
    if (file_ == nullptr || nodeSize_ == 0) {
        result_ = HFS_FAILURE(kResultNotInitialised);
        return nullptr;
    }
    auto* buffer = new (std::nothrow) unsigned char[nodeSize_];
    if (buffer == nullptr) {
        result_ = HFS_FAILURE(kResultOutOfMemory);
        return nullptr;
    }
    if (file_->Read(uint64_t{number} * nodeSize_, buffer, nodeSize_) != nodeSize_) {
        delete[] buffer;
        result_ = HFS_FAILURE(kResultShortRead);
        return nullptr;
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

RESULT_CODE CHFSPlusBTreeOptionBase::Search(const BTKey* key, HFSPlusSearchResult& result,
                                            unsigned char** record) {
    if (tree_ == nullptr)
        return HFS_FAILURE(kResultNotInitialised);
    return tree_->Search(key, result, record);
}

RESULT_CODE CHFSPlusBTreeOptionBase::Traverse(IDirecotryTreeBuilder* builder,
                                              CHFSPlusQuickFileSystemSearchProgress* progress) {
    if (tree_ == nullptr)
        return HFS_FAILURE(kResultNotInitialised);
    return tree_->Traverse(builder, progress);
}
