#pragma once

#include <cstdint>
#include <string_view>

// How two records of an index compare, field by field in the record
// format's order: NULL below numbers, numbers below text, text below blobs;
// text and blobs by their bytes, then their length.
enum class SqliteOrder : uint8_t { Before, Same, After, Unknown };

// `a` and `b` are records of which only the first `aBytes` and `bBytes` may
// be kept (the rest of a payload that overflows): where the comparison
// needs bytes not kept, the order is Unknown. A record that ends with every
// field so far equal compares the Same.
SqliteOrder CompareSqliteRecords(const uint8_t* a, uint32_t aBytes, const uint8_t* b,
                                 uint32_t bBytes);

// Whether the statement that made a table or index (as ASCII, other
// characters as any other) keeps its keys in an order other than ascending
// by bytes: a column or index in descending order, or a collation other
// than BINARY.
bool SqliteStatementOrdersOtherwise(std::string_view statement);
