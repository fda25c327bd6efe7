#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "ByteOrder.h"
#include "JpegEntropyCheck.h"

// The pieces the JPEG scan check reads coded data with: the picture's bytes,
// its Huffman tables and the bits of a scan.
namespace JpegEntropy {

// The picture's bytes in order, as the reader's window holds them.
class ByteSource {
public:
    ByteSource(const JpegBytes& read, uint64_t size) : read_(read), size_(size) {}

    uint64_t Position() const { return spanAt_ + uint64_t(bytes_ - spanStart_); }
    // The next byte, or -1 at the limit or where the device fails.
    int Next() {
        if (bytes_ == end_ && !Fetch())
            return -1;
        return *bytes_++;
    }
    // Steps back over the byte before; one before the span at hand is asked
    // for again.
    void Back() {
        if (bytes_ == spanStart_) {
            spanAt_ = Position() - 1;
            spanStart_ = bytes_ = end_ = nullptr;
            return;
        }
        --bytes_;
    }
    int ReadBE16() {
        const int high = Next();
        const int low = Next();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    }
    // The next eight bytes, the first one highest, where they lie before the
    // limit in the span at hand; they stay unread.
    bool PeekWord(uint64_t& word) const {
        if (end_ - bytes_ < 8)
            return false;
        word = ReadBE64(bytes_);
        return true;
    }
    void Skip(int count) { bytes_ += count; }

private:
    bool Fetch() {
        const uint64_t at = Position();
        if (at >= size_)
            return false;
        const RawSpan span = read_(at);
        if (span.bytes == nullptr || span.count == 0)
            return false;
        spanAt_ = at;
        spanStart_ = bytes_ = span.bytes;
        end_ = span.bytes + std::min(span.count, size_ - at);
        return true;
    }

    const JpegBytes& read_;
    uint64_t size_;
    uint64_t spanAt_ = 0;  // the offset of the span at hand
    const uint8_t* spanStart_ = nullptr;
    const uint8_t* bytes_ = nullptr;
    const uint8_t* end_ = nullptr;  // of the span, or the limit within it
};

// A table's canonical codes by length (the decoding procedure of the
// standard), with the codes of up to kLookupBits looked up at once together
// with the value bits after them.
struct HuffmanTable {
    static constexpr int kLookupBits = 10;
    // A code and its value bits dropped at once come to at most this many:
    // codes are looked up with at least this many bits at hand.
    static constexpr int kMostCodeBits = 16;

    // A looked-up code: its value in the low byte, above it the bits to drop
    // (none for a longer code), and kWhole where they are its value bits too.
    static constexpr int kWhole = 1 << 13;
    static constexpr int kDropShift = 8;

    bool defined = false;
    bool dc = false;
    std::array<int32_t, 18> maxCode{};
    std::array<int32_t, 17> valueOffset{};
    std::array<uint8_t, 256> values{};
    std::array<uint16_t, 1 << kLookupBits> lookup{};

    bool Build(const uint8_t* counts, const uint8_t* symbols, int total, bool forDc) {
        int code = 0;
        int k = 0;
        dc = forDc;
        lookup.fill(0);
        for (int length = 1; length <= 16; ++length) {
            valueOffset[length] = k - code;
            for (int i = 0; i < counts[length - 1]; ++i, ++k, ++code) {
                if (code >= 1 << length)
                    return false;  // more codes than the length has room for
                if (length <= kLookupBits)
                    Lay(code, length, symbols[k]);
            }
            maxCode[length] = counts[length - 1] == 0 ? -1 : code - 1;
            code <<= 1;
        }
        maxCode[17] = INT32_MAX;
        std::copy(symbols, symbols + total, values.begin());
        defined = true;
        return true;
    }

    // The value bits after a code of `value`: a DC code's value is their
    // count (up to 11), an AC code's low four bits are (up to 10); -1 for more.
    int ValueBits(int value) const {
        const int count = dc ? value : value & 15;
        return count <= (dc ? 11 : 10) ? count : -1;
    }

private:
    // A code with too many value bits is looked up alone, so that the
    // decoder finds it wrong before it reads on.
    void Lay(int code, int length, uint8_t value) {
        const int valueBits = ValueBits(value);
        const bool whole = valueBits >= 0 && length + valueBits <= kMostCodeBits;
        const int drop = whole ? length + valueBits : length;
        const auto entry = uint16_t(drop << kDropShift | value | (whole ? kWhole : 0));
        const int shift = kLookupBits - length;
        std::fill_n(lookup.begin() + (code << shift), 1 << shift, entry);
    }
};

// The entropy-coded bits of one scan: stuffed zeros dropped; a marker ends
// them, and a code that reads past it is damage. Bytes are taken into the
// buffer at the same points whatever the way they are decoded, so that
// where the data stopped is told alike.
class BitReader {
public:
    explicit BitReader(ByteSource& source) : source_(source) {}

    // False once the bits ran out.
    bool Bits(int count, uint32_t& value) {
        if (!Fill(count))
            return false;
        value = uint32_t(buffer_ >> (bits_ - count)) & ((1u << count) - 1);
        bits_ -= count;
        return true;
    }
    // Drops `count` bits; false once they ran out.
    bool Skip(int count) {
        if (!Fill(count))
            return false;
        bits_ -= count;
        return true;
    }
    // Drops `count` bits taken one at a time, as many as the buffer holds
    // at once; false once they ran out.
    bool SkipEach(int count) {
        while (count > 0) {
            if (!Fill(1))
                return false;
            const int taken = std::min(count, bits_);
            bits_ -= taken;
            count -= taken;
        }
        return true;
    }
    // The next code's value, with HuffmanTable::kWhole added where its value
    // bits were dropped with it; -1 where the bits are no code of the table.
    int Decode(const HuffmanTable& table) {
        Fill(HuffmanTable::kMostCodeBits);
        if (bits_ >= HuffmanTable::kMostCodeBits) {
            const int entry = table.lookup[(buffer_ >> (bits_ - HuffmanTable::kLookupBits)) &
                                           ((1u << HuffmanTable::kLookupBits) - 1)];
            if (entry != 0) {
                bits_ -= (entry >> HuffmanTable::kDropShift) & 31;
                return entry & (HuffmanTable::kWhole | 0xFF);
            }
        }
        return DecodeByLength(table);
    }
    // Drops the AC codes of a block of a sequential scan from coefficient
    // `k` on while each is looked up at once with its value bits and lies in
    // the block, keeping the bits in registers; true where one ended the
    // block. `k` is left at the first code not dropped.
    bool SkipSequentialAc(const HuffmanTable& table, int& k) {
        uint64_t buffer = buffer_;
        int bits = bits_;
        bool ended = false;
        while (k < 64) {
            if (bits < HuffmanTable::kMostCodeBits) {
                bits_ = bits;
                Refill();
                buffer = buffer_;
                bits = bits_;
                if (bits < HuffmanTable::kMostCodeBits)
                    break;
            }
            const int entry = table.lookup[(buffer >> (bits - HuffmanTable::kLookupBits)) &
                                           ((1u << HuffmanTable::kLookupBits) - 1)];
            if ((entry & HuffmanTable::kWhole) == 0)
                break;
            const int run = (entry >> 4) & 15;
            const int size = entry & 15;
            if (size == 0 && run != 15) {
                bits -= (entry >> HuffmanTable::kDropShift) & 31;
                ended = true;
                break;
            }
            const int next = size == 0 ? k + 16 : k + run + 1;
            if (size != 0 && next > 64)
                break;  // past the block: the code by code path finds it wrong
            bits -= (entry >> HuffmanTable::kDropShift) & 31;
            k = next;
        }
        bits_ = bits;
        return ended;
    }
    // Value bits dropped with their code, given back where the code is wrong
    // where it stands, so that the check stops where it read to.
    void GiveBack(int count) { bits_ += count; }

    // After an interval's or a scan's last block the bits of the byte begun
    // are padding and a marker comes next: its code, read past; none where
    // data bytes come first, -1 where the bytes given end.
    std::optional<int> EndOfData() {
        if (bits_ >= 8)
            return std::nullopt;
        bits_ = 0;
        buffer_ = 0;
        Fill(8);
        if (bits_ > 0)
            return std::nullopt;
        atMarker_ = false;
        if (ended_)
            return -1;
        source_.Next();  // the marker's FF
        return source_.Next();
    }

    // The byte the bits used so far reach into.
    uint64_t Position() const { return source_.Position() - uint64_t(bits_ / 8); }
    // The bytes given ran out (not a marker).
    bool Ended() const { return ended_; }

private:
    // The code bit by bit, by the lengths' largest codes; the bits it reads
    // are used even where they are no code.
    int DecodeByLength(const HuffmanTable& table) {
        int32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            if (bits_ == 0)
                return -1;
            code = code << 1 | int32_t((buffer_ >> --bits_) & 1);
            if (code <= table.maxCode[length]) {
                const int index = code + table.valueOffset[length];
                return index >= 0 && index < 256 ? table.values[index] : -1;
            }
        }
        return -1;  // no code of the table
    }

    // Buffers bytes while there is room (to more than 56 bits), so that most
    // calls read none.
    bool Fill(int wanted) {
        if (bits_ >= wanted)
            return true;
        Refill();
        return bits_ >= wanted;
    }
    void Refill() {
        while (bits_ <= 56 && !atMarker_) {
            // The bytes that make room full, at once where none is an FF.
            const int room = (64 - bits_) / 8;
            uint64_t word = 0;
            if (source_.PeekWord(word) && !HasFF(word, room)) {
                buffer_ = room == 8 ? word : buffer_ << (8 * room) | word >> (64 - 8 * room);
                bits_ += 8 * room;
                source_.Skip(room);
                return;
            }
            TakeByte();
        }
    }
    // Whether one of the first `count` bytes of `word` is FF.
    static bool HasFF(uint64_t word, int count) {
        constexpr uint64_t kOnes = 0x0101010101010101;
        const uint64_t inverted = ~word;
        // A high bit for each byte of `word` that is FF (and maybe for a byte
        // before one that is).
        const uint64_t ff = (inverted - kOnes) & ~inverted & (kOnes << 7);
        return (ff >> (64 - 8 * count)) != 0;
    }
    void TakeByte() {
        const int byte = source_.Next();
        if (byte < 0) {
            atMarker_ = true;  // the limit stands for a marker
            ended_ = true;
            return;
        }
        if (byte == 0xFF) {
            int next = source_.Next();
            while (next == 0xFF)
                next = source_.Next();
            if (next != 0) {
                // A marker: stand before it.
                if (next >= 0)
                    source_.Back();
                source_.Back();
                atMarker_ = true;
                ended_ = next < 0;
                return;
            }
        }
        buffer_ = buffer_ << 8 | uint64_t(byte);
        bits_ += 8;
    }

    ByteSource& source_;
    uint64_t buffer_ = 0;
    int bits_ = 0;
    bool atMarker_ = false;
    bool ended_ = false;
};

}  // namespace JpegEntropy
