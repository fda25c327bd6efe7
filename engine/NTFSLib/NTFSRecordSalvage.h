#pragma once

#include <cstdint>

class IStorageDevice;

// A FILE record whose first `readable` bytes (whole 512-byte strides, at
// least the first) could be read and the rest not: `record` (`size` bytes)
// becomes a record that passes the FILE-record test and holds what the
// readable strides say. Attributes that lie in them whole are kept; a
// non-resident attribute whose run list runs on past them is cut after its
// last whole mapping pair, its header still stating the VCNs the stream has;
// anything else that reaches past them is left out. What is not read is never
// taken for an end: a readable stride whose end does not carry the update
// sequence number is a torn record, and the answer is false.
struct SalvagedRecord {
    bool lost = false;              // attributes past the strides read were left out
    int64_t leftOutDataBytes = -1;  // the length a resident data stream left out states
};
bool SalvageFileRecord(uint8_t* record, int size, int readable, SalvagedRecord* salvaged = nullptr);

// A FILE record of `size` bytes read from device sector `first` on into
// `record` (room for its whole sectors). Where one of its sectors cannot be
// read, what those before it hold is kept as SalvageFileRecord keeps it.
struct RecordRead {
    bool kept = false;        // the record, whole or from the part read, can be used
    int64_t unreadable = -1;  // its first sector that could not be read, -1 when all were
    SalvagedRecord salvaged;
};
RecordRead ReadFileRecord(IStorageDevice& device, uint8_t* record, int size, int64_t first);
