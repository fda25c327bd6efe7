#include "PhotoshopResourcesCheck.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ByteOrder.h"
#include "ZeroRun.h"

namespace {

constexpr uint16_t kIptcResource = 0x0404;

bool KnownSignature(const uint8_t* p) {
    static constexpr const char* kSignatures[] = {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"};
    return std::any_of(std::begin(kSignatures), std::end(kSignatures),
                       [p](const char* s) { return std::memcmp(p, s, 4) == 0; });
}

// The application record's datasets hold text, but for its version and an
// object preview's format, version and data. Some writers end it in NULs.
bool IptcValueHolds(uint8_t record, uint8_t dataset, const uint8_t* p, size_t size) {
    if (record != 2 || dataset == 0 || dataset >= 200)
        return true;
    while (size > 0 && p[size - 1] == 0)
        --size;
    return std::all_of(p, p + size, [](uint8_t c) {
        return c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\r';
    });
}

// IPTC records: a tag marker, record and dataset numbers and a length, then
// the value; zeros may follow the last.
bool IptcRecordsHold(const uint8_t* p, size_t size) {
    size_t at = 0;
    while (at < size && p[at] == 0x1C) {
        if (at + 5 > size || p[at + 1] == 0 || p[at + 1] > 9)
            return false;
        const uint8_t record = p[at + 1];
        const uint8_t dataset = p[at + 2];
        uint64_t length = ReadBE16(p + at + 3);
        at += 5;
        if (length & 0x8000) {
            // An extended length: its own length in bytes, then the length.
            const size_t lengthBytes = length & 0x7FFF;
            if (lengthBytes == 0 || lengthBytes > 4 || at + lengthBytes > size)
                return false;
            length = 0;
            for (size_t i = 0; i < lengthBytes; ++i)
                length = length << 8 | p[at + i];
            at += lengthBytes;
        }
        if (length > size - at || !IptcValueHolds(record, dataset, p + at, size_t(length)))
            return false;
        at += size_t(length);
    }
    return std::all_of(p + at, p + size, [](uint8_t c) { return c == 0; });
}

}  // namespace

bool PhotoshopResourcesHold(const uint8_t* p, size_t size) {
    size_t at = 0;
    while (at < size) {
        if (size - at < 12 || !KnownSignature(p + at))
            return false;
        const uint16_t id = ReadBE16(p + at + 4);
        // A name of a length byte and its bytes, padded to an even length.
        const size_t nameBytes = (1 + size_t(p[at + 6]) + 1) & ~size_t(1);
        const size_t lengthAt = at + 6 + nameBytes;
        if (lengthAt + 4 > size)
            return false;
        const uint64_t length = ReadBE32(p + lengthAt);
        const size_t dataAt = lengthAt + 4;
        if (length > size - dataAt)
            return false;
        const uint8_t* data = p + dataAt;
        if ((id == kIptcResource && !IptcRecordsHold(data, size_t(length))) ||
            HasSectorOfZeros(data, data + length))
            return false;
        at = dataAt + size_t(length);
        // The data is padded to an even length, but for the last block's.
        if (at % 2 != 0 && at < size) {
            if (p[at] != 0)
                return false;
            ++at;
        }
    }
    return true;
}
