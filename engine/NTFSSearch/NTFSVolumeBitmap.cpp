/*
 * Loads a volume's allocation bitmap ($Bitmap, record 6) into bits_, one bit per cluster with the
 * lowest bit first, and uses it to judge deleted files' extents. LoadUnchecked reads the record,
 * then the bitmap's extents piece by piece. It records in placed_ where each piece lies on disk,
 * and in unknown_ the sorted, merged cluster ranges whose bits are not known. CheckAgainst then
 * sets each device sector of the map against the clusters the records hold, and makes the sectors
 * that contradict them unknown. The Mark methods use that state: extents in use become
 * overwritten, and extents touching unknown bits give the node an unchecked doubt.
 */
#include "NTFSVolumeBitmap.h"

#include <algorithm>
#include <memory>
#include <string>

#include "DataRunList.h"
#include "MFTInfo.h"
#include "MapAgainstRecords.h"
#include "NTFSFileNode.h"
#include "NTFSFileProperties.h"
#include "NTFSHeldClusters.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSRunList.h"
#include "NTFSScanNotes.h"
#include "SectorReads.h"
#include "StorageDevice.h"

namespace {

constexpr int64_t kBitmapRecord = 6;
// A bitmap this large maps 1 Gi clusters (4 TiB of 4 KiB clusters); larger
// ones are not read.
constexpr int64_t kLargestBitmapBytes = int64_t{128} << 20;

// The runs with every extent on disk marked `mark`; holes stay holes.
IDataRunList* RunsMarked(IDataRunList& runs, int64_t mark) {
    // The caller owns the new list. An extent with a non-negative first cluster takes `mark` and
    // keeps its count, so 16 clusters at 300 become 16 clusters at `mark`.
    IDataRunList* marked = CreateDataRunList();
    for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
        const DataRun piece(run->firstCluster >= 0 ? mark : run->firstCluster, run->clusterCount);
        marked->AddDataRun(&piece);
    }
    return marked;
}

}  // namespace

bool NTFSVolumeBitmap::Load(IStorageDevice& device, const NTFSGeometry& geometry,
                            const CMFTInfo& table, NTFSScanNotes* notes) {
    // The check against the records runs only after a successful load.
    if (!LoadUnchecked(device, geometry, table, notes))
        return false;
    CheckAgainstRecords(device, geometry, table, notes);
    return true;
}

// Resetting first means every failure return leaves bits_ empty, so IsLoaded is false and IsInUse
// is false for every cluster.
bool NTFSVolumeBitmap::LoadUnchecked(IStorageDevice& device, const NTFSGeometry& geometry,
                                     const CMFTInfo& table, NTFSScanNotes* notes) {
    *this = NTFSVolumeBitmap();
    const NTFSMFTLocation location{&device, geometry, &table.GetDataRunList()};
    const int64_t sector = location.GetFileRecordStartSectorfromMFTNumber(kBitmapRecord);
    std::vector<uint8_t> record(geometry.RecordReadBytes());
    const int size = static_cast<int>(geometry.recordBytes);
    // Rejects an unknown record sector, a record that would run past the device, and a zero
    // cluster size, which is divided by below.
    if (sector < 0 || geometry.clusterBytes == 0 ||
        sector > device.GetTotalSectors() - geometry.sectorsPerRecord) {
        return false;
    }
    // The record must read whole; any unreadable sector fails the load.
    if (!ReadKeepingReadableSectors(device, record.data(), sector, geometry.sectorsPerRecord)
             .empty()) {
        if (notes != nullptr) {
            notes->NotRead("the $Bitmap file record (sector " + std::to_string(sector) +
                           ") could not be read; no deleted file's clusters could be checked "
                           "against the allocation map");
        }
        return false;
    }
    CNTFSMultiFileRecord view(
        record.data(), size, sector, &device,
        CNTFSMultiFileRecord::InitExtendFileRecord(record.data(), size, sector, location));
    std::unique_ptr<CNTFSFileProperties, void (*)(CNTFSFileProperties*)> properties(
        CNTFSFilePropertiesBuilder::BuildFileProperties(sector, view, geometry.clusterBytes,
                                                        nullptr, nullptr),
        CNTFSFileProperties::Destory);
    // Accepts only a nonresident $Bitmap of 1 byte up to kLargestBitmapBytes; the deleters free
    // properties and runs on every return.
    if (!properties || std::string(properties->GetFileName()) != "$Bitmap" ||
        properties->IsResidentData() || properties->GetFileSize() <= 0 ||
        properties->GetFileSize() > kLargestBitmapBytes) {
        return false;
    }
    std::unique_ptr<IDataRunList, void (*)(IDataRunList*)> runs(
        properties->GetDataRunList(), [](IDataRunList* list) { list->Release(); });
    if (!runs)
        return false;
    const auto bytes = static_cast<size_t>(properties->GetFileSize());
    std::vector<uint8_t> bits;
    std::vector<int64_t> unreadable;
    std::vector<Placed> placed;
    // Bits of clusters the bitmap's own extents do not place are unknown.
    auto unknownBytes = [this](size_t from, size_t to) { AddUnknownBytes(from, to); };
    for (DataRun* run = runs->GetFirst(); run != nullptr && bits.size() < bytes;
         run = runs->GetNext()) {
        const int64_t first = geometry.ClusterSector(run->firstCluster);
        // `left` is the number of clusters still needed, rounded up. With 10000 bytes, 4096-byte
        // clusters and nothing read yet, it is 3, so a 5-cluster run reads 3 clusters (12288
        // bytes, trimmed to 10000 after the loop).
        const uint64_t left =
            (bytes - bits.size() + geometry.clusterBytes - 1) / geometry.clusterBytes;
        const uint64_t clusters = std::min(run->clusterCount, left);
        const size_t at = bits.size();
        // Bytes are appended even for an extent that cannot be read, so later extents land at
        // their right offsets; those bytes stay zero and are marked unknown.
        bits.resize(at + clusters * geometry.clusterBytes);
        const auto sectors = static_cast<int64_t>(clusters * geometry.sectorsPerCluster);
        if (first < 0 || first > device.GetTotalSectors() - sectors) {
            unknownBytes(at, bits.size());
            continue;
        }
        placed.push_back({at, first, sectors});
        // Each unreadable sector makes its own bytes unknown: with 512-byte sectors, bad sector
        // first+2 covers bytes at+1024 to at+1536.
        for (const int64_t bad :
             ReadKeepingReadableSectors(device, bits.data() + at, first, sectors)) {
            const size_t from = at + static_cast<size_t>(bad - first) * geometry.deviceSectorSize;
            unknownBytes(from, from + geometry.deviceSectorSize);
            unreadable.push_back(bad);
        }
    }
    // Extents that end short of the file size leave the remaining bytes unknown.
    if (bits.size() < bytes)
        unknownBytes(bits.size(), bytes);
    bits.resize(bytes);
    if (notes != nullptr) {
        for (const std::string& where : NTFSScanNotes::SectorRuns(unreadable)) {
            notes->NotRead("$Bitmap " + where +
                           " could not be read; the deleted files with clusters it maps could "
                           "not be checked against the allocation map");
        }
    }
    bits_ = std::move(bits);
    // Device byte of cluster 0, which MarkOlderVolumeNode uses to line up another volume's
    // clusters with this one's.
    originBytes_ = geometry.volumeStart * geometry.deviceSectorSize;
    clusterBytes_ = geometry.clusterBytes;
    placed_ = std::move(placed);
    return true;
}

// Byte offsets become cluster numbers times 8, since a byte maps 8 clusters.
void NTFSVolumeBitmap::AddUnknownBytes(size_t from, size_t to) {
    const uint64_t first = uint64_t{from} * 8;
    const uint64_t end = uint64_t{to} * 8;
    auto at = std::lower_bound(unknown_.begin(), unknown_.end(), std::make_pair(first, end));
    // Inserted in order, the range is then merged with a previous range that reaches it and with
    // any later ranges it reaches, touching ones included: {[0,8),[16,24)} plus bytes 1 to 2
    // ([8,16)) leaves {[0,24)}.
    at = unknown_.insert(at, {first, end});
    // Merges the range with its neighbours where they touch.
    if (at != unknown_.begin() && std::prev(at)->second >= at->first) {
        std::prev(at)->second = std::max(std::prev(at)->second, at->second);
        at = std::prev(unknown_.erase(at));
    }
    while (std::next(at) != unknown_.end() && std::next(at)->first <= at->second) {
        at->second = std::max(at->second, std::next(at)->second);
        unknown_.erase(std::next(at));
    }
}

void NTFSVolumeBitmap::CheckAgainstRecords(IStorageDevice& device, const NTFSGeometry& geometry,
                                           const CMFTInfo& table, NTFSScanNotes* notes) {
    // Held clusters are sized to the map and use its bit order, so the two can be compared byte by
    // byte.
    HeldClusters held(MappedClusters(), MapBitOrder::kLowestFirst);
    uint64_t clusters = 0;
    // The flag returned and the cluster count filled in here pass straight to CheckAgainst.
    const bool everyHolderKnown = MarkClustersRecordsHold(device, geometry, table, held, clusters);
    CheckAgainst(held, clusters, everyHolderKnown, geometry, notes);
}

void NTFSVolumeBitmap::CheckAgainst(const HeldClusters& held, uint64_t volumeClusters,
                                    bool everyHolderKnown, const NTFSGeometry& geometry,
                                    NTFSScanNotes* notes) {
    uint64_t clusters = volumeClusters;
    // Without $BadClus the boot sector tells the volume's size; with neither,
    // the bits the map is rounded up by are not told apart, and none is checked.
    if (clusters == 0)
        clusters = geometry.clusters;
    if (clusters == 0)
        return;
    const size_t sectorBytes = geometry.deviceSectorSize;
    std::vector<int64_t> contradicting;
    // Each device sector of each placed piece is judged alone, so a contradiction costs only that
    // sector's clusters. For example, sector i=3 of a piece at byte 0, with 512-byte sectors,
    // covers bytes 1536 to 2048, which are clusters 12288 to 16383.
    for (const Placed& piece : placed_) {
        for (int64_t i = 0; i < piece.sectors; ++i) {
            const size_t from = piece.byte + static_cast<size_t>(i) * sectorBytes;
            // The piece's last sector can reach past the trimmed map, so `to` is clipped, and a
            // sector wholly past the end is skipped.
            const size_t to = std::min(from + sectorBytes, bits_.size());
            // Sectors whose bits are already unknown are not judged again.
            if (from >= to || UnknownWithin(uint64_t{from} * 8, uint64_t{to} * 8) ||
                !MapContradictsRecords(bits_.data() + from, from, to - from, held, clusters,
                                       everyHolderKnown))
                continue;
            // Its bits are unknown, as those of a sector that cannot be read.
            std::fill(bits_.begin() + static_cast<long>(from),
                      bits_.begin() + static_cast<long>(to), 0);
            // The zeroed bits make IsInUse false, while UnknownWithin reports them, so a deleted
            // file touching them gets the unchecked doubt rather than an overwritten mark.
            AddUnknownBytes(from, to);
            contradicting.push_back(piece.sector + i);
        }
    }
    if (notes == nullptr)
        return;
    for (const std::string& where : NTFSScanNotes::SectorRuns(contradicting)) {
        notes->NotRead("$Bitmap " + where +
                       " reads but contradicts the file records (clusters marked free that "
                       "a file in use holds, or in use that none holds); the deleted files "
                       "with clusters it maps could not be checked against the allocation map");
    }
}

bool NTFSVolumeBitmap::IsInUse(uint64_t cluster) const {
    // Cluster 10 reads bit 2 of byte 1; clusters past the map count as free.
    return cluster / 8 < bits_.size() && (bits_[cluster / 8] >> (cluster % 8)) & 1;
}

// unknown_ is sorted and disjoint, so the ends ascend and upper_bound finds the first range ending
// after `first`, the only one that can overlap. With {[0,24)}, [20,30) overlaps and [24,32) does
// not.
bool NTFSVolumeBitmap::UnknownWithin(uint64_t first, uint64_t end) const {
    // The first unknown range that ends after `first`.
    auto range = std::upper_bound(unknown_.begin(), unknown_.end(), first,
                                  [](uint64_t c, const auto& known) { return c < known.second; });
    return range != unknown_.end() && range->first < end;
}

bool NTFSVolumeBitmap::Knows(uint64_t first, uint64_t count) const {
    const uint64_t mapped = uint64_t{bits_.size()} * 8;
    // Comparing `count` with `mapped - first` avoids overflow in first + count; any range reaching
    // past the map is not known.
    return first <= mapped && count <= mapped - first && !UnknownWithin(first, first + count);
}

bool NTFSVolumeBitmap::NamesUnknown(CNTFSFileNode& node, const KnownRange& known) {
    IDataRunList* runs = node.GetDataRunList();
    if (runs == nullptr || runs->IsResident())
        return false;
    // The list's cursor is the node's: a copy is walked.
    IDataRunList* walked = runs->Clone();
    bool unknown = false;
    // Stops at the first extent on disk that `known` rejects; holes, which have a negative first
    // cluster, are never judged.
    for (DataRun* run = walked->GetFirst(); run != nullptr && !unknown; run = walked->GetNext()) {
        unknown = run->firstCluster >= 0 &&
                  !known(static_cast<uint64_t>(run->firstCluster), run->clusterCount);
    }
    walked->Release();
    return unknown;
}

IDataRunList* NTFSVolumeBitmap::MarkOverwritten(IDataRunList& runs) const {
    // With no bits, no cluster can be judged, so null is returned; the map's cluster count bounds
    // what MarkOverwrittenClusters checks.
    if (bits_.empty())
        return nullptr;
    return MarkOverwrittenClusters(
        runs, [this](uint64_t cluster) { return IsInUse(cluster); }, uint64_t{bits_.size()} * 8);
}

void NTFSVolumeBitmap::MarkDeletedNode(CNTFSFileNode& node) const {
    IDataRunList* runs = node.GetDataRunList();
    if (!node.IsDeleted() || runs == nullptr || runs->IsResident())
        return;
    // A null result leaves the runs as they are; the doubt check below reads whichever list the
    // node now holds.
    if (IDataRunList* marked = MarkOverwritten(*runs))
        node.SetDataRunList(marked);
    if (NamesUnknown(node, [this](uint64_t first, uint64_t count) { return Knows(first, count); }))
        node.AddPlacementDoubt(PlacementDoubt::kUnchecked);
}

void NTFSVolumeBitmap::MarkEarlierFormatNode(CNTFSFileNode& node, uint32_t statedClusterBytes,
                                             uint32_t clusterBytes) const {
    // The node is marked deleted before any check, so a resident or run-less node is also deleted.
    node.MarkDeleted();
    IDataRunList* runs = node.GetDataRunList();
    if (runs == nullptr || runs->IsResident())
        return;
    if (statedClusterBytes != clusterBytes) {
        // A compressed file's reader takes unknown ranges for sparse ones,
        // but never decodes overwritten ones as the file's.
        node.SetDataRunList(
            RunsMarked(*runs, node.IsCompressed() ? kOverwrittenDataRun : kUnknownDataRun));
        return;
    }
    // With the volume's own cluster size, its runs are judged as those of any deleted node.
    MarkDeletedNode(node);
}

void NTFSVolumeBitmap::MarkOlderVolumeNode(CNTFSFileNode& node, uint64_t originBytes,
                                           uint32_t clusterBytes) const {
    node.MarkDeleted();
    IDataRunList* runs = node.GetDataRunList();
    // Needs a loaded map and a nonzero older cluster size, both of which are divided by below; the
    // node stays deleted either way.
    if (bits_.empty() || clusterBytes == 0 || runs == nullptr || runs->IsResident())
        return;
    // Clusters of the older volume below `mapped` end before this bitmap does.
    const uint64_t endBytes = originBytes_ + uint64_t{bits_.size()} * 8 * clusterBytes_;
    // `mapped` counts the older clusters that start before this map's end, rounded up. For a map
    // at byte 1048576 with 8 clusters of 4096 bytes, the end is 1081344; an older volume from
    // 1040384 with 2048-byte clusters gives (40960 + 2047) / 2048 = 20.
    const uint64_t mapped =
        endBytes <= originBytes ? 0 : (endBytes - originBytes + clusterBytes - 1) / clusterBytes;
    // An older cluster counts as in use when any of this volume's clusters it overlaps is. Older
    // cluster 5 of 2048 bytes from 1040384 spans bytes 1050624 to 1052671, which lie wholly in
    // this volume's cluster 0.
    auto inUse = [&](uint64_t cluster) {
        const uint64_t first = originBytes + cluster * clusterBytes;
        const uint64_t last = first + clusterBytes - 1;
        if (last < originBytes_)
            return false;
        const uint64_t from = first < originBytes_ ? 0 : (first - originBytes_) / clusterBytes_;
        for (uint64_t own = from; own <= (last - originBytes_) / clusterBytes_; ++own) {
            if (IsInUse(own))
                return true;
        }
        return false;
    };
    if (IDataRunList* marked = MarkOverwrittenClusters(*runs, inUse, mapped))
        node.SetDataRunList(marked);
    // What this volume's bitmap does not tell of is unchecked; clusters it
    // does not map at all this volume never gave out.
    auto known = [&](uint64_t first, uint64_t count) {
        // The older extent becomes a byte range, then this volume's cluster range with its end
        // rounded up, so a partial overlap with an unknown cluster counts as unknown.
        const uint64_t from = originBytes + first * clusterBytes;
        const uint64_t to = from + count * clusterBytes;
        if (to <= originBytes_)
            return true;
        const uint64_t own = from < originBytes_ ? 0 : (from - originBytes_) / clusterBytes_;
        return !UnknownWithin(own, (to - originBytes_ + clusterBytes_ - 1) / clusterBytes_);
    };
    if (NamesUnknown(node, known))
        node.AddPlacementDoubt(PlacementDoubt::kUnchecked);
}
