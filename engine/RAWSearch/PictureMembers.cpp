#include "PictureMembers.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "ByteOrder.h"
#include "ErasedTail.h"
#include "PsdCheck.h"
#include "RawFileBuffer.h"

ChainWalk::Step MidWalk::Damaged() {
    position = checked_;
    sized = checked_ > 0;
    return Step::End;
}

namespace {

// The longest event head: a delta time, a meta event's status and type, and
// its length (variable-length numbers of at most four bytes).
constexpr int64_t kLongestEventHead = 10;

// Reads a variable-length number of at most four bytes at `at`; false when
// it runs on past them or past `room`.
bool ReadVariable(const unsigned char* at, int64_t room, uint32_t& value, int64_t& bytes) {
    value = 0;
    for (bytes = 0; bytes < 4 && bytes < room; ++bytes) {
        value = value << 7 | (at[bytes] & 0x7F);
        if ((at[bytes] & 0x80) == 0) {
            ++bytes;
            return true;
        }
    }
    return false;
}

}  // namespace

ChainWalk::Step MidWalk::StepAt(const unsigned char* at, int64_t room) {
    if (!headerRead_) {
        if (room < 14)
            return Step::Wait;
        headerRead_ = true;
        tracksLeft_ = ReadBE16(at + 10);
        // A song of one track holds just one.
        if (ReadBE16(at + 8) == 0 && tracksLeft_ != 1)
            return Damaged();
        position = 14;
        return Step::More;
    }
    if (trackEnd_ >= 0)
        return StepEvent(at, room);
    if (room < 8)
        return Step::Wait;
    const uint32_t length = ReadBE32(at + 4);
    if (tracksLeft_ == 0 || std::memcmp(at, "MTrk", 4) != 0 || length < 4)
        return Damaged();
    position += 8;
    trackEnd_ = position + length;
    runningStatus_ = 0;
    return Step::More;
}

ChainWalk::Step MidWalk::StepEvent(const unsigned char* at, int64_t room) {
    const int64_t left = trackEnd_ - position;
    if (room < std::min(left, kLongestEventHead))
        return Step::Wait;
    const int64_t readable = std::min(left, room);
    uint32_t delta = 0;
    int64_t used = 0;
    if (!ReadVariable(at, readable, delta, used) || used >= readable)
        return Damaged();
    uint8_t status = at[used];
    bool endOfTrack = false;
    if (status == 0xFF) {  // meta event: type, length, data
        uint32_t length = 0;
        int64_t lengthBytes = 0;
        if (used + 2 >= readable ||
            !ReadVariable(at + used + 2, readable - used - 2, length, lengthBytes))
            return Damaged();
        endOfTrack = at[used + 1] == 0x2F;
        if (endOfTrack && length != 0)
            return Damaged();
        used += 2 + lengthBytes + length;
    } else if (status == 0xF0 || status == 0xF7) {  // system exclusive: length, data
        uint32_t length = 0;
        int64_t lengthBytes = 0;
        if (!ReadVariable(at + used + 1, readable - used - 1, length, lengthBytes))
            return Damaged();
        used += 1 + lengthBytes + length;
    } else {
        // A channel event, its status given or the one before it running on.
        if (status < 0x80) {
            if (runningStatus_ == 0)
                return Damaged();
            status = runningStatus_;
        } else if (status >= 0xF0) {
            return Damaged();
        } else {
            runningStatus_ = status;
            ++used;
        }
        const int data = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
        for (int k = 0; k < data; ++k) {
            if (used >= readable || at[used] >= 0x80)
                return Damaged();
            ++used;
        }
    }
    position += used;
    // The end-of-track event closes the track, and nothing else does.
    if (endOfTrack != (position == trackEnd_) || position > trackEnd_)
        return Damaged();
    if (!endOfTrack)
        return Step::More;
    trackEnd_ = -1;
    checked_ = position;
    if (--tracksLeft_ > 0)
        return Step::More;
    endProven = true;
    return Step::End;
}

ChainWalk::Step PspWalk::StepAt(const unsigned char* at, int64_t room) {
    static constexpr uint8_t kBlockMark[] = {0x7E, 0x42, 0x4B, 0x00};
    if (room < 10)
        return Step::Wait;
    if (std::memcmp(at, kBlockMark, 4) != 0)
        return Step::End;
    position += 10 + int64_t{ReadLE32(at + 6)};
    return Step::More;
}

void PsdSectionWalk::ReadHeader(const unsigned char* header) {
    constexpr uint64_t kMostSide = 300000;
    const uint64_t channels = ReadBE16(header + 12);
    const uint64_t height = ReadBE32(header + 14);
    const uint64_t width = ReadBE32(header + 18);
    const uint64_t depth = ReadBE16(header + 22);
    if (channels > 56 || height > kMostSide || width > kMostSide || depth > 32)
        return;
    rows_ = height * channels;
    rowBytes_ = (width * depth + 7) / 8;
}

ChainWalk::Step PsdSectionWalk::StepAt(const unsigned char* at, int64_t room) {
    if (room < 4)
        return Step::Wait;
    const int64_t length = 4 + int64_t{ReadBE32(at)};
    position += length;
    if (++section_ < 3)
        return Step::More;
    sized = false;  // the image data is measured on the device
    if (length < room)
        imageDataEnd = ImageDataEnd(at + length, room - length);
    return Step::End;
}

uint64_t PsdSectionWalk::ImageDataEnd(const unsigned char* data, int64_t room) const {
    if (room < 2 || rows_ == 0 || position < 0)
        return 0;
    const uint64_t rows = static_cast<uint64_t>(position) + 2;
    switch (ReadBE16(data)) {
        case 0:
            return rows + rows_ * rowBytes_;
        case 1: {
            if (static_cast<uint64_t>(room - 2) < 2 * rows_)
                return 0;
            uint64_t packed = 0;
            for (uint64_t row = 0; row < rows_; ++row)
                packed += ReadBE16(data + 2 + 2 * row);
            return rows + 2 * rows_ + packed;
        }
        default:
            return 0;
    }
}

namespace ZizEdoza {

MIDAnalyser::MIDAnalyser() : StreamingAnalyser(kType, new FileMIDAnalyser()) {}

uint32_t MIDAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || ReadBE32(b + 4) != 6 || ReadBE16(b + 8) > 2 || ReadBE16(b + 10) == 0)
        return 0;
    return Match(info);
}

PSPAnalyser::PSPAnalyser() : StreamingAnalyser(kType, new FilePSPAnalyser()) {}

uint32_t PSPAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    static constexpr char kSignature[32] = "Paint Shop Pro Image File\n\x1A";
    if (b == nullptr || std::memcmp(b, kSignature, 32) != 0)
        return 0;
    return Match(info);
}

PSDAnalyser::PSDAnalyser() : StreamingAnalyser(kType, new FilePSDAnalyser()) {}

uint32_t PSDAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    static constexpr uint8_t kVersionAndReserved[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    if (b == nullptr || std::memcmp(b + 4, kVersionAndReserved, 8) != 0)
        return 0;
    return Match(info);
}

}  // namespace ZizEdoza

uint32_t FileMIDAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    MidWalk walk;
    return WalkOnDevice(walk, info, device, 0xD000000, INT64_MAX) ? 1 : 0;
}

uint32_t FilePSPAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    PspWalk walk;
    if (!WalkOnDevice(walk, info, device, 0xD000000, INT64_MAX))
        return 0;
    // A picture of fewer than 512 bytes is no picture.
    if (info.size < 512 && info.size < 0xD000000) {
        info.size = 0;
        return 0;
    }
    return 1;
}

namespace {

// Whether the sector's worth of bytes from `at` (up to the device's end) are zeros.
bool ZerosAt(RawFileBuffer& reader, uint64_t at) {
    const uint64_t deviceEnd = reader.GetBytesToDeviceEnd();
    if (at >= deviceEnd)
        return false;
    std::vector<uint8_t> bytes;
    const uint64_t length = std::min<uint64_t>(512, deviceEnd - at);
    return reader.CopyBytes(at, length, bytes) && bytes.size() == length &&
           std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

// The sections, then the image data: raw planes, or rows packed with their
// byte counts listed before them. Whole where every structure holds to there.
uint32_t FilePSDAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const uint8_t* header = reader.GetRawFileBuffer(0);
    if (header == nullptr || ReadBE16(header + 4) != 1 || ReadBE16(header + 6) != 0 ||
        ReadBE32(header + 8) != 0) {
        return 0;
    }
    const uint64_t channels = ReadBE16(header + 12);
    const uint64_t height = ReadBE32(header + 14);
    const uint64_t width = ReadBE32(header + 18);
    const uint64_t depth = ReadBE16(header + 22);
    // A field past the device's end: the picture is cut there.
    const uint64_t deviceEnd = reader.GetBytesToDeviceEnd();
    const auto unread = [&info, deviceEnd](uint64_t at) -> uint32_t {
        if (at < deviceEnd || at > uint64_t(kCap))
            return 0;
        info.size = static_cast<int64_t>(deviceEnd);
        return 1;
    };
    uint64_t position = 26;
    for (int section = 0; section < 3 && position <= uint64_t(kCap); ++section) {
        const uint8_t* length = reader.GetRawFileBuffer(position);
        if (length == nullptr)
            return unread(position);
        position += 4 + uint64_t{ReadBE32(length)};
    }
    const uint8_t* compression =
        position <= uint64_t(kCap) ? reader.GetRawFileBuffer(position) : nullptr;
    if (compression == nullptr)
        return unread(position);
    // Read before the sections are: their walk moves the reader's window.
    const uint16_t method = ReadBE16(compression);
    const PsdSections sections = ReadPsdSections(reader);
    // Raw rows hold whatever bytes lie in their place, erased space as well.
    const auto settle = [&reader, &info](uint64_t end) -> uint32_t {
        info.size = static_cast<int64_t>(EndBeforeErasedTail(reader, 26, end));
        info.endProven = info.endProven && uint64_t(info.size) == end;
        return info.size > 26 ? 1 : 0;
    };
    // Sections that do not hold, then raw planes that begin as erased space
    // does: the header was left alone, and the picture ends where its
    // structures stop reading true, not at the size its lengths imply.
    if (!sections.hold && method == 0 && ZerosAt(reader, position + 2)) {
        info.size = static_cast<int64_t>(sections.trueTo);
        return sections.trueTo > 26 ? 1 : 0;
    }
    const uint64_t rowBytes = (width * depth + 7) / 8;
    const uint64_t dataAt = position;
    position += 2;
    if (method == 0) {
        position += std::min<uint64_t>(height * width * channels * depth / 8, uint64_t(kCap));
    } else if (method == 1) {
        const uint64_t rows = height * channels;
        uint64_t data = 0;
        uint64_t at = position;
        for (uint64_t row = 0; row < rows && at <= uint64_t(kCap); ++row, at += 2) {
            const uint8_t* count = reader.GetRawFileBuffer(at);
            if (count == nullptr)
                return unread(at);
            // A length no row of the width packs to: the data is none.
            if (!PackedRowLengthHolds(ReadBE16(count), rowBytes))
                return settle(sections.hold ? dataAt : sections.trueTo);
            data += ReadBE16(count);
        }
        position = at + data;
    } else {
        return 0;
    }
    const uint64_t end = std::min({position, uint64_t(kCap), reader.GetBytesToDeviceEnd()});
    info.size = static_cast<int64_t>(end);
    info.endProven = end == position && PsdHolds(reader, position);
    // Raw pixels: any bytes in their place would pass.
    info.dataUnchecked = method == 0;
    return info.endProven && method != 0 ? 1 : settle(end);
}
