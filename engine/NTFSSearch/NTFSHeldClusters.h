#pragma once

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
