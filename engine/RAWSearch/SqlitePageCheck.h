#pragma once

#include <cstdint>

// What the check of a database page that opens as a b-tree page found.
enum class SqlitePageState : uint8_t {
    kBroken,       // its layout does not hold: it is no b-tree page
    kUnusedBytes,  // it holds, but space the page leaves unused holds bytes
    kHolds,        // it holds, and the space it leaves unused is zeros
};

// Whether a database page that opens as a b-tree page is one: its header,
// cell pointers, cells and free blocks lie within it, apart, and with its
// fragmented bytes account for its cell content area exactly; the keys of
// a table page rise from cell to cell. Space the page leaves unused (free
// blocks past their links and sizes, fragments, the bytes its header
// reserves at its end, the gap between its cell pointers and cells) is to
// be zeros, as a writer that clears what it frees keeps it. In the gap, a
// sector that also holds the page's pointers or cells may hold anything (a
// rebuilt page's old cells): damage to it breaks them. Any other sector of
// the gap may hold a few words a writer leaves there, stale cell pointers
// and a former free block's link and size. `headerAt` is 100 on the first
// page (after the database header), 0 elsewhere; `pages` is the database's
// page count and `reserved` the bytes its header keeps at each page's end.
SqlitePageState SqliteBtreePageState(const uint8_t* page, uint32_t pageSize, uint32_t reserved,
                                     uint32_t headerAt, uint32_t pages);
inline bool SqliteBtreePageHolds(const uint8_t* page, uint32_t pageSize, uint32_t reserved,
                                 uint32_t headerAt, uint32_t pages) {
    return SqliteBtreePageState(page, pageSize, reserved, headerAt, pages) !=
           SqlitePageState::kBroken;
}

// Whether a cell's record, `local` of its `payload` bytes kept at `at`,
// opens with a header that accounts for the payload: its size within it,
// no reserved serial type, and header and values filling it exactly. A
// header reaching past the bytes kept in the cell is not judged.
bool SqliteRecordHolds(const uint8_t* page, uint32_t at, uint64_t local, uint64_t payload);
// Bytes a record's value of serial type `type` takes; false for the
// reserved types.
bool SqliteValueBytes(uint64_t type, uint64_t& bytes);

// Whether the `count` bytes at `bytes` are all zeros, as a database keeps
// space it leaves unused where it clears what it frees.
bool SqliteZeros(const uint8_t* bytes, uint32_t count);

// A variable-length integer of 1 to 9 bytes at `at`, none of them at or past
// `end`; false where it runs past.
bool SqliteVarint(const uint8_t* page, uint32_t& at, uint32_t end, uint64_t& value);
// Bytes of a payload of `payload` bytes kept in the cell itself, the
// overflow page's number after them counted where the rest overflows.
uint64_t SqliteLocalBytes(uint64_t payload, uint32_t usable, bool table);
