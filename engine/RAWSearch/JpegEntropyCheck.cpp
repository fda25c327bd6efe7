#include "JpegEntropyCheck.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <optional>
#include <vector>

#include "HugePageAllocator.h"
#include "JpegAppSegments.h"
#include "JpegBandBlocks.h"
#include "JpegBitReader.h"
#include "JpegDcBand.h"
#include "JpegDcDisplaced.h"
#include "JpegDcRange.h"
#include "JpegDcSeam.h"
#include "JpegDcShift.h"
#include "JpegDcSplice.h"
#include "JpegWalk.h"
#include "RawFileBuffer.h"

namespace {

constexpr uint64_t kMostBlocks = 1 << 23;  // 64 MiB of coefficient flags at most
// Blocks all the scans of a progressive picture visit at most: a band's end
// run can pass millions of blocks in a few bytes, so a crafted picture of many
// scans would cost hours. Real scan scripts visit each block a few times.
constexpr uint64_t kMostBlockVisits = 16 * kMostBlocks;
// The units of a sequential picture from which its scans look AC codes up in
// runs: laying the runs' tables costs about as much as decoding a few hundred
// units.
constexpr uint64_t kRunsFromUnits = 1024;
// The runs of codes looked up after each refill, where bits are buffered
// ahead of need: the bits held are checked once for all of them, and a
// refill comes after nearly every group, so that no branch hangs on how many
// bits the runs before took.
constexpr int kRunsPerFill = 3;
// The units a sequential scan decoded ahead passes before it asks whether
// the scan's units ran out.
constexpr int kAheadUnits = 16;
// The units whose DC values a scan has room for before any is decoded
// (6 MiB of room at most): more are made room for as they come.
constexpr uint64_t kDcUnitsAtOnce = uint64_t{1} << 18;
// What a refill holds at least.
static_assert(kRunsPerFill * JpegEntropy::HuffmanTable::kMostRunBits <= 56);

using JpegEntropy::BandBlocks;
using JpegEntropy::BitReader;
using JpegEntropy::ByteSource;
using JpegEntropy::HeldBits;
using JpegEntropy::HuffmanTable;
using JpegEntropy::ValueBitsHold;

struct Component {
    int id = 0;
    int h = 1;
    int v = 1;
    int blocksWide = 0;  // of the component's samples alone
    int blocksHigh = 0;
    int quantizer = 0;  // its quantization table's slot
    int scans = 0;
    uint64_t* nonzero = nullptr;  // per block: the AC coefficients set so far
};

class Checker {
public:
    Checker(const JpegBytes& read, uint64_t size)
        : sectors_(size), source_(read, size, sectors_), size_(size) {}

    // False where the check stopped short of a coding it does not decode.
    bool Decoded() const {
        return decoded_ && !spliced_ && !sectors_.Found() && !appDamaged_ &&
               appSegments_.Complete();
    }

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
            case 0xDB:
                Quantizers(body);
                return true;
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
                if (marker >= 0xE0 && marker <= 0xEF) {
                    appDamaged_ |= !appSegments_.Holds(marker, body.data(), body.size(),
                                                       source_.Position() - body.size());
                    return true;
                }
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
            c.quantizer = body[8 + 3 * i];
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
            size_t flags = 0;
            for (const Component& c : components_)
                flags += size_t(c.blocksWide) * size_t(c.blocksHigh);
            nonzero_.assign(flags, 0);
            uint64_t* at = nonzero_.data();
            for (Component& c : components_) {
                c.nonzero = at;
                at += size_t(c.blocksWide) * size_t(c.blocksHigh);
            }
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
            if (!tables_[kind][slot].Build(&body[at + 1], &body[at + 17], total, kind == 0))
                return false;
            at += 17 + size_t(total);
        }
        return true;
    }

    // Keeps each table's DC quantizer for the DC range test; a table cut
    // short is left unknown, as nothing else of the tables is checked.
    void Quantizers(const std::vector<uint8_t>& body) {
        for (size_t at = 0; at < body.size();) {
            const bool wide = body[at] >> 4 != 0;
            const size_t slot = body[at] & 15;
            const size_t next = at + 1 + (wide ? 128 : 64);
            if (next > body.size())
                return;
            if (slot < dcQuantizers_.size())
                dcQuantizers_[slot] = wide ? body[at + 1] << 8 | body[at + 2] : body[at + 1];
            at = next;
        }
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
        lookRuns_ = !progressive_ && uint64_t(mcusWide_) * uint64_t(mcusHigh_) >= kRunsFromUnits;
        for (const ScanComponent& sc : scan_) {
            if (lookRuns_ && !sc.ac->runsLaid)
                sc.ac->LayRuns(RunsRoom(*sc.ac));
            if (lookRuns_ && !sc.dc->runsLaid)
                sc.dc->LayRuns(RunsRoom(*sc.dc));
        }
        if (progressive_ && ss_ > 0 && ah_ == 0)
            bandRuns_.Reset(*scan_[0].ac);
        if (progressive_ && ss_ > 0 && ah_ > 0)
            refinementCodes_.Lay(*scan_[0].ac);
        unitBlocks_.clear();
        for (const ScanComponent& sc : scan_) {
            const int blocks = scan_.size() == 1 ? 1 : sc.component->h * sc.component->v;
            unitBlocks_.insert(unitBlocks_.end(), size_t(blocks), &sc);
        }
        dcBlocks_.clear();
        for (size_t block = 0; block < unitBlocks_.size(); ++block) {
            const ScanComponent* sc = unitBlocks_[block];
            const bool first = block == 0 || unitBlocks_[block - 1] != sc;
            dcBlocks_.push_back({sc->dc, int(sc - scan_.data()), first ? 1 : 0});
        }
        unitParts_.clear();
        unitAcTables_.clear();
        if (lookRuns_) {
            for (int unit = 0; unit < kAheadUnits; ++unit) {
                for (const ScanComponent* sc : unitBlocks_) {
                    unitParts_.push_back({sc->dc->runs, 0});
                    unitParts_.push_back({sc->ac->runs, 0});
                    unitAcTables_.push_back(sc->ac);
                }
            }
            // Looked at past the last part, never used.
            unitParts_.insert(unitParts_.end(), 2, unitParts_.front());
        }
        return Data();
    }

    // The room for a table's runs, made with every table's for the first
    // scan that looks runs up.
    uint16_t* RunsRoom(const HuffmanTable& table) {
        if (runsRoom_ == nullptr)
            runsRoom_.reset(new TableRuns[std::size(tables_) * std::size(tables_[0])]);
        return runsRoom_[size_t(&table - &tables_[0][0])].runs.data();
    }

    struct ScanComponent {
        Component* component;
        HuffmanTable* dc;
        HuffmanTable* ac;
    };

    // A block of a scan's unit as its DC value is read: its DC table, its
    // component's place in the scan, and 1 where it is its component's first
    // in the unit, whose DC value is kept.
    struct DcBlock {
        const HuffmanTable* table;
        int component;
        int kept;
    };
    std::vector<DcBlock> dcBlocks_;
    // The DC or AC part of a block of a unit decoded ahead: the runs table
    // of its codes, and the bits it began with (its DC value is read from a
    // DC part's once the parts of the units are done).
    struct UnitPart {
        const uint16_t* runs;
        uint64_t word;
    };

    // The scan's coded data up to the marker after it.
    std::optional<bool> Data() {
        const uint64_t start = source_.Position();
        dc_ = {};
        dc_.unitsWide = scan_.size() > 1 ? mcusWide_ : scan_[0].component->blocksWide;
        dc_.components = int(scan_.size());
        keptDc_ = false;
        keepDc_ = (!progressive_ || Kind() == ScanKind::kDcFirst) &&
                  JpegEntropy::RowsMayShowSplice(dc_.unitsWide);
        if (keepDc_)
            StartDc();
        sectors_.ScanStarts(start);
        const std::optional<bool> held = ScanData();
        if (held == std::optional<bool>(true))
            source_.HandRead();  // up to the marker after the data
        sectors_.ScanEnds();
        if (held == std::optional<bool>(true) && keepDc_ && ShowsSplice(start))
            spliced_ = true;
        return held;
    }

    // Writes dc_ from its start.
    void StartDc() {
        dc_.values.clear();
        dc_.unitStarts.clear();
        dcValue_ = dc_.values.data();
        dcStart_ = dc_.unitStarts.data();
        // A camera's picture has its room at once, laid once.
        GrowDc(size_t(std::min(Units(), kDcUnitsAtOnce)));
    }

    // Room in dc_ for the values of `units` units more than those written.
    // Past kDcUnitsAtOnce it is grown as the units come, not sized for the
    // frame's up front: a few bytes of data can claim a frame of gigabytes
    // of them.
    void DcRoom(size_t units) {
        if (size_t(dcStart_ - dc_.unitStarts.data()) + units > dc_.unitStarts.size())
            GrowDc(units);
    }
    [[gnu::noinline]] void GrowDc(size_t units) {
        const auto values = size_t(dcValue_ - dc_.values.data());
        const auto starts = size_t(dcStart_ - dc_.unitStarts.data());
        const size_t room = std::max({starts + units, 2 * dc_.unitStarts.size(), size_t{1024}});
        dc_.unitStarts.resize(room);
        // One value more, that a unit's last block may write without keeping
        // it.
        dc_.values.resize(room * scan_.size() + 1);
        dcValue_ = dc_.values.data() + values;
        dcStart_ = dc_.unitStarts.data() + starts;
    }

    // Cuts dc_ to the units written.
    void EndDc() {
        dc_.values.resize(size_t(dcValue_ - dc_.values.data()));
        dc_.unitStarts.resize(size_t(dcStart_ - dc_.unitStarts.data()));
    }

    std::optional<bool> ScanData() {
        if (progressive_) {
            blockVisits_ += Units();
            if (blockVisits_ > kMostBlockVisits)
                return Undecoded();  // checked no further, as a picture too large
            return Progressive();
        }
        if (!lookRuns_)
            return Decode();
        // The bits are the same however far ahead they are buffered, so a
        // scan decoded with bits buffered ahead of need holds where the
        // scan holds. Where it does not, the scan is decoded again buffering
        // bits only as they are wanted, which tells where the data stopped.
        const uint64_t start = source_.Position();
        const uint64_t failedAt = failedAt_;
        if (DecodeAhead() == std::optional<bool>(true)) {
            keptDc_ = true;
            return true;
        }
        source_.Seek(start);
        failedAt_ = failedAt;
        return Decode();
    }

    // Whether the DC values of a scan that held show its data spliced. A
    // scan decoded ahead kept them; another is decoded again from `start`
    // for them (a small picture's, or a progressive one's DC).
    bool ShowsSplice(uint64_t start) {
        if (!keptDc_) {
            const uint64_t end = source_.Position();
            source_.Seek(start);
            StartDc();
            DecodeDc();
            source_.Seek(end);
        }
        EndDc();
        std::array<int, 4> quantizers{};
        for (size_t c = 0; c < scan_.size(); ++c)
            quantizers[c] = size_t(scan_[c].component->quantizer) < dcQuantizers_.size()
                                ? dcQuantizers_[size_t(scan_[c].component->quantizer)]
                                : 0;
        return JpegEntropy::DcLeavesSampleRange(dc_, quantizers) ||
               JpegEntropy::DcShowsSplice(dc_) || JpegEntropy::DcShowsShiftedRows(dc_) ||
               JpegEntropy::DcShowsShiftedBand(dc_) || JpegEntropy::DcShowsDisplacedUnits(dc_) ||
               JpegEntropy::DcShowsSeam(dc_, quantizers);
    }

    // The scan's data from the source's position, each unit's DC values kept
    // with the byte its bits begin in: a sequential scan's or a progressive
    // one's first DC values. The scan held, so only its last bits can stop it
    // short.
    void DecodeDc() {
        BitReader reader(source_);
        const uint64_t units = Units();
        std::array<int32_t, 4> predicted{};
        int nextRestart = 0;
        uint64_t sinceRestart = 0;
        HeldBits held = reader.Take();
        for (uint64_t unit = 0; unit < units; ++unit) {
            if (restartInterval_ > 0 && sinceRestart == uint64_t(restartInterval_)) {
                if (!Restarted(reader, held, nextRestart))
                    return;
                sinceRestart = 0;
                predicted.fill(0);
            }
            ++sinceRestart;
            reader.Put(held);
            DcRoom(1);
            *dcStart_++ = reader.Position();
            for (size_t block = 0; block < dcBlocks_.size(); ++block) {
                const DcBlock& dc = dcBlocks_[block];
                int32_t difference = 0;
                if (!DcDifference(reader, held, *dc.table, difference))
                    return;
                int32_t& component = predicted[size_t(dc.component)];
                component += difference;
                *dcValue_ = component;
                dcValue_ += dc.kept;
                if (!progressive_ && !SequentialAc<false>(reader, held, *unitBlocks_[block]->ac, 1))
                    return;
            }
        }
    }

    // A DC code and its value bits, the difference they code.
    static bool DcDifference(BitReader& reader, HeldBits& held, const HuffmanTable& table,
                             int32_t& difference) {
        reader.Fill(held, 32);
        int length = 0;
        int size = 0;
        if (!DcCodeAt(table, held.word, length, size) || length + size > held.count)
            return false;
        if (size > 0)
            difference = DcDifferenceAt(held.word, length, size);
        held.Drop(length + size);
        return true;
    }

    // The DC code at the top of `word`: its length and the count of value
    // bits after it; false where the table has none there or it codes more
    // than 11.
    static bool DcCodeAt(const HuffmanTable& table, uint64_t word, int& length, int& size) {
        size = -1;
        const uint32_t entry = table.lookup[word >> (64 - HuffmanTable::kLookupBits)];
        if (entry != 0) {
            size = int(entry >> HuffmanTable::kValueShift & 0xFF);
            length = int(entry & HuffmanTable::kDropMask);
            if ((entry & HuffmanTable::kEntryWhole) != 0)
                length -= size;
        } else {
            for (length = HuffmanTable::kLookupBits + 1; length <= 16; ++length) {
                const auto code = int32_t(word >> (64 - length));
                if (code <= table.maxCode[length]) {
                    size = table.ValueAt(code, length);
                    break;
                }
            }
        }
        return size >= 0 && size <= 11 && length <= 16;
    }

    // The difference the `size` value bits after a code of `length` bits at
    // the top of `word` code.
    static int32_t DcDifferenceAt(uint64_t word, int length, int size) {
        const auto bits = int32_t(word << length >> (64 - size));
        // All ones where the first value bit is clear: the difference is
        // negative, and the bits code it less 1 - 2^size.
        const int32_t negative = (bits >> (size - 1)) - 1;
        return bits + (negative & (1 - (1 << size)));
    }

    // The scan's coded units: the blocks of the one component of a scan of
    // one, else its MCUs.
    uint64_t Units() const {
        if (scan_.size() > 1)
            return uint64_t(mcusWide_) * uint64_t(mcusHigh_);
        const Component& c = *scan_[0].component;
        return uint64_t(c.blocksWide) * uint64_t(c.blocksHigh);
    }

    // Decodes a sequential scan's data, buffering bits only as they are
    // wanted.
    std::optional<bool> Decode() {
        BitReader reader(source_);
        const uint64_t units = Units();
        int nextRestart = 0;
        uint64_t sinceRestart = 0;  // units coded since the last restart marker
        HeldBits held = reader.Take();
        for (uint64_t unit = 0; unit < units; ++unit) {
            if (restartInterval_ > 0 && sinceRestart == uint64_t(restartInterval_)) {
                if (!Restarted(reader, held, nextRestart))
                    return Fail(reader);
                sinceRestart = 0;
            }
            ++sinceRestart;
            if (!SequentialUnit(reader, held)) {
                reader.Put(held);
                return Fail(reader);
            }
        }
        reader.Put(held);
        return DataEnd(reader);
    }

    // A scan's data a restart interval at a time, each decoded by
    // `decode(reader, held, first, count)` from its first unit on.
    template <typename DecodeInterval>
    std::optional<bool> ByIntervals(const DecodeInterval& decode) {
        BitReader reader(source_);
        const uint64_t units = Units();
        const uint64_t interval = restartInterval_ > 0 ? uint64_t(restartInterval_) : units;
        int nextRestart = 0;
        HeldBits held = reader.Take();
        for (uint64_t done = 0; done < units; done += interval) {
            if (done > 0 && !Restarted(reader, held, nextRestart))
                return Fail(reader);
            if (!decode(reader, held, done, std::min(interval, units - done))) {
                reader.Put(held);
                return Fail(reader);
            }
        }
        reader.Put(held);
        return DataEnd(reader);
    }

    // A sequential scan decoded ahead.
    std::optional<bool> DecodeAhead() {
        return ByIntervals([this](BitReader& reader, HeldBits& held, uint64_t, uint64_t count) {
            return AheadInterval(reader, held, count);
        });
    }

    // The `count` units of a sequential scan's interval, decoded ahead: the
    // runs of each block's codes, its DC code one of them, are looked up one
    // after the other across the blocks, the table of the next block's DC or
    // AC codes taken where a run ends the block's, so that no branch hangs on
    // where a block ends. A block where a run cannot be looked up is decoded
    // from there code by code.
    [[gnu::noinline]] bool AheadInterval(BitReader& reader, HeldBits& held, uint64_t count) {
        HeldBits bits = held;
        BitReader::HeldBytes bytes = reader.TakeBytes();
        std::array<int32_t, 4> predicted{};  // each interval begins at zero
        UnitPart* const parts = unitParts_.data();
        const auto partsPerUnit =
            uint64_t(unitBlocks_.size()) * 2;                   // a DC and an AC part per block
        const uint64_t most = uint64_t(unitParts_.size() - 2);  // a whole number of units
        uint64_t left = count * partsPerUnit;                   // the parts not decoded yet
        while (left > 0) {
            // The parts of up to `most` units from the first unit's first.
            UnitPart* part = parts;
            UnitPart* const stop = parts + std::min(left, most);
            left -= uint64_t(stop - parts);
            const uint64_t unitsStart = HeldPosition(bits, bytes);
            const uint16_t* table = part[0].runs;
            const uint16_t* next = part[1].runs;
            int passed = 0;  // the AC coefficients of the part's block passed so far
            // The next run, false where it is not looked up.
            const auto run = [&]() __attribute__((always_inline)) {
                const int64_t entry = int16_t(table[bits.word >> (64 - HuffmanTable::kRunBits)]);
                const int advance =
                    int(entry >> HuffmanTable::kRunAdvanceShift & HuffmanTable::kRunAdvanceMask);
                if (passed + advance >= 63)
                    return false;
                part->word = bits.word;
                bits.Drop(int(entry & HuffmanTable::kRunDropMask));
                // Without a branch: all ones where the run ends the part.
                const int64_t ends = entry >> 15;
                passed = (passed + advance) & ~int(ends);
                // The two tables' runs differ only in the bits the entry's
                // sign fills.
                const auto from = reinterpret_cast<uintptr_t>(table);
                const auto to = reinterpret_cast<uintptr_t>(next);
                table = reinterpret_cast<const uint16_t*>(from ^ ((from ^ to) & uintptr_t(entry)));
                part -= ends;
                next = part[1].runs;
                return true;
            };
            while (part != stop) {
                if (reader.Refill(bits, bytes, kRunsPerFill * HuffmanTable::kMostRunBits) &&
                    run() && (part == stop || (run() && (part == stop || run()))))
                    continue;
                if (part == stop)
                    break;
                // A block whose last coefficient is its 63rd ends without an
                // end-of-block code, where a run cannot stop: its last codes
                // are looked up one at a time.
                const auto index = uint64_t(part - parts);
                if (index % 2 == 1 &&
                    BlockEnds(reader, bits, bytes, *unitAcTables_[index / 2], passed)) {
                    ++part;
                    table = part[0].runs;
                    next = part[1].runs;
                    passed = 0;
                    continue;
                }
                // Copies handed over, so that the loop's own stay in
                // registers.
                const auto at = int(index % partsPerUnit);
                // A DC code and its value bits lie within the word kept.
                // Where fewer are held before a marker, the block holds only
                // if they lie within those.
                if (at % 2 == 0 && bits.count < HuffmanTable::kMostDcBits)
                    reader.Refill(bits, bytes, HuffmanTable::kMostDcBits);
                part->word = bits.word;
                HeldBits slowBits = bits;
                BitReader::HeldBytes slowBytes = bytes;
                const bool holds = RestOfBlock(reader, slowBits, slowBytes, at, passed);
                bits = slowBits;
                bytes = slowBytes;
                if (!holds) {
                    held = bits;
                    return false;
                }
                part += 2 - at % 2;
                table = part[0].runs;
                next = part[1].runs;
                passed = 0;
            }
            if (keepDc_)
                KeepDc(parts, stop, unitsStart, HeldPosition(bits, bytes), predicted);
            // The bytes decoded so far, handed on while still in the cache.
            source_.HandReadTo(HeldPosition(bits, bytes));
        }
        reader.PutBytes(bytes);
        held = bits;
        return true;
    }

    // Where the bits of a loop that holds `bytes` stand.
    uint64_t HeldPosition(const HeldBits& bits, const BitReader::HeldBytes& bytes) const {
        return source_.Position() + uint64_t(bytes.next - source_.Cursor()) -
               uint64_t(bits.count / 8);
    }

    // The DC values of the units whose parts [first, stop) the loop decoded
    // ahead just took, from their words; their bits lie from byte `from` to
    // `to`.
    void KeepDc(const UnitPart* first, const UnitPart* stop, uint64_t from, uint64_t to,
                std::array<int32_t, 4>& predicted) {
        const size_t perUnit = dcBlocks_.size();
        const size_t units = size_t(stop - first) / 2 / perUnit;
        // Spread evenly from `from` to `to` (each unit's share, and its
        // remainder carried), without a division per unit.
        const uint64_t share = (to - from) / units;
        const uint64_t remainder = (to - from) % units;
        uint64_t start = from;
        uint64_t carried = 0;
        DcRoom(units);
        uint64_t* starts = dcStart_;
        int32_t* value = dcValue_;
        const DcBlock* const blocks = dcBlocks_.data();
        const UnitPart* part = first;
        for (size_t unit = 0; unit < units; ++unit) {
            *starts++ = start;
            start += share;
            carried += remainder;
            if (carried >= units) {
                carried -= units;
                ++start;
            }
            for (size_t block = 0; block < perUnit; ++block, part += 2) {
                int32_t& component = predicted[size_t(blocks[block].component)];
                component += DcFromWord(*blocks[block].table, part->word);
                *value = component;
                value += blocks[block].kept;
            }
        }
        dcStart_ = starts;
        dcValue_ = value;
    }

    // The difference the DC code at the top of `word` codes, its value bits
    // after it; none where no code is there.
    static int32_t DcFromWord(const HuffmanTable& table, uint64_t word) {
        int length = 0;
        int size = 0;
        if (!DcCodeAt(table, word, length, size) || size == 0)
            return 0;
        return DcDifferenceAt(word, length, size);
    }

    // The AC codes of a block decoded ahead, from its coefficient `passed`
    // on, each looked up with its value bits at once, up to the block's end
    // by an end-of-block code or by its last coefficient; false where a code
    // is not looked up so or ends the block wrongly, and where the bits ran
    // out, having taken the codes before it.
    [[gnu::always_inline]] static bool BlockEnds(BitReader& reader, HeldBits& bits,
                                                 BitReader::HeldBytes& bytes,
                                                 const HuffmanTable& table, int& passed) {
        for (;;) {
            if (bits.count < HuffmanTable::kMostCodeBits &&
                !reader.Refill(bits, bytes, HuffmanTable::kMostCodeBits))
                return false;
            const uint32_t entry = table.Entry(bits);
            if ((entry & HuffmanTable::kEntryWhole) == 0)
                return false;
            const int reached = passed + int(entry >> HuffmanTable::kAdvanceShift);
            if (reached > 63 && (entry >> HuffmanTable::kValueShift & 15) != 0)
                return false;  // a coefficient past the block
            bits.Drop(int(entry & HuffmanTable::kDropMask));
            if (reached >= 63)
                return true;
            passed = reached;
        }
    }

    // The rest of the block of part `at` of a unit decoded ahead code by
    // code, from its AC coefficient `passed` on in its AC part.
    [[gnu::noinline]] bool RestOfBlock(BitReader& reader, HeldBits& held,
                                       BitReader::HeldBytes& bytes, int at, int passed) {
        const ScanComponent& sc = *unitBlocks_[size_t(at / 2)];
        reader.PutBytes(bytes);
        const bool holds = (at % 2 == 1 || Dc(reader, held, *sc.dc)) &&
                           SequentialAc<true>(reader, held, *sc.ac, passed + 1);
        bytes = reader.TakeBytes();
        return holds;
    }

    // A progressive scan, each kind of scan by a loop of its own.
    std::optional<bool> Progressive() {
        return ByIntervals([this](BitReader& reader, HeldBits& held, uint64_t first,
                                  uint64_t count) { return Interval(reader, held, first, count); });
    }

    // The restart marker after an interval, in order; the bits after it are
    // taken again.
    bool Restarted(BitReader& reader, HeldBits& held, int& nextRestart) {
        reader.Put(held);
        const std::optional<int> marker = reader.EndOfData();
        if (!marker.has_value() || *marker != 0xD0 + nextRestart)
            return false;
        held = reader.Take();
        nextRestart = (nextRestart + 1) % 8;
        return true;
    }

    // The data ends with the last block: a marker follows at once.
    std::optional<bool> DataEnd(BitReader& reader) {
        const uint64_t dataEnd = reader.Position();
        const std::optional<int> marker = reader.EndOfData();
        if (!marker.has_value() || (*marker >= 0xD0 && *marker <= 0xD7)) {
            failedAt_ = dataEnd;
            return reader.Ended() ? std::nullopt : std::optional<bool>(false);
        }
        if (*marker < 0)
            return std::nullopt;
        // Step back so the marker is read as the next segment.
        source_.Back();
        source_.Back();
        return true;
    }

    // The kinds of progressive scan, each decoded by a loop of its own.
    enum class ScanKind { kDcFirst, kDcRefinement, kAcFirst, kAcRefinement };
    ScanKind Kind() const {
        if (ss_ == 0)
            return ah_ == 0 ? ScanKind::kDcFirst : ScanKind::kDcRefinement;
        return ah_ == 0 ? ScanKind::kAcFirst : ScanKind::kAcRefinement;
    }

    // The `count` units of a progressive scan from unit `first` on, an
    // interval's: an end-of-band run ends with its interval. The bits are
    // held in registers throughout.
    bool Interval(BitReader& reader, HeldBits& held, uint64_t first, uint64_t count) {
        switch (Kind()) {
            case ScanKind::kDcFirst:
                return KindInterval<ScanKind::kDcFirst>(reader, held, first, count);
            case ScanKind::kDcRefinement:
                return KindInterval<ScanKind::kDcRefinement>(reader, held, first, count);
            case ScanKind::kAcFirst:
                return KindInterval<ScanKind::kAcFirst>(reader, held, first, count);
            case ScanKind::kAcRefinement:
                break;
        }
        return KindInterval<ScanKind::kAcRefinement>(reader, held, first, count);
    }

    // Each kind of scan's loop is a function of its own, so that its bits
    // and its state stay in registers; where the processor has them, one
    // compiled to count bits in one instruction and to shift by a count
    // without touching the flags, as the loops do at each code.
    template <ScanKind kKind>
    [[gnu::always_inline]] bool KindInterval(BitReader& reader, HeldBits& held, uint64_t first,
                                             uint64_t count) {
#if defined(__x86_64__)
        if (__builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi") &&
            __builtin_cpu_supports("bmi2"))
            return Bmi2KindInterval<kKind>(reader, held, first, count);
#endif
        return PlainKindInterval<kKind>(reader, held, first, count);
    }

    template <ScanKind kKind>
    [[gnu::noinline]] bool PlainKindInterval(BitReader& reader, HeldBits& held, uint64_t first,
                                             uint64_t count) {
        return HeldInterval<kKind, false>(reader, held, first, count);
    }

#if defined(__x86_64__)
    template <ScanKind kKind>
    [[gnu::noinline, gnu::target("popcnt,bmi,bmi2")]] bool Bmi2KindInterval(BitReader& reader,
                                                                            HeldBits& held,
                                                                            uint64_t first,
                                                                            uint64_t count) {
        return HeldInterval<kKind, true>(reader, held, first, count);
    }
#endif

    // The bits are copied in and out, so that they are not read and written
    // through `held` at each code.
    template <ScanKind kKind, bool kDeposit>
    [[gnu::always_inline]] bool HeldInterval(BitReader& reader, HeldBits& held, uint64_t first,
                                             uint64_t count) {
        HeldBits bits = held;
        const bool holds = IntervalCodes<kKind, kDeposit>(reader, bits, first, count);
        held = bits;
        return holds;
    }

    // An AC scan has one component, whose blocks are its units.
    template <ScanKind kKind, bool kDeposit>
    [[gnu::always_inline]] bool IntervalCodes(BitReader& reader, HeldBits& held, uint64_t first,
                                              uint64_t count) {
        // A refinement's bit for each block, all at once (fewer than 2^31
        // bits: blocks are limited far below).
        if constexpr (kKind == ScanKind::kDcRefinement)
            return reader.SkipEach(held, int(count * unitBlocks_.size()));
        if constexpr (kKind == ScanKind::kDcFirst) {
            for (uint64_t unit = 0; unit < count; ++unit) {
                for (const ScanComponent* sc : unitBlocks_) {
                    if (!Dc(reader, held, *sc->dc))
                        return false;
                }
            }
            return true;
        }
        uint64_t* nonzero = scan_[0].component->nonzero + first;
        BandBlocks blocks(reader, *scan_[0].ac, bandRuns_, refinementCodes_, ss_, se_);
        return blocks.Blocks<kKind == ScanKind::kAcRefinement, kDeposit>(held, nonzero,
                                                                         nonzero + count);
    }

    // The check stops short of a coding it does not decode.
    std::optional<bool> Undecoded() {
        decoded_ = false;
        return std::nullopt;
    }

    // The blocks of a sequential scan's unit, its bits held in registers
    // throughout.
    [[gnu::always_inline]] bool SequentialUnit(BitReader& reader, HeldBits& held) {
        HeldBits bits = held;
        bool holds = true;
        for (const ScanComponent* sc : unitBlocks_) {
            if (!Dc(reader, bits, *sc->dc) || !SequentialAc<false>(reader, bits, *sc->ac, 1)) {
                holds = false;
                break;
            }
        }
        held = bits;
        return holds;
    }

    std::optional<bool> Fail(const BitReader& reader) {
        if (reader.Ended())
            return std::nullopt;
        failedAt_ = reader.Position();
        return false;
    }

    [[gnu::always_inline]] static bool Dc(BitReader& reader, HeldBits& held,
                                          const HuffmanTable& table) {
        // Most codes are looked up with their value bits at once.
        if (reader.Fill(held, HuffmanTable::kMostCodeBits)) {
            const uint32_t entry = table.Entry(held);
            if ((entry & HuffmanTable::kEntryWhole) != 0) {
                held.Drop(int(entry & HuffmanTable::kDropMask));
                return true;
            }
        }
        const int code = reader.Decode(held, table);
        if (code < 0 || (code & HuffmanTable::kWhole) != 0)
            return code >= 0;
        const int size = table.ValueBits(code);
        return size >= 0 && reader.Skip(held, size);
    }

    // A block's AC codes from coefficient `k` on; `kAhead` looks runs of
    // them up and buffers bits ahead of need.
    template <bool kAhead>
    [[gnu::always_inline]] static bool SequentialAc(BitReader& reader, HeldBits& held,
                                                    const HuffmanTable& table, int k) {
        while (k < 64) {
            // Most codes come in runs looked up at once, where they stay
            // within the block.
            if (kAhead && reader.Fill(held, kRunsPerFill * HuffmanTable::kMostRunBits)) {
                int runs = 0;
                for (; runs < kRunsPerFill; ++runs) {
                    const uint32_t run = table.Run(held);
                    const int advance =
                        int(run >> HuffmanTable::kRunAdvanceShift & HuffmanTable::kRunAdvanceMask);
                    if (k + advance >= 64)
                        break;
                    held.Drop(int(run & HuffmanTable::kRunDropMask));
                    k += advance;
                    if ((run & HuffmanTable::kRunEnds) != 0)
                        return true;
                }
                if (runs > 0)
                    continue;
            }
            // Most codes are looked up with their value bits at once.
            if (reader.Fill(held, HuffmanTable::kMostCodeBits)) {
                const uint32_t entry = table.Entry(held);
                if ((entry & HuffmanTable::kEntryWhole) != 0) {
                    const int drop = int(entry & HuffmanTable::kDropMask);
                    const int next = k + int(entry >> HuffmanTable::kAdvanceShift);
                    if (next < 64) {
                        held.Drop(drop);
                        k = next;
                        continue;
                    }
                    // The block's last code: a coefficient must lie in it.
                    const int size = int(entry >> HuffmanTable::kValueShift & 15);
                    const bool misplaced = size != 0 && next > 64;
                    held.Drop(misplaced ? drop - size : drop);
                    return !misplaced;
                }
            }
            const int code = reader.Decode(held, table);
            if (code < 0)
                return false;
            const int run = (code >> 4) & 15;
            const int size = code & 15;
            if (size == 0) {
                if (run != 15)
                    return true;  // end of block
                k += 16;
                continue;
            }
            k += run + 1;
            if (!ValueBitsHold(reader, held, code, k > 64, size))
                return false;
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

    // Sectors of the scans' data written twice (declared before the source
    // that hands them over).
    JpegEntropy::SectorRepeats sectors_;
    ByteSource source_;
    uint64_t size_;
    uint64_t failedAt_ = 0;
    bool decoded_ = true;     // false once the check met a coding it does not decode
    bool spliced_ = false;    // a scan's DC values show its data spliced
    JpegEntropy::ScanDc dc_;  // of the scan at hand
    bool keepDc_ = false;     // whether the scan's DC values are looked at
    bool keptDc_ = false;     // whether the scan decoded ahead kept dc_
    // Where the next unit's DC values and the byte it begins in are written
    // in dc_, sized for the scan's units up front.
    int32_t* dcValue_ = nullptr;
    uint64_t* dcStart_ = nullptr;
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
    // The components' coefficient flags, one after another. A camera's
    // picture has megabytes of them: on huge pages they are had in a few
    // faults, where ordinary pages took one for every 4 KiB.
    std::vector<uint64_t, HugePageAllocator<uint64_t>> nonzero_;
    HuffmanTable tables_[2][4];
    std::array<int, 4> dcQuantizers_{};  // per table slot, 0 where not known
    // Every table's runs lie at the start of a block of 32 KiB, so that two
    // tables' runs differ only in the address bits a run's entry fills with
    // its sign when widened: a loop takes the next table where a run ends
    // the block by masking with the entry alone.
    struct alignas(1 << 15) TableRuns {
        std::array<uint16_t, HuffmanTable::kRunCount> runs;
    };
    std::unique_ptr<TableRuns[]> runsRoom_;
    std::vector<ScanComponent> scan_;
    // The blocks of a sequential scan's unit in order, by their component's
    // tables.
    std::vector<const ScanComponent*> unitBlocks_;
    // Of kAheadUnits units' blocks in order, for a scan decoded ahead.
    std::vector<UnitPart> unitParts_;
    // The AC tables of the blocks whose parts unitParts_ holds, a block each.
    std::vector<const HuffmanTable*> unitAcTables_;
    int ss_ = 0;
    int se_ = 63;
    // Of an AC scan's table.
    JpegEntropy::BandRuns bandRuns_;
    JpegEntropy::RefinementCodes refinementCodes_;
    bool lookRuns_ = false;  // whether the sequential scan is decoded ahead first
    int ah_ = 0;
    int al_ = 0;
    JpegAppSegments appSegments_;
    bool appDamaged_ = false;  // an APP segment does not read true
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

bool JpegPictureHolds(RawFileBuffer& reader, uint64_t offset, uint64_t length, bool* decoded) {
    const JpegBytes read = [&reader, offset, length](uint64_t at) {
        const uint8_t* bytes = at < length ? reader.GetRawFileBuffer(offset + at) : nullptr;
        return bytes == nullptr
                   ? RawSpan{}
                   : RawSpan{bytes, std::min(reader.BytesReadableAt(offset + at), length - at)};
    };
    JpegWalk walk;
    if (walk.Advance(read, length) != JpegWalk::Step::kEnd)
        return false;
    return JpegBytesThatHold(read, walk.end, decoded) == walk.end;
}
