#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

// Places a volume whose headers and journal are lost by its files' content,
// where its own records leave the choice open. The scan keeps the sectors
// that begin as a JPEG, PNG, PDF, ZIP or GIF file begins; at its end, the
// volume's start and block size are those under which the most files whose
// names give such a kind have a sector of that kind where their first extent
// begins. Content alone confirms no placement: it is a guess.
class CHFSPlusContentPlacement {
public:
    // Bounds the memory and the work of the placement.
    static constexpr size_t kMostStarts = 1u << 14;
    static constexpr size_t kMostFiles = 64;
    // Files tried as the one the others are measured from.
    static constexpr size_t kAnchors = 4;

    enum class Kind : uint8_t { kNone, kJpeg, kPng, kPdf, kZip, kGif };

    struct Found {
        int64_t startSector = 0;
        uint32_t blockSize = 0;
        size_t filesAgreeing = 0;
    };

    static Kind KindOfContent(const uint8_t* bytes);
    // By the name's extension, in any case.
    static Kind KindOfName(const std::string& name);

    void Reset(uint32_t sectorSize);
    // Keeps the sector if it begins as a known kind of file does.
    void CheckSector(int64_t sector, const uint8_t* bytes);
    // A file of the volume whose first extent starts at `startBlock`.
    void AddFile(uint32_t startBlock, Kind kind);
    // The start and block size (one of `blockSizes`) most files agree on;
    // none unless at least two and more than half of them do, and no other
    // placement as many.
    std::optional<Found> Place(const std::vector<uint32_t>& blockSizes, int64_t totalSectors) const;
    // The files whose first extent begins with content of their kind, were
    // the volume at `startSector` with blocks of `blockSize`.
    size_t FilesAgreeing(int64_t startSector, uint32_t blockSize) const;

private:
    using StartSet = std::unordered_set<int64_t>;
    StartSet Starts() const;
    size_t FilesAgreeing(const StartSet& starts, int64_t startSector, uint32_t blockSize) const;

    struct Start {
        int64_t sector;
        Kind kind;
    };
    struct File {
        uint32_t startBlock;
        Kind kind;
    };

    uint32_t sectorSize_ = 512;
    std::vector<Start> starts_;
    std::vector<File> files_;
};
