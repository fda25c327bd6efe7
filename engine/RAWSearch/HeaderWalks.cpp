// Header tests and device walks of the members that measure their file on the
// device: Compact Pro archives, RIFF forms, mailboxes, UTF-16 HTML, AIFF.

#include <algorithm>
#include <cstring>

#include "AviCheck.h"
#include "ByteOrder.h"
#include "DeviceWalk.h"
#include "HeaderAnalysers.h"
#include "RandomSamples.h"
#include "SampleLayouts.h"
#include "SearchSignFileAnalyser.h"
#include "StreamingRecord.h"
#include "Utf8Kept.h"
#include "WebpChunks.h"

namespace {

// The u32 at `offset`, or false when it cannot be read.
bool ReadAt(RawFileBuffer& reader, uint64_t offset, uint32_t& value) {
    const uint8_t* at = reader.GetRawFileBuffer(offset);
    if (at == nullptr)
        return false;
    value = ReadLE32(at);
    return true;
}

bool Readable(RawFileBuffer& reader, uint64_t offset) {
    return reader.GetRawFileBuffer(offset) != nullptr;
}

}  // namespace

uint32_t FileCPTAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || std::memcmp(b + 4, "FILE", 4) != 0 || ReadLE32(b + 52) != 316)
        return 0;
    info.fileType = 17;
    info.size = 0;
    return 1;
}

// The last entry of the table at byte 52 leads to the last stored item; its
// stored length (or the item's own end) gives the archive's end.
uint32_t FileCPTAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    const auto walk = OpenDeviceWalk(info, device);
    if (!walk)
        return 0;
    RawFileBuffer& reader = *walk;
    // Offsets are 32-bit and wrap as the format's own arithmetic does.
    uint32_t table = 0, entries = 0, last = 0, extra = 0;
    if (!Readable(reader, 0) || !ReadAt(reader, 52, table) || !Readable(reader, table) ||
        !ReadAt(reader, 40, entries) || !ReadAt(reader, uint32_t(table + 8 * entries - 8), last) ||
        !Readable(reader, last) || !ReadAt(reader, uint32_t(last + 32), extra)) {
        return 0;
    }
    uint32_t position = last + 60;
    if (extra != 0) {
        uint32_t stored = 0;
        if (!ReadAt(reader, position, stored))
            return 0;
        if (stored == extra)
            position += extra;
    }
    uint32_t start = 0, length = 0;
    if (!ReadAt(reader, position, start) || !ReadAt(reader, uint32_t(position + 4), length))
        return 0;
    if (start == 0 || length == 0) {
        info.size = WithinDevice(reader, last);
        return 1;
    }
    uint32_t a = 0, b = 0;
    if (!ReadAt(reader, uint32_t(start - 8), a) || !ReadAt(reader, uint32_t(start - 4), b))
        return 0;
    info.size = WithinDevice(reader, uint32_t(a + b));
    return 1;
}

uint32_t FileRIFFAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    struct Form {
        const char* first;
        const char* second;
        RAW_FILE_TYPE type;
    };
    static constexpr Form kForms[] = {
        {"WAVE", "fmt ", 67}, {"AVI ", "LIST", 10}, {"ACON", "LIST", 4},  {"ACON", "anih", 4},
        {"CARC", "vrsn", 15}, {"CSL2", "vrsn", 19}, {"CDR7", "vrsn", 13}, {"CDR8", "vrsn", 13},
        {"cdr8", "vrsn", 13}, {"CDR9", "vrsn", 13}, {"CDRA", "vrsn", 13}, {"CDRB", "vrsn", 13},
        {"CDRC", "vrsn", 13},
    };
    if (b == nullptr)
        return 0;
    info.size = 0;
    info.fileType = 59;
    for (size_t i = 0; i < std::size(kForms); ++i) {
        if (i == 4 && SameTextIgnoringCase(b + 8, "CMX1", 4) &&
            std::memcmp(b + 20, "{Corel Binary Meta File}", 24) == 0) {
            info.fileType = 16;
            break;
        }
        if (SameTextIgnoringCase(b + 8, kForms[i].first, 4) &&
            SameTextIgnoringCase(b + 12, kForms[i].second, 4)) {
            info.fileType = kForms[i].type;
            break;
        }
    }
    return 1;
}

namespace {

// More top-level chunks than any form holds: lengths that step this often
// are damage.
constexpr int kMostFormChunks = 65536;

// Measures a RIFF form (little-endian lengths) or an IFF FORM (big-endian):
// the stated length and its 8-byte header, to the byte and whole, when the
// form's chunks fill it one after the other. Where a chunk header is none,
// or a chunk runs past the form, the chunk before it led astray: the bytes
// before that one are part of a form, a first chunk alone none. A form the
// device's end cuts is its bytes up to there. A WebP picture's image chunks
// must begin with their headers and one must be there, but its coded image
// data is not decoded: where it lies stays a guess.
uint32_t MeasureForm(CRawFileInfo& info, IStorageDevice* device, bool bigEndian) {
    const auto walk = OpenDeviceWalk(info, device);
    if (!walk)
        return 0;
    RawFileBuffer& reader = *walk;
    const uint8_t* header = reader.GetRawFileBuffer(0);
    if (header == nullptr)
        return 0;
    const auto lengthAt = [bigEndian](const uint8_t* at) {
        return int64_t{bigEndian ? ReadBE32(at) : ReadLE32(at)};
    };
    const int64_t end = lengthAt(header + 4) + 8;
    const bool webp = !bigEndian && std::memcmp(header + 8, "WEBP", 4) == 0;
    const auto deviceEnd = static_cast<int64_t>(reader.GetBytesToDeviceEnd());
    constexpr int64_t kFirstChunk = 12;
    int64_t at = kFirstChunk;
    int64_t previous = kFirstChunk;
    bool lost = false;
    bool image = false;
    // A recording's format chunk's first bytes, and where its samples lie.
    const bool wave = !bigEndian && std::memcmp(header + 8, "WAVE", 4) == 0;
    const bool aiff = bigEndian && std::memcmp(header + 8, "AIF", 3) == 0;
    const bool aifc = aiff && header[11] == 'C';
    uint8_t format[26] = {};
    uint64_t formatBytes = 0;
    uint64_t samplesAt = 0;
    uint64_t samplesEnd = 0;
    for (int chunks = 0; at + 8 <= end && at + 8 <= deviceEnd && !lost; ++chunks) {
        const uint8_t* chunk = reader.GetRawFileBuffer(static_cast<uint64_t>(at));
        lost = chunk == nullptr || chunks == kMostFormChunks ||
               !std::all_of(chunk, chunk + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
        const int64_t length = lost ? 0 : lengthAt(chunk + 4);
        lost = lost || (webp && !WebpChunkBegins(chunk, uint64_t(length), chunk + 8, chunks == 0));
        if (!lost) {
            image = image || (webp && WebpImageChunk(chunk));
            if (std::memcmp(chunk, wave ? "fmt " : "COMM", 4) == 0 && (wave || aiff)) {
                formatBytes = std::min<uint64_t>(uint64_t(length), sizeof(format));
                std::memcpy(format, chunk + 8, formatBytes);
            } else if (std::memcmp(chunk, wave ? "data" : "SSND", 4) == 0 && (wave || aiff)) {
                // Sound data's samples follow its offset and block size.
                samplesAt = uint64_t(at) + 8 + (wave ? 0 : 8 + ReadBE32(chunk + 8));
                samplesEnd = uint64_t(at) + 8 + uint64_t(length);
            }
            previous = at;
            // Chunks are padded to an even length.
            at += 8 + ((length + 1) & ~int64_t{1});
        }
    }
    const bool astray = lost || at > end + 1 || (webp && !image);
    // Samples no check covers end where erased space after a lone header
    // begins, or where they read as random bytes.
    const RawSamples samples = wave ? WaveSamples(format, formatBytes, samplesAt, samplesEnd)
                                    : AiffSamples(format, formatBytes, aifc, samplesAt, samplesEnd);
    const auto settled = [&](int64_t size) {
        return wave || aiff
                   ? int64_t(EndOfUncheckedSamples(reader, kFirstChunk, samples, uint64_t(size)))
                   : size;
    };
    if (!astray && end > deviceEnd) {
        // Chunks that check up to the device's end: the form is cut there.
        info.size = at > kFirstChunk ? settled(deviceEnd) : 0;
        return info.size > 0 ? 1 : 0;
    }
    // The last chunk ends with the form. Its pad byte may be left out of the
    // form's length, though written (sox's AIFF): a zero there is the file's.
    if (!astray && at >= end) {
        const uint8_t* pad =
            at > end && end < deviceEnd ? reader.GetRawFileBuffer(uint64_t(end)) : nullptr;
        const int64_t fileEnd = pad != nullptr && *pad == 0 ? end + 1 : end;
        info.size = settled(fileEnd);
        info.endProven = info.size == fileEnd;
        info.dataUnchecked = webp;
        return 1;
    }
    if (previous == kFirstChunk)
        return 0;
    info.size = previous;
    return 1;
}

}  // namespace

uint32_t FileRIFFAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    static constexpr RAW_FILE_TYPE kAvi = 10;
    const uint32_t answer = MeasureForm(info, device, false);
    if (answer == 0 || info.fileType != kAvi || !info.endProven)
        return answer;
    // A movie whose chunks and index do not agree was damaged where they part.
    const auto walk = OpenDeviceWalk(info, device);
    const int64_t held = walk ? AviBytesThatHold(*walk, info.size) : info.size;
    if (held < info.size) {
        info.size = held;
        info.endProven = false;
    }
    // The chunks' frames are not decoded here: any bytes inside them pass.
    info.dataUnchecked = info.endProven;
    return 1;
}

uint32_t FileMboxAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || std::memcmp(b, "From ", 5) != 0)
        return 0;
    info.fileType = 126;
    info.size = 0;
    return 1;
}

namespace {

// Mail is text: printable and 8-bit bytes, tabs, line and page ends, escapes.
bool IsMailText(uint8_t c) {
    if (c >= 0x20)
        return c != 0x7F;
    return c == '\t' || c == '\n' || c == '\r' || c == 0x0C || c == 0x1B;
}

}  // namespace

// A mailbox ends where its text does: after its last line before other
// bytes, or at the first zero byte where the bytes since that line are plain
// text (a last line left without its line end); or where the next mailbox
// starts. A "From " line after an empty one begins the mailbox's next
// message, as writers separate them, even where it falls on a step's start.
// Mail that kept to UTF-8 is not ended past bytes that break it, unless its
// text goes on (Utf8Kept.h).
uint32_t FileMboxAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    static constexpr uint64_t kCap = 0xD000000;
    static constexpr uint64_t kStep = 512;
    const auto walk = OpenDeviceWalk(info, device);
    if (!walk)
        return 0;
    RawFileBuffer& reader = *walk;
    const uint64_t deviceEnd = reader.GetBytesToDeviceEnd();
    uint64_t position = 0;
    uint64_t lineEnd = 0;    // after the last line feed met
    bool eightBit = false;   // a byte of 8 bits since then: other data's, before zeros
    bool emptyLine = false;  // the step before ended with an empty line
    Utf8Kept kept;
    const auto endAt = [&](uint64_t end) {
        info.size = kept.Kept(static_cast<int64_t>(end));
        return info.size > 0 ? 1u : 0u;
    };
    while (position < deviceEnd && position <= kCap) {
        const uint8_t* step = reader.GetRawFileBuffer(position);
        if (step == nullptr)
            break;
        const uint64_t length = std::min(kStep, deviceEnd - position);
        if (position > 0 && length >= 5 && std::memcmp(step, "From ", 5) == 0 && !emptyLine)
            return endAt(position);
        for (uint64_t i = 0; i < length; ++i) {
            kept.Feed(step[i], static_cast<int64_t>(position + i));
            if (step[i] == '\n')
                lineEnd = position + i + 1;
            eightBit = step[i] != '\n' && (eightBit || step[i] >= 0x80);
            if (IsMailText(step[i]))
                continue;
            const uint64_t end = position + i;
            const bool lastLine = lineEnd == 0 || (step[i] == 0 && !eightBit);
            return endAt(lastLine ? end : lineEnd);
        }
        emptyLine = length >= 2 && step[length - 2] == '\n' && step[length - 1] == '\n';
        position += length;
    }
    // Text up to the bound with no end in it is no mailbox.
    if (position > kCap)
        return 0;
    return endAt(std::min(position, deviceEnd));
}

uint32_t FileUnicodeHTMAnalyser::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    static constexpr uint8_t kStart[] = {0xFF, 0xFE, 0x3C, 0x00};
    if (b == nullptr || std::memcmp(b, kStart, 4) != 0)
        return 0;
    info.fileType = 33;
    info.size = 0;
    return 1;
}

namespace {

// The UTF-16LE text at `at` spells `word`, letters in either case.
bool SpellsWide(const uint8_t* at, const char* word) {
    for (size_t i = 0; word[i] != 0; ++i) {
        const uint16_t unit = ReadLE16(at + 2 * i);
        const auto lower = [](uint16_t c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(unit) != lower(static_cast<uint8_t>(word[i])))
            return false;
    }
    return true;
}

}  // namespace

uint32_t FileUnicodeHTMAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    static constexpr int64_t kLastPosition = 0x100001;
    const auto walk = OpenDeviceWalk(info, device);
    if (!walk)
        return 0;
    RawFileBuffer& reader = *walk;
    const uint8_t* first = reader.GetRawFileBuffer(0);
    if (first == nullptr || (!SpellsWide(first + 2, "<HTML>") && ReadLE16(first + 4) != '!'))
        return 0;
    bool tagged = false;
    for (int at = 2; at <= 498 && !tagged; at += 2)
        tagged = SpellsWide(first + at, "<HTML>");
    if (!tagged)
        return 0;
    for (int64_t q = 14; q < kLastPosition; q += 2) {
        const uint8_t* unit = reader.GetRawFileBuffer(static_cast<uint64_t>(q));
        if (unit == nullptr)
            return 0;
        const uint16_t c = ReadLE16(unit);
        if (c == '<' && SpellsWide(unit, "</HTML>")) {
            info.size = q + 16;
            info.endProven = true;
            return 1;
        }
        if (c == 0x0000 || c == 0xFFFF || c == 0xFEFF) {
            info.size = q;
            return 1;
        }
    }
    info.size = kLastPosition + 1;
    return 1;
}

uint32_t CFileAIFAnalyzer::AnalyseBuffer(unsigned char* b, CRawFileInfo& info) {
    if (b == nullptr || std::memcmp(b + 8, "AIF", 3) != 0)
        return 0;
    info.fileType = 80;
    info.size = 0;
    return 1;
}

uint32_t CFileAIFAnalyzer::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    return MeasureForm(info, device, true);
}
