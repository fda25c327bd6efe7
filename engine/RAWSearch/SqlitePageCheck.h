#pragma once

#include <cstdint>

// Whether a database page that opens as a b-tree page is one: its header,
// cell pointers and cells lie within it, and the keys of a table page rise
// from cell to cell. `headerAt` is 100 on the first page (after the
// database header), 0 elsewhere; `pages` is the database's page count and
// `reserved` the bytes its header keeps at each page's end.
bool SqliteBtreePageHolds(const uint8_t* page, uint32_t pageSize, uint32_t reserved,
                          uint32_t headerAt, uint32_t pages);

// Whether a cell's record, `local` of its `payload` bytes kept at `at`,
// opens with a header that accounts for the payload: its size within it,
// no reserved serial type, and header and values filling it exactly. A
// header reaching past the bytes kept in the cell is not judged.
bool SqliteRecordHolds(const uint8_t* page, uint32_t at, uint64_t local, uint64_t payload);
// Bytes a record's value of serial type `type` takes; false for the
// reserved types.
bool SqliteValueBytes(uint64_t type, uint64_t& bytes);

// A variable-length integer of 1 to 9 bytes at `at`, none of them at or past
// `end`; false where it runs past.
bool SqliteVarint(const uint8_t* page, uint32_t& at, uint32_t end, uint64_t& value);
// Bytes of a payload of `payload` bytes kept in the cell itself, the
// overflow page's number after them counted where the rest overflows.
uint64_t SqliteLocalBytes(uint64_t payload, uint32_t usable, bool table);
