#pragma once

// Reads what closes a section of a PDF: a cross-reference table's rows, its
// trailer's dictionary, "startxref" with its offset, and the end marker.

#include <cstdint>

class RawFileBuffer;

// Whether the bytes at `at`, where "xref" or "startxref" starts, read as a
// section's close: for "xref", subsections of a line "first count" and then
// exactly `count` rows of the fixed form "nnnnnnnnnn ggggg n" with a
// two-byte line end, then "trailer" and a dictionary read as PDF syntax;
// then "startxref", an offset that is 0 (a linearized document's first
// page) or names a table or an object before it, and "%%EOF" with its line
// end, or `end` where the end marker starts there. `after` tells where the
// close ends.
bool PdfTailHolds(RawFileBuffer& reader, uint64_t at, uint64_t end, uint64_t& after);
