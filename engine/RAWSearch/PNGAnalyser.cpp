/*
 * Recognises PNG files from a sector's first bytes, then sizes each carved one sector by sector by
 * following its chunk chain. CreateRawFileInfo makes a PNGRawFileInfo that shares the analyser's
 * FilePNGAnalyser. CalcRawSize moves nextChunkOffset, the next chunk header's offset in the file,
 * across each sector it gets, and returns 2 while the chain runs beyond it. The file ends at IEND
 * through HandOver, or through Lost when a header does not parse. Lost keeps the file only once an
 * IDAT chunk has been followed by a valid header.
 */
#include "PNGAnalyser.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "ByteOrder.h"
#include "FilePNGAnalyser.h"

namespace ZizEdoza {

namespace {

// Length and type of a chunk header.
constexpr int64_t kChunkHeaderBytes = 8;

}  // namespace

PNGAnalyser::PNGAnalyser() : headerAnalyser_(new FilePNGAnalyser()) {
    analyserType = kType;
}

PNGAnalyser::~PNGAnalyser() {
    delete headerAnalyser_;
    headerAnalyser_ = nullptr;
}

uint32_t PNGAnalyser::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    if (sector == nullptr)
        return 0;
    static constexpr unsigned char kSignatureTail[4] = {0x0D, 0x0A, 0x1A, 0x0A};
    // Only bytes 4 to 7 are compared, so `sector` must hold at least 8 bytes.
    if (std::memcmp(sector + 4, kSignatureTail, 4) != 0)
        return 0;
    info.fileType = kType;
    return 1;
}

CRawFileInfo* PNGAnalyser::CreateRawFileInfo() {
    auto* record = new (std::nothrow) PNGRawFileInfo(headerAnalyser_);
    if (record != nullptr)
        record->fileType = kType;
    return record;
}

void PNGAnalyser::PNGRawFileInfo::WillBeRemove(unsigned char*, long long) {
    analyser = headerAnalyser_;
}

int PNGAnalyser::PNGRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                             long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0)
        return 2;
    // This sector's offset in the file: start sector 100, sector 103 and 512-byte sectors give
    // 1536.
    const int64_t offset = (sectorNumber - startSector) * sectorSize;
    if (offset > maxSize)
        return 1;
    // The next header lies before this sector, and only a deferred header is read again.
    if (nextChunkOffset <= offset && !deferred_)
        return 2;
    deferred_ = false;
    // Bytes past this sector are only there while the next sector is in memory.
    const bool lastInMemory = sectorNumber + 1 >= context.windowEnd;
    for (;;) {
        if (nextChunkOffset > offset + sectorSize)
            return 2;
        if (headerPending) {
            nextChunkOffset += ReadBE32(sector + 8);
            headerPending = false;
            if (nextChunkOffset > offset)
                continue;
            return 2;
        }
        const int64_t at = nextChunkOffset - offset;
        // A header that would cross into a sector not in memory is left for the next call, which
        // `deferred_` lets past the test above.
        if (lastInMemory && at + kChunkHeaderBytes > sectorSize) {
            deferred_ = true;
            return 2;
        }
        const unsigned char* chunk = sector + at;
        // A header that is none: the previous chunk's length led astray.
        if (!IsPngChunkHeader(chunk))
            return Lost(sectorNumber);
        // Proven once the chunk after an IDAT has a valid header.
        idatProven_ = idatProven_ || previousIdat_;
        previousIdat_ = std::memcmp(chunk + 4, "IDAT", 4) == 0;
        if (context.windowEnd > sectorNumber && std::memcmp(chunk + 4, "IEND", 4) == 0) {
            // Length plus 12 bytes (length, type, CRC): a 13-byte chunk moves the offset by 25.
            nextChunkOffset += int64_t{ReadBE32(chunk)} + 12;
            return HandOver(sectorNumber);
        }
        nextChunkOffset += int64_t{ReadBE32(chunk)} + 12;
        if (nextChunkOffset <= offset)
            return 2;
    }
}

int PNGAnalyser::PNGRawFileInfo::HandOver(long long sectorNumber) {
    char name[1024] = {};
    // The name gives the start and end sectors, such as 100-103_.
    std::snprintf(name, sizeof(name), "%lld-%lld_", static_cast<long long>(startSector),
                  sectorNumber);
    SetRawFileName(name);
    return 1;
}

int PNGAnalyser::PNGRawFileInfo::Lost(long long sectorNumber) {
    // Without a proven IDAT the run is dropped; otherwise it is kept, ending at this sector.
    if (!idatProven_)
        return NoFile();
    return HandOver(sectorNumber);
}

}  // namespace ZizEdoza

bool IsPngChunkHeader(const unsigned char* chunk) {
    for (int i = 4; i < 8; ++i) {
        // OR-ing 0x20 folds upper case to lower, so each type byte must be an ASCII letter of
        // either case. IEND must also state a length of 0.
        const unsigned char c = static_cast<unsigned char>(chunk[i] | 0x20);
        if (c < 'a' || c > 'z')
            return false;
    }
    // IEND holds no data.
    return std::memcmp(chunk + 4, "IEND", 4) != 0 || ReadBE32(chunk) == 0;
}
