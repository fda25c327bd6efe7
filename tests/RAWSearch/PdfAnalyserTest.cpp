// The PDF analyser: the information keys that name a document, its end
// found while the scan streams past or by a walk on the device, and
// Illustrator drawings told from PDFs.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "DocumentTestSupport.h"
#include "PdfAnalyzer.h"
#include "PdfTitleAnalyzer.h"
#include "RawTestSupport.h"

using namespace harbex::test;
using BruteForce::PdfTitleAnalyzer;

namespace {

// UTF-16BE with its byte order mark, as a hexadecimal string.
std::string HexUtf16(const std::string& ascii) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex = "<FEFF";
    for (char c : ascii) {
        hex += "00";
        hex += digits[uint8_t(c) >> 4];
        hex += digits[uint8_t(c) & 15];
    }
    return hex + ">";
}

// A cross-reference section for objects `first`... at `offsets`, with the
// trailer and end marker that point back to it from `at`.
std::string XrefAndEnd(size_t at, int first, const std::vector<size_t>& offsets,
                       const std::string& trailer, const std::string& lineEnd) {
    std::string xref = "xref\n" + std::to_string(first == 1 ? 0 : first) + " " +
                       std::to_string(offsets.size() + (first == 1 ? 1 : 0)) + "\n";
    if (first == 1)
        xref += "0000000000 65535 f\r\n";
    for (size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof(entry), "%010zu 00000 n\r\n", offset);
        xref += entry;
    }
    return xref + "trailer\n" + trailer + "\nstartxref\n" + std::to_string(at) + "\n%%EOF" +
           lineEnd;
}

// A small PDF whose body holds `padding` bytes, with the given information
// dictionary and line end after its end marker.
std::vector<uint8_t> MakePdf(size_t padding, const std::string& info,
                             const std::string& lineEnd = "\n") {
    std::vector<size_t> offsets;
    std::string pdf = "%PDF-1.4\n";
    offsets.push_back(pdf.size());
    pdf += "1 0 obj\n<</Type/Catalog/ViewerPreferences<</DisplayDocTitle true>>>>\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += "2 0 obj\n<</Length " + std::to_string(padding) + ">>stream\n";
    for (size_t i = 0; i < padding; ++i)
        pdf += char('a' + i * 7 % 26);
    pdf += "\nendstream\nendobj\n";
    offsets.push_back(pdf.size());
    pdf += "3 0 obj\n<<" + info + ">>\nendobj\n";
    pdf += XrefAndEnd(pdf.size(), 1, offsets, "<</Root 1 0 R/Info 3 0 R>>", lineEnd);
    return std::vector<uint8_t>(pdf.begin(), pdf.end());
}

const std::string kInfo = "/Title" + HexUtf16("Quarterly Report") +
                          "/Author(Ann Walker)/Creator(Writer)/ModDate(D:20240406112233Z)";

}  // namespace

TEST(PdfTitleReader, ReadsTheInformationKeys) {
    struct Case {
        const char* what;
        std::string info;
        std::string title;
        std::string author;
    };
    const Case cases[] = {
        {"UTF-16BE hexadecimal title", "/Title" + HexUtf16("Quarterly Report") + "/Author(Ann)",
         "Quarterly Report", "Ann"},
        {"literal title", "/Title(Quarterly Report)/Author(Ann Walker)", "Quarterly Report",
         "Ann Walker"},
        {"title with a digit", "/Title(Report 2024)/Author(Ann Walker)", "", "Ann Walker"},
        {"slash inside the value", "/Title(a/b)/Author(Ann Walker)", "", "Ann Walker"},
        {"a longer name ending in the key", "/DisplayDocTitle true/Title(Plan)/Author(Ann)", "Plan",
         "Ann"},
        {"illegal characters", "/Title(Plan!)/Author(Ann)", "", "Ann"},
    };
    for (const Case& c : cases) {
        FileProperty property;
        PdfTitleAnalyzer reader;
        EXPECT_TRUE(reader.SeparateInformation(c.info.data(), int(c.info.size()), property))
            << c.what;
        EXPECT_EQ(property.title, c.title) << c.what;
        EXPECT_EQ(property.author, c.author) << c.what;
    }
}

TEST(PdfTitleReader, DatesBecomeNameText) {
    EXPECT_EQ(PdfTitleAnalyzer::TimeChange("D:20240406112233Z"), "2024-04-06 11-22-33");
    EXPECT_EQ(PdfTitleAnalyzer::TimeChange("D:2024"), "");
    EXPECT_EQ(PdfTitleAnalyzer::TimeChange("D:2024040611223xZ"), "");
}

TEST(PdfDeviceWalk, EndsAfterTheMarkerFromTheFirstSectorOn) {
    struct Case {
        const char* what;
        std::vector<uint8_t> pdf;
        bool zeroSlack;
        std::string slack = "";  // random bytes that happen to start so
    };
    std::vector<uint8_t> updated = MakePdf(300, kInfo);
    std::string update = "4 0 obj\n<</Title(Plan)>>\nendobj\n";
    update += XrefAndEnd(updated.size() + update.size(), 4, {updated.size()}, "<<>>", "\r\n");
    updated.insert(updated.end(), update.begin(), update.end());
    const Case cases[] = {
        {"short file, zeros after it", MakePdf(200, kInfo), true},
        {"short file, random slack", MakePdf(200, kInfo), false},
        {"CR LF after the marker", MakePdf(3000, kInfo, "\r\n"), false},
        {"no line end", MakePdf(3000, kInfo, ""), true},
        {"incremental update", updated, false},
        {"slack starting like a comment", MakePdf(200, kInfo), false, "%*\x9c\x01"},
        {"slack starting like a number", MakePdf(200, kInfo), false, "12 \xe0"},
    };
    for (const uint32_t sector : {512u, 4096u}) {
        for (const Case& c : cases) {
            std::vector<uint8_t> image = RandomImage(sector, 80, {});
            Place(image, size_t(2) * sector, c.pdf);
            Place(image, size_t(2) * sector + c.pdf.size(),
                  std::vector<uint8_t>(c.slack.begin(), c.slack.end()));
            if (c.zeroSlack) {
                const size_t end = (2 * sector + c.pdf.size() + sector - 1) / sector * sector;
                std::fill(image.begin() + 2 * sector + c.pdf.size(), image.begin() + end, 0);
            }
            MemoryDevice device(image, sector);
            FilePDFAnalyser walk;
            CRawFileInfo info;
            info.startSector = 2;
            ASSERT_EQ(walk.GetRawFileSize(info, &device), 1u);
            EXPECT_EQ(info.size, int64_t(c.pdf.size())) << c.what << " in " << sector;
        }
    }
}

TEST(PdfDeviceWalk, ADocumentWithoutItsEndBeforeTheNextIsNone) {
    std::vector<uint8_t> cut = MakePdf(3000, kInfo);
    cut.resize(2000);  // no end marker
    std::vector<uint8_t> image = RandomImage(512, 40, {{2, cut}, {10, MakePdf(100, kInfo)}});
    MemoryDevice device(image, 512);
    FilePDFAnalyser walk;
    CRawFileInfo info;
    info.startSector = 2;
    EXPECT_EQ(walk.GetRawFileSize(info, &device), 0u);
}

class PdfCarving : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PdfCarving, CarvesWholeAndNamesFromTheTitle) {
    const uint32_t sector = GetParam();
    struct Case {
        const char* what;
        std::vector<uint8_t> pdf;
        bool zeroSlack;
    };
    // Long enough for the stream to end it; short ones are walked on the device.
    const Case cases[] = {
        {"streamed", MakePdf(30000, kInfo), true},
        {"walked", MakePdf(1000, kInfo), false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = RandomImage(sector, uint32_t(80 * 1024 / sector), {});
        Place(image, size_t(3) * sector, c.pdf);
        if (c.zeroSlack) {
            const size_t from = 3 * sector + c.pdf.size();
            std::fill(image.begin() + from, image.begin() + (from + sector - 1) / sector * sector,
                      0);
        }
        const auto carved = CarveImage(image, sector);
        const auto found = carved.find(3);
        ASSERT_NE(found, carved.end()) << c.what;
        EXPECT_EQ(found->second.size, int64_t(c.pdf.size())) << c.what;
        EXPECT_EQ(found->second.name, "Quarterly Report2024-04-06 11-22-33000.PDF") << c.what;
        EXPECT_EQ(found->second.folder, "Ann Walker") << c.what;
    }
}

TEST_P(PdfCarving, IllustratorDrawingsAreTypedAi) {
    const uint32_t sector = GetParam();
    std::string ai = "%!PS-Adobe-3.0\n%%Creator: Adobe Illustrator(R) 24.0\n%%Title: plan\n";
    ai += std::string(1500, 'x') + "\n%%EOF\n";
    const std::vector<uint8_t> bytes(ai.begin(), ai.end());
    const auto carved =
        CarveImage(RandomImage(sector, uint32_t(64 * 1024 / sector), {{2, bytes}}), sector);
    const auto found = carved.find(2);
    ASSERT_NE(found, carved.end());
    EXPECT_EQ(found->second.size, int64_t(bytes.size()));
    EXPECT_EQ(found->second.name.substr(found->second.name.size() - 3), ".AI");
}

// Small documents whose last sector ends in zeros, far enough apart that the
// stream passes each one's end marker long before it could take it: every one
// ends at its own marker, none runs on into the next.
TEST_P(PdfCarving, SmallZeroTailedDocumentsEndAtTheirOwnMarker) {
    const uint32_t sector = GetParam();
    std::mt19937 random(44);
    std::vector<uint8_t> image;
    std::map<int64_t, size_t> laid;  // start sector, length
    for (int n = 0; n < 40; ++n) {
        const size_t gap = (25 * 1024 + random() % (175 * 1024)) / sector * sector;
        for (size_t k = 0; k < gap; ++k)
            image.push_back(uint8_t(random()));
        const std::vector<uint8_t> pdf = MakePdf(1300 + random() % 7600, kInfo);
        laid[int64_t(image.size() / sector)] = pdf.size();
        image.insert(image.end(), pdf.begin(), pdf.end());
        image.resize((image.size() + sector - 1) / sector * sector, 0);
    }
    for (size_t k = 0; k < 64 * 1024; ++k)
        image.push_back(uint8_t(random()));
    const auto carved = CarveImage(image, sector);
    for (const auto& [start, length] : laid) {
        const auto found = carved.find(start);
        ASSERT_NE(found, carved.end()) << "sector " << start;
        EXPECT_EQ(found->second.size, int64_t(length)) << "sector " << start;
    }
}

INSTANTIATE_TEST_SUITE_P(SectorSizes, PdfCarving, ::testing::Values(512u, 4096u));

// A document the stream follows past its bound without a zero-tailed end is
// left to the device walk, which finds the end its cross-references prove.
TEST(PdfStream, PastItsBoundTheDocumentIsLeftToTheDeviceWalk) {
    BruteForce::PdfAnalyzer analyser;
    std::unique_ptr<CRawFileInfo> record(analyser.CreateRawFileInfo());
    auto& pdf = dynamic_cast<BruteForce::PdfAnalyzer::PdfRawFileInfo&>(*record);
    pdf.maximumSize = 1024;
    pdf.analyser = &analyser;
    std::vector<uint8_t> bytes = RandomImage(512, 8, {{0, MakePdf(200, kInfo)}});
    CRawFileInfo::SearchContext context;
    context.windowEnd = 8;
    int answer = 2;
    for (long long s = 0; s < 8 && answer != 1; ++s)
        answer = pdf.CalcRawSize(bytes.data() + 512 * s, 512, s, context);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(pdf.size, 0);
    EXPECT_NE(pdf.analyser, nullptr);
}

namespace {

// A document of a catalog and one deflated stream of `packed` bytes, with
// its cross-reference table; `trailerKeys` go into its trailer. Its /Length
// is `lengthError` off.
std::vector<uint8_t> PdfWithStream(const std::string& packed, const std::string& trailerKeys,
                                   size_t& streamObject, int lengthError = 0) {
    std::string pdf = "%PDF-1.4\n";
    const size_t catalog = pdf.size();
    // A catalog long enough that the stream starts past the first sector.
    pdf += "1 0 obj\n<< /Type /Catalog /Lang (" + std::string(600, 'x') + ") >>\nendobj\n";
    streamObject = pdf.size();
    pdf += "2 0 obj\n<< /Length " + std::to_string(int(packed.size()) + lengthError) +
           " /Filter /FlateDecode >>\nstream\n" + packed + "\nendstream\nendobj\n";
    const size_t table = pdf.size();
    char entries[64];
    std::snprintf(entries, sizeof entries, "%010zu 00000 n \n%010zu 00000 n \n", catalog,
                  streamObject);
    pdf += "xref\n0 3\n0000000000 65535 f \n" + std::string(entries) +
           "trailer\n<< /Size 3 /Root 1 0 R" + trailerKeys + " >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
    return std::vector<uint8_t>(pdf.begin(), pdf.end());
}

}  // namespace

// Other data written inside an object leaves every object's header where the
// table says; a deflated stream shows it, unless the document is encrypted.
// A stream's data ends where its /Length says, with "endstream" after it.
TEST(PdfDeviceWalk, AnObjectIsCheckedUpToTheNext) {
    std::string text;
    for (int line = 0; line < 200; ++line)
        text += "BT /F1 12 Tf 72 " + std::to_string(700 - line) + " Td (line " +
                std::to_string(line * 7919 % 1000) + ") Tj ET\n";
    std::string packed(compressBound(uLong(text.size())), '\0');
    uLongf packedBytes = uLongf(packed.size());
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(packed.data()), &packedBytes,
                        reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()), 9),
              Z_OK);
    packed.resize(packedBytes);
    std::string damaged = packed;
    damaged[damaged.size() / 2] ^= 0x5A;
    struct Case {
        const char* what;
        std::string stream;
        std::string trailerKeys;
        bool whole;
        int lengthError;
    };
    const Case cases[] = {
        {"a stream that decodes", packed, "", true, 0},
        {"a stream overwritten in its middle", damaged, "", false, 0},
        {"an encrypted document's stream, which nothing here decodes", damaged, " /Encrypt 3 0 R",
         true, 0},
        {"a /Length that ends before the data", packed, "", false, -1},
        {"a /Length that runs past the data", packed, "", false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        size_t streamObject = 0;
        const std::vector<uint8_t> pdf =
            PdfWithStream(c.stream, c.trailerKeys, streamObject, c.lengthError);
        MemoryDevice device(RandomImage(512, 40, {{0, pdf}}), 512);
        FilePDFAnalyser walk;
        CRawFileInfo info;
        ASSERT_EQ(walk.GetRawFileSize(info, &device), 1u);
        EXPECT_EQ(info.endProven, c.whole);
        EXPECT_EQ(info.size, int64_t(c.whole ? pdf.size() : streamObject));
    }
}
