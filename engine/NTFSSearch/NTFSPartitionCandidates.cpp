/*
 * Turns the sector and cluster number of a structure found on the disk into an NTFS partition
 * candidate, and merges candidates into a multimap keyed by start sector and cluster size.
 * SetDevice must run first, because it fixes the device end and sector size that IsAddressable and
 * the cluster count rely on. Offer first adds its flag to any equal partition already in the set
 * and inserts only when there is none, so repeated evidence of one volume gathers flags on a
 * single entry.
 */
#include "NTFSPartitionCandidates.h"

#include "EngineTypes.h"
#include "StorageDevice.h"

void CNTFSPartitionInfoBuilder::SetDevice(int64_t totalSectors, uint32_t deviceSectorSize) {
    total_ = totalSectors;
    // A sector size that IsValidSectorSize rejects falls back to 512.
    deviceSectorSize_ = IsValidSectorSize(deviceSectorSize) ? deviceSectorSize : 512;
}

NTFSCandidate CNTFSPartitionInfoBuilder::NewCandidate() const {
    auto candidate = std::make_unique<CSearchedNTFSPartitionInfo>(deviceSectorSize_);
    candidate->fileSystemType = FILE_SYSTEM_NTFS;
    return candidate;
}

bool CNTFSPartitionInfoBuilder::IsAddressable(int64_t start, uint32_t sectorsPerCluster) const {
    // On a 4096-byte device units is 8, so start 2048 with spc 8 passes, while start 2049 or spc 4
    // fails.
    const uint32_t units = deviceSectorSize_ / kNTFSUnitBytes;
    return start >= 0 && sectorsPerCluster != 0 && start % units == 0 &&
           sectorsPerCluster % units == 0;
}

NTFSCandidate CNTFSPartitionInfoBuilder::BuildPartitionInfoAccordingtoFileRecord(
    int64_t sector, int64_t cluster, uint32_t sectorsPerCluster, uint32_t flag) const {
    int64_t offset = 0;
    // For example, sector 1000, cluster 4 and spc 8 give offset 32 and start 968; an offset below
    // 8, or a product that overflows, gives no candidate.
    if (cluster < 0 || sectorsPerCluster == 0 ||
        __builtin_mul_overflow(cluster, int64_t{sectorsPerCluster}, &offset) || offset < 8 ||
        offset > sector || !IsAddressable(sector - offset, sectorsPerCluster)) {
        return nullptr;
    }
    const int64_t start = sector - offset;
    NTFSCandidate candidate = NewCandidate();
    candidate->firstDataSector = static_cast<uint64_t>(start);
    // Only the low byte is kept, so an spc of 256 leaves 0 and the next check drops the candidate.
    candidate->sectorsPerCluster = sectorsPerCluster & 0xFF;
    if (candidate->sectorsPerCluster == 0) {
        return nullptr;
    }
    candidate->totalClusters = (total_ - start) / candidate->sectorsPerCluster;
    candidate->totalSectors =
        static_cast<uint64_t>(candidate->totalClusters) * candidate->sectorsPerCluster;
    candidate->SetPartitionBuildFromFlag(flag);
    return candidate;
}

bool CNTFSPartitionInfoBuilder::AdjustPartitionBuildFromFlag(
    const CSearchedNTFSPartitionInfo& candidate, uint32_t add, uint32_t remove) {
    bool found = false;
    auto [it, end] = partitions_.equal_range(CandidateKey(candidate));
    while (it != end) {
        found = true;
        CSearchedNTFSPartitionInfo& partition = *it->second;
        const uint32_t flags = partition.GetPartitionBuildFromFlags();
        // Erasing returns the next entry, so the loop goes on without stepping.
        if (add == 0 && (flags & ~remove) == 0) {
            it = partitions_.erase(it);
            continue;
        }
        partition.SetPartitionBuildFromFlag((flags & ~remove) | add);
        ++it;
    }
    return found;
}

bool CNTFSPartitionInfoBuilder::Offer(NTFSCandidate candidate, uint32_t flag) {
    if (candidate == nullptr) {
        return false;
    }
    // An insert counts as not merged even when the full set refuses it.
    if (AdjustPartitionBuildFromFlag(*candidate, flag, 0)) {
        return true;
    }
    Insert(std::move(candidate));
    return false;
}

bool CNTFSPartitionInfoBuilder::Insert(NTFSCandidate candidate) {
    // The multimap takes equal keys, so Insert adds a duplicate where Offer would merge.
    if (candidate == nullptr || partitions_.size() >= kNTFSMostCandidates) {
        return false;
    }
    const NTFSCandidateKey key = CandidateKey(*candidate);
    partitions_.emplace(key, std::move(candidate));
    return true;
}
