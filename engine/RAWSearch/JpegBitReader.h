#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "ByteOrder.h"
#include "JpegEntropyCheck.h"
#include "JpegSectorRepeats.h"

// The pieces the JPEG scan check reads coded data with: the picture's bytes,
// its Huffman tables and the bits of a scan.
namespace JpegEntropy {

// The picture's bytes in order, as the reader's window holds them; the bytes
// read are handed to `sectors` before a span is left.
class ByteSource {
public:
    ByteSource(const JpegBytes& read, uint64_t size, SectorRepeats& sectors)
        : read_(read), size_(size), sectors_(sectors) {}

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
    // The span at hand from the next byte on, for a loop that reads it
    // itself and skips what it took.
    const uint8_t* Cursor() const { return bytes_; }
    const uint8_t* SpanEnd() const { return end_; }
    // Reads on from `offset`, asking for its span again.
    void Seek(uint64_t offset) {
        HandRead();
        spanAt_ = offset;
        spanStart_ = bytes_ = end_ = nullptr;
    }

    // Hands the bytes of the span at hand read so far to `sectors`, or
    // those up to `position` within it.
    void HandRead() { HandReadTo(Position()); }
    void HandReadTo(uint64_t position) {
        if (spanStart_ != nullptr)
            sectors_.Take(spanAt_, spanStart_, position - spanAt_);
    }

private:
    bool Fetch() {
        const uint64_t at = Position();
        if (at >= size_)
            return false;
        HandRead();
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
    SectorRepeats& sectors_;
    uint64_t spanAt_ = 0;  // the offset of the span at hand
    const uint8_t* spanStart_ = nullptr;
    const uint8_t* bytes_ = nullptr;
    const uint8_t* end_ = nullptr;  // of the span, or the limit within it
};

// The bits of a scan not used yet, the next one highest in `word`, the bits
// below them zero: a decoding loop keeps them in registers and hands them
// to the reader only to refill them.
struct HeldBits {
    uint64_t word = 0;
    int count = 0;

    // The next `n` bits (1 to 32).
    uint32_t Peek(int n) const { return uint32_t(word >> (64 - n)); }
    // Drops the next `n` bits (up to 63).
    void Drop(int n) {
        word <<= n & 63;
        count -= n;
    }
};

// A table's canonical codes by length (the decoding procedure of the
// standard), with the codes of up to kLookupBits looked up at once together
// with the value bits after them.
struct HuffmanTable {
    static constexpr int kLookupBits = 10;
    // A code and its value bits dropped at once come to at most this many:
    // codes are looked up with at least this many bits at hand.
    static constexpr int kMostCodeBits = 16;
    // A DC code and its value bits come to at most this many.
    static constexpr int kMostDcBits = 16 + 11;

    // A looked-up entry: the bits to drop in its low six (none for a code
    // not looked up), kEntryWhole where they are its value bits too, the
    // code's value from kValueShift on and, for a sequential AC code, the
    // coefficients it passes from kAdvanceShift on (kEndOfBlock for an end
    // of block).
    static constexpr uint32_t kDropMask = 63;
    static constexpr uint32_t kEntryWhole = 1 << 6;
    static constexpr int kValueShift = 8;
    static constexpr int kAdvanceShift = 16;
    static constexpr int kEndOfBlock = 64;
    // Added to a decoded value whose value bits were dropped with it.
    static constexpr int kWhole = kEntryWhole << 2;

    // Runs of a sequential block's AC codes, each with its value bits, whose
    // codes lie within kRunBits bits are looked up at once (the last one's
    // value bits may run past them): the bits they take in their low six
    // (fewer than 32, so that a shift by the entry drops them), kRunEnds
    // (the entry's sign) where the last one ends the block, and the
    // coefficients the codes before an end pass from kRunAdvanceShift on
    // (kNoRun for bits that begin with no such code). A DC table's runs are
    // its codes with their value bits, each one ending the block's DC.
    // Entries of 16 bits keep the tables of a scan's components within the
    // first-level cache. A run takes at most kMostRunBits, so that three are
    // looked up one after the other with the bits held after one refill.
    static constexpr int kRunBits = 12;
    static constexpr int kMostRunBits = 18;
    static constexpr uint32_t kRunDropMask = 63;
    static constexpr uint32_t kRunEnds = 1 << 15;
    static constexpr int kRunAdvanceShift = 7;
    static constexpr uint32_t kRunAdvanceMask = 63;
    // Bits that begin with no run pass more coefficients than a block
    // holds, so that the one test of a run's advance turns them down.
    static constexpr uint16_t kNoRun = kRunAdvanceMask << kRunAdvanceShift;

    static constexpr size_t kRunCount = size_t{1} << kRunBits;

    bool defined = false;
    bool dc = false;
    bool runsLaid = false;  // whether `runs` holds this table's runs
    std::array<int32_t, 18> maxCode{};
    std::array<int32_t, 17> valueOffset{};
    std::array<uint8_t, 256> values{};
    std::array<uint32_t, 1 << kLookupBits> lookup{};
    // Laid only for the scans that look runs up (LayRuns), where the caller
    // gives room for kRunCount.
    uint16_t* runs = nullptr;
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
        runsLaid = false;
        return true;
    }

    // Lays `runs` from the codes looked up one at a time: as many codes as
    // lie whole within the bits, up to an end of block, while the
    // coefficients they pass stay within a block.
    void LayRuns(uint16_t* room) {
        runs = room;
        runsLaid = true;
        for (uint32_t bits = 0; bits < kRunCount; ++bits) {
            if (dc) {
                // A DC code is a run of its own that ends the block's DC.
                const uint32_t entry = lookup[bits >> (kRunBits - kLookupBits)];
                runs[bits] =
                    (entry & kEntryWhole) == 0 ? kNoRun : uint16_t(kRunEnds | (entry & kDropMask));
                continue;
            }
            int used = 0;
            int advance = 0;
            bool ends = false;
            while (!ends) {
                const uint32_t next = bits << used & ((1u << kRunBits) - 1);
                int length = 0;
                int value = 0;
                if (!CodeWithin(next, length, value))
                    break;
                const int valueBits = ValueBits(value);
                const int step = AcAdvance(value);
                if (valueBits < 0 || used + length > kRunBits ||
                    used + length + valueBits > kMostRunBits ||
                    (step != kEndOfBlock && advance + step >= kEndOfBlock - 1))
                    break;
                ends = step == kEndOfBlock;
                used += length + valueBits;
                advance += ends ? 0 : step;
                // A code whose value bits run past the bits looked up ends
                // the run.
                if (used > kRunBits)
                    break;
            }
            runs[bits] = used == 0
                             ? kNoRun
                             : uint16_t(advance << kRunAdvanceShift | (ends ? kRunEnds : 0) | used);
        }
    }
    // The run of codes the next bits begin with.
    uint32_t Run(const HeldBits& held) const { return runs[held.word >> (64 - kRunBits)]; }

    // The value bits after a code of `value`: a DC code's value is their
    // count (up to 11), an AC code's low four bits are (up to 10); -1 for more.
    int ValueBits(int value) const {
        const int count = dc ? value : value & 15;
        return count <= (dc ? 11 : 10) ? count : -1;
    }

    // The entry of the code the next bits begin with.
    uint32_t Entry(const HeldBits& held) const { return lookup[held.word >> (64 - kLookupBits)]; }

    // The value of a code of `length` bits no larger than the length's
    // largest, -1 where the table has none there.
    int ValueAt(int32_t code, int length) const {
        const int index = code + valueOffset[length];
        return index >= 0 && index < 256 ? values[index] : -1;
    }

private:
    // The coefficients a sequential AC code of `value` passes (kEndOfBlock
    // for an end of block).
    static int AcAdvance(int value) {
        const int run = value >> 4;
        return (value & 15) != 0 ? run + 1 : run == 15 ? 16 : kEndOfBlock;
    }
    // The code the kRunBits `bits` begin with, its length and value; false
    // where they begin with no code of the table, or one longer.
    bool CodeWithin(uint32_t bits, int& length, int& value) const {
        const uint32_t entry = lookup[bits >> (kRunBits - kLookupBits)];
        if (entry != 0) {
            value = int(entry >> kValueShift & 0xFF);
            const int drop = int(entry & kDropMask);
            length = (entry & kEntryWhole) != 0 ? drop - ValueBits(value) : drop;
            return true;
        }
        for (length = kLookupBits + 1; length <= kRunBits; ++length) {
            const auto code = int32_t(bits >> (kRunBits - length));
            if (code <= maxCode[length]) {
                value = ValueAt(code, length);
                return value >= 0;
            }
        }
        return false;
    }
    // A code with too many value bits is looked up alone, so that the
    // decoder finds it wrong before it reads on.
    void Lay(int code, int length, uint8_t value) {
        const int valueBits = ValueBits(value);
        const bool whole = valueBits >= 0 && length + valueBits <= kMostCodeBits;
        const int drop = whole ? length + valueBits : length;
        const int advance = AcAdvance(value);
        const auto entry = uint32_t(advance << kAdvanceShift | value << kValueShift |
                                    (whole ? kEntryWhole : 0) | drop);
        const int shift = kLookupBits - length;
        std::fill_n(lookup.begin() + (code << shift), 1 << shift, entry);
    }
};

// The entropy-coded bits of one scan: stuffed zeros dropped; a marker ends
// them, and a code that reads past it is damage. A decoding loop takes the
// bits to hold them in registers (Take), and gives them back (Put) before it
// asks where they stand or for the marker after them. Bytes are taken into
// the buffer at the same points whatever the way they are decoded, so that
// where the data stopped is told alike: only where fewer bits are held than
// a step wants, and then to more than 56 bits or up to a marker.
class BitReader {
public:
    explicit BitReader(ByteSource& source) : source_(source) {}

    HeldBits Take() const { return held_; }
    void Put(const HeldBits& held) { held_ = held; }

    // Whether `wanted` bits are held, buffering bytes where they are not.
    [[gnu::always_inline]] bool Fill(HeldBits& held, int wanted) {
        if (held.count >= wanted)
            return true;
        if (!TakeWord(held))
            held = Refilled(held);
        return held.count >= wanted;
    }
    // The bytes a decoding loop takes words of itself between the reader's
    // steps, so that they stay in registers: words begin at `next` while it
    // lies before `wordsEnd`.
    struct HeldBytes {
        const uint8_t* next;
        const uint8_t* wordsEnd;
    };
    HeldBytes TakeBytes() const {
        const uint8_t* next = source_.Cursor();
        const bool words = !atMarker_ && source_.SpanEnd() - next >= 8;
        return {next, words ? source_.SpanEnd() - 7 : next};
    }
    void PutBytes(const HeldBytes& bytes) { source_.Skip(int(bytes.next - source_.Cursor())); }
    // Whether `wanted` bits (up to 56) are held after it; fewer than 64 are
    // held before. A word of `bytes` is taken where none of its bytes is an
    // FF, its bytes while fewer than 56 bits are held, so that no test hangs
    // on the count; else the reader buffers as Fill does. It takes bytes at
    // other points than Fill, so a loop refilled by it tells only that the
    // data hold, not where they stop.
    [[gnu::always_inline]] bool Refill(HeldBits& held, HeldBytes& bytes, int wanted) {
        if (bytes.next < bytes.wordsEnd) {
            const uint64_t word = ReadBE64(bytes.next);
            if (!HasFF(word)) {
                const auto count = uint32_t(held.count);
                held.word |= word >> count;
                bytes.next += (63 - count) >> 3;
                held.count = int(count | 56);
                return true;
            }
            // A word with an FF: its bytes one at a time, a stuffed zero
            // dropped, as far as a marker.
            const uint8_t* const spanEnd = bytes.wordsEnd + 7;
            while (held.count <= 56 && spanEnd - bytes.next >= 2) {
                const uint8_t byte = bytes.next[0];
                if (byte == 0xFF && bytes.next[1] != 0)
                    break;
                bytes.next += byte == 0xFF ? 2 : 1;
                held.word |= uint64_t(byte) << (56 - held.count);
                held.count += 8;
            }
            if (held.count > 56)
                return true;
        }
        PutBytes(bytes);
        held = Refilled(held);
        bytes = TakeBytes();
        return held.count >= wanted;
    }
    // False once the bits ran out.
    [[gnu::always_inline]] bool Bits(HeldBits& held, int count, uint32_t& value) {
        if (!Fill(held, count))
            return false;
        value = held.Peek(count);
        held.Drop(count);
        return true;
    }
    // Drops `count` bits; false once they ran out.
    [[gnu::always_inline]] bool Skip(HeldBits& held, int count) {
        if (!Fill(held, count))
            return false;
        held.Drop(count);
        return true;
    }
    // Drops `count` bits taken one at a time, as many as are held at once;
    // false once they ran out.
    [[gnu::always_inline]] bool SkipEach(HeldBits& held, int count) {
        if (count <= held.count) {
            held.word = count < 64 ? held.word << count : 0;
            held.count -= count;
            return true;
        }
        while (count > 0) {
            if (!Fill(held, 1))
                return false;
            const int taken = std::min(count, held.count);
            held.word = taken < 64 ? held.word << taken : 0;
            held.count -= taken;
            count -= taken;
        }
        return true;
    }
    // The next code's value, with HuffmanTable::kWhole added where its value
    // bits were dropped with it; -1 where the bits are no code of the table.
    [[gnu::always_inline]] int Decode(HeldBits& held, const HuffmanTable& table) {
        Fill(held, HuffmanTable::kMostCodeBits);
        if (held.count < HuffmanTable::kMostCodeBits)
            return Decoded(DecodeByLength(held, table), held);
        const uint32_t entry = table.Entry(held);
        if (entry == 0)
            return Decoded(DecodeLong(held, table), held);
        held.Drop(int(entry & HuffmanTable::kDropMask));
        return int(entry >> HuffmanTable::kValueShift & 0xFF) |
               int(entry & HuffmanTable::kEntryWhole) << 2;
    }
    // Value bits dropped with their code, counted back where the code is
    // wrong where it stands, so that the check stops where it read to.
    static void GiveBack(HeldBits& held, int count) { held.count += count; }

    // After an interval's or a scan's last block the bits of the byte begun
    // are padding and a marker comes next: its code, read past; none where
    // data bytes come first, -1 where the bytes given end.
    std::optional<int> EndOfData() {
        if (held_.count >= 8)
            return std::nullopt;
        held_ = {};
        Fill(held_, 8);
        if (held_.count > 0)
            return std::nullopt;
        atMarker_ = false;
        if (ended_)
            return -1;
        source_.Next();  // the marker's FF
        return source_.Next();
    }

    // The byte the bits used so far reach into.
    uint64_t Position() const { return source_.Position() - uint64_t(held_.count / 8); }
    // The bytes given ran out (not a marker).
    bool Ended() const { return ended_; }

private:
    // A code decoded out of line, with the bits held after it: the bits of
    // a decoding loop are handed over by value, so that they stay in
    // registers.
    struct SlowCode {
        int code;
        HeldBits held;
    };
    static int Decoded(const SlowCode& slow, HeldBits& held) {
        held = slow.held;
        return slow.code;
    }

    // A code longer than the lookup, by the lengths' largest codes: none of
    // kLookupBits bits or fewer is, and every length's bits are held.
    [[gnu::noinline]] static SlowCode DecodeLong(HeldBits held, const HuffmanTable& table) {
        for (int length = HuffmanTable::kLookupBits + 1; length <= 16; ++length) {
            const int32_t code = int32_t(held.Peek(length));
            if (code <= table.maxCode[length]) {
                held.Drop(length);
                return {table.ValueAt(code, length), held};
            }
        }
        held.Drop(16);
        return {-1, held};  // no code of the table
    }
    // The code bit by bit, with fewer bits held than the longest code; the
    // bits it reads are used even where they are no code.
    [[gnu::noinline]] static SlowCode DecodeByLength(HeldBits held, const HuffmanTable& table) {
        int32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            if (held.count == 0)
                return {-1, held};
            code = code << 1 | int32_t(held.Peek(1));
            held.Drop(1);
            if (code <= table.maxCode[length])
                return {table.ValueAt(code, length), held};
        }
        return {-1, held};  // no code of the table
    }

    // Takes the bytes that bring the bits held to more than 56 at once where
    // none of the next eight is an FF; false where it cannot. Fewer than 57
    // are held. The bits of the next byte not taken go into the word too,
    // below the bits held: the refill that takes that byte puts the same
    // bits there, so none needs to be cleared first.
    [[gnu::always_inline]] bool TakeWord(HeldBits& held) {
        uint64_t word = 0;
        if (atMarker_ || !source_.PeekWord(word) || HasFF(word))
            return false;
        const int room = (64 - held.count) / 8;
        held.word |= word >> held.count;
        held.count += 8 * room;
        source_.Skip(room);
        return true;
    }
    // Buffers bytes while there is room (to more than 56 bits), so that most
    // steps take none.
    [[gnu::noinline]] HeldBits Refilled(HeldBits held) {
        while (held.count <= 56 && !atMarker_) {
            if (TakeWord(held))
                break;
            TakeByte(held);
        }
        return held;
    }
    // Whether one of the bytes of `word` is FF.
    static bool HasFF(uint64_t word) {
        constexpr uint64_t kOnes = 0x0101010101010101;
        const uint64_t inverted = ~word;
        return ((inverted - kOnes) & ~inverted & (kOnes << 7)) != 0;
    }
    void TakeByte(HeldBits& held) {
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
        held.word |= uint64_t(byte) << (56 - held.count);
        held.count += 8;
    }

    ByteSource& source_;
    HeldBits held_;
    bool atMarker_ = false;
    bool ended_ = false;
};

}  // namespace JpegEntropy
