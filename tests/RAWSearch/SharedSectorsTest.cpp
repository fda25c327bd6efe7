// Files whose sectors overlap: a header-and-length file (tests/fixtures/raw/
// corpus: sox's audio, convert's bitmap) split with a whole file of its own
// format between its pieces or holding a JPEG (photo_512), and containers
// holding a file proven whole (that JPEG stored in a ZIP or a PDF, a bitmap
// in a TAR). A file keeps another's start as its own only where its checks
// place that file there; otherwise it is part of a file up to that start, so
// two files counted whole share sectors only as a container and its member.
// Header-and-length files and TAR archives are counted partly whatever
// their size, as nothing checks their data; their size is what is asserted.

#include <gtest/gtest.h>

#include <optional>

#include "CorpusLayouts.h"

using namespace harbex::test;

namespace {

struct Expected {
    int64_t start;
    Outcome outcome;
};

struct OverlapCase {
    std::string what;
    Bytes image;
    std::vector<Expected> files;  // every file carved
    // Start sectors of a container and of the file it holds as its own.
    std::vector<std::pair<int64_t, int64_t>> held;
};

// `file` split at its middle sector with a copy of itself, whole, between
// the pieces.
OverlapCase SplitAroundItself(const CorpusFile& file) {
    const Bytes& bytes = file.bytes;
    const size_t half = SectorsOf(bytes.size()) / 2 * kSector;
    Bytes image = RandomImage(kSector, kImageSectors, {}, 31);
    Place(image, kAt * kSector, Slice(bytes, 0, half));
    Place(image, kAt * kSector + half, bytes);
    Place(image, kAt * kSector + half + SectorsOf(bytes.size()) * kSector,
          Slice(bytes, half, bytes.size()));
    return {file.type + " split around a whole one",
            image,
            {{kAt, Partly(int64_t(half))},
             {kAt + int64_t(half / kSector), Partly(int64_t(bytes.size()))}},
            {}};
}

Bytes Tar(const std::vector<Bytes>& entries) {
    Bytes tar;
    for (const Bytes& entry : entries)
        tar.insert(tar.end(), entry.begin(), entry.end());
    tar.resize((tar.size() + 1024 + 10239) / 10240 * 10240, 0);
    return tar;
}

// A bitmap stored in a TAR as a member, and written over another member's
// data past its start.
std::vector<OverlapCase> TarCases(const Bytes& bitmap) {
    const Bytes member =
        Tar({TarEntryOf("picture.bmp", bitmap, bitmap.size()), TarEntry("b", 700)});
    const Bytes overwritten =
        Tar({TarEntryOf("a", Bytes(1024, 0x33), 1024 + bitmap.size() + 100), TarEntry("b", 700)});
    Bytes image = RandomImage(kSector, kImageSectors, {{uint32_t(kAt), member}}, 37);
    Bytes damaged = RandomImage(kSector, kImageSectors, {{uint32_t(kAt), overwritten}}, 37);
    Place(damaged, (kAt + 3) * kSector, bitmap);
    return {{"a bitmap as a TAR's member",
             image,
             {{kAt, Partly(int64_t(member.size()))}, {kAt + 1, Partly(int64_t(bitmap.size()))}},
             {{kAt, kAt + 1}}},
            {"a bitmap inside a TAR member's data",
             damaged,
             {{kAt, Partly(3 * kSector)}, {kAt + 3, Partly(int64_t(bitmap.size()))}},
             {}}};
}

// A JPEG written over a sound's samples from its fifth sector on: the sound
// ends where the picture's coded data, a sector in, read as random bytes.
OverlapCase SoundHolding(const CorpusFile& sound, const Bytes& jpeg) {
    Bytes image = RandomImage(kSector, kImageSectors, {{uint32_t(kAt), sound.bytes}}, 43);
    Place(image, (kAt + 4) * kSector, jpeg);
    return {"a JPEG inside a " + sound.type + "'s samples",
            image,
            {{kAt, EndNotFound(5 * kSector)}, {kAt + 4, Whole(int64_t(jpeg.size()))}},
            {}};
}

// A JPEG stored in a ZIP, its data at the archive's second sector.
OverlapCase ZipHolding(const Bytes& jpeg) {
    const std::string name = std::string(kSector - 30 - 4, 'n') + ".jpg";
    const Bytes zip = MakeZip({{name, std::string(jpeg.begin(), jpeg.end()), false}});
    return {"a JPEG stored in a ZIP",
            RandomImage(kSector, kImageSectors, {{uint32_t(kAt), zip}}, 41),
            {{kAt, Whole(int64_t(zip.size()))}, {kAt + 1, Whole(int64_t(jpeg.size()))}},
            {{kAt, kAt + 1}}};
}

// A JPEG as a PDF's image, its data at the file's second sector. Where the
// picture's scans are damaged, its bytes as carved: the PDF is no longer
// whole, and as its damaged object begins in its first sector it is none.
OverlapCase PdfHolding(const Bytes& jpeg, std::optional<int64_t> damaged = {}) {
    std::vector<size_t> offsets;
    std::string pdf = "%PDF-1.4\n";
    offsets.push_back(pdf.size());
    pdf += "1 0 obj\n<</Type/Catalog/Pages 3 0 R>>\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += "2 0 obj\n<</Type/XObject/Subtype/Image/Filter/DCTDecode/Length " +
           std::to_string(jpeg.size()) + ">>";
    pdf += std::string(kSector - pdf.size() - 7, ' ') + "stream\n";
    pdf.append(jpeg.begin(), jpeg.end());
    pdf += "\nendstream\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += "3 0 obj\n<</Type/Pages/Kids[]/Count 0>>\nendobj\n";
    const size_t xref = pdf.size();
    pdf += "xref\n0 4\n0000000000 65535 f\r\n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n\r\n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<</Size 4/Root 1 0 R>>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    const Bytes image =
        RandomImage(kSector, kImageSectors, {{uint32_t(kAt), Bytes(pdf.begin(), pdf.end())}}, 47);
    if (damaged.has_value())
        return {"a damaged JPEG as a PDF's image", image, {{kAt + 1, EndNotFound(*damaged)}}, {}};
    return {"a JPEG as a PDF's image",
            image,
            {{kAt, Whole(int64_t(pdf.size()))}, {kAt + 1, Whole(int64_t(jpeg.size()))}},
            {{kAt, kAt + 1}}};
}

// `jpeg` with 64 bytes of its last scan's data, far from any marker,
// overwritten by other bytes.
Bytes WithScanBytesOverwritten(Bytes jpeg) {
    for (size_t i = 0; i < 64; ++i)
        jpeg[jpeg.size() - 400 + i] = uint8_t(i * 37 % 251);
    return jpeg;
}

void CheckOverlaps(const OverlapCase& c, const std::map<int64_t, CarvedFile>& carved) {
    for (const Expected& file : c.files) {
        SCOPED_TRACE("sector " + std::to_string(file.start));
        ASSERT_TRUE(carved.count(file.start));
        ExpectOutcome(carved.at(file.start), file.outcome);
    }
    EXPECT_EQ(carved.size(), c.files.size());
    for (auto outer = carved.begin(); outer != carved.end(); ++outer) {
        const int64_t end = outer->first + int64_t(SectorsOf(size_t(outer->second.size)));
        for (auto inner = std::next(outer); inner != carved.end() && inner->first < end; ++inner) {
            const bool held = std::count(c.held.begin(), c.held.end(),
                                         std::make_pair(outer->first, inner->first)) != 0;
            EXPECT_TRUE(outer->second.partial || inner->second.partial || held)
                << "sectors of " << outer->first << " and " << inner->first << " both whole";
        }
    }
}

}  // namespace

TEST(SharedSectors, AFileKeepsAnotherFilesStartOnlyWhereItsChecksPlaceItThere) {
    const std::vector<CorpusFile> corpus = LoadCorpus("corpus");
    std::vector<OverlapCase> cases;
    for (const CorpusFile& file : corpus) {
        if (file.type == "WAV" || file.type == "AIFF" || file.type == "AU" || file.type == "BMP")
            cases.push_back(SplitAroundItself(file));
    }
    ASSERT_EQ(cases.size(), 4u);
    const auto bitmap = std::find_if(corpus.begin(), corpus.end(),
                                     [](const CorpusFile& file) { return file.type == "BMP"; });
    for (OverlapCase& c : TarCases(bitmap->bytes))
        cases.push_back(std::move(c));
    const Bytes jpeg = LoadCorpusOfType("photo_512", "JPG").at(2).bytes;
    for (const CorpusFile& file : corpus) {
        if (file.type == "WAV")
            cases.push_back(SoundHolding(file, jpeg));
    }
    cases.push_back(ZipHolding(jpeg));
    cases.push_back(PdfHolding(jpeg));
    cases.push_back(PdfHolding(WithScanBytesOverwritten(jpeg), 36759));
    // In blocks far larger than the files, and in blocks of four sectors, so
    // that a file's start inside another is sized blocks after it.
    for (const int perBlock : {8192, 4}) {
        for (const OverlapCase& c : cases) {
            SCOPED_TRACE(c.what + ", blocks of " + std::to_string(perBlock));
            MemoryDevice device(c.image, kSector);
            CheckOverlaps(c, CarveDevice(device, perBlock));
        }
    }
}
