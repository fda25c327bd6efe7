#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "DataRunList.h"
#include "FileReader.h"
#include "HFSPlusDecmpfs.h"

class CFileNode;
class CHFSPlusVolume;

// The uncompressed bytes of a compressed HFS+ file: its decmpfs attribute from
// the volume, its resource fork through the node's extent list. Nothing is read
// before the first request; neither the volume nor the node is owned.
// A chunk whose compressed bytes lie, even in part, on blocks newer data took
// is zeros, counted as overwritten; so is the whole file when its chunk table
// lies there. A chunk that cannot be read or decoded is zeros, counted as
// unreadable.
class CHFSPlusCompressFileReader : public IFileReader {
public:
    CHFSPlusCompressFileReader(CHFSPlusVolume* volume, CFileNode* node);
    explicit CHFSPlusCompressFileReader(CHFSPlusCompressFileReader* other);

    // Bytes placed in `buffer`; 0 when nothing can be read. `error` is not used.
    uint32_t ReadData(int64_t offset, char* buffer, uint32_t length, int* error) override;
    IFileReader* Clone() override;
    // The node's size, no more than the compressed data can give.
    int64_t GetDataSize() const override;
    uint32_t IsCompressFile() override;
    void Release() override;
    int64_t OverwrittenBytes() const override { return overwrittenBytes_; }
    int64_t UnreadableBytes() const override { return unreadableBytes_; }

private:
    // Opens the attribute and the fork's table once; false when they cannot be used.
    bool Prepare() const;
    // Stops short at the first byte of the fork that newer data took.
    uint64_t ReadFork(uint64_t offset, uint8_t* into, uint64_t length) const;
    bool ChunkOverwritten(uint64_t offset) const;
    // `length` zeros into `buffer`, counted as overwritten.
    uint64_t Overwritten(char* buffer, uint64_t length);

    CHFSPlusVolume* volume_;
    CFileNode* node_;
    mutable bool prepared_ = false;
    mutable bool usable_ = false;
    mutable CHFSPlusDecmpfs decmpfs_;
    mutable std::vector<DataRun> forkRuns_;
    // Byte ranges [first, second) of the fork that newer data took.
    mutable std::vector<std::pair<uint64_t, uint64_t>> overwritten_;
    mutable bool forkMetOverwritten_ = false;
    mutable bool tableOverwritten_ = false;
    int64_t overwrittenBytes_ = 0;
    int64_t unreadableBytes_ = 0;
};
