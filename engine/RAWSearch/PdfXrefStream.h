#pragma once

// Cross-reference streams and object streams: where a document that keeps
// its cross-references in a stream places each object, and which objects an
// object stream holds.

#include <cstdint>
#include <string>
#include <vector>

class RawFileBuffer;

namespace PdfXrefStream {

// One entry: type 1 places object `number` at byte `field2`; type 2 puts it
// in the object stream numbered `field2`, at index `field3`.
struct Entry {
    uint64_t number = 0;
    uint64_t type = 0;
    uint64_t field2 = 0;
    uint64_t field3 = 0;
};

struct Section {
    std::vector<Entry> entries;
    uint64_t previous = 0;  // the earlier section its /Prev names, 0 when none
    bool encrypted = false;
};

// The integer after `key` in a dictionary's text.
bool NumberAfter(const std::string& dictionary, const std::string& key, uint64_t& value);

// The integer after `key` where it is one, not a reference ("6 0 R") to an
// object holding it.
bool DirectNumberAfter(const std::string& dictionary, const std::string& key, uint64_t& value);

// Whether the stream the dictionary describes is deflated: a single filter,
// or the first of an array (the one applied last) unless `only`.
bool Deflated(const std::string& dictionary, bool only);

// Whether the stream the dictionary describes is a JPEG picture and nothing else.
bool JpegPacked(const std::string& dictionary);

// The dictionary text of the object at `at` (up to "stream", or what of it
// the first bytes hold) and where its stream's data starts (0: no stream).
std::string StreamDictionary(const std::vector<uint8_t>& head, uint64_t& dataStart);

// Reads the cross-reference stream whose object starts at `at`, its bytes
// running at most to `end`. False when it is none or cannot be decoded.
bool ReadSection(RawFileBuffer& reader, uint64_t at, uint64_t end, Section& section);

// Whether the stream of the object at `at` is packed by a filter or
// predictor not decoded here.
bool PackedBeyondReading(RawFileBuffer& reader, uint64_t at, uint64_t end);

// The object numbers the object stream at `at` holds, in index order; false
// when it is none or its list cannot be decoded.
bool ObjectStreamNumbers(RawFileBuffer& reader, uint64_t at, uint64_t end,
                         std::vector<uint64_t>& numbers);

}  // namespace PdfXrefStream
