#pragma once

#include <cstdint>

class IStorageDevice;

// What the cross-reference data before an end marker says of the bytes
// before it: whole when the startxref offset and every object the table
// lists lie where they say, and each table, trailer and startxref reads as
// what it is (PdfTailHolds); otherwise how far the objects in place reach.
struct PdfEndCheck {
    bool whole = false;
    // Bytes proven to be the document's: up to the first object that is not
    // where the table puts it (0: nothing proven).
    uint64_t proven = 0;
    // A stream no check here decodes holds a whole sector of the proven bytes:
    // the document cannot confirm where it lies.
    bool unchecked = false;
};

// Checks the end marker `marker` bytes into the file that starts at
// `startSector` of `device`.
PdfEndCheck CheckPdfEnd(IStorageDevice* device, uint64_t startSector, uint64_t marker);

// Whether the end marker `marker` bytes in closes the first-page section of
// a linearized document, whose startxref names no table (0): the document
// goes on past it.
bool EndsFirstPageSection(IStorageDevice* device, uint64_t startSector, uint64_t marker);
