/*
 * Reads PDF cross-reference streams and object streams from raw bytes fetched through
 * RawFileBuffer, working on each dictionary as plain text. FindName, NumberAt and ArrayAfter scan
 * that text. ReadStreamObject splits an object's first bytes into dictionary and data with
 * StreamDictionary and bounds the data by `end` and a direct /Length. DecodeStream then copies or
 * inflates the data, and Unpredict undoes a predictor. ReadSection turns the decoded rows into
 * entries using the /W and /Index arrays, and ObjectStreamNumbers reads the number list that lies
 * before /First.
 */
#include "PdfXrefStream.h"

#include <algorithm>
#include <cstdlib>

#include "InflateRun.h"
#include "RawFileBuffer.h"

namespace PdfXrefStream {
namespace {

// How much of an object is read for its dictionary, how many entries a
// section may list, and how many bytes a stream may decode to here.
constexpr uint64_t kDictionaryBytes = 4096;
// Entries are capped at 1 << 20 = 1048576, which bounds the /Index array at twice that and the
// total over all runs. Decoding stops at 16 MiB. Eight field bytes is the most a uint64_t holds.
constexpr uint64_t kMostEntries = 1 << 20;
constexpr size_t kMostDecoded = 16 << 20;
constexpr size_t kMostFieldBytes = 8;

// The characters that may end a name, so that a search for "/Length" is not satisfied by
// "/Length1".
bool IsDelimiter(char c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == '/' || c == '[' ||
           c == ']' || c == '<' || c == '>' || c == '(' || c == 0;
}

// Where `key`, as a whole name, lies in `dictionary`; npos when nowhere.
size_t FindName(const std::string& dictionary, const std::string& key) {
    // For "/Width 5 /W [1 2 1]" and key "/W", the first hit is followed by 'i' and is skipped. The
    // second is followed by a space and is returned.
    for (size_t at = dictionary.find(key); at != std::string::npos;
         at = dictionary.find(key, at + 1)) {
        const size_t after = at + key.size();
        if (after >= dictionary.size() || IsDelimiter(dictionary[after]))
            return at;
    }
    return std::string::npos;
}

size_t SkipSpaces(const std::string& text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n' ||
                                text[at] == '\t' || text[at] == '\f'))
        ++at;
    return at;
}

// The integer at `at` in `text`, at most 19 digits; false when none is there.
bool NumberAt(const std::string& text, size_t& at, uint64_t& value) {
    value = 0;
    const size_t from = at;
    // Nineteen digits stay below 10^19 < 2^64, so the sum cannot overflow. A longer run stops
    // there, leaving the rest for the caller to read as another number.
    while (at < text.size() && at - from < 19 && text[at] >= '0' && text[at] <= '9')
        value = value * 10 + static_cast<uint64_t>(text[at++] - '0');
    return at > from;
}

// The integers of the array after `key`, at most `most` of them.
bool ArrayAfter(const std::string& dictionary, const std::string& key, size_t most,
                std::vector<uint64_t>& values) {
    values.clear();
    const size_t found = FindName(dictionary, key);
    if (found == std::string::npos)
        return false;
    size_t at = SkipSpaces(dictionary, found + key.size());
    if (at >= dictionary.size() || dictionary[at] != '[')
        return false;
    // Every element must be a bare integer, so a reference's 'R' or a name fails the array. The
    // size check runs before each push, capping the count at `most`. The array holds only if its
    // ']' lies within the text, so a cut dictionary fails.
    for (at = SkipSpaces(dictionary, at + 1); at < dictionary.size() && dictionary[at] != ']';
         at = SkipSpaces(dictionary, at)) {
        uint64_t value = 0;
        if (values.size() == most || !NumberAt(dictionary, at, value))
            return false;
        values.push_back(value);
    }
    return at < dictionary.size();
}

// An object with a stream: its dictionary's text, and where its data
// starts and how far it may run.
struct StreamObject {
    std::string dictionary;
    uint64_t data = 0;
    uint64_t length = 0;
};

}  // namespace

// For "/Length 6 0 R" this reads 6, then generation 0, then sees 'R' and returns false, with
// `value` left at 6. For "/Length 120 /Filter" the second NumberAt stops at '/', and 120 is
// returned as direct.
bool DirectNumberAfter(const std::string& dictionary, const std::string& key, uint64_t& value) {
    const size_t found = FindName(dictionary, key);
    if (found == std::string::npos)
        return false;
    size_t at = SkipSpaces(dictionary, found + key.size());
    if (!NumberAt(dictionary, at, value))
        return false;
    uint64_t generation = 0;
    at = SkipSpaces(dictionary, at);
    if (!NumberAt(dictionary, at, generation))
        return true;
    at = SkipSpaces(dictionary, at);
    return at >= dictionary.size() || dictionary[at] != 'R';
}

namespace {

// At most 4096 bytes are copied, never past `end`. A data start of 0 means no "stream" keyword or
// a cut line end, and the object is refused. An indirect /Length leaves the data running to `end`.
bool ReadStreamObject(RawFileBuffer& reader, uint64_t at, uint64_t end, StreamObject& object) {
    std::vector<uint8_t> head;
    if (at >= end || !reader.CopyBytes(at, std::min(end - at, kDictionaryBytes), head))
        return false;
    object.dictionary = StreamDictionary(head, object.data);
    if (object.data == 0)
        return false;
    object.data += at;
    object.length = end - object.data;
    uint64_t stated = 0;
    if (DirectNumberAfter(object.dictionary, "/Length", stated))
        object.length = std::min(object.length, stated);
    return true;
}

bool Unfiltered(const std::string& dictionary) {
    return FindName(dictionary, "/Filter") == std::string::npos;
}

// Decodes the object's stream, keeping at most `keep` bytes; false when it
// is packed by another filter or does not decode (`whole`: to its end).
bool DecodeStream(RawFileBuffer& reader, const StreamObject& object, size_t keep, bool whole,
                  std::vector<uint8_t>& decoded) {
    // Unfiltered data is copied up to `keep` bytes. When `whole`, every byte of the length must
    // arrive, so a short copy or a `keep` below the length fails.
    if (Unfiltered(object.dictionary)) {
        if (!reader.CopyBytes(object.data, std::min<uint64_t>(object.length, keep), decoded))
            return false;
        return !whole || decoded.size() == object.length;
    }
    if (!Deflated(object.dictionary, true))
        return false;
    // Feeding stops once the inflater leaves its open state or, when not `whole`, once `keep`
    // bytes are kept. `whole` then demands that the deflate stream reached its end.
    Inflater inflater(true, keep);
    reader.ForEachPiece(object.data, object.length, [&](const uint8_t* b, uint64_t n) {
        return inflater.Feed(b, n) == InflateRun::kOpen && (whole || inflater.Kept().size() < keep);
    });
    decoded = inflater.Kept();
    return whole ? inflater.Run() == InflateRun::kEnded : decoded.size() >= keep;
}

bool KnownPredictor(uint64_t predictor) {
    return predictor == 1 || predictor == 2 || (predictor >= 10 && predictor <= 15);
}

// Undoes the predictor the stream's parameters name over rows of `columns`
// bytes of 8-bit samples.
bool Unpredict(const std::string& dictionary, std::vector<uint8_t>& bytes, size_t columns) {
    // With no /Predictor the default 1 leaves the bytes unchanged.
    uint64_t predictor = 1;
    NumberAfter(dictionary, "/Predictor", predictor);
    if (predictor == 1)
        return true;
    // Predictor 2 adds each byte's left neighbour within its row. A trailing partial row is left
    // as it is.
    if (predictor == 2) {
        for (size_t row = 0; row + columns <= bytes.size(); row += columns) {
            for (size_t i = 1; i < columns; ++i)
                bytes[row + i] = static_cast<uint8_t>(bytes[row + i] + bytes[row + i - 1]);
        }
        return true;
    }
    if (!KnownPredictor(predictor))
        return false;
    // PNG rows: a filter byte, then the row.
    std::vector<uint8_t> out;
    std::vector<uint8_t> above(columns, 0);
    // PNG rows are columns + 1 bytes long. The output drops each filter byte and any trailing
    // partial row, and the first row's "above" is zeros. An unknown filter byte fails the whole
    // stream. For Paeth with left 10, up 20 and upLeft 5: p = 25, pa = 15, pb = 5, pc = 20, so up
    // (20) is added.
    for (size_t row = 0; row + columns + 1 <= bytes.size(); row += columns + 1) {
        const uint8_t kind = bytes[row];
        std::vector<uint8_t> line(bytes.begin() + long(row) + 1,
                                  bytes.begin() + long(row + columns) + 1);
        for (size_t i = 0; i < columns; ++i) {
            const int left = i > 0 ? line[i - 1] : 0;
            const int up = above[i];
            const int upLeft = i > 0 ? above[i - 1] : 0;
            int add = 0;
            switch (kind) {
                case 0:
                    break;
                case 1:
                    add = left;
                    break;
                case 2:
                    add = up;
                    break;
                case 3:
                    add = (left + up) / 2;
                    break;
                case 4: {
                    const int p = left + up - upLeft;
                    const int pa = std::abs(p - left);
                    const int pb = std::abs(p - up);
                    const int pc = std::abs(p - upLeft);
                    add = pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft;
                    break;
                }
                default:
                    return false;
            }
            line[i] = static_cast<uint8_t>(line[i] + add);
        }
        out.insert(out.end(), line.begin(), line.end());
        above = line;
    }
    bytes = std::move(out);
    return true;
}

// Big-endian: bytes 01 02 read at width 2 give 258. Width 0 yields `absent`, which the caller sets
// to type 1 and fields 0.
uint64_t Field(const uint8_t* bytes, uint64_t width, uint64_t absent) {
    if (width == 0)
        return absent;
    uint64_t value = 0;
    for (uint64_t i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

}  // namespace

namespace {

// Whether the stream's filter is `name`: alone, or the first of an array
// (the one applied last) unless `only`.
bool FilteredBy(const std::string& dictionary, const std::string& name, bool only) {
    const size_t filter = FindName(dictionary, "/Filter");
    if (filter == std::string::npos)
        return false;
    // 7 skips the key "/Filter". Only the first name of an array is compared. For "[/FlateDecode
    // /DCTDecode]", a non-`only` check passes and an `only` check fails for want of ']'.
    size_t at = SkipSpaces(dictionary, filter + 7);
    const bool array = at < dictionary.size() && dictionary[at] == '[';
    if (array)
        at = SkipSpaces(dictionary, at + 1);
    if (dictionary.compare(at, name.size(), name) != 0)
        return false;
    at = SkipSpaces(dictionary, at + name.size());
    return !only || !array || (at < dictionary.size() && dictionary[at] == ']');
}

}  // namespace

bool Deflated(const std::string& dictionary, bool only) {
    return FilteredBy(dictionary, "/FlateDecode", only);
}

bool JpegPacked(const std::string& dictionary) {
    return FilteredBy(dictionary, "/DCTDecode", true);
}

bool NumberAfter(const std::string& dictionary, const std::string& key, uint64_t& value) {
    const size_t found = FindName(dictionary, key);
    if (found == std::string::npos)
        return false;
    size_t at = SkipSpaces(dictionary, found + key.size());
    return NumberAt(dictionary, at, value);
}

std::string StreamDictionary(const std::vector<uint8_t>& head, uint64_t& dataStart) {
    static constexpr char kStream[] = "stream";
    dataStart = 0;
    const auto word = std::search(head.begin(), head.end(), kStream, kStream + 6);
    // A "stream" at the very start, or one preceded by 'd' (an "endstream" found first), counts as
    // no stream. The whole head is then returned as the dictionary.
    if (word == head.end() || word == head.begin() || word[-1] == 'd')  // "endstream"
        return std::string(head.begin(), head.end());
    uint64_t at = static_cast<uint64_t>(word - head.begin()) + 6;
    // Skipping an optional CR and then an optional LF accepts CRLF, LF or a lone CR.
    if (at < head.size() && head[at] == '\r')
        ++at;
    if (at < head.size() && head[at] == '\n')
        ++at;
    // A line end the bytes read may have cut: where the data starts is not known.
    dataStart = at < head.size() ? at : 0;
    return std::string(head.begin(), word);
}

// The object must name /XRef and decode whole within 16 MiB.
bool ReadSection(RawFileBuffer& reader, uint64_t at, uint64_t end, Section& section) {
    StreamObject object;
    std::vector<uint8_t> rows;
    if (!ReadStreamObject(reader, at, end, object) ||
        FindName(object.dictionary, "/XRef") == std::string::npos ||
        !DecodeStream(reader, object, kMostDecoded, true, rows))
        return false;
    const std::string& dictionary = object.dictionary;
    std::vector<uint64_t> widths;
    // Exactly three widths, each at most 8 bytes, and at least one nonzero.
    if (!ArrayAfter(dictionary, "/W", 3, widths) || widths.size() != 3)
        return false;
    uint64_t rowBytes = 0;
    for (const uint64_t width : widths) {
        if (width > kMostFieldBytes)
            return false;
        rowBytes += width;
    }
    uint64_t size = 0;
    std::vector<uint64_t> index;
    if (rowBytes == 0 || !NumberAfter(dictionary, "/Size", size))
        return false;
    // Without /Index there is one run from object 0 of /Size entries. A missing /Size fails the
    // section even when /Index is present.
    if (!ArrayAfter(dictionary, "/Index", 2 * kMostEntries, index))
        index = {0, size};
    if (index.size() % 2 != 0 || !Unpredict(dictionary, rows, rowBytes))
        return false;
    section = {};
    uint64_t row = 0;
    for (size_t i = 0; i < index.size(); i += 2) {
        // Written as a subtraction, so a huge count cannot overflow. It keeps the entries of all
        // runs within kMostEntries.
        if (index[i + 1] > kMostEntries - section.entries.size())
            return false;
        // Rows are consumed in order across runs. With /Index [0 3 10 2], rows 0 to 2 are objects
        // 0, 1 and 2, and rows 3 and 4 are objects 10 and 11.
        for (uint64_t n = 0; n < index[i + 1]; ++n, ++row) {
            // The rows are counted after Unpredict, which has stripped PNG filter bytes, so each
            // row is rowBytes long.
            if ((row + 1) * rowBytes > rows.size())
                return false;
            const uint8_t* bytes = rows.data() + row * rowBytes;
            section.entries.push_back({index[i] + n, Field(bytes, widths[0], 1),
                                       Field(bytes + widths[0], widths[1], 0),
                                       Field(bytes + widths[0] + widths[1], widths[2], 0)});
        }
    }
    // `previous` stays 0 when no /Prev is given, because the section was reset above.
    NumberAfter(dictionary, "/Prev", section.previous);
    section.encrypted = FindName(dictionary, "/Encrypt") != std::string::npos;
    return true;
}

bool PackedBeyondReading(RawFileBuffer& reader, uint64_t at, uint64_t end) {
    StreamObject object;
    // An object that cannot be read is not reported as packed beyond reading.
    if (!ReadStreamObject(reader, at, end, object))
        return false;
    uint64_t predictor = 1;
    NumberAfter(object.dictionary, "/Predictor", predictor);
    // True for any filter other than none or a lone /FlateDecode, and for any predictor outside 1,
    // 2 and 10 to 15.
    return !(Unfiltered(object.dictionary) || Deflated(object.dictionary, true)) ||
           !KnownPredictor(predictor);
}

bool ObjectStreamNumbers(RawFileBuffer& reader, uint64_t at, uint64_t end,
                         std::vector<uint64_t>& numbers) {
    StreamObject object;
    uint64_t count = 0;
    uint64_t first = 0;
    // /N is capped at kMostEntries and /First at 16 MiB, since /First becomes the decode limit.
    if (!ReadStreamObject(reader, at, end, object) ||
        FindName(object.dictionary, "/ObjStm") == std::string::npos ||
        !NumberAfter(object.dictionary, "/N", count) ||
        !NumberAfter(object.dictionary, "/First", first) || count > kMostEntries ||
        first > kMostDecoded)
        return false;
    std::vector<uint8_t> list;
    // Only the first /First bytes are decoded, which is where the list of number and offset pairs
    // lies.
    if (!DecodeStream(reader, object, first, false, list))
        return false;
    const std::string text(list.begin(), list.end());
    numbers.clear();
    size_t offset = 0;
    // Each pair is an object number and an offset, and the offset is read only to step past it.
    // For "12 0 13 45" with /N 2, the numbers are {12, 13}.
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t number = 0;
        uint64_t place = 0;
        offset = SkipSpaces(text, offset);
        if (!NumberAt(text, offset, number))
            return false;
        offset = SkipSpaces(text, offset);
        if (!NumberAt(text, offset, place))
            return false;
        numbers.push_back(number);
    }
    return true;
}

}  // namespace PdfXrefStream
