// PDF documents laid out as a damaged disk leaves them: made by LibreOffice
// (tests/fixtures/raw/doc_512), whose cross-references are tables, and by
// Ghostscript and qpdf (tests/fixtures/raw/pdf_xref), whose cross-references
// are streams that put most objects in object streams. Other data written
// over the middle of one leaves its cross-references and the objects'
// headers in place; what shows it is an object that no longer closes, or a
// deflated stream that no longer decodes to its checksum.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CorpusLayouts.h"
#include "DamageCases.h"
#include "FailingSectorsDevice.h"

using namespace harbex::test;

namespace {

// Split, overwritten or cut, a document is part of one up to the object
// before the first that does not hold; its first sector alone is none.
std::vector<Row> DocumentRows() {
    return {
        {"PDF",
         "Quarterly Report",
         {Whole(12279), Whole(12279), Partly(986), Partly(986), Partly(984), None()}},
        {"PDF",
         "Eriberto Mota",
         {Whole(18505), Whole(18505), Partly(9078), Partly(599), Partly(9076), None()}},
    };
}

// The objects a cross-reference stream places are checked as a table's are,
// and each object stream must hold the objects it is said to hold. Split,
// the plain document is part of one up to its last object before the gap,
// found through its cross-reference stream where the startxref no longer
// points; the linearized one names its main section past the gap, so none.
// Intact, neither can confirm where it lies: its XML metadata stream, kept
// as plain text, holds a whole sector nothing checks.
std::vector<Row> XrefStreamRows() {
    return {
        {"PDF",
         "six pages, object streams, qpdf",
         {Partly(10136), Partly(10136), Partly(4419), Partly(1750), Partly(4418), None()}},
        {"PDF",
         "six pages, object streams, linearized, qpdf",
         {Partly(11744), Partly(11744), None(), Partly(2347), Partly(4302), None()}},
    };
}

// Where `text` first starts in `file`.
size_t Find(const Bytes& file, const std::string& text) {
    const auto found = std::search(file.begin(), file.end(), text.begin(), text.end(),
                                   [](uint8_t a, char b) { return a == uint8_t(b); });
    EXPECT_NE(found, file.end()) << text;
    return size_t(found - file.begin());
}

// `file` with the bytes from where `text` starts overwritten by `run`.
Bytes OverwrittenAt(const Bytes& file, const std::string& text, const Bytes& run) {
    Bytes damaged = file;
    std::copy(run.begin(), run.end(), damaged.begin() + ptrdiff_t(Find(file, text)));
    return damaged;
}

}  // namespace

TEST(PdfLayouts, WholeOnlyWhereEveryObjectHoldsWhatItShould) {
    const std::vector<CorpusFile> documents = LoadCorpusOfType("doc_512", "PDF");
    ASSERT_EQ(documents.size(), 2u);
    CheckCorpusLayouts(documents, DocumentRows());
}

TEST(PdfLayouts, CrossReferenceStreamsPlaceEveryObjectTheyList) {
    CheckCorpusLayouts(LoadCorpus("pdf_xref"), XrefStreamRows());
}

// A sector the disk cannot read stops the walk there: the document runs into
// it (its end was not met before) and is listed up to that sector's end,
// partly, never measured over the zeros read in its place as if the device
// ended or as if other data followed.
TEST(PdfLayouts, AnUnreadableSectorEndsTheWalkWithTheDocumentPartly) {
    const std::vector<CorpusFile> documents = LoadCorpus("pdf_xref");
    ASSERT_FALSE(documents.empty());
    const Bytes& document = documents.front().bytes;
    ASSERT_EQ(document.size(), 10136u);
    const int64_t last = int64_t(SectorsOf(document.size())) - 1;
    const struct {
        const char* where;
        int64_t sector;  // of the document
    } cases[] = {
        {"in the middle", last / 2},
        {"its last sector, with the end marker", last},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const Laid laid = Lay(document, harbex::test::Layout::kOldBytesAfter, 11);
        FailingSectorsDevice device(laid.image, kSector, {kAt + c.sector});
        const auto carved = CarveDevice(device, int(0x400000 / kSector));
        ExpectCarved(carved, kAt, (c.sector + 1) * int64_t(kSector), true);
    }
}

// Other data written over an object's dictionary leaves its header and, past
// the run, its "endobj" where they were, and with the dictionary gone the
// object may no longer show a stream; its bytes no longer read as PDF syntax.
// Each run is 160 bytes within one object: of the document's own deflated
// font data, random, or another document's objects as text.
TEST(PdfLayouts, AnObjectsBytesReadAsPdfSyntax) {
    const std::vector<CorpusFile> writer = LoadCorpusOfType("doc_512", "PDF");
    const std::vector<CorpusFile> ghostscript = LoadCorpusOfType("corpus", "PDF");
    ASSERT_EQ(writer.size(), 2u);
    ASSERT_EQ(ghostscript.size(), 2u);
    const Bytes& report = writer[0].bytes;      // LibreOffice, intact whole
    const Bytes& pages = ghostscript[0].bytes;  // Ghostscript, its metadata unchecked
    const auto run = [](const Bytes& file, const std::string& from) {
        const size_t at = Find(file, from);
        return Slice(file, at, at + 160);
    };
    const Bytes random = Slice(RandomImage(kSector, 1, {}, 3), 0, 160);
    const std::string font = "/Subtype/TrueType";
    const std::string metadata = "/Subtype/XML";
    const struct {
        const char* what;
        Bytes document;
        bool whole;
    } cases[] = {
        {"intact", report, true},
        {"a font's dictionary, by the document's own deflated bytes",
         OverwrittenAt(report, font, run(report, "x\x9c")), false},
        {"a font's dictionary, by random bytes", OverwrittenAt(report, font, random), false},
        {"a font's dictionary, by another document's objects",
         OverwrittenAt(report, font, run(writer[1].bytes, "/Type/Catalog")), false},
        {"the metadata's dictionary, by the document's own deflated bytes",
         OverwrittenAt(pages, metadata, run(pages, "x\x9c")), false},
        {"the metadata's dictionary, by random bytes", OverwrittenAt(pages, metadata, random),
         false},
        {"the metadata's dictionary, by another document's objects",
         OverwrittenAt(pages, metadata, run(report, "/Type/Catalog")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto carved = CarveImage(Laying(c.document), kSector);
        const auto copy = carved.find(kAt);
        ASSERT_NE(copy, carved.end());
        EXPECT_EQ(copy->second.partial, !c.whole);
    }
}

// What closes a document is read as well: its table's rows each of their
// fixed form, its trailer's dictionary as PDF syntax, naming objects the
// table places, and nothing but spaces and comments before "startxref".
// Each damage keeps the document's length and its end marker in place.
TEST(PdfLayouts, TheTableAndTrailerReadTrue) {
    const std::vector<CorpusFile> writer = LoadCorpusOfType("doc_512", "PDF");
    ASSERT_EQ(writer.size(), 2u);
    const Bytes& report = writer[0].bytes;
    const Bytes& other = writer[1].bytes;
    const size_t dictionary = Find(report, "trailer\n<<") + 8;
    const size_t dictionaryEnd = Find(report, ">>\nstartxref") + 2;
    const size_t length = dictionaryEnd - dictionary;
    // The other document's trailer dictionary is as long, its objects' numbers other.
    const size_t otherDictionary = Find(other, "trailer\n<<") + 8;
    ASSERT_EQ(Find(other, ">>\nstartxref") + 2 - otherDictionary, length);
    const Bytes random = RandomImage(kSector, 1, {}, 7);
    const auto replaced = [&report](size_t at, const Bytes& run) {
        Bytes damaged = report;
        std::copy(run.begin(), run.end(), damaged.begin() + ptrdiff_t(at));
        return damaged;
    };
    const struct {
        const char* what;
        Bytes document;
    } cases[] = {
        {"the trailer's dictionary zeros", replaced(dictionary, Bytes(length, 0))},
        {"the trailer's dictionary random", replaced(dictionary, Slice(random, 0, length))},
        {"the trailer's dictionary another document's",
         replaced(dictionary, Slice(other, otherDictionary, otherDictionary + length))},
        {"a byte other than space before startxref", replaced(dictionaryEnd, {'x'})},
        {"the free row's kind",
         OverwrittenAt(report, "65535 f", {'6', '5', '5', '3', '5', ' ', 'x'})},
        {"a row's line end a single byte",
         OverwrittenAt(report, "00000 n \n", {'0', '0', '0', '0', '0', ' ', 'n', '\n', '\n'})},
    };
    {
        const auto carved = CarveImage(Laying(report), kSector);
        ASSERT_NE(carved.find(kAt), carved.end());
        EXPECT_FALSE(carved.find(kAt)->second.partial);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.document.size(), report.size());
        ASSERT_NE(c.document, report);
        const auto carved = CarveImage(Laying(c.document), kSector);
        const auto copy = carved.find(kAt);
        if (copy != carved.end()) {
            EXPECT_TRUE(copy->second.partial);
        }
    }
}
