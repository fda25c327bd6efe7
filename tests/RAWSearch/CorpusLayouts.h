#pragma once

// Files of a corpus made by real tools (tests/fixtures/raw) laid into random
// bytes as a damaged disk leaves them: after old bytes, back to back, split
// by other data, overwritten in the middle, cut by the device's end, or only
// their first sector left; and the check of what the search makes of each.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "RawFixtures.h"
#include "RawTestSupport.h"

namespace harbex::test {

inline constexpr int64_t kAt = 8;          // the file's first sector in each image
inline constexpr size_t kGapSectors = 64;  // other data between a split file's pieces
inline constexpr uint32_t kImageSectors = 1024;

using Bytes = std::vector<uint8_t>;

struct CorpusFile {
    std::string type;
    std::string name;  // what it is and which tool made it
    Bytes bytes;
};

// The files of the corpus image `name` (tests/fixtures/raw), in manifest order.
inline std::vector<CorpusFile> LoadCorpus(const std::string& name) {
    std::vector<CorpusFile> loaded;
    const TempDir dir;
    const Manifest manifest = ReadManifest(name);
    const Bytes image = LoadImage(name, dir);
    for (const ManifestEntry& entry : manifest.entries)
        loaded.push_back(
            {entry.type, entry.name, FileAt(manifest, image, entry.type, entry.start)});
    return loaded;
}

// The files of the corpus image `name` of type `type`.
inline std::vector<CorpusFile> LoadCorpusOfType(const std::string& name, const std::string& type) {
    std::vector<CorpusFile> files = LoadCorpus(name);
    std::erase_if(files, [&type](const CorpusFile& file) { return file.type != type; });
    return files;
}

inline Bytes Slice(const Bytes& bytes, size_t from, size_t to) {
    return Bytes(bytes.begin() + long(std::min(from, bytes.size())),
                 bytes.begin() + long(std::min(to, bytes.size())));
}

inline size_t SectorsOf(size_t bytes) {
    return (bytes + kSector - 1) / kSector;
}

// What a layout leaves of a file on the image, and where the file ends there.
struct Laid {
    Bytes image;
    int64_t deviceBytesFromFile = 0;  // from the file's start to the image's end
};

enum class Layout { kOldBytesAfter, kBackToBack, kSplit, kOverwritten, kCutAtEnd, kLoneHeader };

inline const char* NameOf(Layout layout) {
    switch (layout) {
        case Layout::kOldBytesAfter:
            return "followed by old bytes";
        case Layout::kBackToBack:
            return "back to back";
        case Layout::kSplit:
            return "split by other data";
        case Layout::kOverwritten:
            return "overwritten in the middle";
        case Layout::kCutAtEnd:
            return "cut by the device's end";
        case Layout::kLoneHeader:
            return "first sector alone";
    }
    return "";
}

inline Laid Lay(const Bytes& file, Layout layout, uint32_t seed) {
    Laid laid;
    laid.image = RandomImage(kSector, kImageSectors, {}, seed);
    const size_t at = kAt * kSector;
    const size_t half = SectorsOf(file.size()) / 2 * kSector;
    switch (layout) {
        case Layout::kOldBytesAfter:
            Place(laid.image, at, file);
            break;
        case Layout::kBackToBack:
            Place(laid.image, at, file);
            Place(laid.image, at + SectorsOf(file.size()) * kSector, file);
            break;
        case Layout::kSplit:
            Place(laid.image, at, Slice(file, 0, half));
            Place(laid.image, at + half + kGapSectors * kSector, Slice(file, half, file.size()));
            break;
        case Layout::kOverwritten: {
            Place(laid.image, at, file);
            const size_t from = std::max<size_t>(half / 2 / kSector * kSector, kSector);
            const Bytes other = Slice(RandomImage(kSector, 4096, {}, seed + 1), 0, half);
            Place(laid.image, at + from, Slice(other, 0, std::min(half, file.size() - from - 1)));
            break;
        }
        case Layout::kCutAtEnd:
            Place(laid.image, at, file);
            laid.image.resize(at + std::max<size_t>(half, kSector));
            break;
        case Layout::kLoneHeader:
            Place(laid.image, at, Slice(file, 0, kSector));
            break;
    }
    laid.deviceBytesFromFile = int64_t(laid.image.size() - at);
    return laid;
}

// What the search makes of a laid file: whole or partly at `size`, or none.
// Partly may say why: its walk stopped before the file's end ("end not
// found"), or reached it over data no check covers ("its content cannot
// confirm where it lies").
struct Outcome {
    enum Kind { kWhole, kPartly, kEndNotFound, kUnconfirmed, kNone } kind;
    int64_t size;
};

inline Outcome Whole(int64_t size) {
    return {Outcome::kWhole, size};
}
inline Outcome Partly(int64_t size) {
    return {Outcome::kPartly, size};
}
inline Outcome EndNotFound(int64_t size) {
    return {Outcome::kEndNotFound, size};
}
inline Outcome Unconfirmed(int64_t size) {
    return {Outcome::kUnconfirmed, size};
}

// Whether `file` is carved as `expected` says, a file being expected.
inline void ExpectOutcome(const CarvedFile& file, const Outcome& expected) {
    EXPECT_EQ(file.size, expected.size);
    EXPECT_EQ(file.partial, expected.kind != Outcome::kWhole);
    if (expected.kind == Outcome::kEndNotFound) {
        EXPECT_TRUE(file.endNotFound);
    }
    if (expected.kind == Outcome::kUnconfirmed) {
        EXPECT_TRUE(file.placementGuessed && !file.endNotFound);
    }
}
inline Outcome None() {
    return {Outcome::kNone, 0};
}

inline constexpr Layout kLayouts[] = {Layout::kOldBytesAfter, Layout::kBackToBack,
                                      Layout::kSplit,         Layout::kOverwritten,
                                      Layout::kCutAtEnd,      Layout::kLoneHeader};

struct Row {
    const char* type;
    const char* name;
    std::vector<Outcome> outcomes;  // by layout, in kLayouts' order
};

// Lays each file of `corpus` out in every layout and checks what the search
// carves at its place against its row (found by type and name).
inline void CheckCorpusLayouts(const std::vector<CorpusFile>& corpus,
                               const std::vector<Row>& rows) {
    ASSERT_FALSE(corpus.empty());
    for (const CorpusFile& file : corpus) {
        const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) {
            return file.type == r.type && file.name == r.name;
        });
        ASSERT_NE(row, rows.end()) << file.type << " " << file.name;
        for (size_t i = 0; i < std::size(kLayouts); ++i) {
            SCOPED_TRACE(file.type + " (" + file.name + "), " + NameOf(kLayouts[i]));
            const Laid laid = Lay(file.bytes, kLayouts[i], 11);
            const auto carved = CarveImage(laid.image, kSector);
            const auto found = carved.find(kAt);
            const Outcome& expected = row->outcomes[i];
            if (expected.kind == Outcome::kNone) {
                EXPECT_EQ(found, carved.end()) << found->second.size;
                continue;
            }
            ASSERT_NE(found, carved.end());
            ExpectOutcome(found->second, expected);
            // Back to back, the second copy comes out as the file after old
            // bytes does.
            if (kLayouts[i] == Layout::kBackToBack) {
                const auto second = carved.find(kAt + int64_t(SectorsOf(file.bytes.size())));
                ASSERT_NE(second, carved.end());
                ExpectOutcome(second->second, row->outcomes[0]);
            }
        }
    }
}

}  // namespace harbex::test
