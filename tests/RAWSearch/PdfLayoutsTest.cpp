// PDF documents laid out as a damaged disk leaves them: made by LibreOffice
// (tests/fixtures/raw/doc_512), whose cross-references are tables, and by
// Ghostscript and qpdf (tests/fixtures/raw/pdf_xref), whose cross-references
// are streams that put most objects in object streams. Other data written
// over the middle of one leaves its cross-references and the objects'
// headers in place; what shows it is an object that no longer closes, or a
// deflated stream that no longer decodes to its checksum.

#include <gtest/gtest.h>

#include "CorpusLayouts.h"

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
std::vector<Row> XrefStreamRows() {
    return {
        {"PDF",
         "six pages, object streams, qpdf",
         {Whole(10136), Whole(10136), Partly(4419), Partly(1750), Partly(4418), None()}},
        {"PDF",
         "six pages, object streams, linearized, qpdf",
         {Whole(11744), Whole(11744), None(), Partly(2347), Partly(4302), None()}},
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
