// Where a volume whose headers are lost lies, from where its files' content
// begins: only a placement most of the files agree on, and no other as well.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "HFSPlusContentPlacement.h"

namespace {

using Kind = CHFSPlusContentPlacement::Kind;

struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, Kind>> files;        // first extent's block, kind
    std::vector<std::pair<int64_t, Kind>> starts;        // sector where that content begins
    std::optional<std::pair<int64_t, uint32_t>> placed;  // start sector, block size
};

// Blocks of 2048 bytes (4 sectors) unless the case says otherwise.
const Case kCases[] = {
    {"three files agree on sector 100",
     {{10, Kind::kJpeg}, {20, Kind::kPng}, {30, Kind::kPdf}},
     {{140, Kind::kJpeg}, {180, Kind::kPng}, {220, Kind::kPdf}},
     std::pair<int64_t, uint32_t>{100, 2048}},
    {"content of another kind where a file begins does not count",
     {{10, Kind::kJpeg}, {20, Kind::kPng}, {30, Kind::kPdf}},
     {{140, Kind::kJpeg}, {180, Kind::kZip}, {220, Kind::kGif}},
     std::nullopt},
    {"one file is not enough", {{10, Kind::kJpeg}}, {{140, Kind::kJpeg}}, std::nullopt},
    {"two placements as good as each other",
     {{10, Kind::kJpeg}, {12, Kind::kJpeg}},
     {{140, Kind::kJpeg}, {148, Kind::kJpeg}, {156, Kind::kJpeg}},
     std::nullopt},
    {"half the files are not a majority",
     {{10, Kind::kJpeg}, {20, Kind::kPng}, {30, Kind::kPdf}, {40, Kind::kZip}},
     {{140, Kind::kJpeg}, {180, Kind::kPng}},
     std::nullopt},
};

TEST(HFSPlusContentPlacement, PlacesOnlyWhereMostFilesAgree) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        CHFSPlusContentPlacement placement;
        placement.Reset(512);
        for (const auto& [block, kind] : c.files)
            placement.AddFile(block, kind);
        for (const auto& [sector, kind] : c.starts) {
            std::vector<uint8_t> bytes(512);
            const char* magic = kind == Kind::kJpeg  ? "\xFF\xD8\xFF\xE0"
                                : kind == Kind::kPng ? "\x89PNG\r\n\x1a\n"
                                : kind == Kind::kPdf ? "%PDF-1.7"
                                : kind == Kind::kZip ? "PK\x03\x04"
                                                     : "GIF89a";
            std::copy(magic, magic + std::char_traits<char>::length(magic), bytes.begin());
            ASSERT_EQ(CHFSPlusContentPlacement::KindOfContent(bytes.data()), kind);
            placement.CheckSector(sector, bytes.data());
        }
        const auto found = placement.Place({1024, 2048, 4096}, 100000);
        ASSERT_EQ(found.has_value(), c.placed.has_value());
        if (found) {
            EXPECT_EQ(found->startSector, c.placed->first);
            EXPECT_EQ(found->blockSize, c.placed->second);
        }
    }
}

TEST(HFSPlusContentPlacement, NamesGiveKindsByTheirExtension) {
    EXPECT_EQ(CHFSPlusContentPlacement::KindOfName("Photo.JPG"), Kind::kJpeg);
    EXPECT_EQ(CHFSPlusContentPlacement::KindOfName("letter.docx"), Kind::kZip);
    EXPECT_EQ(CHFSPlusContentPlacement::KindOfName("notes.txt"), Kind::kNone);
    EXPECT_EQ(CHFSPlusContentPlacement::KindOfName("pdf"), Kind::kNone);
}

}  // namespace
