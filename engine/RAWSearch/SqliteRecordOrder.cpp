/*
 * Compares two records in the SQLite record format field by field, using a cursor that reads each
 * header's serial types and steps past each value. It gives Unknown once a header or value runs
 * past the bytes kept. Fields rank by class (NULL, number, text, blob); numbers compare by value
 * across integers and floats, and text and blobs by bytes, then length. A second function scans a
 * lowercased statement for a DESC word or a COLLATE naming anything but binary.
 */
#include "SqliteRecordOrder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "SqlitePageCheck.h"

namespace {

// A record's fields as they are walked: the header's serial types and,
// after the header, the values.
struct RecordFields {
    const uint8_t* bytes;
    uint32_t kept;
    // headerAt walks the serial types up to headerEnd, while valueAt starts where the header ends
    // and moves past each value read.
    uint32_t headerAt = 0;
    uint32_t headerEnd = 0;
    uint32_t valueAt = 0;
    bool ended = false;    // every field read
    bool unknown = false;  // the header or a value runs past the bytes kept

    RecordFields(const uint8_t* record, uint32_t bytes) : bytes(record), kept(bytes) {
        uint64_t headerBytes = 0;
        // A header longer than the kept bytes cannot have its types read, so the whole record
        // counts as unknown.
        if (!SqliteVarint(record, headerAt, kept, headerBytes) || headerBytes > kept) {
            unknown = true;
            return;
        }
        headerEnd = valueAt = static_cast<uint32_t>(headerBytes);
    }

    // The next field's serial type, where its value starts and its length;
    // false once every field is read or the rest is not kept.
    bool Next(uint64_t& type, uint32_t& at, uint64_t& length) {
        // ended is set only when the header finishes cleanly, not after the record was marked
        // unknown.
        if (unknown || headerAt >= headerEnd) {
            ended = !unknown;
            return false;
        }
        if (!SqliteVarint(bytes, headerAt, headerEnd, type) || !SqliteValueBytes(type, length) ||
            length > kept - valueAt) {
            unknown = true;
            return false;
        }
        at = valueAt;
        valueAt += static_cast<uint32_t>(length);
        return true;
    }
};

// Class 0 is NULL and class 1 covers types 1 to 9. Other odd types count as text and even ones as
// blobs, so type 13 gives 2 and type 12 gives 3.
int ClassOf(uint64_t type) {
    if (type == 0)
        return 0;
    if (type <= 9)
        return 1;
    return type % 2 == 1 ? 2 : 3;
}

// A number's value: an integer, or a float where `isFloat`.
struct Number {
    int64_t integer = 0;
    double real = 0;
    bool isFloat = false;
};

// Example: type 1 with the one byte 0xFF gives bits 0xFF and shift 56, and the arithmetic shift
// back yields -1. Type 6 has 8 bytes, so shift is 0.
Number ReadNumber(uint64_t type, const uint8_t* value, uint64_t length) {
    Number number;
    if (type == 8 || type == 9) {
        number.integer = type == 9 ? 1 : 0;
        return number;
    }
    uint64_t bits = 0;
    for (uint64_t i = 0; i < length; ++i)
        bits = bits << 8 | value[i];
    if (type == 7) {
        number.isFloat = true;
        std::memcpy(&number.real, &bits, sizeof(number.real));
        return number;
    }
    // Sign-extend the big-endian two's complement of `length` bytes.
    const unsigned shift = 64 - 8 * static_cast<unsigned>(length);
    number.integer =
        shift == 0 ? static_cast<int64_t>(bits) : static_cast<int64_t>(bits << shift) >> shift;
    return number;
}

// When either side is a float, both compare as doubles; otherwise the integers compare exactly.
int CompareNumbers(const Number& a, const Number& b) {
    if (!a.isFloat && !b.isFloat)
        return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
    const double x = a.isFloat ? a.real : static_cast<double>(a.integer);
    const double y = b.isFloat ? b.real : static_cast<double>(b.integer);
    // NaN is stored as NULL, so never met here.
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

SqliteOrder CompareSqliteRecords(const uint8_t* a, uint32_t aBytes, const uint8_t* b,
                                 uint32_t bBytes) {
    RecordFields first(a, aBytes);
    RecordFields second(b, bBytes);
    for (;;) {
        uint64_t typeA = 0, typeB = 0, lengthA = 0, lengthB = 0;
        uint32_t atA = 0, atB = 0;
        const bool hasA = first.Next(typeA, atA, lengthA);
        const bool hasB = second.Next(typeB, atB, lengthB);
        // Once either record runs out, equal prefixes compare Same even if the other record has
        // more fields.
        if (!hasA || !hasB)
            return first.unknown || second.unknown ? SqliteOrder::Unknown : SqliteOrder::Same;
        // The sign of the class difference orders fields of different classes, for example NULL
        // (0) minus text (2) gives Before.
        int order = ClassOf(typeA) - ClassOf(typeB);
        if (order == 0 && ClassOf(typeA) == 1) {
            order = CompareNumbers(ReadNumber(typeA, a + atA, lengthA),
                                   ReadNumber(typeB, b + atB, lengthB));
        } else if (order == 0 && ClassOf(typeA) >= 2) {
            // memcmp over the shorter length; an empty value compares equal here and then loses on
            // length.
            order = std::memcmp(a + atA, b + atB, std::min(lengthA, lengthB));
            if (order == 0)
                order = lengthA < lengthB ? -1 : lengthA > lengthB ? 1 : 0;
        }
        if (order != 0)
            return order < 0 ? SqliteOrder::Before : SqliteOrder::After;
    }
}

bool SqliteStatementOrdersOtherwise(std::string_view statement) {
    std::string lower(statement);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto isWordChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    // A match needs word boundaries on both sides, so "descending" or "x_desc" does not count as
    // DESC.
    const auto wordAt = [&](size_t at, std::string_view word) {
        return lower.compare(at, word.size(), word) == 0 &&
               (at == 0 || !isWordChar(lower[at - 1])) &&
               (at + word.size() >= lower.size() || !isWordChar(lower[at + word.size()]));
    };
    for (size_t at = 0; at < lower.size(); ++at) {
        if (wordAt(at, "desc"))
            return true;
        if (!wordAt(at, "collate"))
            continue;
        // 7 is the length of "collate". Skips whitespace, then at most one opening quote or
        // bracket.
        size_t name = at + 7;
        while (name < lower.size() && std::isspace(static_cast<unsigned char>(lower[name])))
            ++name;
        // The collation's name, bare or quoted.
        if (name < lower.size() &&
            (lower[name] == '"' || lower[name] == '\'' || lower[name] == '`' || lower[name] == '['))
            ++name;
        // "collate nocase" or "collate binary2" returns true, while "collate binary" lets the scan
        // go on.
        if (lower.compare(name, 6, "binary") != 0 ||
            (name + 6 < lower.size() && isWordChar(lower[name + 6])))
            return true;
    }
    return false;
}
