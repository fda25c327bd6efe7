#include "HFSPlusHeldBlocks.h"

#include <cstring>
#include <memory>
#include <unordered_set>

#include "HFSPlusBTNode.h"
#include "HFSPlusBTree.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusEndian.h"
#include "HFSPlusFormat.h"
#include "HFSPlusVolume.h"

namespace {

void HoldExtents(const HFSPlusExtentRecord& extents, HeldClusters& held) {
    for (const HFSPlusExtentDescriptor& extent : extents)
        held.Hold(extent.startBlock, extent.blockCount);
}

// An extents overflow record's data, copied whole.
struct OverflowExtents {
    HFSPlusExtentRecord extents;
};

template <typename Record>
Record Copied(const unsigned char* data) {
    Record record;
    std::memcpy(&record, data, sizeof(record));
    return record;
}

// Calls `take` with each record the tree's leaves hold (its leaf, its index
// there and its data), in chain order, as far as they read.
template <typename Take>
void WalkLeaves(IHFSPlusBTreeOption& tree, Take take) {
    const BTHeaderRec* header = tree.GetHeaderRec();
    if (header == nullptr)
        return;
    std::unordered_set<uint32_t> visited;
    for (const uint32_t first : tree.GetLeafChains()) {
        for (uint32_t number = first; number != 0;) {
            if (visited.size() > header->totalNodes || !visited.insert(number).second)
                return;
            std::unique_ptr<CHFSPlusBTNode> node(tree.CreateNodeAt(number, 1));
            if (!node || node->GetDescriptor() == nullptr || node->GetKind() != kBTLeafNode)
                break;
            for (unsigned short n = 0; n < node->GetRecordCount(); ++n) {
                std::unique_ptr<unsigned char[]> data(tree.DataRead(node.get(), n));
                if (data != nullptr)
                    take(*node, n, data.get());
            }
            number = node->GetDescriptor()->fLink;
        }
    }
}

// Marks the journal's info block and the journal it places.
void HoldJournal(CHFSPlusVolume& volume, uint32_t infoBlock, HeldClusters& held) {
    held.Hold(infoBlock, 1);
    const uint64_t blockSize = volume.GetBlockSize();
    JournalInfoBlock info{};
    if (volume.Read(uint64_t{infoBlock} * blockSize, &info, sizeof(info)) != sizeof(info))
        return;
    flipJournalInfoBlock(&info);
    if ((info.flags & kJIJournalInFSMask) && info.size != 0 &&
        info.offset <= UINT64_MAX - info.size - blockSize) {
        const uint64_t first = info.offset / blockSize;
        held.Hold(first, (info.offset + info.size + blockSize - 1) / blockSize - first);
    }
}

}  // namespace

void MarkBlocksRecordsHold(CHFSPlusVolume& volume, HeldClusters& held) {
    const HFSPlusVolumeHeader* header = volume.GetHeader();
    const uint64_t blockSize = volume.GetBlockSize();
    if (header == nullptr || blockSize == 0 || header->totalBlocks == 0)
        return;
    // The boot blocks and the header.
    held.Hold(0, (CHFSPlusVolume::kHeaderOffset + 512 + blockSize - 1) / blockSize);
    // The allocation file's own blocks are left out: some tools leave them
    // marked free, and no deleted file's data lies there, so what the map
    // says of them tells nothing of whether it can be believed.
    for (const HFSPlusForkData* fork : {&header->extentsFile, &header->catalogFile,
                                        &header->attributesFile, &header->startupFile}) {
        HoldExtents(fork->extents, held);
    }
    if ((header->attributes & kHFSVolumeJournaledMask) && header->journalInfoBlock != 0)
        HoldJournal(volume, header->journalInfoBlock, held);
    if (CHFSPlusCatalog* catalog = volume.GetCatalogTree()) {
        WalkLeaves(*catalog, [&held](CHFSPlusBTNode&, unsigned short, const unsigned char* data) {
            if (Copied<int16_t>(data) != kHFSPlusFileRecord)
                return;
            const auto file = Copied<HFSPlusCatalogFile>(data);
            HoldExtents(file.dataFork.extents, held);
            HoldExtents(file.resourceFork.extents, held);
        });
    }
    if (CHFSPlusExtents* extents = volume.GetExtentsTree()) {
        WalkLeaves(*extents, [&held, extents](CHFSPlusBTNode& node, unsigned short n,
                                              const unsigned char* data) {
            std::unique_ptr<unsigned char[]> key(
                reinterpret_cast<unsigned char*>(extents->KeyRead(&node, n)));
            if (key != nullptr &&
                reinterpret_cast<const BTKey*>(key.get())->extent.fileID == kHFSAllocationFileID)
                return;
            HoldExtents(Copied<OverflowExtents>(data).extents, held);
        });
    }
    if (CHFSPlusAttribute* attributes = volume.GetAttributesTree()) {
        WalkLeaves(*attributes,
                   [&held](CHFSPlusBTNode&, unsigned short, const unsigned char* data) {
                       const auto type = Copied<uint32_t>(data);
                       if (type == kHFSPlusAttrForkData)
                           HoldExtents(Copied<HFSPlusAttrForkData>(data).theFork.extents, held);
                       else if (type == kHFSPlusAttrExtents)
                           HoldExtents(Copied<HFSPlusAttrExtents>(data).extents, held);
                   });
    }
}
