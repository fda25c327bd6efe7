#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "NTFSGeometry.h"

class CMFTInfo;
class CNTFSDataRunList;
class CNTFSFileNode;
class HeldClusters;
class IDataRunList;
class IStorageDevice;
class NTFSScanNotes;

// The clusters a volume's $Bitmap marks in use: a deleted file's clusters
// among them hold newer data, not the file's. Where the bitmap could not be
// read, what a deleted file's clusters hold is not checked: its copy counts
// as partial. A sector of it that reads but contradicts the table's records
// is as unknown as one that cannot be read.
class NTFSVolumeBitmap {
public:
    // Reads $Bitmap (record 6, found through the runs of `table`). The bits
    // of sectors that cannot be read stay unknown, and `notes` (when given)
    // tells of them. So do those of a sector whose bits say free where an
    // in-use record of the table holds the cluster, or, every record read,
    // in use where none does. False,
    // with every bit unknown, when no bit could be read (its record
    // unreadable or damaged, or the bitmap too large).
    bool Load(IStorageDevice& device, const NTFSGeometry& geometry, const CMFTInfo& table,
              NTFSScanNotes* notes = nullptr);
    // Load without setting the bitmap against the records, for a caller that
    // walks them anyway: it then calls CheckAgainst with what they hold, or
    // CheckAgainstRecords where its walk could not take every record.
    bool LoadUnchecked(IStorageDevice& device, const NTFSGeometry& geometry, const CMFTInfo& table,
                       NTFSScanNotes* notes = nullptr);
    // Makes unknown the sectors of the bitmap that contradict the clusters
    // the table's in-use records hold (see MapContradictsRecords), and tells
    // of them.
    void CheckAgainst(const HeldClusters& held, uint64_t volumeClusters, bool everyHolderKnown,
                      const NTFSGeometry& geometry, NTFSScanNotes* notes);
    // The same, reading the records of `table` for what they hold.
    void CheckAgainstRecords(IStorageDevice& device, const NTFSGeometry& geometry,
                             const CMFTInfo& table, NTFSScanNotes* notes);
    // The clusters the bitmap has bits for.
    uint64_t MappedClusters() const { return uint64_t{bits_.size()} * 8; }
    bool IsLoaded() const { return !bits_.empty(); }
    bool IsInUse(uint64_t cluster) const;
    // Whether the bitmap tells whether each of `count` clusters from `first` is in use.
    bool Knows(uint64_t first, uint64_t count) const;
    // The file's extents with the clusters in use marked overwritten; null
    // when none is (or no bitmap was read). The caller releases the list.
    IDataRunList* MarkOverwritten(IDataRunList& runs) const;
    // Marks so the extents of a deleted file's node; a node with clusters the
    // bitmap does not tell of gets the doubt that they are unchecked.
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
    // Where a piece of the bitmap was read from: `sectors` device sectors
    // from `sector` hold its bytes from `byte`.
    struct Placed {
        size_t byte;
        int64_t sector;
        int64_t sectors;
    };
    void AddUnknownBytes(size_t from, size_t to);

    using KnownRange = std::function<bool(uint64_t first, uint64_t count)>;
    // Whether any extent on disk of the node lies where `known` says no.
    static bool NamesUnknown(CNTFSFileNode& node, const KnownRange& known);
    // Whether a cluster in [first, end) could not be read.
    bool UnknownWithin(uint64_t first, uint64_t end) const;

    std::vector<uint8_t> bits_;
    std::vector<Placed> placed_;
    std::vector<std::pair<uint64_t, uint64_t>> unknown_;  // clusters [first, end), ascending
    uint64_t originBytes_ = 0;                            // device byte of this volume's cluster 0
    uint32_t clusterBytes_ = 0;
};
