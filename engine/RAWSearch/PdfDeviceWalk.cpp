#include <algorithm>
#include <cassert>
#include <cstring>
#include <vector>

#include "PdfAnalyzer.h"
#include "PdfEnd.h"
#include "PdfXref.h"
#include "RawFileBuffer.h"

namespace {

constexpr uint64_t kIllustratorReach = 1024;
// The first bytes, where the first object and the linearization
// dictionary lie.
constexpr uint64_t kHeadBytes = 1024;

// Whether `bytes` start "<number> <number> obj".
bool IsObjectHeader(const uint8_t* bytes, uint64_t length) {
    uint64_t at = 0;
    for (int field = 0; field < 2; ++field) {
        const uint64_t from = at;
        while (at < length && at - from < 10 && bytes[at] >= '0' && bytes[at] <= '9')
            ++at;
        if (at == from || at >= length || bytes[at] != ' ')
            return false;
        ++at;
    }
    return length - at >= 3 && std::memcmp(bytes + at, "obj", 3) == 0;
}

// Whether `bytes` hold a comment of printable text closed by a line end.
bool IsCommentLine(const uint8_t* bytes, uint64_t length) {
    constexpr uint64_t kLongestComment = 255;
    for (uint64_t at = 1; at < length && at <= kLongestComment; ++at) {
        if (bytes[at] == '\r' || bytes[at] == '\n')
            return true;
        if (bytes[at] < 0x20 || bytes[at] >= 0x7F)
            return false;
    }
    return false;
}

// Whether the bytes after an end marker and its line end carry on the
// document: after blank lines, an incremental update's object or
// cross-reference table, or a comment line.
bool Continues(const uint8_t* bytes, uint64_t length) {
    constexpr uint64_t kMostBlanks = 64;
    uint64_t at = 0;
    while (at < length && at < kMostBlanks &&
           (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n'))
        ++at;
    if (at >= length)
        return false;
    const uint8_t* next = bytes + at;
    const uint64_t left = length - at;
    if (next[0] == '%')
        return IsCommentLine(next, left);
    return (left >= 4 && std::memcmp(next, "xref", 4) == 0) || IsObjectHeader(next, left);
}

// Whether the document's first object follows its header and the comment
// lines after it: a header whose next bytes are other data is none.
bool FirstObjectFollows(const std::vector<uint8_t>& head) {
    uint64_t at = 0;
    while (at < head.size() && head[at] == '%') {
        while (at < head.size() && head[at] != '\r' && head[at] != '\n')
            ++at;
        while (at < head.size() && (head[at] == '\r' || head[at] == '\n' || head[at] == ' '))
            ++at;
    }
    return at < head.size() && IsObjectHeader(head.data() + at, head.size() - at);
}

bool IsLinearized(const std::vector<uint8_t>& head) {
    static constexpr char kKey[] = "/Linearized";
    return std::search(head.begin(), head.end(), kKey, kKey + 11) != head.end();
}

bool IsIllustrator(RawFileBuffer& reader) {
    std::vector<uint8_t> head;
    if (!reader.CopyBytes(0, kIllustratorReach + 512, head))
        return false;
    static constexpr char kPs[] = "%!PS-Adobe";
    static constexpr char kIllustrator[] = "Adobe Illustrator";
    const auto from = std::search(head.begin(), head.end(), kPs, kPs + 10);
    if (from == head.end() || from - head.begin() >= static_cast<long>(kIllustratorReach))
        return false;
    const auto zero = std::find(from, head.end(), uint8_t{0});
    return std::search(from, zero, kIllustrator, kIllustrator + 17) != zero;
}

}  // namespace

uint32_t FilePDFAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    const auto start = static_cast<uint64_t>(info.startSector);
    RawFileBuffer reader(device, start);
    if (reader.GetRawFileBuffer(0) == nullptr)
        return 0;
    if (IsIllustrator(reader))
        info.fileType = BruteForce::PdfAnalyzer::kAi;
    // PostScript drawings have no cross-references to prove their end.
    const bool crossReferenced = std::memcmp(reader.GetRawFileBuffer(0), "%PDF-", 5) == 0;
    std::vector<uint8_t> head;
    if (!reader.CopyBytes(0, kHeadBytes, head))
        return 0;
    if (crossReferenced && !FirstObjectFollows(head))
        return 0;
    const bool linearized = crossReferenced && IsLinearized(head);
    const uint64_t sector = reader.GetSectorSize();
    const uint64_t deviceEnd = reader.GetBytesToDeviceEnd();
    // Part of a document: its bytes up to `proven`, if any are.
    const auto part = [&info, sector](uint64_t proven) -> uint32_t {
        if (proven < sector)
            return 0;
        info.size = static_cast<int64_t>(proven);
        return 1;
    };
    uint64_t lastEnd = 0;        // after the last end marker its cross-references prove
    uint64_t lastObjectEnd = 0;  // after the last "endobj" met
    uint64_t offset = 0;
    for (; offset <= kLongestWalk && offset < deviceEnd; offset += sector) {
        const uint8_t* bytes = reader.GetRawFileBuffer(offset);
        // A read refused (a stopped scan): the bytes walked, partly.
        if (bytes == nullptr)
            return part(offset);
        // A sector the device could not read: the document's end was not met
        // before it, so the document runs into it, and what it holds there
        // is unknown. Its bytes up to that sector's end are listed, partly.
        if (!reader.IsReadable(offset))
            return part(offset + sector);
        // Another document starts here.
        if (offset > 0 && std::memcmp(bytes, "%PDF-", 5) == 0)
            return part(lastEnd);
        const uint64_t readable = std::min(reader.BytesReadableAt(offset), deviceEnd - offset);
        uint32_t tail = 0;
        std::memcpy(&tail, bytes + sector - 4, 4);
        const bool zeroTail = tail == 0;
        for (uint64_t at = 0; at < sector && at + PdfEnd::kMarkerBytes <= readable; ++at) {
            if (bytes[at] == 'e' && readable - at >= 6 && std::memcmp(bytes + at, "endobj", 6) == 0)
                lastObjectEnd = offset + at + 6;
            if (!PdfEnd::IsMarker(bytes + at))
                continue;
            if (linearized && EndsFirstPageSection(device, start, offset + at))
                continue;
            const PdfEndCheck check = crossReferenced ? CheckPdfEnd(device, start, offset + at)
                                                      : PdfEndCheck{true, offset + at};
            // The check read through readers of its own: this one's bytes stand.
            if (!check.whole)
                return part(lastEnd > 0 ? lastEnd : check.proven);
            const uint64_t after = at + PdfEnd::kMarkerBytes;
            const uint64_t stop = after + PdfEnd::LineEnd(bytes + after, readable - after);
            lastEnd = offset + stop;
            // A sector that ends in zeros holds the file's last bytes; elsewhere
            // the marker ends the file unless more of the document follows.
            if (zeroTail || !Continues(bytes + stop, readable - stop)) {
                info.size = static_cast<int64_t>(lastEnd);
                info.endProven = crossReferenced;
                info.dataUnchecked = crossReferenced && check.unchecked;
                return 1;
            }
        }
    }
    // Cut by the device's end: the objects that closed before it are part of
    // the document.
    if (crossReferenced && offset >= deviceEnd)
        return part(std::max(lastEnd, lastObjectEnd));
    // The bound reached: an update begun after the last proven end did not end.
    return part(lastEnd);
}
