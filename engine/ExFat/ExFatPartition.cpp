#include "ExFatPartition.h"

#include <algorithm>

#include "DataRunList.h"
#include "ExFatEntries.h"
#include "ExFatFileNode.h"
#include "ExFatTime.h"
#include "FATBuildDataRun.h"
#include "FATTable.h"

namespace {

// The exFAT FAT seen with FAT32's marks, so that a file whose chain cannot be
// followed is guessed the way FAT guesses one: along the chain while it still
// has entries, on through the following clusters after that. Without a FAT
// every entry reads free and the file is taken to lie contiguously.
class ExFatChainView : public IFATTable {
public:
    ExFatChainView(CExFatPartition& partition, bool hasTable)
        : partition_(partition), hasTable_(hasTable) {}
    uint32_t GetNextCluster(uint32_t cluster) override {
        if (!hasTable_)
            return 0;
        const uint32_t next = partition_.GetNextCluster(cluster, 0);
        if (next == 0xFFFFFFF7)
            return kFATBadCluster;
        return next > kExFatLastCluster ? kFATEndOfChain : next;
    }

private:
    CExFatPartition& partition_;
    bool hasTable_;
};

}  // namespace

int64_t CExFatPartition::ConvertClusterNumToSector(uint32_t cluster) const {
    if (cluster < 2)
        return 0;
    return int64_t{sectorsPerCluster} * (cluster - 2) + dataStartSector;
}

uint32_t CExFatPartition::ConvertSectorToClusterNum(int64_t sector) const {
    if (sectorsPerCluster == 0)
        return 0;
    const int64_t spc = sectorsPerCluster;
    return static_cast<uint32_t>((sector - dataStartSector + spc - 1) / spc + 2);
}

uint32_t CExFatPartition::GetNextCluster(uint32_t cluster, int noTable) {
    const uint32_t next = (noTable && !IsValid()) ? cluster : CFatTable::GetNextCluster(cluster);
    return next >= clusterBound ? kChainEnd : next;
}

IDataRunList* CExFatPartition::BuildFileDataRun(const _tagFileBaseInfo& file,
                                                PlacementDoubt* doubt) {
    IDataRunList* list = CreateDataRunList();
    PlacementDoubt found = PlacementDoubt::kNone;
    if ((file.attributes & kExFatDirectoryAttribute) || file.dataLength <= 0 ||
        file.firstCluster < 2 || file.firstCluster >= 0xFFFFFFF6 || bytesPerCluster == 0) {
        if (doubt)
            *doubt = found;
        return list;
    }
    const uint64_t clusters =
        (static_cast<uint64_t>(file.dataLength) + bytesPerCluster - 1) / bytesPerCluster;
    const uint32_t heapEnd = HeapEnd();
    if (heapEnd > 2 && file.firstCluster >= heapEnd) {
        // A first cluster past the heap places nothing on this volume (an
        // entry of a volume formatted over, or damage): all of it is unlocated.
    } else if (file.noFatChain) {
        // A file in one piece ends with the cluster heap (when known) at the latest.
        uint64_t count = clusters;
        if (heapEnd > 2)
            count = std::min<uint64_t>(count, heapEnd - file.firstCluster);
        const DataRun run(int64_t{file.firstCluster} - 2, count);
        list->AddDataRun(&run);
    } else if (file.inUse && IsValid()) {
        FollowChain(list, file);
    } else if (file.inUse) {
        // No FAT says where the clusters after the first one lie.
        GuessRun(list, file);
        found = PlacementDoubt::kGuessed;
    } else if (!FollowIntactChain(list, file)) {
        const DeletedGuess guess = GuessDeleted(list, file);
        if (guess.unchecked)
            found = PlacementDoubt::kUnchecked;
        if (guess.guessed)
            found = PlacementDoubt::kGuessed;
    }
    MarkPastHeapUnlocated(list);
    MarkRestUnlocated(list, file);
    // A damaged entry set may have lost its clusters' place with the damage.
    if (file.checksumFails)
        found = PlacementDoubt::kGuessed;
    if (!file.inUse) {
        if (found == PlacementDoubt::kNone && HasUnknownAllocation(*list))
            found = PlacementDoubt::kUnchecked;
        MarkReusedClusters(list);
    }
    if (doubt)
        *doubt = found;
    return list;
}

// One extent per cluster of the chain (neighbours merge), ending where the
// chain or the file's length ends, or at an entry that could not be read;
// never more steps than the file has clusters.
void CExFatPartition::FollowChain(IDataRunList* list, const _tagFileBaseInfo& file) {
    int64_t remaining = file.dataLength;
    uint32_t cluster = file.firstCluster;
    // A chain longer than the volume has clusters loops.
    for (uint64_t steps = 0; steps < clusterBound; ++steps) {
        const DataRun run(int64_t{cluster} - 2, 1);
        list->AddDataRun(&run);
        if (remaining - int64_t{bytesPerCluster} < 1)
            break;
        const std::optional<uint32_t> next = ReadEntry(cluster);
        if (!next || *next < 2 || *next > kExFatLastCluster || *next >= clusterBound)
            break;
        remaining -= bytesPerCluster;
        cluster = *next;
    }
}

void CExFatPartition::GuessRun(IDataRunList* list, const _tagFileBaseInfo& file) {
    ExFatChainView view(*this, IsValid());
    CFATBuildDataRun::BuildDeleteFileDataRunList(list, file.firstCluster, file.dataLength, &view,
                                                 clusterBound, bytesPerCluster);
}

uint32_t CExFatPartition::HeapEnd() const {
    if (heapClusters == 0 || clusterBound <= 2)
        return clusterBound;
    return static_cast<uint32_t>(std::min<uint64_t>(clusterBound, uint64_t{heapClusters} + 2));
}

void CExFatPartition::MarkPastHeapUnlocated(IDataRunList*& list) const {
    const uint32_t heapEnd = HeapEnd();
    if (heapEnd <= 2)
        return;
    // Extents count clusters from cluster 2.
    const uint64_t end = heapEnd - 2;
    bool past = false;
    for (DataRun* run = list->GetFirst(); run != nullptr; run = list->GetNext())
        past = past || (run->firstCluster >= 0 &&
                        static_cast<uint64_t>(run->firstCluster) + run->clusterCount > end);
    if (!past)
        return;
    // Each part keeps its place in the file: what follows still reads where it lies.
    IDataRunList* marked = CreateDataRunList();
    for (DataRun* run = list->GetFirst(); run != nullptr; run = list->GetNext()) {
        const auto first = static_cast<uint64_t>(run->firstCluster);
        const uint64_t inside = run->firstCluster < 0
                                    ? run->clusterCount
                                    : (first < end ? std::min(run->clusterCount, end - first) : 0);
        if (inside > 0) {
            const DataRun kept(run->firstCluster, inside);
            marked->AddDataRun(&kept);
        }
        if (inside < run->clusterCount) {
            const DataRun rest(kUnknownDataRun, run->clusterCount - inside);
            marked->AddDataRun(&rest);
        }
    }
    list->Release();
    list = marked;
}

bool CExFatPartition::FitsHeap(const _tagFileBaseInfo& file) const {
    return clusterBound <= 2 ||
           static_cast<uint64_t>(file.dataLength) <= uint64_t{clusterBound - 2} * bytesPerCluster;
}

void CExFatPartition::MarkRestUnlocated(IDataRunList* list, const _tagFileBaseInfo& file) const {
    // A length the heap cannot hold is damage that BoundFileSize answers.
    if (!FitsHeap(file))
        return;
    const uint64_t clusters =
        (static_cast<uint64_t>(file.dataLength) + bytesPerCluster - 1) / bytesPerCluster;
    uint64_t covered = 0;
    for (DataRun* run = list->GetFirst(); run != nullptr; run = list->GetNext())
        covered += run->clusterCount;
    if (covered < clusters) {
        const DataRun rest(kUnknownDataRun, clusters - covered);
        list->AddDataRun(&rest);
    }
}

int64_t CExFatPartition::BoundFileSize(IDataRunList* runs, const _tagFileBaseInfo& file) const {
    // The cluster heap is all a file can fill (when its end is known).
    const uint64_t heapBytes =
        clusterBound > 2 ? uint64_t{clusterBound - 2} * bytesPerCluster : UINT64_MAX;
    return BoundSizeByExtents(runs, bytesPerCluster, file.dataLength, heapBytes);
}

CExFatFileNode* CExFatPartition::BuildFile(const _tagFileBaseInfo& file) {
    auto* node = new CExFatFileNode();
    node->SetFirstCluster(file.firstCluster);
    node->SetFileAttributes(file.attributes);
    node->SetFileTime(DosTime2FileTime(file.creationTime), DosTime2FileTime(file.modificationTime),
                      DosTime2FileTime(file.accessTime));
    node->SetFileName(file.name.c_str());
    PlacementDoubt doubt = PlacementDoubt::kNone;
    IDataRunList* runs = BuildFileDataRun(file, &doubt);
    node->SetFileSize(BoundFileSize(runs, file));
    node->SetMetaDataSector(file.sector);
    if (!file.inUse)
        node->SetFileDeleted();
    node->SetDataRunList(runs);
    node->SetPlacementDoubt(doubt);
    return node;
}
