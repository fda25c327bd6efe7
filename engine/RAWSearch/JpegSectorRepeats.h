#pragma once

#include <cstdint>
#include <vector>

namespace JpegEntropy {

// Finds two identical sectors (512 bytes from a multiple of 512 from the
// picture's start) within the coded data of its scans: damage that writes a
// run of a file's own sectors over another leaves codes that decode, and DC
// values that may show no step. Only the bytes the check has read are
// looked at, as they leave its hands, each sector once.
class SectorRepeats {
public:
    static constexpr uint64_t kSector = 512;

    // Of a picture of `size` bytes.
    explicit SectorRepeats(uint64_t size) : size_(size) {}

    // A scan's data begins at `at`: sectors wholly within it are taken until
    // it ends.
    void ScanStarts(uint64_t at) {
        from_ = at;
        open_ = true;
    }
    void ScanEnds() { open_ = false; }

    // The `count` bytes from offset `at` of the picture were read; those of
    // the open scan's data not handed before are taken. `bytes` lasts only
    // for this call.
    void Take(uint64_t at, const uint8_t* bytes, uint64_t count);

    // Whether two of the sectors taken are the same bytes, where neither
    // repeats itself as flat parts of a picture code to, and the bytes of
    // the data next to them differ on one side: a run written again begins
    // and ends where a sector does, where data that repeats itself runs on.
    bool Found() const;

private:
    struct Pair {
        uint64_t earlier;
        uint64_t later;
    };
    struct Range {
        uint64_t from;
        uint64_t to;
    };

    // Sector `sector` of digest `hash`, its bytes at `bytes` within the span
    // of `count` bytes from offset `at`.
    void TakeSector(uint64_t sector, uint64_t hash, const uint8_t* bytes, uint64_t at,
                    const uint8_t* span, uint64_t count);
    uint32_t& Slot(uint64_t hash);
    void Grow();
    // Whether the bytes of the data before (`after` false) or after the
    // boundaries where sectors `a` and `b` begin are both taken and differ.
    bool EdgesDiffer(uint64_t a, uint64_t b, bool after) const;
    bool Taken(uint64_t offset) const;

    uint64_t size_;
    uint64_t from_ = 0;
    bool open_ = false;
    uint64_t next_ = 0;  // the first sector not taken yet
    // Per slot: the index plus one of the last sector taken of a digest in
    // its high bits, 8 bits of the digest in its low; zero where empty.
    std::vector<uint32_t> table_;
    uint64_t used_ = 0;
    std::vector<uint64_t> hashes_;  // per sector from the picture's first
    // Per boundary where a sector begins, from the picture's first: the byte
    // before it and the one after, where they were taken.
    std::vector<uint16_t> edges_;
    std::vector<Range> taken_;  // the bytes of the scans' data taken, in order
    std::vector<Pair> pairs_;   // the same bytes, each sector with the one before
};

}  // namespace JpegEntropy
