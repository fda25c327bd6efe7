#include "JpegEntropyCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <vector>

#include "JpegWalk.h"
#include "RawFileBuffer.h"

namespace {

constexpr uint64_t kMostBlocks = 1 << 23;  // 64 MiB of coefficient flags at most
// Blocks all the scans of a progressive picture visit at most: a band's end
// run can pass millions of blocks in a few bytes, so a crafted picture of many
// scans would cost hours. Real scan scripts visit each block a few times.
constexpr uint64_t kMostBlockVisits = 16 * kMostBlocks;
constexpr int kFastBits = 10;  // codes up to this long are looked up at once

// The picture's bytes in order, as the reader's window holds them.
class ByteSource {
public:
    ByteSource(const JpegBytes& read, uint64_t size) : read_(read), size_(size) {}

    uint64_t Position() const { return pos_; }
    // The next byte, or -1 at the limit or where the device fails.
    int Next() {
        if (pos_ >= size_)
            return -1;
        if (left_ == 0) {
            const RawSpan span = read_(pos_);
            if (span.bytes == nullptr || span.count == 0)
                return -1;
            bytes_ = span.bytes;
            left_ = span.count;
        }
        --left_;
        ++pos_;
        return *bytes_++;
    }
    void Back() {
        --pos_;
        --bytes_;
        ++left_;
    }
    int ReadBE16() {
        const int high = Next();
        const int low = Next();
        return high < 0 || low < 0 ? -1 : high << 8 | low;
    }

private:
    const JpegBytes& read_;
    uint64_t size_;
    uint64_t pos_ = 0;
    const uint8_t* bytes_ = nullptr;
    uint64_t left_ = 0;
};

// A table's canonical codes by length (the decoding procedure of the
// standard), with the short codes looked up at once.
struct HuffmanTable {
    bool defined = false;
    std::array<int32_t, 18> maxCode{};
    std::array<int32_t, 17> valueOffset{};
    std::array<uint8_t, 256> values{};
    std::array<uint16_t, 1 << kFastBits> fast{};  // length << 8 | value; 0 for longer codes

    bool Build(const uint8_t* counts, const uint8_t* symbols, int total) {
        int code = 0;
        int k = 0;
        fast.fill(0);
        for (int length = 1; length <= 16; ++length) {
            valueOffset[length] = k - code;
            for (int i = 0; i < counts[length - 1]; ++i, ++k, ++code) {
                if (code >= 1 << length)
                    return false;  // more codes than the length has room for
                if (length <= kFastBits) {
                    const int shift = kFastBits - length;
                    for (int low = 0; low < 1 << shift; ++low)
                        fast[(code << shift) | low] = uint16_t(length << 8 | symbols[k]);
                }
            }
            maxCode[length] = counts[length - 1] == 0 ? -1 : code - 1;
            code <<= 1;
        }
        maxCode[17] = INT32_MAX;
        std::copy(symbols, symbols + total, values.begin());
        defined = true;
        return true;
    }
};

// The entropy-coded bits of one scan: stuffed zeros dropped; a marker ends
// them, and a code that reads past it is damage.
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
    int Decode(const HuffmanTable& table) {
        Fill(16);
        if (bits_ >= kFastBits) {
            const uint16_t entry =
                table.fast[(buffer_ >> (bits_ - kFastBits)) & ((1u << kFastBits) - 1)];
            if (entry != 0) {
                bits_ -= entry >> 8;
                return entry & 0xFF;
            }
        }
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

private:
    // Buffers bytes while there is room, so that most calls read none.
    bool Fill(int wanted) {
        if (bits_ >= wanted)
            return true;
        while (bits_ <= 56 && !atMarker_) {
            const int byte = source_.Next();
            if (byte < 0) {
                atMarker_ = true;  // the limit stands for a marker
                ended_ = true;
                break;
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
                    break;
                }
            }
            buffer_ = buffer_ << 8 | uint64_t(byte);
            bits_ += 8;
        }
        return bits_ >= wanted;
    }

    ByteSource& source_;
    uint64_t buffer_ = 0;
    int bits_ = 0;
    bool atMarker_ = false;

public:
    // The byte the bits used so far reach into.
    uint64_t Position() const { return source_.Position() - uint64_t(bits_ / 8); }
    bool ended_ = false;  // the bytes given ran out (not a marker)
};

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int blocksWide = 0;  // of the component's samples alone
    int blocksHigh = 0;
    int scans = 0;
    std::vector<uint64_t> nonzero;  // per block: the AC coefficients set so far
};

class Checker {
public:
    Checker(const JpegBytes& read, uint64_t size) : source_(read, size), size_(size) {}

    // False where the check stopped short of a coding it does not decode.
    bool Decoded() const { return decoded_; }

    uint64_t Run() {
        if (source_.Next() != 0xFF || source_.Next() != 0xD8)
            return 0;
        for (;;) {
            const uint64_t markerAt = source_.Position();
            int byte = source_.Next();
            if (byte != 0xFF)
                return byte < 0 ? size_ : markerAt;
            int marker = source_.Next();
            while (marker == 0xFF)
                marker = source_.Next();
            if (marker < 0)
                return size_;
            const std::optional<bool> held = Segment(marker);
            if (!held.has_value())
                return size_;  // a coding not decoded here, or the end given
            if (!*held)
                return failedAt_ != 0 ? failedAt_ : markerAt;
            if (marker == 0xD9)
                return EndHolds() ? source_.Position() : markerAt;
        }
    }

private:
    // True when it holds, false at damage, none when the check stops short
    // of it (an unchecked coding, or the bytes given end).
    std::optional<bool> Segment(int marker) {
        if (marker == 0xD9)
            return true;
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker < 0xC0)
            return false;
        const int length = source_.ReadBE16();
        if (length < 0)
            return std::nullopt;
        if (length < 2)
            return false;
        std::vector<uint8_t> body(size_t(length - 2));
        for (uint8_t& b : body) {
            const int next = source_.Next();
            if (next < 0)
                return std::nullopt;
            b = uint8_t(next);
        }
        switch (marker) {
            case 0xC0:
            case 0xC1:
            case 0xC2:
                return Frame(body, marker == 0xC2);
            case 0xC4:
                return Tables(body);
            case 0xDD:
                if (body.size() != 2)
                    return false;
                restartInterval_ = body[0] << 8 | body[1];
                return true;
            case 0xDA:
                return Scan(body);
            case 0xCC:  // arithmetic conditioning
            case 0xDC:  // the height given after the first scan
                return Undecoded();
            default:
                // Other frames are not decoded here.
                if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC8)
                    return Undecoded();
                return true;
        }
    }

    std::optional<bool> Frame(const std::vector<uint8_t>& body, bool progressive) {
        if (frameSeen_ || body.size() < 6)
            return false;
        if (body[0] != 8)
            return Undecoded();  // 12-bit samples
        height_ = body[1] << 8 | body[2];
        width_ = body[3] << 8 | body[4];
        const int count = body[5];
        if (width_ == 0 || height_ == 0 || count < 1 || count > 4 ||
            body.size() != size_t(6 + 3 * count))
            return false;
        progressive_ = progressive;
        frameSeen_ = true;
        for (int i = 0; i < count; ++i) {
            Component c;
            c.id = body[6 + 3 * i];
            c.h = body[7 + 3 * i] >> 4;
            c.v = body[7 + 3 * i] & 15;
            if (c.h < 1 || c.h > 4 || c.v < 1 || c.v > 4)
                return false;
            maxH_ = std::max(maxH_, c.h);
            maxV_ = std::max(maxV_, c.v);
            components_.push_back(std::move(c));
        }
        mcusWide_ = (width_ + 8 * maxH_ - 1) / (8 * maxH_);
        mcusHigh_ = (height_ + 8 * maxV_ - 1) / (8 * maxV_);
        uint64_t blocks = 0;
        for (Component& c : components_) {
            c.blocksWide = int((uint64_t(width_) * c.h + 8 * maxH_ - 1) / (8 * maxH_));
            c.blocksHigh = int((uint64_t(height_) * c.v + 8 * maxV_ - 1) / (8 * maxV_));
            blocks += uint64_t(mcusWide_) * c.h * mcusHigh_ * c.v;
        }
        if (progressive_) {
            if (blocks > kMostBlocks)
                return Undecoded();
            for (Component& c : components_)
                c.nonzero.assign(size_t(c.blocksWide) * size_t(c.blocksHigh), 0);
        }
        return true;
    }

    bool Tables(const std::vector<uint8_t>& body) {
        size_t at = 0;
        while (at < body.size()) {
            if (at + 17 > body.size())
                return false;
            const int kind = body[at] >> 4;
            const int slot = body[at] & 15;
            if (kind > 1 || slot > 3)
                return false;
            int total = 0;
            for (int i = 0; i < 16; ++i)
                total += body[at + 1 + size_t(i)];
            if (total > 256 || at + 17 + size_t(total) > body.size())
                return false;
            if (!tables_[kind][slot].Build(&body[at + 1], &body[at + 17], total))
                return false;
            at += 17 + size_t(total);
        }
        return true;
    }

    std::optional<bool> Scan(const std::vector<uint8_t>& body) {
        if (!frameSeen_ || body.empty())
            return false;
        const int count = body[0];
        if (count < 1 || count > 4 || body.size() != size_t(4 + 2 * count))
            return false;
        scan_.clear();
        for (int i = 0; i < count; ++i) {
            Component* found = nullptr;
            for (Component& c : components_) {
                if (c.id == body[1 + 2 * i])
                    found = &c;
            }
            if (found == nullptr)
                return false;
            const int dc = body[2 + 2 * i] >> 4;
            const int ac = body[2 + 2 * i] & 15;
            if (dc > 3 || ac > 3)
                return false;  // no such table slot
            scan_.push_back({found, &tables_[0][dc], &tables_[1][ac]});
        }
        ss_ = body[1 + 2 * count];
        se_ = body[2 + 2 * count];
        ah_ = body[3 + 2 * count] >> 4;
        al_ = body[3 + 2 * count] & 15;
        if (progressive_) {
            if (se_ > 63 || ss_ > se_ || (ss_ == 0 && se_ != 0) || (ss_ > 0 && count != 1) ||
                al_ > 13)
                return false;
        } else if (ss_ != 0 || se_ != 63 || ah_ != 0 || al_ != 0) {
            return false;
        }
        for (const ScanComponent& sc : scan_) {
            // A sequential frame codes each component in one scan only.
            if (!progressive_ && sc.component->scans > 0)
                return false;
            ++sc.component->scans;
            const bool needsDc = ss_ == 0 && ah_ == 0;
            if ((needsDc && !sc.dc->defined) || (se_ > 0 && !sc.ac->defined))
                return false;
        }
        return Data();
    }

    struct ScanComponent {
        Component* component;
        const HuffmanTable* dc;
        const HuffmanTable* ac;
    };

    // The scan's coded data up to the marker after it.
    std::optional<bool> Data() {
        BitReader bits(source_);
        eobRun_ = 0;
        const bool single = scan_.size() == 1;
        const Component& first = *scan_[0].component;
        const uint64_t wide = single ? uint64_t(first.blocksWide) : uint64_t(mcusWide_);
        const uint64_t high = single ? uint64_t(first.blocksHigh) : uint64_t(mcusHigh_);
        const uint64_t mcus = wide * high;
        if (progressive_) {
            blockVisits_ += mcus;
            if (blockVisits_ > kMostBlockVisits)
                return Undecoded();  // checked no further, as a picture too large
        }
        int nextRestart = 0;
        for (uint64_t mcu = 0; mcu < mcus; ++mcu) {
            if (restartInterval_ > 0 && mcu > 0 && mcu % uint64_t(restartInterval_) == 0) {
                const std::optional<int> marker = bits.EndOfData();
                if (!marker.has_value() || *marker != 0xD0 + nextRestart)
                    return Fail(bits);
                nextRestart = (nextRestart + 1) % 8;
                eobRun_ = 0;
            }
            const uint64_t row = mcu / wide;
            const uint64_t column = mcu % wide;
            for (const ScanComponent& sc : scan_) {
                const int across = single ? 1 : sc.component->h;
                const int down = single ? 1 : sc.component->v;
                for (int y = 0; y < down; ++y) {
                    for (int x = 0; x < across; ++x) {
                        const uint64_t by = row * uint64_t(down) + uint64_t(y);
                        const uint64_t bx = column * uint64_t(across) + uint64_t(x);
                        if (!Block(bits, sc, by, bx))
                            return Fail(bits);
                    }
                }
            }
        }
        // The data ends with the last block: a marker follows at once.
        const uint64_t dataEnd = bits.Position();
        const std::optional<int> marker = bits.EndOfData();
        if (!marker.has_value() || (*marker >= 0xD0 && *marker <= 0xD7)) {
            failedAt_ = dataEnd;
            return bits.ended_ ? std::nullopt : std::optional<bool>(false);
        }
        if (*marker < 0)
            return std::nullopt;
        // Step back so the marker is read as the next segment.
        source_.Back();
        source_.Back();
        return true;
    }

    // The check stops short of a coding it does not decode.
    std::optional<bool> Undecoded() {
        decoded_ = false;
        return std::nullopt;
    }

    std::optional<bool> Fail(const BitReader& bits) {
        if (bits.ended_)
            return std::nullopt;
        failedAt_ = bits.Position();
        return false;
    }

    // One block's codes; false at a code no table has or bits run out.
    bool Block(BitReader& bits, const ScanComponent& sc, uint64_t by, uint64_t bx) {
        uint32_t extra = 0;
        if (!progressive_)
            return Dc(bits, *sc.dc) && SequentialAc(bits, *sc.ac);
        if (ss_ == 0)
            return ah_ == 0 ? Dc(bits, *sc.dc) : bits.Bits(1, extra);
        Component& c = *sc.component;
        // Blocks past the component's own edge are in no AC scan.
        if (by >= uint64_t(c.blocksHigh) || bx >= uint64_t(c.blocksWide))
            return true;
        uint64_t& nonzero = c.nonzero[by * uint64_t(c.blocksWide) + bx];
        return ah_ == 0 ? FirstAc(bits, *sc.ac, nonzero) : RefineAc(bits, *sc.ac, nonzero);
    }

    static bool Dc(BitReader& bits, const HuffmanTable& table) {
        const int size = bits.Decode(table);
        uint32_t value = 0;
        return size >= 0 && size <= 11 && (size == 0 || bits.Bits(size, value));
    }

    static bool SequentialAc(BitReader& bits, const HuffmanTable& table) {
        for (int k = 1; k < 64;) {
            const int rs = bits.Decode(table);
            if (rs < 0)
                return false;
            const int run = rs >> 4;
            const int size = rs & 15;
            uint32_t value = 0;
            if (size == 0) {
                if (run != 15)
                    return true;  // end of block
                k += 16;
                continue;
            }
            k += run;
            if (k > 63 || size > 10 || !bits.Bits(size, value))
                return false;
            ++k;
        }
        return true;
    }

    bool FirstAc(BitReader& bits, const HuffmanTable& table, uint64_t& nonzero) {
        if (eobRun_ > 0) {
            --eobRun_;
            return true;
        }
        for (int k = ss_; k <= se_;) {
            const int rs = bits.Decode(table);
            if (rs < 0)
                return false;
            const int run = rs >> 4;
            const int size = rs & 15;
            uint32_t value = 0;
            if (size == 0) {
                if (run == 15) {
                    k += 16;
                    continue;
                }
                eobRun_ = (1u << run) - 1;
                if (run > 0) {
                    if (!bits.Bits(run, value))
                        return false;
                    eobRun_ += value;
                }
                return true;
            }
            k += run;
            if (k > se_ || size > 10 || !bits.Bits(size, value))
                return false;
            nonzero |= uint64_t{1} << k;
            ++k;
        }
        return true;
    }

    bool RefineAc(BitReader& bits, const HuffmanTable& table, uint64_t& nonzero) {
        uint32_t bit = 0;
        int k = ss_;
        if (eobRun_ == 0) {
            for (; k <= se_; ++k) {
                const int rs = bits.Decode(table);
                if (rs < 0)
                    return false;
                int run = rs >> 4;
                const int size = rs & 15;
                if (size != 0) {
                    if (size != 1 || !bits.Bits(1, bit))
                        return false;
                } else if (run != 15) {
                    eobRun_ = 1u << run;
                    if (run > 0) {
                        uint32_t value = 0;
                        if (!bits.Bits(run, value))
                            return false;
                        eobRun_ += value;
                    }
                    break;
                }
                // Correction bits for the coefficients set before, up to the
                // zero one the run counts to.
                for (; k <= se_; ++k) {
                    if (nonzero >> k & 1) {
                        if (!bits.Bits(1, bit))
                            return false;
                    } else if (--run < 0) {
                        break;
                    }
                }
                if (size != 0) {
                    if (k > se_)
                        return false;
                    nonzero |= uint64_t{1} << k;
                }
            }
        }
        if (eobRun_ > 0) {
            // A correction bit for each coefficient set before, from k on.
            const uint64_t band = k > se_ ? 0 : (~uint64_t{0} >> (63 - se_)) >> k << k;
            for (int left = std::popcount(nonzero & band); left > 0; --left) {
                if (!bits.Bits(1, bit))
                    return false;
            }
            --eobRun_;
        }
        return true;
    }

    // At the end of the picture every component was coded.
    bool EndHolds() const {
        if (!frameSeen_)
            return false;
        for (const Component& c : components_) {
            if (c.scans == 0)
                return false;
        }
        return true;
    }

    ByteSource source_;
    uint64_t size_;
    uint64_t failedAt_ = 0;
    bool decoded_ = true;       // false once the check met a coding it does not decode
    uint64_t blockVisits_ = 0;  // by the scans of a progressive picture so far
    bool frameSeen_ = false;
    bool progressive_ = false;
    int width_ = 0;
    int height_ = 0;
    int maxH_ = 1;
    int maxV_ = 1;
    int mcusWide_ = 0;
    int mcusHigh_ = 0;
    int restartInterval_ = 0;
    std::vector<Component> components_;
    HuffmanTable tables_[2][4];
    std::vector<ScanComponent> scan_;
    int ss_ = 0;
    int se_ = 63;
    int ah_ = 0;
    int al_ = 0;
    uint32_t eobRun_ = 0;
};

}  // namespace

uint64_t JpegBytesThatHold(const JpegBytes& read, uint64_t size, bool* decoded) {
    const auto checker = std::make_unique<Checker>(read, size);
    const uint64_t held = checker->Run();
    if (decoded != nullptr)
        *decoded = checker->Decoded();
    return held;
}

uint64_t JpegBytesThatHold(RawFileBuffer& reader, uint64_t size, bool* decoded) {
    const JpegBytes read = [&reader](uint64_t offset) {
        const uint8_t* bytes = reader.GetRawFileBuffer(offset);
        return bytes == nullptr ? RawSpan{} : RawSpan{bytes, reader.BytesReadableAt(offset)};
    };
    return JpegBytesThatHold(read, size, decoded);
}

bool JpegPictureHolds(RawFileBuffer& reader, uint64_t offset, uint64_t length) {
    const JpegBytes read = [&reader, offset, length](uint64_t at) {
        const uint8_t* bytes = at < length ? reader.GetRawFileBuffer(offset + at) : nullptr;
        return bytes == nullptr
                   ? RawSpan{}
                   : RawSpan{bytes, std::min(reader.BytesReadableAt(offset + at), length - at)};
    };
    JpegWalk walk;
    if (walk.Advance(read, length) != JpegWalk::Step::kEnd)
        return false;
    return JpegBytesThatHold(read, walk.end) == walk.end;
}
