// Records of a database compared as an index orders them, the headers that
// account for a cell's payload, and the statements whose indexes order keys
// otherwise.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SqlitePageCheck.h"
#include "SqliteRecordOrder.h"

namespace {

using Record = std::vector<uint8_t>;

// Records of one header byte per field: {header size, serial types..., values...}.
const Record kNull = {2, 0};
const Record kMinusOne = {2, 1, 0xFF};
const Record kZero = {2, 8};
const Record kTwo = {2, 1, 2};
const Record kTwoAndAHalf = {2, 7, 0x40, 0x04, 0, 0, 0, 0, 0, 0};
const Record kTextAb = {2, 17, 'a', 'b'};
const Record kTextAbc = {2, 19, 'a', 'b', 'c'};
const Record kTextZ = {2, 15, 'z'};
const Record kBlobA = {2, 14, 'a'};
const Record kTextAThenOne = {3, 15, 1, 'a', 1};
const Record kTextAThenTwo = {3, 15, 1, 'a', 2};

SqliteOrder Compare(const Record& a, const Record& b) {
    return CompareSqliteRecords(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()));
}

TEST(SqliteRecordOrder, NullsThenNumbersThenTextThenBlobs) {
    const struct {
        const char* name;
        const Record& lower;
        const Record& higher;
    } cases[] = {
        {"NULL below a number", kNull, kMinusOne},
        {"a negative integer below zero", kMinusOne, kZero},
        {"an integer below a larger float", kTwo, kTwoAndAHalf},
        {"a number below text", kTwoAndAHalf, kTextAb},
        {"text by its bytes", kTextAbc, kTextZ},
        {"text that begins another below it", kTextAb, kTextAbc},
        {"text below a blob", kTextZ, kBlobA},
        {"equal first fields, by the next", kTextAThenOne, kTextAThenTwo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Compare(c.lower, c.higher), SqliteOrder::Before);
        EXPECT_EQ(Compare(c.higher, c.lower), SqliteOrder::After);
        EXPECT_EQ(Compare(c.lower, c.lower), SqliteOrder::Same);
    }
}

// Where the bytes that decide lie past those kept in the cell, the order is
// not known; where those kept already decide, it is.
TEST(SqliteRecordOrder, BytesNotKeptLeaveTheOrderUnknown) {
    const Record ab = {3, 19, 1, 'a', 'b', 'c', 1};
    const Record abd = {3, 19, 1, 'a', 'b', 'd', 1};
    EXPECT_EQ(CompareSqliteRecords(ab.data(), 4, abd.data(), 4), SqliteOrder::Unknown);
    EXPECT_EQ(CompareSqliteRecords(ab.data(), 6, abd.data(), 6), SqliteOrder::Before);
}

TEST(SqliteRecordHeader, AccountsForThePayloadExactly) {
    const Record row = {3, 15, 1, 'a', 7};  // text "a", integer 7
    EXPECT_TRUE(SqliteRecordHolds(row.data(), 0, row.size(), row.size()));
    // A payload longer or shorter than header and values.
    EXPECT_FALSE(SqliteRecordHolds(row.data(), 0, row.size(), row.size() + 1));
    EXPECT_FALSE(SqliteRecordHolds(row.data(), 0, row.size() - 1, row.size() - 1));
    // A reserved serial type, a header larger than the payload.
    const Record reserved = {2, 10};
    EXPECT_FALSE(SqliteRecordHolds(reserved.data(), 0, reserved.size(), reserved.size()));
    const Record longHeader = {9, 15, 'a'};
    EXPECT_FALSE(SqliteRecordHolds(longHeader.data(), 0, longHeader.size(), longHeader.size()));
    // The rest of the payload overflows: the header kept is judged by the
    // whole payload's length.
    EXPECT_TRUE(SqliteRecordHolds(row.data(), 0, 4, row.size()));
}

TEST(SqliteStatement, OrdersOtherwiseByCollationOrDescent) {
    const struct {
        const char* statement;
        bool otherwise;
    } cases[] = {
        {"CREATE INDEX by_name ON rows(name)", false},
        {"CREATE INDEX by_name ON rows(name COLLATE BINARY)", false},
        {"CREATE INDEX by_name ON rows(name collate \"binary\", id)", false},
        {"CREATE INDEX by_name ON rows(name COLLATE NOCASE)", true},
        {"CREATE INDEX by_name ON rows(name DESC)", true},
        {"CREATE TABLE t(a TEXT COLLATE RTRIM PRIMARY KEY) WITHOUT ROWID", true},
        {"CREATE TABLE t(description TEXT, descend INTEGER)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        EXPECT_EQ(SqliteStatementOrdersOtherwise(c.statement), c.otherwise);
    }
}

}  // namespace
