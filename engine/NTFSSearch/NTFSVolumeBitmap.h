#pragma once

#include <cstdint>
#include <vector>

#include "NTFSGeometry.h"

class CNTFSDataRunList;
class CNTFSFileNode;
class IDataRunList;
class IStorageDevice;

// The clusters a volume's $Bitmap marks in use: a deleted file's clusters
// among them hold newer data, not the file's.
class NTFSVolumeBitmap {
public:
    // Reads $Bitmap (record 6, found through the table's runs `mftRuns`);
    // false, and nothing marked, when it cannot be read whole or is too large.
    bool Load(IStorageDevice& device, const NTFSGeometry& geometry,
              const CNTFSDataRunList& mftRuns);
    bool IsLoaded() const { return !bits_.empty(); }
    bool IsInUse(uint64_t cluster) const;
    // The file's extents with the clusters in use marked overwritten; null
    // when none is (or no bitmap was read). The caller releases the list.
    IDataRunList* MarkOverwritten(IDataRunList& runs) const;
    // Marks so the extents of a deleted file's node.
    void MarkDeletedNode(CNTFSFileNode& node) const;
    // The node of a record an earlier format of the volume left is deleted
    // and marked as such. When the cluster size its record states
    // (`statedClusterBytes`, 0 for none) is not the volume's (`clusterBytes`),
    // its runs count clusters of another geometry: where its data lies is
    // then unknown, and none of it is read.
    void MarkEarlierFormatNode(CNTFSFileNode& node, uint32_t statedClusterBytes,
                               uint32_t clusterBytes) const;

    // The node of an older volume this one was formatted over (its clusters
    // `clusterBytes` long from device byte `originBytes`) is deleted, and
    // what this volume gives out of its clusters is marked overwritten.
    void MarkOlderVolumeNode(CNTFSFileNode& node, uint64_t originBytes,
                             uint32_t clusterBytes) const;

private:
    std::vector<uint8_t> bits_;
    uint64_t originBytes_ = 0;  // device byte of this volume's cluster 0
    uint32_t clusterBytes_ = 0;
};
