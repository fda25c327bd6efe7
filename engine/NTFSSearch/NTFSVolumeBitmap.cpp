#include "NTFSVolumeBitmap.h"

#include <algorithm>
#include <memory>
#include <string>

#include "DataRunList.h"
#include "NTFSFileNode.h"
#include "NTFSFileProperties.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSRunList.h"
#include "StorageDevice.h"

namespace {

constexpr int64_t kBitmapRecord = 6;
// A bitmap this large maps 1 Gi clusters (4 TiB of 4 KiB clusters); larger
// ones are not read.
constexpr int64_t kLargestBitmapBytes = int64_t{128} << 20;

// The runs with every extent on disk marked `mark`; holes stay holes.
IDataRunList* RunsMarked(IDataRunList& runs, int64_t mark) {
    IDataRunList* marked = CreateDataRunList();
    for (DataRun* run = runs.GetFirst(); run != nullptr; run = runs.GetNext()) {
        const DataRun piece(run->firstCluster >= 0 ? mark : run->firstCluster, run->clusterCount);
        marked->AddDataRun(&piece);
    }
    return marked;
}

}  // namespace

bool NTFSVolumeBitmap::Load(IStorageDevice& device, const NTFSGeometry& geometry,
                            const CNTFSDataRunList& mftRuns) {
    bits_.clear();
    const NTFSMFTLocation location{&device, geometry, &mftRuns};
    const int64_t sector = location.GetFileRecordStartSectorfromMFTNumber(kBitmapRecord);
    std::vector<uint8_t> record(geometry.RecordReadBytes());
    const int size = static_cast<int>(geometry.recordBytes);
    if (sector < 0 || geometry.clusterBytes == 0 ||
        !device.ReadSector(record.data(), sector, geometry.sectorsPerRecord)) {
        return false;
    }
    CNTFSMultiFileRecord view(
        record.data(), size, sector, &device,
        CNTFSMultiFileRecord::InitExtendFileRecord(record.data(), size, sector, location));
    std::unique_ptr<CNTFSFileProperties, void (*)(CNTFSFileProperties*)> properties(
        CNTFSFilePropertiesBuilder::BuildFileProperties(sector, view, geometry.clusterBytes,
                                                        nullptr, nullptr),
        CNTFSFileProperties::Destory);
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
    for (DataRun* run = runs->GetFirst(); run != nullptr && bits.size() < bytes;
         run = runs->GetNext()) {
        const int64_t first = geometry.ClusterSector(run->firstCluster);
        const uint64_t left =
            (bytes - bits.size() + geometry.clusterBytes - 1) / geometry.clusterBytes;
        const uint64_t clusters = std::min(run->clusterCount, left);
        const size_t at = bits.size();
        bits.resize(at + clusters * geometry.clusterBytes);
        if (first < 0 ||
            !device.ReadSector(bits.data() + at, first,
                               static_cast<int64_t>(clusters * geometry.sectorsPerCluster))) {
            return false;
        }
    }
    if (bits.size() < bytes)
        return false;
    bits.resize(bytes);
    bits_ = std::move(bits);
    originBytes_ = geometry.volumeStart * geometry.deviceSectorSize;
    clusterBytes_ = geometry.clusterBytes;
    return true;
}

bool NTFSVolumeBitmap::IsInUse(uint64_t cluster) const {
    return cluster / 8 < bits_.size() && (bits_[cluster / 8] >> (cluster % 8)) & 1;
}

IDataRunList* NTFSVolumeBitmap::MarkOverwritten(IDataRunList& runs) const {
    if (bits_.empty())
        return nullptr;
    return MarkOverwrittenClusters(
        runs, [this](uint64_t cluster) { return IsInUse(cluster); }, uint64_t{bits_.size()} * 8);
}

void NTFSVolumeBitmap::MarkDeletedNode(CNTFSFileNode& node) const {
    IDataRunList* runs = node.GetDataRunList();
    if (!node.IsDeleted() || runs == nullptr || runs->IsResident())
        return;
    if (IDataRunList* marked = MarkOverwritten(*runs))
        node.SetDataRunList(marked);
}

void NTFSVolumeBitmap::MarkEarlierFormatNode(CNTFSFileNode& node, uint32_t statedClusterBytes,
                                             uint32_t clusterBytes) const {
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
    MarkDeletedNode(node);
}

void NTFSVolumeBitmap::MarkOlderVolumeNode(CNTFSFileNode& node, uint64_t originBytes,
                                           uint32_t clusterBytes) const {
    node.MarkDeleted();
    IDataRunList* runs = node.GetDataRunList();
    if (bits_.empty() || clusterBytes == 0 || runs == nullptr || runs->IsResident())
        return;
    // Clusters of the older volume below `mapped` end before this bitmap does.
    const uint64_t endBytes = originBytes_ + uint64_t{bits_.size()} * 8 * clusterBytes_;
    const uint64_t mapped =
        endBytes <= originBytes ? 0 : (endBytes - originBytes + clusterBytes - 1) / clusterBytes;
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
}
