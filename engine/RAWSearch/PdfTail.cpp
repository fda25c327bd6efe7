#include "PdfTail.h"

#include "PdfCursor.h"
#include "PdfEnd.h"
#include "PdfObjectSyntax.h"
#include "RawFileBuffer.h"

namespace {

// Rows a table holds at most, and bytes of a trailer's dictionary.
constexpr uint64_t kMostRows = 1 << 20;
constexpr uint64_t kLongestTrailer = 1 << 16;

// Exactly `count` digits.
bool Digits(PdfCursor::Cursor& cursor, int count) {
    for (int i = 0; i < count; ++i) {
        const int c = cursor.Peek();
        if (c < 0 || !PdfCursor::IsDigit(static_cast<uint8_t>(c)))
            return false;
        cursor.Skip();
    }
    return true;
}

// Spaces and tabs, then a line end.
bool LineEnds(PdfCursor::Cursor& cursor) {
    while (cursor.Peek() == ' ' || cursor.Peek() == '\t')
        cursor.Skip();
    if (cursor.Peek() != '\r' && cursor.Peek() != '\n')
        return false;
    cursor.SkipSpaces();
    return true;
}

// One row: offset, generation, kind and a line end of two bytes.
bool Row(PdfCursor::Cursor& cursor) {
    if (!Digits(cursor, 10) || !cursor.Word(" ") || !Digits(cursor, 5) || !cursor.Word(" "))
        return false;
    const int kind = cursor.Peek();
    if (kind != 'n' && kind != 'f')
        return false;
    cursor.Skip();
    const int first = cursor.Peek();
    cursor.Skip();
    const int second = cursor.Peek();
    cursor.Skip();
    return (first == ' ' && (second == '\r' || second == '\n')) ||
           (first == '\r' && second == '\n');
}

// The subsections after "xref", up to and with "trailer".
bool Rows(PdfCursor::Cursor& cursor) {
    if (!LineEnds(cursor))
        return false;
    uint64_t rows = 0;
    for (;;) {
        uint64_t first = 0;
        uint64_t count = 0;
        if (!cursor.Number(first))
            return cursor.Word("trailer");
        if (cursor.Peek() != ' ')
            return false;
        while (cursor.Peek() == ' ')
            cursor.Skip();
        if (!cursor.Number(count) || !LineEnds(cursor))
            return false;
        rows += count;
        if (rows > kMostRows)
            return false;
        for (uint64_t i = 0; i < count; ++i) {
            if (!Row(cursor))
                return false;
        }
        cursor.SkipSpaces();
    }
}

// The trailer's dictionary, read as PDF syntax up to where it closes.
bool TrailerDictionary(PdfCursor::Cursor& cursor) {
    PdfObjectSyntax syntax(PdfObjectSyntax::What::kDictionary);
    for (uint64_t read = 0; read < kLongestTrailer; ++read) {
        const int c = cursor.Peek();
        if (c < 0)
            return false;
        const auto byte = static_cast<uint8_t>(c);
        size_t used = 0;
        const PdfObjectSyntax::Step step = syntax.Feed(&byte, 1, used);
        cursor.Skip();
        if (step == PdfObjectSyntax::Step::kEnded)
            return true;
        if (step != PdfObjectSyntax::Step::kOpen)
            return false;
    }
    return false;
}

// Spaces and comments.
void SkipSpacesAndComments(PdfCursor::Cursor& cursor) {
    for (cursor.SkipSpaces(); cursor.Peek() == '%'; cursor.SkipSpaces()) {
        while (cursor.Peek() >= 0 && cursor.Peek() != '\r' && cursor.Peek() != '\n')
            cursor.Skip();
    }
}

// Whether `offset`, given by the "startxref" at `startxref`, names a
// table or an object before it, or is 0.
bool NamesSection(RawFileBuffer& reader, uint64_t offset, uint64_t startxref) {
    if (offset == 0)
        return true;
    if (offset >= startxref)
        return false;
    PdfCursor::Cursor at(reader, offset, startxref);
    uint64_t number = 0;
    return at.Word("xref") || (PdfCursor::Cursor(reader, offset, startxref).Number(number, 10) &&
                               PdfCursor::ObjectAt(reader, offset, startxref, number));
}

}  // namespace

bool PdfTailHolds(RawFileBuffer& reader, uint64_t at, uint64_t end, uint64_t& after) {
    PdfCursor::Cursor cursor(reader, at, end);
    if (cursor.Word("xref")) {
        if (!Rows(cursor))
            return false;
        cursor.SkipSpaces();
        if (!TrailerDictionary(cursor))
            return false;
        SkipSpacesAndComments(cursor);
    }
    const uint64_t startxref = cursor.At();
    uint64_t offset = 0;
    if (!cursor.Word("startxref") || !LineEnds(cursor) || !cursor.Number(offset) ||
        !LineEnds(cursor) || !NamesSection(reader, offset, startxref))
        return false;
    if (cursor.At() == end) {
        after = end;
        return true;
    }
    if (!cursor.Word(PdfEnd::kMarker))
        return false;
    // The marker's line end, where it has one.
    if (cursor.Peek() == '\r')
        cursor.Skip();
    if (cursor.Peek() == '\n')
        cursor.Skip();
    after = cursor.At();
    return true;
}
