#pragma once

#include "MapAgainstRecords.h"

class CHFSPlusVolume;

// Marks in `held` the blocks the volume's own records hold: its header, the
// special files the volume header lists but the allocation file, the
// journal's info block and the journal, and the forks of every file the
// catalog lists, of every extents overflow record (the allocation file's
// excepted) and of every attribute kept in a fork. What a damaged tree loses
// is not marked.
void MarkBlocksRecordsHold(CHFSPlusVolume& volume, HeldClusters& held);
