#include "MediaMembers.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "ArchiveMemberData.h"
#include "ByteOrder.h"
#include "RawFileBuffer.h"

namespace {

constexpr uint8_t kOggFirstPage = 0x02;
constexpr uint8_t kOggLastPage = 0x04;
// Streams one file multiplexes; more are damage and are not tracked.
constexpr size_t kMostOggStreams = 64;

uint32_t ReadBE24(const unsigned char* p) {
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
}

}  // namespace

bool IsLzhMethod(const unsigned char* m) {
    return m[0] == '-' && m[1] == 'l' && m[2] == 'h' &&
           ((m[3] >= '0' && m[3] <= '7') || m[3] == 'd') && m[4] == '-';
}

ChainWalk::Step LzhWalk::StepAt(const unsigned char* at, int64_t room) {
    if (room < 22)
        return Step::Wait;
    if (!IsLzhMethod(at + 2)) {
        if (at[0] == 0) {
            position += 1;  // the archive's closing zero byte
            endProven = true;
        }
        sized = endProven || headers_ > 1;
        return Step::End;
    }
    const uint32_t packed = ReadLE32(at + 7);
    switch (at[20]) {  // header level
        case 0:
        case 1: {
            const int headerBytes = at[0];
            if (room < 2 + headerBytes)
                return Step::Wait;
            uint8_t sum = 0;
            for (int i = 2; i < 2 + headerBytes; ++i)
                sum = uint8_t(sum + at[i]);
            if (sum != at[1]) {
                sized = headers_ > 1;
                return Step::End;
            }
            ++headers_;
            position += int64_t{headerBytes} + 2 + packed;
            return Step::More;
        }
        case 2:
            ++headers_;
            position += int64_t{ReadLE16(at)} + packed;
            return Step::More;
        default:
            sized = headers_ > 1;
            return Step::End;
    }
}

// The page's CRC-32 (stored at byte 22) is taken over the page with those
// four bytes zero.
bool OggWalk::PageChecksumHolds(const unsigned char* page, int64_t pageBytes) {
    static constexpr uint32_t kOggPolynomial = 0x04C11DB7;
    static constexpr unsigned char kZeros[4] = {};
    uint32_t crc = crc_.RunCRC32(page, 22, kOggPolynomial);
    crc = crc_.RunCRC32(kZeros, sizeof kZeros, kOggPolynomial, crc);
    crc = crc_.RunCRC32(page + 26, static_cast<size_t>(pageBytes - 26), kOggPolynomial, crc);
    return crc == ReadLE32(page + 22);
}

ChainWalk::Step OggWalk::StepAt(const unsigned char* at, int64_t room) {
    if (room < 27)
        return Step::Wait;
    if (std::memcmp(at, "OggS", 4) != 0 || at[26] == 0) {
        // One page alone is a header, not a recording.
        sized = pages_ > 1;
        return Step::End;
    }
    const int segments = at[26];
    if (room < 27 + segments)
        return Step::Wait;
    int64_t body = 0;
    for (int i = 0; i < segments; ++i)
        body += at[27 + i];
    const int64_t pageBytes = 27 + segments + body;
    // A page is taken only where its checksum holds, so one that runs past
    // the bytes at hand waits for them.
    if (pageBytes > room)
        return Step::Wait;
    if (!PageChecksumHolds(at, pageBytes)) {
        // Not this recording's page: its bytes were cut off by other data.
        sized = pages_ > 1;
        return Step::End;
    }
    // Every stream that began has ended: what follows is another recording.
    if (pages_ > 0 && streams_.empty())
        return Step::End;
    const uint8_t flags = at[5];
    const uint32_t serial = ReadLE32(at + 14);
    const uint32_t sequence = ReadLE32(at + 18);
    auto stream = std::find_if(streams_.begin(), streams_.end(),
                               [serial](const Stream& s) { return s.serial == serial; });
    if (stream == streams_.end()) {
        if (streams_.size() >= kMostOggStreams) {
            sized = pages_ > 1;
            return Step::End;
        }
        // A stream whose first page is not here began before this file's
        // start: pages from the middle of a recording are no whole one.
        if (!(flags & kOggFirstPage))
            begunElsewhere_ = true;
        stream = streams_.insert(streams_.end(), Stream{serial, sequence});
    } else if (flags & kOggFirstPage) {
        sized = pages_ > 1;
        return Step::End;  // a stream that began twice
    }
    // A page missing from the stream's numbering: other data took its place.
    if (sequence != stream->nextSequence) {
        sized = pages_ > 1;
        return Step::End;
    }
    ++stream->nextSequence;
    ++pages_;
    if (flags & kOggLastPage)
        streams_.erase(stream);
    endProven = streams_.empty() && !begunElsewhere_;
    position += pageBytes;
    return Step::More;
}

ChainWalk::Step FlvWalk::StepAt(const unsigned char* at, int64_t room) {
    if (room < 15)
        return Step::Wait;
    const uint32_t tagSize = ReadBE32(at);
    const uint8_t type = at[4];
    const uint32_t dataSize = ReadBE24(at + 5);
    // A tag's stream id is always zero: bytes after the last tag rarely are.
    const bool streamIdZero = ReadBE24(at + 12) == 0;
    if (tagSize == std::max<uint32_t>(previousDataSize_, 1) ||
        (type != 8 && type != 9 && type != 18) || !streamIdZero) {
        position += 4;  // the trailing size of the last tag
        // Every tag's size agreed with the one after it, the last one's too.
        endProven = expectedTagSize_ != 0 && tagSize == expectedTagSize_;
        return Step::End;
    }
    if (expectedTagSize_ != 0 && tagSize != expectedTagSize_) {
        position += int64_t{dataSize} + 15;
        return Step::End;
    }
    expectedTagSize_ = dataSize + 11;
    previousDataSize_ = dataSize;
    position += int64_t{dataSize} + 15;
    return Step::More;
}

ChainWalk::Step MpgWalk::StepAt(const unsigned char* at, int64_t room) {
    static constexpr int kZeroRunEnd = 100;
    if (room < 16)
        return Step::Wait;
    if (at[0] == 0 && at[1] == 0 && at[2] == 0) {
        if (zeroRun_++ == 0)
            zeroStart_ = position;
        position += 1;
        if (zeroRun_ < kZeroRunEnd)
            return Step::More;
        position = zeroStart_;
        return Step::End;
    }
    zeroRun_ = 0;
    if (at[0] != 0 || at[1] != 0 || at[2] != 1)
        return Step::End;
    const uint8_t code = at[3];
    if (code == 0xBA) {  // pack header: MPEG-2 with its stuffing, or MPEG-1
        const int64_t clock = PackClock(at);
        if (clock < lastClock) {
            endProven = true;  // the next stream begins here
            return Step::End;
        }
        lastClock = clock;
        position += (at[4] & 0xC0) == 0x40 ? 14 + (at[13] & 7) : 12;
        return Step::More;
    }
    if (code == 0xB9) {  // program end code
        position += 4;
        endProven = true;
        return Step::End;
    }
    if (code >= 0xBB) {  // system header or packet
        position += 6 + int64_t{ReadBE16(at + 4)};
        return Step::More;
    }
    return Step::End;
}

int64_t PackClock(const unsigned char* p) {
    if ((p[4] & 0xC0) == 0x40) {  // MPEG-2: 33 bits between marker bits
        return int64_t{p[4] & 0x38} << 27 | int64_t{p[4] & 0x03} << 28 | int64_t{p[5]} << 20 |
               int64_t{p[6] & 0xF8} << 12 | int64_t{p[6] & 0x03} << 13 | int64_t{p[7]} << 5 |
               p[8] >> 3;
    }
    return int64_t{p[4] & 0x0E} << 29 | int64_t{p[5]} << 22 | int64_t{p[6] & 0xFE} << 14 |
           int64_t{p[7]} << 7 | p[8] >> 1;
}

namespace {

// The length the fields of the header chunk at `at` (properties, a stream's
// properties, or the content description) give it: -1 where they run past
// `room`, 0 where they cannot be the chunk's.
int64_t RmHeaderChunkLength(const unsigned char* at, int64_t room) {
    constexpr int64_t kPropertiesBytes = 50;
    if (ReadBE16(at + 8) != 0)
        return 0;  // only object version 0 is known
    if (std::memcmp(at, "PROP", 4) == 0)
        return kPropertiesBytes;
    if (std::memcmp(at, "MDPR", 4) == 0) {
        // Fixed fields, then the stream's name and type with a byte for the
        // length of each, then the type's own data after its 32-bit length.
        int64_t end = 40;
        for (int text = 0; text < 2; ++text) {
            if (end >= room)
                return -1;
            end += 1 + at[end];
        }
        if (end + 4 > room)
            return -1;
        return end + 4 + ReadBE32(at + end);
    }
    // The content description: four texts, each after its 16-bit length.
    int64_t end = 10;
    for (int text = 0; text < 4; ++text) {
        if (end + 2 > room)
            return -1;
        end += 2 + ReadBE16(at + end);
    }
    return end;
}

}  // namespace

ChainWalk::Step RmWalk::StepAt(const unsigned char* at, int64_t room) {
    static constexpr uint8_t kClosingWords[8] = {};
    if (room < 20)
        return Step::Wait;
    if (packetsLeft_ > 0) {  // a data packet: version, then its whole length
        const uint16_t length = ReadBE16(at + 2);
        if (ReadBE16(at) > 1 || length < 12)
            return Step::End;
        position += length;
        --packetsLeft_;
        return Step::More;
    }
    const uint32_t size = ReadBE32(at + 4);
    if (std::memcmp(at, "DATA", 4) == 0 && size >= 18) {
        packetsLeft_ = ReadBE32(at + 10);
        afterData_ = true;
        position += packetsLeft_ == 0 ? size : 18;
        return Step::More;
    }
    const bool header = position == 0 && std::memcmp(at, ".RMF", 4) == 0;
    const bool chunk = std::memcmp(at, "PROP", 4) == 0 || std::memcmp(at, "MDPR", 4) == 0 ||
                       std::memcmp(at, "CONT", 4) == 0;
    if (header || chunk) {
        // A header chunk's length is what its fields make it: any other is
        // damage, and the file ends before it.
        const int64_t length = chunk ? RmHeaderChunkLength(at, room) : size;
        if (length < 0)
            return Step::Wait;
        if (size == 0 || length != size)
            return Step::End;
        position += size;
        return Step::More;
    }
    if (std::memcmp(at, "INDX", 4) != 0 || size == 0) {
        if (afterData_ && std::memcmp(at, kClosingWords, 8) == 0)
            position += 8;
        return Step::End;
    }
    // Index chunks are chained by the offset of the next one; the last ends
    // the file.
    const uint32_t next = ReadBE32(at + 16);
    if (next != 0 && next > position) {
        position = next;
        return Step::More;
    }
    position += size;
    endProven = true;
    return Step::End;
}

namespace Zorado {

LZHAnalyser::LZHAnalyser() : StreamingAnalyser(kType, new FileLZHAnalyser()) {}

uint32_t LZHAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr)
        return 0;
    static constexpr const char* kMethods[] = {"-lh5-", "-lh0-", "-lhd-", "-lh7-"};
    for (const char* method : kMethods) {
        if (std::memcmp(b + 2, method, 5) == 0)
            return Match(info);
    }
    return 0;
}

OGGAnalyser::OGGAnalyser() : StreamingAnalyser(kType, new CFileOggAnalyser()) {}

uint32_t OGGAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    // Inside an open recording only a stream's first page, once every stream
    // of the open one has ended, starts another.
    if (b == nullptr || (openStart >= 0 && !(openEnded && (b[5] & kOggFirstPage) != 0)))
        return 0;
    return Match(info);
}

int OGGAnalyser::OGGRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                             long long sectorNumber, SearchContext& context) {
    if (owner_ != nullptr && owner_->openStart < 0) {
        owner_->openStart = startSector;
        owner_->openEnded = false;
    }
    const int answer = ChainRecord::CalcRawSize(sector, sectorSize, sectorNumber, context);
    if (answer == 1)
        Close();
    else if (owner_ != nullptr && owner_->openStart == startSector)
        owner_->openEnded = walk_.endProven;
    return answer;
}

void OGGAnalyser::OGGRawFileInfo::WillBeRemove(unsigned char* sector, long long sectorNumber) {
    Close();
    ChainRecord::WillBeRemove(sector, sectorNumber);
}

void OGGAnalyser::OGGRawFileInfo::Close() {
    if (owner_ != nullptr && owner_->openStart == startSector)
        owner_->openStart = -1;
    owner_ = nullptr;
}

FLVAnalyser::FLVAnalyser() : StreamingAnalyser(kType, new FileFLVAnalyser()) {}

uint32_t FLVAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo&) {
    return b != nullptr && b[2] == 'V' ? 1 : 0;
}

bool FLVAnalyser::FLVRawFileInfo::Begin(const unsigned char* header, int) {
    return header[3] == 1 && ReadBE32(header + 9) == 0;
}

MPGAnalyser::MPGAnalyser() : StreamingAnalyser(kType, new FileMPGAnalyser()) {}

uint32_t MPGAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    static constexpr uint32_t kPackStarts[] = {0x00010021, 0x6F710021, 0x482C0044, 0x09010021,
                                               0x00040044, 0x13FFFF2F, 0x04040044};
    // Inside an open stream only a pack with an earlier clock starts a file.
    if (b == nullptr || (openStart >= 0 && PackClock(b) >= openClock))
        return 0;
    const uint32_t word = ReadLE32(b + 4);
    if (std::find(std::begin(kPackStarts), std::end(kPackStarts), word) == std::end(kPackStarts))
        return 0;
    return Match(info);
}

int MPGAnalyser::MPGRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                             long long sectorNumber, SearchContext& context) {
    const int answer = SoleChainRecord::CalcRawSize(sector, sectorSize, sectorNumber, context);
    if (owner_->openStart == startSector)
        owner_->openClock = walk_.lastClock;
    return answer;
}

RM_RMVBAnalyser::RM_RMVBAnalyser() : StreamingAnalyser(kRMType, new FileRM_RMVBAnalyser()) {}

uint32_t RM_RMVBAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    // The file header chunk is short, of object version 0 or 1, and the
    // properties chunk follows it.
    if (b == nullptr)
        return 0;
    const uint32_t headerBytes = ReadBE32(b + 4);
    if (headerBytes < 18 || headerBytes > 256 || ReadBE16(b + 8) > 1 ||
        std::memcmp(b + headerBytes, "PROP", 4) != 0)
        return 0;
    info.fileType = TypeOf(b);
    return 1;
}

RAW_FILE_TYPE RM_RMVBAnalyser::TypeOf(const unsigned char* header) {
    const int64_t properties = FindBytes(header, 1024, "MDPR", 4);
    if (properties >= 0 && FindBytes(header + properties, std::min<int64_t>(160, 1024 - properties),
                                     "Video Stream", 12) >= 0) {
        return kRMVBType;
    }
    return kRMType;
}

}  // namespace Zorado

uint32_t FileLZHAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    if (MeasureByWalk<LzhWalk>(info, device, 0xD000000, 2047) == 0)
        return 0;
    if (info.endProven) {
        RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
        info.endProven = ArchiveMembersHold(reader, uint64_t(info.size), PackedArchive::kLzh);
    }
    return 1;
}

uint32_t CFileOggAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    info.fileType = Zorado::OGGAnalyser::kType;
    return MeasureByWalk<OggWalk>(info, device, 0x82000000);
}

uint32_t FileFLVAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const uint8_t* header = reader.GetRawFileBuffer(0);
    if (header == nullptr || header[3] != 1 || ReadBE32(header + 9) != 0)
        return 0;
    FlvWalk walk;
    info.fileType = Zorado::FLVAnalyser::kType;
    return WalkOnDevice(walk, info, device, 0x82000000, INT64_MAX) ? 1 : 0;
}

uint32_t FileMPGAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    info.fileType = Zorado::MPGAnalyser::kType;
    return MeasureByWalk<MpgWalk>(info, device, 0x82000000);
}

uint32_t FileRM_RMVBAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const uint8_t* header = reader.GetRawFileBuffer(0);
    if (header == nullptr)
        return 0;
    info.fileType = Zorado::RM_RMVBAnalyser::TypeOf(header);
    RmWalk walk;
    return WalkOnDevice(walk, info, device, 0x104000000, INT64_MAX) ? 1 : 0;
}
