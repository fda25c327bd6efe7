// Matroska and WebM files measured by their EBML elements: the segment's
// top-level elements must follow one another to the segment's stated end,
// and each cluster's blocks must fill the cluster. The frames the blocks hold
// are checked only where each top-level element opens with a CRC-32 of its
// data (as ffmpeg's Matroska writer puts it) and the void elements hold
// zeros: an element whose sum fails is damaged there, and one without a sum
// leaves the file unable to confirm where it lies.

#include <algorithm>
#include <cstdint>

#include <zlib.h>

#include "ByteOrder.h"
#include "DeviceWalk.h"
#include "HeaderAnalysers.h"

namespace {

constexpr uint32_t kEbmlHeader = 0x1A45DFA3;
constexpr uint32_t kSegment = 0x18538067;
constexpr uint32_t kCluster = 0x1F43B675;
constexpr uint32_t kVoid = 0xEC;
constexpr uint32_t kCrc32 = 0xBF;
// More elements than a file holds: sizes that step this often are damage.
constexpr int64_t kMostElements = int64_t{1} << 24;
// The most bytes an element's ID and size take.
constexpr int64_t kMostHeaderBytes = 12;

// The elements a segment holds at its top level.
bool IsSegmentChild(uint32_t id) {
    switch (id) {
        case 0x114D9B74:  // seek head
        case 0x1549A966:  // segment information
        case 0x1654AE6B:  // tracks
        case kCluster:
        case 0x1C53BB6B:  // cues
        case 0x1043A770:  // chapters
        case 0x1254C367:  // tags
        case 0x1941A469:  // attachments
        case 0xEC:        // void
        case 0xBF:        // CRC-32
            return true;
        default:
            return false;
    }
}

// The elements a cluster holds.
bool IsClusterChild(uint32_t id) {
    switch (id) {
        case 0xE7:    // timestamp
        case 0x5854:  // silent tracks
        case 0xA7:    // position
        case 0xAB:    // previous size
        case 0xA3:    // simple block
        case 0xA0:    // block group
        case 0xAF:    // encrypted block
        case 0xEC:    // void
        case 0xBF:    // CRC-32
            return true;
        default:
            return false;
    }
}

struct Element {
    uint32_t id = 0;
    int64_t data = 0;  // where its data starts
    int64_t end = 0;   // where it ends (INT64_MAX: its size is unknown)
};

// The number of bytes an EBML number starting with `first` takes (its
// leading zero bits plus one), 0 past `most`.
int VintLength(uint8_t first, int most) {
    for (int length = 1; length <= most; ++length) {
        if ((first & (0x80 >> (length - 1))) != 0)
            return length;
    }
    return 0;
}

// Reads the element header at `at`; false where none is.
bool ReadElement(RawFileBuffer& reader, int64_t at, Element& element) {
    const uint8_t* b = reader.GetRawFileBuffer(static_cast<uint64_t>(at));
    if (b == nullptr)
        return false;
    const int idBytes = VintLength(b[0], 4);
    if (idBytes == 0)
        return false;
    element.id = 0;
    for (int i = 0; i < idBytes; ++i)
        element.id = element.id << 8 | b[i];
    const int sizeBytes = VintLength(b[idBytes], 8);
    if (sizeBytes == 0)
        return false;
    uint64_t size = b[idBytes] & (0xFF >> sizeBytes);
    bool unknown = size == (0xFFu >> sizeBytes);
    for (int i = 1; i < sizeBytes; ++i) {
        size = size << 8 | b[idBytes + i];
        unknown = unknown && b[idBytes + i] == 0xFF;
    }
    element.data = at + idBytes + sizeBytes;
    const auto room = static_cast<uint64_t>(INT64_MAX - element.data);
    element.end = unknown ? INT64_MAX : size < room ? element.data + int64_t(size) : INT64_MAX;
    return unknown || size < room;
}

// What an element's data tells of the bytes it holds.
enum class Sum { kHolds, kFails, kNone };

// The CRC-32 element a top-level element opens with, against the rest of its
// data; a void element holds zeros.
Sum CheckSum(RawFileBuffer& reader, const Element& element) {
    if (element.id == kVoid) {
        const bool zeros = reader.ForEachPiece(
            uint64_t(element.data), uint64_t(element.end - element.data),
            [](const uint8_t* bytes, uint64_t count) {
                return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == 0; });
            });
        return zeros ? Sum::kHolds : Sum::kNone;
    }
    Element sum;
    if (!ReadElement(reader, element.data, sum) || sum.id != kCrc32 || sum.end - sum.data != 4 ||
        sum.end > element.end)
        return Sum::kNone;
    const uint8_t* stated = reader.GetRawFileBuffer(uint64_t(sum.data));
    if (stated == nullptr)
        return Sum::kFails;
    const uint32_t expected = ReadLE32(stated);
    uLong crc = crc32(0, nullptr, 0);
    const bool read = reader.ForEachPiece(uint64_t(sum.end), uint64_t(element.end - sum.end),
                                          [&crc](const uint8_t* bytes, uint64_t count) {
                                              crc = crc32(crc, bytes, uInt(count));
                                              return true;
                                          });
    return read && crc == expected ? Sum::kHolds : Sum::kFails;
}

enum class Walked { kFilled, kAstray, kCut };

// Where a walk over an element's children got: the last child that held
// starts at `previous` and ends at `reached`.
struct Progress {
    Walked walked = Walked::kAstray;
    int64_t previous = 0;
    int64_t reached = 0;
};

// Walks the children of the element whose data runs from `from` to `to`,
// each of which must be one `fits` accepts; `elements` counts them all.
template <class Fits>
Progress WalkChildren(RawFileBuffer& reader, int64_t from, int64_t to, int64_t deviceEnd,
                      int64_t& elements, Fits fits) {
    Progress progress{Walked::kAstray, from, from};
    while (progress.reached < to) {
        const int64_t at = progress.reached;
        if (at >= deviceEnd) {
            progress.walked = Walked::kCut;
            return progress;
        }
        Element child;
        if (++elements > kMostElements || !ReadElement(reader, at, child) || !fits(child, at) ||
            child.end > to)
            return progress;
        progress.previous = at;
        progress.reached = child.end;
    }
    progress.walked = Walked::kFilled;
    return progress;
}

}  // namespace

uint32_t FileMKVAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    const auto walk = OpenDeviceWalk(info, device);
    if (!walk)
        return 0;
    RawFileBuffer& reader = *walk;
    const auto deviceEnd = static_cast<int64_t>(reader.GetBytesToDeviceEnd());
    Element header;
    Element segment;
    if (!ReadElement(reader, 0, header) || header.id != kEbmlHeader || header.end > deviceEnd ||
        !ReadElement(reader, header.end, segment) || segment.id != kSegment)
        return 0;
    int64_t elements = 0;
    int64_t damaged = -1;    // where a cluster its blocks do not fill, or a failing sum, starts
    bool unchecked = false;  // an element's data no sum covers
    const auto block = [](Element& element, int64_t) {
        return IsClusterChild(element.id) && element.end != INT64_MAX;
    };
    // A cluster the device's end cuts holds what it holds up to there. One
    // whose size was never written (a live recording) ends where its blocks
    // do: at the next cluster, or where the recording stopped.
    const auto child = [&](Element& element, int64_t at) {
        if (!IsSegmentChild(element.id) || (element.end == INT64_MAX && element.id != kCluster))
            return false;
        if (element.end > deviceEnd && element.end != INT64_MAX)
            return true;
        if (element.end != INT64_MAX) {
            const Sum sum = CheckSum(reader, element);
            if (sum == Sum::kFails) {
                damaged = at;
                return false;
            }
            unchecked = unchecked || sum == Sum::kNone;
        } else {
            unchecked = true;
        }
        if (element.id != kCluster)
            return true;
        const Progress blocks =
            WalkChildren(reader, element.data, element.end, deviceEnd, elements, block);
        if (element.end == INT64_MAX) {
            element.end = blocks.walked == Walked::kCut ? deviceEnd : blocks.reached;
            return element.end > element.data;
        }
        if (blocks.walked == Walked::kFilled)
            return true;
        damaged = at;
        return false;
    };
    const Progress progress =
        WalkChildren(reader, segment.data, segment.end, deviceEnd, elements, child);
    info.endProven = progress.walked == Walked::kFilled && segment.end != INT64_MAX;
    if (info.endProven) {
        info.size = segment.end;
        info.dataUnchecked = unchecked;
    } else if (progress.walked == Walked::kCut)
        info.size = deviceEnd;  // every element before the device's end held
    else if (damaged >= 0)
        info.size = damaged;
    else if (segment.end == INT64_MAX)
        info.size = progress.reached;  // a live recording: its size was never written
    else
        info.size = progress.previous;  // the element before the one astray led there
    // A header with nothing after it that holds, or less than a sector of a
    // file, is no file.
    if (progress.reached == segment.data || info.size < int64_t{reader.GetSectorSize()}) {
        info.size = 0;
        return 0;
    }
    return 1;
}
