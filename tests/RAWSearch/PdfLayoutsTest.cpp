// PDF documents laid out as a damaged disk leaves them: made by LibreOffice
// (tests/fixtures/raw/doc_512), whose cross-references are tables, and by
// Ghostscript and qpdf (tests/fixtures/raw/pdf_xref), whose cross-references
// are streams that put most objects in object streams. Other data written
// over the middle of one leaves its cross-references and the objects'
// headers in place; what shows it is an object that no longer closes, or a
// deflated stream that no longer decodes to its checksum.

#include <gtest/gtest.h>

#include "CorpusLayouts.h"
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
