#pragma once

// Reads a PDF's cross-reference data and object headers on the device byte
// by byte.

#include <cstdint>

#include "RawFileBuffer.h"

namespace PdfCursor {

inline bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0;
}

inline bool IsDigit(uint8_t c) {
    return c >= '0' && c <= '9';
}

// Reads a file's bytes one after the other from `at` on.
class Cursor {
public:
    Cursor(RawFileBuffer& reader, uint64_t at, uint64_t end)
        : reader_(reader), at_(at), end_(end) {}
    // The next byte, or -1 past the end or where nothing can be read.
    int Peek() {
        if (at_ >= end_)
            return -1;
        const uint8_t* byte = reader_.GetRawFileBuffer(at_);
        return byte == nullptr ? -1 : *byte;
    }
    void Skip() { ++at_; }
    void SkipSpaces() {
        for (int c = Peek(); c >= 0 && IsSpace(static_cast<uint8_t>(c)); c = Peek())
            Skip();
    }
    // A number of at most `digits` digits; false when none is there.
    bool Number(uint64_t& value, int digits = 20) {
        value = 0;
        int count = 0;
        for (int c = Peek(); c >= 0 && IsDigit(static_cast<uint8_t>(c)) && count < digits;
             c = Peek(), ++count) {
            value = value * 10 + static_cast<uint64_t>(c - '0');
            Skip();
        }
        return count > 0;
    }
    bool Word(const char* word) {
        for (const char* w = word; *w != 0; ++w) {
            if (Peek() != static_cast<uint8_t>(*w))
                return false;
            Skip();
        }
        return true;
    }
    uint64_t At() const { return at_; }

private:
    RawFileBuffer& reader_;
    uint64_t at_;
    uint64_t end_;
};

// Whether "<number> <generation> obj" starts at `at`, before `end`.
inline bool ObjectAt(RawFileBuffer& reader, uint64_t at, uint64_t end, uint64_t number) {
    Cursor cursor(reader, at, end);
    uint64_t found = 0;
    uint64_t generation = 0;
    if (!cursor.Number(found, 10) || found != number)
        return false;
    cursor.SkipSpaces();
    if (!cursor.Number(generation, 5))
        return false;
    cursor.SkipSpaces();
    return cursor.Word("obj");
}

}  // namespace PdfCursor
