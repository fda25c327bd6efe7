#include "NTFSHeldNodes.h"

#include <algorithm>
#include <cstdint>

#include "DataRunList.h"
#include "DirectoryTreeBuilder.h"
#include "NTFSFileNode.h"
#include "OverlappingGuesses.h"

namespace {

// Order among records whose times do not compare: this volume's own records
// came after everything an earlier format left.
constexpr uint64_t kThisVolume = UINT64_MAX;
constexpr uint64_t kInUseAtFormat = UINT64_MAX - 1;

uint64_t ChangedAt(CNTFSFileNode& node) {
    const CNTFSFileProperties* properties = node.GetFileProperties();
    const uint64_t time = properties != nullptr ? properties->GetRecordChangeTime() : 0;
    return std::min(time, kInUseAtFormat - 1);
}

}  // namespace

NTFSHeldNodes::~NTFSHeldNodes() {
    for (const Held& held : held_)
        held.node->Release();
}

void NTFSHeldNodes::Hold(CNTFSFileNode* node, Kind kind) {
    held_.push_back({node, kind});
}

void NTFSHeldNodes::Settle(bool earlierFormat) {
    std::vector<GuessedFile> files;
    std::vector<CNTFSFileNode*> nodes;
    for (const Held& held : held_) {
        if (!earlierFormat && held.kind != Kind::kDeleted)
            continue;
        IDataRunList* runs = held.node->GetDataRunList();
        GuessedFile file;
        // Data inside a record names no clusters.
        file.runs = runs != nullptr && !runs->IsResident() ? runs : nullptr;
        file.size = held.node->GetFileSize();
        switch (held.kind) {
            case Kind::kDeleted:
                file.writtenAt = earlierFormat ? kThisVolume : ChangedAt(*held.node);
                break;
            case Kind::kEarlierInUse:
                file.writtenAt = kInUseAtFormat;
                break;
            case Kind::kEarlierUnused:
                file.writtenAt = ChangedAt(*held.node);
                break;
        }
        files.push_back(file);
        nodes.push_back(held.node);
    }
    const std::vector<SettledGuess> settled =
        SettleOverlappingGuesses(files, WhenOrderUnknown::kAllLose);
    for (size_t i = 0; i < nodes.size(); ++i) {
        IDataRunList* kept = settled[i].runs;
        if (kept == nullptr)
            continue;
        if (earlierFormat && files[i].writtenAt == kThisVolume) {
            kept->Release();  // settled among themselves in the first pass
            continue;
        }
        nodes[i]->SetDataRunList(kept);
    }
}

void NTFSHeldNodes::Offer(IDirecotryTreeBuilder* builder) {
    Settle(false);
    if (std::any_of(held_.begin(), held_.end(),
                    [](const Held& held) { return held.kind != Kind::kDeleted; }))
        Settle(true);
    std::vector<Held> held = std::move(held_);
    held_.clear();
    for (const Held& one : held) {
        if (builder == nullptr || !builder->AddNode(one.node, SEARCHER_NTFS))
            one.node->Release();
    }
}
