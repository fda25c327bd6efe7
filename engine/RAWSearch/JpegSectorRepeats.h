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
    // repeats itself as flat parts of a picture code to, and the run of the
    // same sectors holding them ends where a sector does: the bytes next to
    // it differ on one side, and on neither side are the kEdge bytes next to
    // it the same. A run written again begins and ends where a sector does;
    // data that repeats itself, as a pattern's codes do, runs on past the
    // run on one side at least.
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
    // The bytes on each side of a boundary where a sector begins, read as
    // little-endian words: the byte before the boundary is `before`'s
    // highest, the one after it `after`'s lowest.
    struct Edge {
        uint64_t before = 0;
        uint64_t after = 0;
    };
    static constexpr uint64_t kEdge = sizeof(uint64_t);
    // How the data next to the boundaries where sectors `a` and `b` begin,
    // before them or after, compares.
    enum class Side { kUnknown, kEnds, kRunsOn };

    // Sector `sector` of digest `hash`, its bytes at `bytes` within the span
    // of `count` bytes from offset `at`.
    void TakeSector(uint64_t sector, uint64_t hash, const uint8_t* bytes, uint64_t at,
                    const uint8_t* span, uint64_t count);
    uint32_t& Slot(uint64_t hash);
    void Grow();
    // kEnds where the bytes of the data right before (`after` false) or
    // after the boundaries where sectors `a` and `b` begin are both taken and
    // differ, kRunsOn where the kEdge bytes on that side are both taken and
    // the same.
    Side SideOf(uint64_t a, uint64_t b, bool after) const;
    // Whether sectors `a` and `b`, a before b, are both taken and the same.
    bool Same(uint64_t a, uint64_t b) const;
    // Whether the bytes [from, to) of the picture were all taken.
    bool Taken(uint64_t from, uint64_t to) const;

    uint64_t size_;
    uint64_t from_ = 0;
    bool open_ = false;
    uint64_t next_ = 0;  // the first sector not taken yet
    // Per slot: the index plus one of the last sector taken of a digest in
    // its high bits, 8 bits of the digest in its low; zero where empty.
    std::vector<uint32_t> table_;
    uint64_t used_ = 0;
    // Per sector from the picture's first: its digest, never zero; zero
    // where it was not taken.
    std::vector<uint64_t> hashes_;
    // Per boundary where a sector begins, from the picture's first: the bytes
    // on each side of it that were taken, zeros in place of the others.
    std::vector<Edge> edges_;
    std::vector<Range> taken_;  // the bytes of the scans' data taken, in order
    std::vector<Pair> pairs_;   // the same bytes, each sector with the one before
};

}  // namespace JpegEntropy
