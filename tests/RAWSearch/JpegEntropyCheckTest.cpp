// The JPEG scan decoder on crafted tables and scans: a table or selector
// outside what the format allows is damage where it stands.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JpegEntropyCheck.h"

namespace {

void Segment(std::vector<uint8_t>& jpeg, uint8_t marker, const std::vector<uint8_t>& body) {
    const size_t length = body.size() + 2;
    jpeg.insert(jpeg.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
    jpeg.insert(jpeg.end(), body.begin(), body.end());
}

uint64_t Held(const std::vector<uint8_t>& jpeg) {
    const JpegBytes read = [&jpeg](uint64_t offset) {
        return offset < jpeg.size() ? RawSpan{jpeg.data() + offset, jpeg.size() - offset}
                                    : RawSpan{};
    };
    return JpegBytesThatHold(read, jpeg.size());
}

// A one-component baseline frame of 8 by 8 samples.
std::vector<uint8_t> Frame() {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    Segment(jpeg, 0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
    return jpeg;
}

}  // namespace

TEST(JpegEntropyCheck, ATableWithMoreCodesThanTheirLengthsHoldIsDamage) {
    // Three one-bit codes, in the first table slot and in the last.
    for (const uint8_t slot : {0x00, 0x13}) {
        std::vector<uint8_t> jpeg = Frame();
        const uint64_t tableAt = jpeg.size();
        std::vector<uint8_t> table(17, 0);
        table[0] = slot;
        table[1] = 3;
        table.insert(table.end(), {0, 1, 2});
        Segment(jpeg, 0xC4, table);
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        EXPECT_EQ(Held(jpeg), tableAt) << int(slot);
    }
}

TEST(JpegEntropyCheck, AScanNamingATableSlotBeyondTheFourthIsDamage) {
    for (const uint8_t selectors : {0xF0, 0x0F, 0x40}) {
        std::vector<uint8_t> jpeg = Frame();
        const uint64_t scanAt = jpeg.size();
        Segment(jpeg, 0xDA, {1, 1, selectors, 0, 63, 0});
        jpeg.insert(jpeg.end(), {0x00, 0xFF, 0xD9});
        EXPECT_EQ(Held(jpeg), scanAt) << int(selectors);
    }
}

namespace {

// Bits written most significant first, a zero stuffed after each 0xFF byte
// and the last byte padded with ones, as scan data is coded.
class ScanBits {
public:
    void Put(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            byte_ = uint8_t(byte_ << 1 | (value >> i & 1));
            if (++filled_ == 8)
                Flush();
        }
    }
    std::vector<uint8_t> Bytes() {
        while (filled_ != 0)
            Put(1, 1);
        return bytes_;
    }

private:
    void Flush() {
        bytes_.push_back(byte_);
        if (byte_ == 0xFF)
            bytes_.push_back(0x00);
        byte_ = 0;
        filled_ = 0;
    }
    std::vector<uint8_t> bytes_;
    uint8_t byte_ = 0;
    int filled_ = 0;
};

// A progressive grey frame of 2^23 blocks, the most the check takes, whose AC
// scans each pass every block in end-of-band runs of a few hundred bytes, and
// a start-of-picture marker after the last scan: damage.
std::vector<uint8_t> ManyBandScans(int scans) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    Segment(jpeg, 0xC2, {8, 0x40, 0x00, 0x80, 0x00, 1, 1, 0x11, 0});
    // One AC code, "0": an end-of-band run of 2^14 and 14 more bits.
    std::vector<uint8_t> table(17, 0);
    table[0] = 0x10;
    table[1] = 1;
    table.push_back(0xE0);
    Segment(jpeg, 0xC4, table);
    ScanBits bits;
    for (uint64_t passed = 0; passed < uint64_t{1} << 23; passed += 0x7FFF) {
        bits.Put(0, 1);
        bits.Put(0x3FFF, 14);
    }
    const std::vector<uint8_t> data = bits.Bytes();
    for (int i = 0; i < scans; ++i) {
        Segment(jpeg, 0xDA, {1, 1, 0x00, 1, 63, 0});
        jpeg.insert(jpeg.end(), data.begin(), data.end());
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD8});
    return jpeg;
}

}  // namespace

TEST(JpegEntropyCheck, ScansPassingMoreBlocksThanARealScriptAreLeftUnchecked) {
    // Sixteen passes over every block are still checked, and the damage after
    // them found; a seventeenth is more than any real picture needs, and the
    // picture is taken as its walk found it instead of decoded for hours.
    const std::vector<uint8_t> checked = ManyBandScans(16);
    EXPECT_EQ(Held(checked), checked.size() - 2);
    const std::vector<uint8_t> unchecked = ManyBandScans(17);
    EXPECT_EQ(Held(unchecked), unchecked.size());
}

namespace {

// The tables of a grey baseline frame whose blocks are DC differences of
// none ("0") or eight bits ("10"), AC coefficients of four ("10") or eight
// bits ("110") and ends of block ("0").
void OnesBlockTables(std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> dc(17, 0);
    dc[1] = 1;
    dc[2] = 1;
    dc.insert(dc.end(), {0, 8});
    Segment(jpeg, 0xC4, dc);
    std::vector<uint8_t> ac(17, 0);
    ac[0] = 0x10;
    ac[1] = 1;
    ac[2] = 1;
    ac[3] = 1;
    ac.insert(ac.end(), {0x00, 0x04, 0x08});
    Segment(jpeg, 0xC4, ac);
}

// A block of OnesBlockTables: a DC difference of eight one bits (so the data
// holds stuffed bytes) and an end of block.
void PutOnesBlock(ScanBits& bits) {
    bits.Put(0b10, 2);
    bits.Put(0xFF, 8);
    bits.Put(0, 1);
}

// A grey baseline frame of 40 blocks of eight one bits in four restart
// intervals; `wrongRestart` puts the second restart marker out of order.
std::vector<uint8_t> RestartPicture(bool wrongRestart, uint64_t& wrongAt) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    Segment(jpeg, 0xC0, {8, 0, 8, 1, 0x40, 1, 1, 0x11, 0});
    OnesBlockTables(jpeg);
    Segment(jpeg, 0xDD, {0, 10});
    Segment(jpeg, 0xDA, {1, 1, 0x00, 0, 63, 0});
    for (int interval = 0; interval < 4; ++interval) {
        if (interval > 0) {
            if (interval == 2)
                wrongAt = jpeg.size();
            const int marker = wrongRestart && interval == 2 ? 2 : interval - 1;
            jpeg.insert(jpeg.end(), {0xFF, uint8_t(0xD0 + marker)});
        }
        ScanBits bits;
        for (int block = 0; block < 10; ++block)
            PutOnesBlock(bits);
        const std::vector<uint8_t> data = bits.Bytes();
        jpeg.insert(jpeg.end(), data.begin(), data.end());
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

// The picture's bytes given in pieces of `piece` bytes, each held alone.
uint64_t HeldInPieces(const std::vector<uint8_t>& jpeg, size_t piece) {
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t at = 0; at < jpeg.size(); at += piece)
        pieces.emplace_back(jpeg.begin() + long(at),
                            jpeg.begin() + long(std::min(jpeg.size(), at + piece)));
    const JpegBytes read = [&](uint64_t offset) {
        if (offset >= jpeg.size())
            return RawSpan{};
        const std::vector<uint8_t>& held = pieces[offset / piece];
        return RawSpan{held.data() + offset % piece, held.size() - offset % piece};
    };
    return JpegBytesThatHold(read, jpeg.size());
}

}  // namespace

TEST(JpegEntropyCheck, TheAnswerIsTheSameHoweverTheBytesAreHeld) {
    // The check steps back over a marker's first byte, reads data a word at
    // a time and reads stuffed bytes one by one: pieces ending anywhere give
    // the answer the whole picture gives, read within their own bytes.
    uint64_t wrongAt = 0;
    const std::vector<uint8_t> whole = RestartPicture(false, wrongAt);
    const std::vector<uint8_t> damaged = RestartPicture(true, wrongAt);
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{8}, size_t{9},
                               size_t{64}, whole.size()}) {
        EXPECT_EQ(HeldInPieces(whole, piece), whole.size()) << piece;
        EXPECT_EQ(HeldInPieces(damaged, piece), wrongAt + 2) << piece;
    }
}

namespace {

// A grey baseline frame of `pairs` pairs of blocks whose AC table has an end
// of block ("0") and two codes longer than any looked up one at a time: a
// 12-bit code of a one-bit coefficient and a 16-bit code of a two-bit one.
// The first block of a pair holds both, the second ends at once, or begins
// with 16 bits that are no code in pair `badPair`; `dataAt` is where the
// scan's data begin.
std::vector<uint8_t> LongCodePicture(int pairs, int badPair, uint64_t& dataAt) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    Segment(jpeg, 0xC0, {8, 0, 8, uint8_t(16 * pairs >> 8), uint8_t(16 * pairs), 1, 1, 0x11, 0});
    std::vector<uint8_t> dc(17, 0);
    dc[1] = 1;
    dc.push_back(0);  // "0": no difference
    Segment(jpeg, 0xC4, dc);
    std::vector<uint8_t> ac(17, 0);
    ac[0] = 0x10;
    ac[1] = 1;   // "0": end of block
    ac[12] = 1;  // "100000000000"
    ac[16] = 1;  // "1000000000010000"
    ac.insert(ac.end(), {0x00, 0x01, 0x02});
    Segment(jpeg, 0xC4, ac);
    Segment(jpeg, 0xDA, {1, 1, 0x00, 0, 63, 0});
    dataAt = jpeg.size();
    ScanBits bits;
    for (int pair = 0; pair < pairs; ++pair) {
        bits.Put(0, 1);
        bits.Put(0x800, 12);
        bits.Put(1, 1);
        bits.Put(0x8010, 16);
        bits.Put(0b10, 2);
        bits.Put(0, 1);
        bits.Put(0, 1);
        if (pair == badPair)
            bits.Put(0xC000, 16);  // larger than any code of each length
        else
            bits.Put(0, 1);
    }
    const std::vector<uint8_t> data = bits.Bytes();
    jpeg.insert(jpeg.end(), data.begin(), data.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

}  // namespace

TEST(JpegEntropyCheck, CodesLongerThanTheLookupAreDecodedByTheirLengths) {
    uint64_t dataAt = 0;
    const std::vector<uint8_t> whole = LongCodePicture(1, 1, dataAt);
    EXPECT_EQ(Held(whole), whole.size());
    // The 16 bits that are no code are read: the check stops in the byte
    // the 50th bit of the data lies in.
    const std::vector<uint8_t> damaged = LongCodePicture(1, 0, dataAt);
    EXPECT_EQ(Held(damaged), dataAt + 7);
    for (const size_t piece : {size_t{1}, size_t{5}, size_t{8}})
        EXPECT_EQ(HeldInPieces(damaged, piece), dataAt + 7) << piece;
    // A large picture looks the 12-bit code up in runs with the codes
    // around it: it holds whole, and stops where a small one stops.
    constexpr int kSmallPairs = 500;
    constexpr int kLargePairs = 2000;
    const std::vector<uint8_t> large = LongCodePicture(kLargePairs, kLargePairs, dataAt);
    EXPECT_EQ(Held(large), large.size());
    EXPECT_EQ(HeldInPieces(large, 7), large.size());
    for (const int badPair : {0, 3, 31, kSmallPairs - 1}) {
        const uint64_t stop = Held(LongCodePicture(kSmallPairs, badPair, dataAt));
        EXPECT_EQ(Held(LongCodePicture(kLargePairs, badPair, dataAt)), stop) << badPair;
    }
}

namespace {

// A block of OnesBlockTables with up to four AC coefficients of one bits,
// its DC difference eight one bits in every third block, so that in a row
// of them stuffed bytes lie at every place of the words data is read in.
void PutCoefficientsBlock(ScanBits& bits, int block) {
    if (block % 3 == 0) {
        bits.Put(0b10, 2);
        bits.Put(0xFF, 8);
    } else {
        bits.Put(0, 1);
    }
    for (int coefficient = 0; coefficient < block % 5; ++coefficient) {
        if (coefficient % 2 == 0) {
            bits.Put(0b10, 2);
            bits.Put(0xF, 4);
        } else {
            bits.Put(0b110, 3);
            bits.Put(0xFF, 8);
        }
    }
    bits.Put(0, 1);
}

// A grey baseline frame one block high and `blocks` wide of blocks of eight
// one bits, or of PutCoefficientsBlock's where `coefficients`, in restart
// intervals of `interval` blocks where given; from block `damagedAt` on,
// where given, the blocks begin with 16 one bits, which are no code.
std::vector<uint8_t> RowPicture(int blocks, int damagedAt, bool coefficients, int interval = 0) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    Segment(jpeg, 0xC0, {8, 0, 8, uint8_t(8 * blocks >> 8), uint8_t(8 * blocks), 1, 1, 0x11, 0});
    OnesBlockTables(jpeg);
    if (interval > 0)
        Segment(jpeg, 0xDD, {uint8_t(interval >> 8), uint8_t(interval)});
    Segment(jpeg, 0xDA, {1, 1, 0x00, 0, 63, 0});
    ScanBits bits;
    for (int block = 0; block < blocks; ++block) {
        if (interval > 0 && block > 0 && block % interval == 0) {
            const std::vector<uint8_t> data = bits.Bytes();
            jpeg.insert(jpeg.end(), data.begin(), data.end());
            jpeg.insert(jpeg.end(), {0xFF, uint8_t(0xD0 + (block / interval - 1) % 8)});
            bits = ScanBits();
        }
        if (block >= damagedAt)
            bits.Put(0xFFFF, 16);
        if (coefficients)
            PutCoefficientsBlock(bits, block);
        else
            PutOnesBlock(bits);
    }
    const std::vector<uint8_t> data = bits.Bytes();
    jpeg.insert(jpeg.end(), data.begin(), data.end());
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

}  // namespace

TEST(JpegEntropyCheck, ALargePictureStopsWhereASmallOneWithItsDataStops) {
    // A large picture's scans are decoded with bits buffered well ahead of
    // need, its codes looked up in runs across its blocks a number of them
    // at a time, where a word read ahead holds the bytes after those it
    // takes; a small one's only as they are wanted: damage in the same data
    // stops both in the same byte, however the bytes are held, in restart
    // intervals shorter and longer than the runs' number of blocks too.
    constexpr int kSmall = 1000;
    constexpr int kLarge = 4000;
    for (const int interval : {0, 7, 37}) {
        for (const bool coefficients : {false, true}) {
            for (const int damagedAt : {0, 1, 2, 3, 4, 5, 6, 7, 8, 13, 500, kSmall - 10}) {
                const uint64_t stop = Held(RowPicture(kSmall, damagedAt, coefficients, interval));
                const std::vector<uint8_t> large =
                    RowPicture(kLarge, damagedAt, coefficients, interval);
                const std::string at = std::to_string(interval) + " " +
                                       std::to_string(coefficients) + " " +
                                       std::to_string(damagedAt);
                EXPECT_LT(stop, large.size()) << at;
                EXPECT_EQ(Held(large), stop) << at;
                for (const size_t piece : {size_t{3}, size_t{5}, size_t{8}, size_t{4096}})
                    EXPECT_EQ(HeldInPieces(large, piece), stop) << at << " " << piece;
            }
            for (const int blocks : {kSmall, kLarge}) {
                const std::vector<uint8_t> whole =
                    RowPicture(blocks, blocks, coefficients, interval);
                const std::string at = std::to_string(interval) + " " +
                                       std::to_string(coefficients) + " " + std::to_string(blocks);
                EXPECT_EQ(Held(whole), whole.size()) << at;
                EXPECT_EQ(HeldInPieces(whole, 9), whole.size()) << at;
            }
        }
    }
}

namespace {

// A scan of a progressive grey frame: its band, its bit positions and the
// bits of each restart interval ("0 10 110", spaces for reading only).
struct ProgressiveScan {
    int ss;
    int se;
    int ah;
    int al;
    std::vector<std::string> intervals;
};

// A progressive grey frame `blocks` blocks wide and one high whose blocks'
// DC differences are "0" (none) and whose AC codes are "0" (an end of band of
// this block), "10" (a coefficient after no zero, with its one value bit),
// "110" and "1110" (ends of band of 2 and 4 blocks and the 1 or 2 bits adding
// to that).
std::vector<uint8_t> ProgressivePicture(int blocks, int interval,
                                        const std::vector<ProgressiveScan>& scans) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8};
    Segment(jpeg, 0xC2, {8, 0, 8, uint8_t(8 * blocks >> 8), uint8_t(8 * blocks), 1, 1, 0x11, 0});
    std::vector<uint8_t> dc(17, 0);
    dc[1] = 1;
    dc.push_back(0x00);
    Segment(jpeg, 0xC4, dc);
    std::vector<uint8_t> ac(17, 0);
    ac[0] = 0x10;
    ac[1] = ac[2] = ac[3] = ac[4] = 1;
    ac.insert(ac.end(), {0x00, 0x01, 0x10, 0x20});
    Segment(jpeg, 0xC4, ac);
    Segment(jpeg, 0xDD, {uint8_t(interval >> 8), uint8_t(interval)});
    for (const ProgressiveScan& scan : scans) {
        Segment(jpeg, 0xDA,
                {1, 1, 0x00, uint8_t(scan.ss), uint8_t(scan.se), uint8_t(scan.ah << 4 | scan.al)});
        for (size_t i = 0; i < scan.intervals.size(); ++i) {
            if (i > 0)
                jpeg.insert(jpeg.end(), {0xFF, uint8_t(0xD0 + (i - 1) % 8)});
            ScanBits bits;
            for (const char c : scan.intervals[i]) {
                if (c != ' ')
                    bits.Put(c == '1' ? 1 : 0, 1);
            }
            const std::vector<uint8_t> data = bits.Bytes();
            jpeg.insert(jpeg.end(), data.begin(), data.end());
        }
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    return jpeg;
}

std::string Repeated(const std::string& bits, int times) {
    std::string all;
    for (int i = 0; i < times; ++i)
        all += bits;
    return all;
}

}  // namespace

TEST(JpegEntropyCheck, AnEndOfBandRunEndsWithItsRestartInterval) {
    // Six blocks in intervals of three; the first AC scan sets eight
    // coefficients of the third block and ten of the last. In the
    // refinement a run of 7 blocks passes the first interval's blocks only,
    // each coefficient set before taking a correction bit after it; in the
    // second interval a run of 2 blocks leaves the last block, whose
    // correction bits follow the first of its three new coefficients.
    // Counting a block more or less into a run reads those bits as codes or
    // codes as those bits.
    const std::vector<ProgressiveScan> scans = {
        {0, 0, 0, 1, {"000", "000"}},
        {0, 0, 1, 0, {"101", "011"}},
        {1, 63, 0, 1, {"110 0 " + Repeated("101", 8) + "0", "110 0 " + Repeated("101", 10) + "0"}},
        {1, 63, 1, 0, {"1110 11 01100110", "110 0 101 0101010101 101 101 0"}},
    };
    const std::vector<uint8_t> whole = ProgressivePicture(6, 3, scans);
    EXPECT_EQ(Held(whole), whole.size());
    for (const size_t piece : {size_t{1}, size_t{7}})
        EXPECT_EQ(HeldInPieces(whole, piece), whole.size()) << piece;
    // The last block's correction bits missing: its codes run into the
    // marker after them.
    std::vector<ProgressiveScan> uncorrected = scans;
    uncorrected[3].intervals[1] = "110 0 101 101 101 0";
    const std::vector<uint8_t> damaged = ProgressivePicture(6, 3, uncorrected);
    EXPECT_LT(Held(damaged), damaged.size());
}

TEST(JpegEntropyCheck, ABlockEndedByItsBandLeavesTheNextBlocksEndOfBand) {
    // A band of one coefficient: each even block's coefficient ends it, and
    // the "0" after it is the odd block's end of band, however many codes
    // are looked up at once. In the refinement the odd blocks' coefficients
    // were set before, so that their end takes a correction bit after it:
    // read as the even block's end, it would leave that bit to be read as a
    // code.
    const std::vector<std::vector<ProgressiveScan>> pictures = {
        {{0, 0, 0, 0, {Repeated("0", 64)}}, {1, 1, 0, 0, {Repeated("101 0", 32)}}},
        {{0, 0, 0, 0, {Repeated("0", 64)}},
         {1, 1, 0, 1, {Repeated("0 101", 32)}},
         {1, 1, 1, 0, {Repeated("101 00", 32)}}},
    };
    for (const std::vector<ProgressiveScan>& scans : pictures) {
        const std::vector<uint8_t> whole = ProgressivePicture(64, 0, scans);
        EXPECT_EQ(Held(whole), whole.size()) << scans.size();
    }
}
