/*
 * Guesses a lost volume's start sector and block size from where files of known kinds begin on the
 * device. Reset sets the sector size and must come first. CheckSector keeps the sectors that open
 * with a JPEG, PNG, PDF, ZIP or GIF signature. AddFile records each file's first block and the
 * kind its name gives. Place derives candidate placements from the first few files and the kept
 * starts, and scores each through FilesAgreeing: the number of files whose first extent then lands
 * on a start of their own kind.
 */
#include "HFSPlusContentPlacement.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

bool StartsWith(const uint8_t* bytes, const char* magic, size_t length) {
    return std::memcmp(bytes, magic, length) == 0;
}

// A start and kind as one number, for the set the placement looks them up in.
int64_t KeyOf(int64_t sector, CHFSPlusContentPlacement::Kind kind) {
    // Kind values stay below 8, so each pair with a non-negative sector gets its own key: sector
    // 100 as kPng (2) gives 802.
    return sector * 8 + static_cast<int64_t>(kind);
}

}  // namespace

CHFSPlusContentPlacement::Kind CHFSPlusContentPlacement::KindOfContent(const uint8_t* bytes) {
    // Reads as many as the first 8 bytes (the PNG signature), so `bytes` must hold at least that
    // many; a JPEG is known by its first three bytes alone.
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return Kind::kJpeg;
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8))
        return Kind::kPng;
    if (StartsWith(bytes, "%PDF-", 5))
        return Kind::kPdf;
    if (StartsWith(bytes, "PK\x03\x04", 4))
        return Kind::kZip;
    if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6))
        return Kind::kGif;
    return Kind::kNone;
}

// Only the text after the last dot counts, lowered byte by byte: "photo.JPG" gives kJpeg, while
// "a.tar.gz" and a name with no dot give kNone.
CHFSPlusContentPlacement::Kind CHFSPlusContentPlacement::KindOfName(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return Kind::kNone;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Office, OpenDocument, EPUB and JAR files are ZIP containers, so they begin as a ZIP file
    // does.
    static const struct {
        const char* extension;
        Kind kind;
    } kKinds[] = {
        {"jpg", Kind::kJpeg}, {"jpeg", Kind::kJpeg}, {"png", Kind::kPng},  {"pdf", Kind::kPdf},
        {"zip", Kind::kZip},  {"docx", Kind::kZip},  {"xlsx", Kind::kZip}, {"pptx", Kind::kZip},
        {"odt", Kind::kZip},  {"ods", Kind::kZip},   {"odp", Kind::kZip},  {"epub", Kind::kZip},
        {"jar", Kind::kZip},  {"gif", Kind::kGif},
    };
    for (const auto& known : kKinds) {
        if (extension == known.extension)
            return known.kind;
    }
    return Kind::kNone;
}

void CHFSPlusContentPlacement::Reset(uint32_t sectorSize) {
    sectorSize_ = sectorSize;
    starts_.clear();
    files_.clear();
}

void CHFSPlusContentPlacement::CheckSector(int64_t sector, const uint8_t* bytes) {
    // Once kMostStarts are kept, later sectors are ignored, so only the earliest starts met take
    // part.
    if (starts_.size() >= kMostStarts)
        return;
    const Kind kind = KindOfContent(bytes);
    if (kind != Kind::kNone)
        starts_.push_back({sector, kind});
}

void CHFSPlusContentPlacement::AddFile(uint32_t startBlock, Kind kind) {
    // The order kept matters: Place measures only from the first kAnchors files.
    if (kind != Kind::kNone && files_.size() < kMostFiles)
        files_.push_back({startBlock, kind});
}

CHFSPlusContentPlacement::StartSet CHFSPlusContentPlacement::Starts() const {
    StartSet starts;
    for (const Start& start : starts_)
        starts.insert(KeyOf(start.sector, start.kind));
    return starts;
}

size_t CHFSPlusContentPlacement::FilesAgreeing(const StartSet& starts, int64_t startSector,
                                               uint32_t blockSize) const {
    size_t count = 0;
    for (const File& file : files_) {
        // Example: startSector 40, sectors of 512, startBlock 3, blocks of 4096 give byte 20480 +
        // 12288 = 32768, sector 64, counted when a start of the file's kind was kept there.
        const uint64_t byte =
            uint64_t(startSector) * sectorSize_ + uint64_t{file.startBlock} * blockSize;
        if (byte % sectorSize_ == 0 &&
            starts.count(KeyOf(static_cast<int64_t>(byte / sectorSize_), file.kind)) != 0)
            ++count;
    }
    return count;
}

size_t CHFSPlusContentPlacement::FilesAgreeing(int64_t startSector, uint32_t blockSize) const {
    return FilesAgreeing(Starts(), startSector, blockSize);
}

std::optional<CHFSPlusContentPlacement::Found> CHFSPlusContentPlacement::Place(
    const std::vector<uint32_t>& blockSizes, int64_t totalSectors) const {
    const StartSet starts = Starts();
    // Each start of an anchor file's kind gives a placement; the files whose
    // first extent then begins with content of their own kind count for it.
    std::optional<Found> best;
    bool tied = false;
    for (const uint32_t blockSize : blockSizes) {
        for (size_t a = 0; a < std::min(kAnchors, files_.size()); ++a) {
            const File& anchor = files_[a];
            const uint64_t offset = uint64_t{anchor.startBlock} * blockSize;
            for (const Start& start : starts_) {
                // A start of the anchor's kind at byte `at` puts the volume `offset` bytes
                // earlier; a start before that offset, or one off a sector boundary, gives no
                // placement.
                const uint64_t at = uint64_t(start.sector) * sectorSize_;
                if (start.kind != anchor.kind || at < offset || (at - offset) % sectorSize_ != 0)
                    continue;
                const auto startSector = static_cast<int64_t>((at - offset) / sectorSize_);
                // The current best is skipped so that reaching it again from another anchor or
                // start is not taken as a tie with itself.
                if (startSector >= totalSectors ||
                    (best && best->startSector == startSector && best->blockSize == blockSize))
                    continue;
                const size_t count = FilesAgreeing(starts, startSector, blockSize);
                // An equal count from another placement marks a tie; only a strictly larger count
                // replaces the best and clears the tie.
                if (best && count == best->filesAgreeing) {
                    tied = true;
                } else if (!best || count > best->filesAgreeing) {
                    best = Found{startSector, blockSize, count};
                    tied = false;
                }
            }
        }
    }
    // Example: with 5 files a best of 3 passes (6 > 5), while 2 of 4 fails (4 <= 4).
    if (!best || tied || best->filesAgreeing < 2 || 2 * best->filesAgreeing <= files_.size())
        return std::nullopt;
    return best;
}
