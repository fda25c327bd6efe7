// Real files cut in two by a run of other sectors, header fragments and stray
// headers in random bytes: a carved file is counted whole only where its walk
// reached the format's own end, and none grows past the bytes that proved to
// be its own.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CorpusLayouts.h"
#include "DocumentTestSupport.h"
#include "RawFixtures.h"
#include "RawTestSupport.h"

using namespace harbex::test;

namespace {

struct Kind {
    const char* image;
    const char* type;
    int64_t start;  // in the image, in sectors
    // Intact, whole; false where no check covers its data (an AVI's frames).
    bool checked = true;
};

// One real file of each kind the walks cover.
const Kind kKinds[] = {
    {"photo_512", "JPG", 2816},  {"doc_512", "ZIP", 158},
    {"doc_512", "DOCX", 146},    {"doc_512", "PDF", 119},
    {"doc_512", "PDF", 1568},    {"headers_512", "GZ", 1158},
    {"doc_512", "DOC", 279},     {"doc_512", "XLS", 1363},
    {"png_512", "PNG", 681},     {"headers_512", "AVI", 245, false},
    {"headers_512", "OGG", 412}, {"headers_512", "OGG", 423},
};

class RealFiles {
public:
    const std::vector<uint8_t>& Get(const Kind& kind) {
        auto& file = files_[std::string(kind.type) + std::to_string(kind.start)];
        if (file.empty()) {
            auto& image = images_[kind.image];
            if (image.empty())
                image = LoadImage(kind.image, dir_);
            file = FileAt(ReadManifest(kind.image), image, kind.type, kind.start);
        }
        return file;
    }

private:
    TempDir dir_;
    std::map<std::string, std::vector<uint8_t>> images_;
    std::map<std::string, std::vector<uint8_t>> files_;
};

RealFiles& Files() {
    static RealFiles files;
    return files;
}

std::vector<uint8_t> Sectors(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return std::vector<uint8_t>(bytes.begin() + std::min(from, bytes.size()),
                                bytes.begin() + std::min(to, bytes.size()));
}

}  // namespace

TEST(SplitFiles, OnlyAWalkThatReachesTheEndIsWhole) {
    struct Layout {
        const char* what;
        // The pieces laid from sector 8 on, each after a run of random sectors.
        std::vector<uint8_t> (*first)(const std::vector<uint8_t>&);
        bool whole;
    };
    const Layout layouts[] = {
        {"intact", [](const std::vector<uint8_t>& f) { return f; }, true},
        {"first half, then other sectors",
         [](const std::vector<uint8_t>& f) { return Sectors(f, 0, f.size() / 2 / 512 * 512); },
         false},
        {"header sector alone", [](const std::vector<uint8_t>& f) { return Sectors(f, 0, 512); },
         false},
        {"stray header", [](const std::vector<uint8_t>& f) { return Sectors(f, 0, 16); }, false},
    };
    for (const Kind& kind : kKinds) {
        const std::vector<uint8_t>& file = Files().Get(kind);
        if (file.empty())
            GTEST_SKIP() << "no fixture image " << kind.image;
        for (const Layout& layout : layouts) {
            SCOPED_TRACE(std::string(kind.type) + " at " + std::to_string(kind.start) + ", " +
                         layout.what);
            const std::vector<uint8_t> laid = layout.first(file);
            // The rest of the file follows a run of other sectors.
            std::vector<uint8_t> image = RandomImage(kSector, 2048, {}, uint32_t(kind.start));
            Place(image, 8 * kSector, laid);
            if (!layout.whole)
                Place(image, 8 * kSector + laid.size() / kSector * kSector + kGapSectors * kSector,
                      Sectors(file, laid.size() / kSector * kSector, file.size()));
            const auto carved = CarveImage(image, kSector);
            const auto found = carved.find(8);
            if (layout.whole) {
                ASSERT_NE(found, carved.end());
                EXPECT_EQ(found->second.size, int64_t(file.size()));
                EXPECT_EQ(found->second.partial, !kind.checked);
                continue;
            }
            if (found == carved.end())
                continue;
            // Lost in the other sectors, never grown on to the rest.
            EXPECT_TRUE(found->second.partial) << found->second.size;
            EXPECT_LT(found->second.size, int64_t(laid.size() + kGapSectors * kSector));
        }
    }
}

// Files each split in two, an intact archive far beyond them: the split ones
// are counted partly or not listed, the archive exact, and the carved files
// together hold little more than the files laid in.
TEST(SplitFiles, CarvedOutputStaysNearWhatTheImageHolds) {
    const Kind split[] = {
        {"photo_512", "JPG", 2816}, {"doc_512", "ZIP", 158}, {"doc_512", "PDF", 119}};
    const Kind intact = {"doc_512", "ZIP", 220};
    std::vector<uint8_t> image = RandomImage(kSector, 22 * 2048, {}, 5);
    std::map<int64_t, bool> laid;  // start sector, split
    size_t at = 16 * kSector;
    for (const Kind& kind : split) {
        const std::vector<uint8_t>& file = Files().Get(kind);
        if (file.empty())
            GTEST_SKIP() << "no fixture image " << kind.image;
        const size_t half = file.size() / 2 / kSector * kSector;
        laid[int64_t(at / kSector)] = true;
        Place(image, at, Sectors(file, 0, half));
        at += half + 200 * kSector;
        Place(image, at, Sectors(file, half, file.size()));
        at = (at + file.size() - half) / kSector * kSector + 100 * kSector;
    }
    const std::vector<uint8_t>& archive = Files().Get(intact);
    const size_t archiveAt = at + (20 << 20);
    Place(image, archiveAt, archive);
    laid[int64_t(archiveAt / kSector)] = false;

    const auto carved = CarveImage(image, kSector);
    int64_t total = 0;
    for (const auto& [start, file] : carved)
        total += file.size;
    EXPECT_LT(total, 4 << 20);
    for (const auto& [start, isSplit] : laid) {
        const auto found = carved.find(start);
        if (!isSplit) {
            ASSERT_NE(found, carved.end());
            EXPECT_EQ(found->second.size, int64_t(archive.size()));
            EXPECT_FALSE(found->second.partial);
        } else if (found != carved.end()) {
            EXPECT_TRUE(found->second.partial) << "sector " << start;
        }
    }
}

// Ten gzip header bytes alone, or with a header checksum that does not
// match, start no file of any size worth keeping.
TEST(SplitFiles, ALoneGzipHeaderMakesNoLargeFile) {
    const std::vector<uint8_t> plain = {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0x03};
    std::vector<uint8_t> checked = {0x1F, 0x8B, 0x08, 0x02, 0, 0, 0, 0, 0x00, 0x03, 0x12, 0x34};
    for (uint32_t seed = 0; seed < 8; ++seed) {
        std::vector<uint8_t> image = RandomImage(kSector, 4 * 2048, {}, seed);
        for (int n = 0; n < 64; ++n)
            Place(image, size_t(n) * 128 * kSector, n % 2 ? checked : plain);
        const auto carved = CarveImage(image, kSector);
        for (int n = 0; n < 64; ++n) {
            const auto found = carved.find(n * 128);
            if (found == carved.end())
                continue;
            EXPECT_LT(found->second.size, 1 << 20) << found->second.name;
            EXPECT_TRUE(found->second.partial) << found->second.name;
        }
    }
}

// A file whose second half lies past the device's end is listed with the
// bytes up to the end, counted partly; none is dropped for its header's
// length running past it, and none is whole.
TEST(SplitFiles, AFileCutByTheDevicesEndIsPartOfOne) {
    const Kind cut[] = {
        {"headers_512", "WAV", 16},   {"headers_512", "MKV", 276},  {"headers_512", "TAR", 674},
        {"headers_512", "PSD", 1411}, {"headers_512", "ICO", 1548}, {"headers_512", "TTF", 1560},
        {"headers_512", "RAR", 2127}, {"doc_512", "PDF", 119},      {"doc_512", "DOC", 279},
        {"doc_512", "PPT", 346},      {"doc_512", "XLS", 1363},     {"doc_512", "pkg", 1607},
        {"media_512", "WMA", 615},    {"media_512", "WMV", 676},    {"media_512", "APE", 973},
    };
    for (const Kind& kind : cut) {
        const std::vector<uint8_t>& file = Files().Get(kind);
        if (file.empty())
            GTEST_SKIP() << "no fixture image " << kind.image;
        SCOPED_TRACE(std::string(kind.type) + " at " + std::to_string(kind.start));
        const size_t kept = file.size() / 2 / kSector * kSector;
        std::vector<uint8_t> image = RandomImage(kSector, 8, {}, uint32_t(kind.start));
        Place(image, 8 * kSector, Sectors(file, 0, kept));
        const auto carved = CarveImage(image, kSector);
        const auto found = carved.find(8);
        ASSERT_NE(found, carved.end());
        EXPECT_TRUE(found->second.partial);
        EXPECT_GT(found->second.size, 0);
        EXPECT_LE(found->second.size, int64_t(kept));
    }
}
