// The pre-check before the unkeyed analysers: a sector none of them can
// accept is passed over, and no sector one of them accepts ever is.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "ArchiveMembers.h"
#include "ChainMembers.h"
#include "ContainerMembers.h"
#include "HeaderAnalysers.h"
#include "M2TSAnalyser.h"
#include "MediaMembers.h"
#include "MovAnalyzer.h"
#include "RawStartFilter.h"
#include "ZeroTailMembers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies only the string's bytes, with no terminating zero, so a header text can sit flush against
// the bytes after it.
void Text(Bytes& b, size_t at, const std::string& text) {
    std::memcpy(b.data() + at, text.data(), text.size());
}
// Least significant byte first: 108 becomes 6C 00 00 00 at `at`.
void LE32(Bytes& b, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        b[at + i] = uint8_t(value >> (8 * i));
}

// A 1024-byte zeroed sector, so analysers that look past byte 512 read defined zeros; `fill`
// writes only the bytes that make the header.
Bytes Sector(const std::function<void(Bytes&)>& fill) {
    Bytes b(1024, 0);
    fill(b);
    return b;
}

// A ustar header whose checksum agrees with its bytes, since the analyser may check it.
Bytes TarHeader() {
    return Sector([](Bytes& b) {
        Text(b, 0, "notes.txt");
        Text(b, 124, "00000000012");
        Text(b, 257, "ustar");
        // The checksum counts its own eight-byte field as spaces, so the loop skips bytes 148 to
        // 155 and this adds them as ' ' instead.
        unsigned sum = 8 * ' ';
        for (size_t k = 0; k < 512; ++k)
            sum += k >= 148 && k < 156 ? 0 : b[k];
        // Six octal digits and a terminating zero fill bytes 148 to 154, leaving byte 155 zero.
        std::snprintf(reinterpret_cast<char*>(b.data() + 148), 8, "%06o", sum);
    });
}

// One analyser under test: a trace name, a factory whose new analyser the caller owns, and a
// header it must accept.
struct Case {
    const char* name;
    std::function<IRawFileAnalyser*()> make;
    Bytes header;  // a sector the analyser accepts
};

// Each call builds new analysers and headers; the header bytes are the same every time, so one
// call's headers can be checked against a filter built from another call's analysers.
std::vector<Case> UnkeyedAnalysers() {
    // M2TS packets put their 0x47 sync bytes 188 apart; with time codes each packet carries a
    // four-byte prefix, giving syncs at 4, 196 and 388.
    return {
        {"LZH", [] { return new Zorado::LZHAnalyser(); },
         Sector([](Bytes& b) { Text(b, 2, "-lh5-"); })},
        {"EMF", [] { return new FileEMFAnalyser(); }, Sector([](Bytes& b) {
             b[0] = 1;
             LE32(b, 4, 108);
             Text(b, 40, " EMF");
             LE32(b, 48, 2000);
             LE32(b, 52, 5);
         })},
        {"MOV", [] { return new BruteForce::MovAnalyzer(); }, Sector([](Bytes& b) {
             // Bytes 0 to 3 hold the box length big-endian, so only byte 3 is set: a 20-byte box
             // before "ftypqt  ".
             b[3] = 20;
             Text(b, 4, "ftypqt  ");
         })},
        {"INDD", [] { return new ZizEdoza::InddAnalyser(); }, Sector([](Bytes& b) {
             // Sixteen fixed bytes, then "DOCUMENT" right after them.
             const uint8_t signature[16] = {0x06, 0x06, 0xED, 0xF5, 0xD8, 0x1D, 0x46, 0xE5,
                                            0xBD, 0x31, 0xEF, 0xE7, 0xFE, 0x74, 0xB7, 0x1D};
             std::memcpy(b.data(), signature, 16);
             Text(b, 16, "DOCUMENT");
         })},
        {"3DS chunks", [] { return new ZizEdoza::New3DSAnalyser(); }, Sector([](Bytes& b) {
             Text(b, 0, "MM");
             Text(b, 16, "==");
         })},
        {"3DS NCSD", [] { return new ZizEdoza::New3DSAnalyser(); },
         Sector([](Bytes& b) { Text(b, 256, "NCSD"); })},
        {"TAR", [] { return new ZizEdoza::TARAnalyser(); }, TarHeader()},
        {"M2TS", [] { return new BruteForce::CM2TSAnalyser(); },
         Sector([](Bytes& b) { b[0] = 0x47, b[1] = 0x40, b[188] = 0x47, b[376] = 0x47; })},
        {"M2TS with time codes", [] { return new BruteForce::CM2TSAnalyser(); },
         Sector([](Bytes& b) { b[4] = 0x47, b[5] = 0x40, b[196] = 0x47, b[388] = 0x47; })},
        {"MOBI", [] { return new ZizEdoza::MOBIAnalyser(); },
         Sector([](Bytes& b) { Text(b, 60, "BookMobi"); })},
        {"PSAFE3", [] { return new ZizEdoza::PSAFE3Analyser(); },
         Sector([](Bytes& b) { Text(b, 0, "pws3"), b[37] = 0x08; })},
        {"PSAFE3 further in", [] { return new ZizEdoza::PSAFE3Analyser(); },
         Sector([](Bytes& b) { Text(b, 3, "PWS3"), b[40] = 0x08; })},
    };
}

// A filter built from one analyser alone must pass its header, and the analyser must return 1 on
// it, so the header is a real start and not just one the filter lets through.
TEST(RawStartFilter, PassesEverySectorAnUnkeyedAnalyserAccepts) {
    for (Case& c : UnkeyedAnalysers()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<IRawFileAnalyser> analyser(c.make());
        RawStartFilter filter;
        filter.Build({analyser.get()});
        EXPECT_TRUE(filter.MayStart(c.header.data()));
        CRawFileInfo info;
        EXPECT_EQ(analyser->AnalyseBuffer(c.header.data(), info), 1u);
    }
}

// With every analyser in one filter, uniform fills are passed over, yet each header still passes
// when the others' start bytes are merged in.
TEST(RawStartFilter, PassesOverSectorsNoneOfThemCanAccept) {
    std::vector<std::unique_ptr<IRawFileAnalyser>> owned;
    std::list<IRawFileAnalyser*> analysers;
    for (Case& c : UnkeyedAnalysers()) {
        owned.emplace_back(c.make());
        analysers.push_back(owned.back().get());
    }
    RawStartFilter filter;
    filter.Build(analysers);
    for (uint8_t fill : {0x00, 0xAA, 0xFF}) {
        const Bytes sector(1024, fill);
        EXPECT_FALSE(filter.MayStart(sector.data())) << int(fill);
    }
    for (Case& c : UnkeyedAnalysers()) {
        EXPECT_TRUE(filter.MayStart(c.header.data())) << c.name;
    }
}

// An analyser that names no start byte, or one past the shortest sector, is
// asked about every sector.
class Declaring : public IRawFileAnalyser {
public:
    // Analyses nothing; only the start bytes it declares matter to the filter.
    explicit Declaring(std::vector<RawStartByte> starts) : starts_(std::move(starts)) {}
    std::vector<RawStartByte> StartBytes() const override { return starts_; }

private:
    std::vector<RawStartByte> starts_;
};

// A filter with no analysers rejects all-zero sectors; naming byte 7 as 'x' keeps rejecting them,
// but adding an analyser that names none, or one whose byte lies at 600, makes zeros pass.
TEST(RawStartFilter, AnalysersWithoutAStartByteSeeEverySector) {
    struct Row {
        const char* name;
        std::vector<std::vector<RawStartByte>> analysers;
        bool passesZeros;
    };
    const Row rows[] = {
        {"no analyser", {}, false},
        {"one naming a byte", {{{7, 'x'}}}, false},
        {"one naming none", {{{7, 'x'}}, {}}, true},
        {"one naming a byte past 512", {{{7, 'x'}}, {{600, 0}}}, true},
    };
    // 1024 bytes, so a filter that reads byte 600 stays inside the buffer.
    const Bytes zeros(1024, 0);
    for (const Row& row : rows) {
        // The Declaring objects must outlive both Build and MayStart, since the list holds only
        // raw pointers.
        std::vector<std::unique_ptr<Declaring>> owned;
        std::list<IRawFileAnalyser*> analysers;
        for (const auto& starts : row.analysers) {
            owned.push_back(std::make_unique<Declaring>(starts));
            analysers.push_back(owned.back().get());
        }
        RawStartFilter filter;
        filter.Build(analysers);
        EXPECT_EQ(filter.MayStart(zeros.data()), row.passesZeros) << row.name;
    }
}

}  // namespace
