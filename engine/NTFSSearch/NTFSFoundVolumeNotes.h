#pragma once

#include <cstdint>

class IStorageDevice;
class NTFSScanNotes;

// A volume the complete scan found, in device sectors, with the evidence
// that placed it.
struct NTFSFoundVolume {
    int64_t start = 0;
    int64_t sectors = 0;  // as its clusters reach; 0 when not known
    int64_t sectorsPerCluster = 1;
    int64_t backupBoot = -1;  // where its backup boot sector was seen
    uint32_t evidence = 0;    // NTFSPartitionEvidence flags
    bool tableLocated = false;
};

// Tells, in the quick scan's words, which of the structures a quick scan
// reads a found volume through did not serve, and how the volume is read
// instead: a boot sector passed over for its backup, both boot sectors
// unreadable, the table's own record unreadable with its copy in $MFTMirr.
void NoteFoundVolumeStructures(IStorageDevice& device, const NTFSFoundVolume& volume,
                               NTFSScanNotes& notes);
