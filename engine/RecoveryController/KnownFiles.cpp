/*
 * Keeps the existing files that one file-system searcher lists, and marks the sectors those files
 * occupy in the scan's bit map. CKnownFileCollector sits between the tree builder and the scan's
 * tree sink. It forwards every call to the sink, keeps the plain listed files of its own searcher
 * type, and passes found counts to its ledger. MarkKnownFiles then takes those files and the
 * searcher's partitions, and makes the bit map if none exists yet. It converts each data run from
 * clusters to disk sectors and sets the bits that cover them.
 */
#include "KnownFiles.h"

#include <algorithm>
#include <memory>

#include "Bitmap.h"
#include "DataRunList.h"
#include "FileNode.h"
#include "FileSystemSearcher.h"
#include "NodePartition.h"
#include "SearchedPartitionInfo.h"

namespace {

// The largest map made here: 2^27 bits, 16 MiB.
constexpr int64_t kMostBits = int64_t{1} << 27;

// An existing map is kept as it is. Otherwise the sectors per bit double until the bit count fits
// kMostBits; for example, 2^29 sectors gives 4 sectors per bit and 2^27 bits.
bool MakeBitmap(TBitmap& bitmap, int64_t totalSectors) {
    if (bitmap.GetBitmapData() != nullptr)
        return true;
    if (totalSectors <= 0)
        return false;
    unsigned int perBit = 1;
    while ((totalSectors + perBit - 1) / perBit > kMostBits)
        perBit *= 2;
    return bitmap.CreateBitmap((totalSectors + perBit - 1) / perBit, perBit);
}

// The range is clipped to the device first. Every bit that touches any sector of the range is set,
// so a bit may also cover sectors outside it. For example, with 4 sectors per bit, first 5 and
// count 6 give last sector 10 and bits 1..2.
void MarkSectors(TBitmap& bitmap, int64_t first, int64_t count, int64_t totalSectors) {
    if (first < 0 || count <= 0 || first >= totalSectors)
        return;
    const int64_t last = std::min(first + count, totalSectors) - 1;
    const int64_t perBit = std::max(1u, bitmap.GetSectorsPerBit());
    int64_t bit = first / perBit;
    const int64_t lastBit = last / perBit;
    while (bit <= lastBit) {
        // SetBit takes an unsigned count, so long ranges are set in chunks of at most 2^30 bits.
        const auto chunk = static_cast<unsigned int>(std::min<int64_t>(lastBit - bit + 1, 1 << 30));
        bitmap.SetBit(bit, 1, chunk);
        bit += chunk;
    }
}

}  // namespace

void CKnownFileCollector::ShowNodes(IFileNode** nodes, unsigned int count, int lost) {
    for (unsigned int i = 0; i < count; ++i) {
        IFileNode* node = nodes[i];
        // Only non-deleted, non-directory nodes of this collector's searcher type that are
        // CFileNode objects are kept. Every node, kept or not, still reaches the target.
        if (node == nullptr || node->GetSearcheType() != type_ || node->IsDirectory() ||
            node->IsDeleted()) {
            continue;
        }
        if (auto* file = dynamic_cast<CFileNode*>(node))
            files_.push_back(file);
    }
    if (target_ != nullptr)
        target_->ShowNodes(nodes, count, lost);
}

void CKnownFileCollector::ShowFilesystemNode(IFilesystemNode* root) {
    if (target_ != nullptr)
        target_->ShowFilesystemNode(root);
}

void CKnownFileCollector::CountFoundOf(_tagSearcherType type, FoundChange how, int64_t change) {
    found_.Change(type, how, change);
}

void MarkKnownFiles(TBitmap& bitmap, IFileSystemSearchController& searcher,
                    const std::vector<CFileNode*>& files, int64_t totalSectors) {
    if (files.empty())
        return;
    // The first call passes null and only asks how many partitions there are. A count of zero or
    // less, or above 0x10000, stops the marking.
    const int count = searcher.GetSearchedPartitionInfo(nullptr, 0);
    if (count <= 0 || count > 0x10000)
        return;
    std::vector<CSearchedPartitionInfo*> partitions(static_cast<size_t>(count), nullptr);
    const int filled = std::min(count, searcher.GetSearchedPartitionInfo(partitions.data(), count));
    // Every slot is owned, including slots past `filled`, so all returned partition objects are
    // freed on return; the null entries are harmless.
    std::vector<std::unique_ptr<CSearchedPartitionInfo>> owned;
    for (CSearchedPartitionInfo* partition : partitions)
        owned.emplace_back(partition);
    partitions.resize(static_cast<size_t>(std::max(filled, 0)));
    partitions.erase(std::remove(partitions.begin(), partitions.end(), nullptr), partitions.end());
    if (partitions.empty() || !MakeBitmap(bitmap, totalSectors))
        return;

    for (CFileNode* file : files) {
        const CSearchedPartitionInfo* partition = ChooseNodePartition(partitions, file);
        IDataRunList* runs = file->GetDataRunList();
        if (partition == nullptr || runs == nullptr || runs->IsResident())
            continue;
        const int64_t perCluster = partition->sectorsPerCluster;
        for (DataRun* run = runs->GetFirst(); run != nullptr; run = runs->GetNext()) {
            int64_t first = 0;
            int64_t sectors = 0;
            // The start sector is firstCluster × sectorsPerCluster + firstDataSector. For example,
            // cluster 10, 8 sectors per cluster and data start 2048 give sector 2128, and 3
            // clusters give 24 sectors. A run with a negative start or any overflow is skipped.
            if (run->firstCluster < 0 || run->clusterCount > uint64_t(INT64_MAX) ||
                __builtin_mul_overflow(run->firstCluster, perCluster, &first) ||
                __builtin_add_overflow(first, int64_t(partition->firstDataSector), &first) ||
                __builtin_mul_overflow(int64_t(run->clusterCount), perCluster, &sectors)) {
                continue;
            }
            MarkSectors(bitmap, first, sectors, totalSectors);
        }
    }
}
