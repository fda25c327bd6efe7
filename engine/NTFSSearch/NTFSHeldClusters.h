#pragma once

#include <cstdint>
#include <vector>

#include "MapAgainstRecords.h"
#include "NTFSGeometry.h"

class CMFTInfo;
class IStorageDevice;

// Marks in `held` the clusters the in-use records of `table` hold: the runs
// of every non-resident attribute, of base and extension records alike, the
// metadata files' included. `volumeClusters` gets the count of clusters the
// volume has as $BadClus's stream of bad clusters spans it, 0 when that is
// not read. False when a record the table holds could not be read or fails
// its checks (wiped or overwritten): a cluster no record read holds may then
// be held by that one.
bool MarkClustersRecordsHold(IStorageDevice& device, const NTFSGeometry& geometry,
                             const CMFTInfo& table, HeldClusters& held, uint64_t& volumeClusters);

// The same marking done record by record, as a walk of the table that reads
// them anyway meets them: records come in the table's order from record 0.
class NTFSRecordHolds {
public:
    NTFSRecordHolds(const NTFSGeometry& geometry, const CMFTInfo& table, HeldClusters& held)
        : geometry_(geometry), table_(table), held_(held) {}
    // Takes record `number` as read (its update sequence not undone; it is
    // left as it came);
    // `readable` false when a sector of it could not be read.
    void Take(uint8_t* record, bool readable, int64_t number);
    // The same of a record read whole that passed its checks, its update
    // sequence already undone.
    void TakeUndone(const uint8_t* undone, int64_t number);
    // Whether every record the table holds could be read and passes its checks.
    bool EveryRecord() const { return everyRecord_; }
    uint64_t VolumeClusters() const { return volumeClusters_; }

private:
    // Whether record `number` lies past the records the table holds, as every
    // record after the first that does.
    bool Past(int64_t number);

    const NTFSGeometry& geometry_;
    const CMFTInfo& table_;
    HeldClusters& held_;
    std::vector<uint8_t> undone_;
    uint64_t volumeClusters_ = 0;
    bool everyRecord_ = true;
    bool past_ = false;  // past the records the table holds
};
