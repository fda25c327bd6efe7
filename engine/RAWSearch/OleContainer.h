#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RawFileBuffer;

// A carved compound file read through its own tables: opened only where the
// header, every FAT, DIFAT and mini-FAT sector and every directory entry hold
// together inside the file's bytes, each stream's chain having the length
// its size states and no sector serving two chains.
class OleContainer {
public:
    struct Entry {
        std::string name;  // the UTF-16 name's low bytes
        uint8_t type = 0;  // 1 storage, 2 stream, 5 root
        uint64_t size = 0;
        bool inMiniStream = false;
        std::vector<uint32_t> chain;  // sectors, or mini sectors when in the mini stream
    };

    // Past this many bytes a stream is not read into memory.
    static constexpr uint64_t kLongestReadStream = 64u << 20;

    // The compound file of `size` bytes that starts at the reader's first byte.
    static std::optional<OleContainer> Open(RawFileBuffer& reader, uint64_t size);

    // The stream named `name`, or null when the directory holds none.
    const Entry* FindStream(const char* name) const;
    // The stream's bytes; false when it is longer than kLongestReadStream or
    // some of it cannot be read.
    bool ReadStream(const Entry& entry, std::vector<uint8_t>& out) const;

private:
    explicit OleContainer(RawFileBuffer& reader) : reader_(&reader) {}
    bool ReadTables(const uint8_t* header);
    bool ReadDirectory(const uint8_t* header);
    bool ReadMiniTable(const uint8_t* header);
    bool CheckEntries();
    // The chain from `first` through `table`, exactly `length` long, every
    // link below `units` and none already in `owned`, which gets them all.
    static bool FollowChain(const std::vector<uint32_t>& table, uint32_t first, uint64_t length,
                            uint64_t units, std::vector<bool>& owned, std::vector<uint32_t>& chain);
    bool ReadSectors(const std::vector<uint32_t>& chain, uint64_t length,
                     std::vector<uint8_t>& out) const;

    RawFileBuffer* reader_;
    uint32_t sectorBytes_ = 512;
    uint64_t sectors_ = 0;  // the file's sectors after the header
    bool version3_ = true;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint32_t> directoryChain_;
    std::vector<Entry> entries_;
    std::vector<bool> owned_;  // sectors some structure or stream holds
};
