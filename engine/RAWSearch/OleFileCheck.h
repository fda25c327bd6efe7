#pragma once

#include <cstdint>

class RawFileBuffer;

// Whether the compound file of `size` bytes at the reader's start proves all
// its bytes its own: its tables and directory hold together, the summary
// streams' properties lie in their sections with no picture among them that
// nothing could check, and the main stream of a workbook, presentation or
// Word document holds what its records state. Other kinds are proven as far
// as their container is.
bool CompoundFileHolds(RawFileBuffer& reader, uint64_t size);
