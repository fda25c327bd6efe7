// The check for a run of a JPEG's own sectors written again, on scan data of
// random bytes: a run written again is found where it begins and ends at
// sectors' edges, and data that repeats itself past a sector's edge, as a
// pattern's codes do, is not, however the bytes are handed over.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "JpegSectorRepeats.h"

namespace {

constexpr uint64_t kSectorBytes = JpegEntropy::SectorRepeats::kSector;
constexpr uint64_t kRepeatsScanAt = 300;
constexpr uint64_t kRepeatsSectors = 40;

// Whether the check finds a run written again in `data`, scan data from
// kRepeatsScanAt to its end, handed over `chunk` bytes at a time as a
// device's reads are.
bool FoundWrittenAgain(const std::vector<uint8_t>& data, uint64_t chunk) {
    JpegEntropy::SectorRepeats repeats(data.size());
    repeats.ScanStarts(kRepeatsScanAt);
    for (uint64_t at = 0; at < data.size(); at += chunk)
        repeats.Take(at, data.data() + at, std::min<uint64_t>(chunk, data.size() - at));
    repeats.ScanEnds();
    return repeats.Found();
}

}  // namespace

TEST(JpegSectorRepeats, ARunWrittenAgainIsFoundWhereItsDataEndsAtSectorsEdges) {
    struct Case {
        const char* name;
        uint64_t from;    // byte the bytes written again are taken from
        uint64_t to;      // and written at
        uint64_t length;  // of them
        bool found;
    };
    const Case cases[] = {
        {"nothing written again", 0, 0, 0, false},
        {"a sector", 5 * kSectorBytes, 20 * kSectorBytes, kSectorBytes, true},
        {"three sectors", 3 * kSectorBytes, 30 * kSectorBytes, 3 * kSectorBytes, true},
        // Data running on four bytes before the sectors, under a word's.
        {"three sectors and four bytes", 8 * kSectorBytes - 4, 25 * kSectorBytes - 4,
         3 * kSectorBytes + 4, true},
        // A pattern's codes repeating, ending at a sector's edge.
        {"runs on before, ends after", 6 * kSectorBytes + 200, 21 * kSectorBytes + 200,
         3 * kSectorBytes - 200, false},
        {"ends before, runs on after", 6 * kSectorBytes, 21 * kSectorBytes, 2 * kSectorBytes + 100,
         false},
        {"runs on both ways", 6 * kSectorBytes + 200, 21 * kSectorBytes + 200, 3 * kSectorBytes,
         false},
    };
    std::mt19937 random(7);
    std::vector<uint8_t> picture(kRepeatsSectors * kSectorBytes);
    for (uint8_t& byte : picture)
        byte = uint8_t(random());
    for (const Case& c : cases) {
        std::vector<uint8_t> data = picture;
        std::copy_n(picture.begin() + std::ptrdiff_t(c.from), c.length,
                    data.begin() + std::ptrdiff_t(c.to));
        for (const uint64_t chunk : {kSectorBytes, 3 * kSectorBytes, uint64_t(data.size())}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(chunk) + " bytes at a time");
            EXPECT_EQ(FoundWrittenAgain(data, chunk), c.found);
        }
    }
}
