// An object's bytes outside its stream's data read as PDF syntax, whether
// the reader hands them in one piece or byte by byte.

#include <gtest/gtest.h>

#include <string>

#include "PdfObjectSyntax.h"

namespace {

struct SyntaxRead {
    PdfObjectSyntax::Step step;
    size_t used;  // bytes taken up to the step
};

// Feeds `text` in pieces of `piece` bytes, after a stream's data when `afterData`.
SyntaxRead ReadSyntax(const std::string& text, size_t piece, bool afterData) {
    PdfObjectSyntax syntax;
    if (afterData) {
        const std::string head = "9 0 obj<<>>stream\n";
        size_t used = 0;
        EXPECT_EQ(syntax.Feed(reinterpret_cast<const uint8_t*>(head.data()), head.size(), used),
                  PdfObjectSyntax::Step::kStream);
        syntax.AfterData();
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t at = 0;
    PdfObjectSyntax::Step step = PdfObjectSyntax::Step::kOpen;
    while (at < text.size() && step == PdfObjectSyntax::Step::kOpen) {
        size_t used = 0;
        step = syntax.Feed(bytes + at, std::min(piece, text.size() - at), used);
        at += used;
    }
    return {step, at};
}

}  // namespace

TEST(PdfObjectSyntax, ReadsWhatAnObjectHoldsAndNothingElse) {
    using Step = PdfObjectSyntax::Step;
    const struct {
        const char* what;
        std::string text;
        Step step;
        size_t used = 0;  // for kStream: where the data starts
        bool afterData = false;
    } cases[] = {
        {"a dictionary of names, numbers, an array, a reference and keywords",
         "3 0 obj\n<</Type/Page/Box[0 -1 595.3 .5]/Parent 2 0 R/On true/Off false/No null"
         "/Sub<</N#20ame 1/Na\xc3\xafve 2>>>>\nendobj",
         Step::kEnded},
        {"literal strings: nested parentheses, escapes, any byte",
         std::string("4 0 obj\n[(a (b) \\) c\\\\)(\x00\xff\x80)]endobj", 35), Step::kEnded},
        {"a hex string and a comment", "5 0 obj <FEFF 0041> % note \xff\n endobj", Step::kEnded},
        {"a stream after its dictionary, CR LF", "6 0 obj\n<</Length 3>>stream\r\nabc",
         Step::kStream, 29},
        {"a stream after a lone CR", "6 0 obj\n<</Length 3>>stream\rabc", Step::kStream, 28},
        {"endstream, then endobj", "\nendstream\nendobj", Step::kEnded, 0, true},
        {"data where endstream should be", "ab\nendstream\nendobj", Step::kFault, 0, true},
        {"a stream not after a dictionary", "7 0 obj\n[1 2]stream\nabc", Step::kFault},
        {"a name holding a control byte", "8 0 obj\n<</Na\x02me 1>>endobj", Step::kFault},
        {"an unknown keyword", "8 0 obj\n<</A foo>>endobj", Step::kFault},
        {"a hex string holding no hex digit", "8 0 obj\n<4G>endobj", Step::kFault},
        {"a dictionary closed as an array", "8 0 obj\n<</A 1]endobj", Step::kFault},
        {"endobj inside a dictionary", "8 0 obj\n<</A 1 endobj\n", Step::kFault},
        {"arrays nested past any document's", "8 0 obj\n" + std::string(65, '[') + "endobj",
         Step::kFault},
        {"a byte no token starts with",
         "8 0 obj\n<</A 1>>\x93"
         "endobj",
         Step::kFault},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const size_t piece : {c.text.size(), size_t{1}}) {
            const SyntaxRead read = ReadSyntax(c.text, piece, c.afterData);
            EXPECT_EQ(read.step, c.step) << "pieces of " << piece;
            if (c.step == Step::kStream) {
                EXPECT_EQ(read.used, c.used) << "pieces of " << piece;
            }
        }
    }
}

// A trailer's dictionary is read alone: it ends where it closes, and no
// other value, header or keyword may stand in its place.
TEST(PdfObjectSyntax, ReadsALoneDictionaryToWhereItCloses) {
    using Step = PdfObjectSyntax::Step;
    const struct {
        const char* what;
        std::string text;
        Step step;
        size_t used;
    } cases[] = {
        {"a trailer's dictionary", "\n<</Size 9/Root 1 0 R/ID[<0A><0B>]>>\nstartxref", Step::kEnded,
         36},
        {"a comment before it", "% c\n<</Size 9>>", Step::kEnded, 15},
        {"an object's header", "9 0 obj\n<</Size 9>>", Step::kFault, 0},
        {"a hex string", "<0A0B>", Step::kFault, 0},
        {"an array", "[1 2]", Step::kFault, 0},
        {"zeros, then another byte", std::string(8, '\0') + "x", Step::kFault, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const size_t piece : {c.text.size(), size_t{1}}) {
            PdfObjectSyntax syntax(PdfObjectSyntax::What::kDictionary);
            const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
            size_t at = 0;
            Step step = Step::kOpen;
            while (at < c.text.size() && step == Step::kOpen) {
                size_t used = 0;
                step = syntax.Feed(bytes + at, std::min(piece, c.text.size() - at), used);
                at += used;
            }
            EXPECT_EQ(step, c.step) << "pieces of " << piece;
            if (c.step == Step::kEnded) {
                EXPECT_EQ(at, c.used) << "pieces of " << piece;
            }
        }
    }
}
