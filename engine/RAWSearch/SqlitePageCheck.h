#pragma once

#include <cstdint>

// Whether a database page that opens as a b-tree page is one: its header,
// cell pointers and cells lie within it, and the keys of a table page rise
// from cell to cell. `headerAt` is 100 on the first page (after the
// database header), 0 elsewhere; `pages` is the database's page count and
// `reserved` the bytes its header keeps at each page's end.
bool SqliteBtreePageHolds(const uint8_t* page, uint32_t pageSize, uint32_t reserved,
                          uint32_t headerAt, uint32_t pages);
