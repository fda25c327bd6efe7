// FILE records of which only the first sector could be read.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ByteOrder.h"
#include "FailingSectorsDevice.h"
#include "NTFSAttribute.h"
#include "NTFSFileRecord.h"
#include "NTFSRecordBuilder.h"
#include "NTFSRecordSalvage.h"
#include "NTFSRunList.h"

using namespace harbex::test;

namespace {

// Mapping pairs of `count` runs of 2 clusters each, 3 clusters apart.
std::vector<uint8_t> ManyRuns(int count) {
    std::vector<uint8_t> runs;
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t> pair = {0x21, 2, static_cast<uint8_t>(i == 0 ? 0x40 : 3), 0};
        runs.insert(runs.end(), pair.begin(), pair.end());
    }
    runs.push_back(0);
    return runs;
}

// What the second sector's loss leaves of a record; the record as it stands
// then, undone.
struct Salvage {
    bool kept = false;
    SalvagedRecord salvaged;
    std::vector<uint8_t> record;
};

Salvage SalvageFirstSector(std::vector<uint8_t> record) {
    Salvage result;
    std::fill(record.begin() + 512, record.end(), 0xA5);
    result.kept = SalvageFileRecord(record.data(), 1024, 512, &result.salvaged);
    if (result.kept) {
        EXPECT_TRUE(CNTFSFileRecord::IsValid(record.data(), 1024));
        CNTFSFileRecord::UnfixupFileRecord(record.data(), 1024);
    }
    result.record = record;
    return result;
}

}  // namespace

// A run list that runs on into the lost sector keeps its whole pairs before
// it, and its header still says how many VCNs the stream has.
TEST(NTFSRecordSalvage, ARunListIsCutAfterItsLastWholePair) {
    NTFSRecordBuilder builder;
    builder.AddStandardInformation(1, 2, 3, 0x20);
    builder.AddFileName(5, u"fragmented.bin");
    const size_t data = builder.AddNonResident(0x80, ManyRuns(100), 0, 199, 200 * 4096);
    const Salvage salvage = SalvageFirstSector(builder.Finish());
    ASSERT_TRUE(salvage.kept);
    EXPECT_TRUE(salvage.salvaged.lost);
    const uint8_t* attribute =
        CNTFSFileRecord::FindAttibute(salvage.record.data(), 1024, kNTFSData, 0);
    ASSERT_NE(attribute, nullptr);
    EXPECT_EQ(attribute - salvage.record.data(), static_cast<long>(data));
    EXPECT_EQ(CNTFSFileRecordAttribute::GetLastVCN(attribute), 199);
    CNTFSDataRunList runs;
    const uint32_t offset = CNTFSFileRecordAttribute::GetDataRunsOffset(attribute);
    ASSERT_TRUE(runs.InitFromBuffer(attribute + offset,
                                    static_cast<int>(ReadLE32(attribute + 4) - offset)));
    // The pairs that lie whole in the sector read.
    const auto whole = static_cast<int64_t>((512 - (data + offset)) / 4);
    EXPECT_EQ(runs.GetTotalClusters(), 2 * whole);
    EXPECT_EQ(runs.GetLCN(2 * whole - 1), 0x40 + 3 * (whole - 1) + 1);
}

// What reaches past the sector read otherwise is left out, and said to be;
// a record that ends inside it loses nothing; a torn sector keeps nothing.
TEST(NTFSRecordSalvage, WhatTheFirstSectorCannotHoldIsLeftOut) {
    NTFSRecordBuilder resident;
    resident.AddFileName(5, u"README.txt");
    resident.AddResident(0x80, std::vector<uint8_t>(600, 'r'));
    const Salvage cut = SalvageFirstSector(resident.Finish());
    ASSERT_TRUE(cut.kept);
    EXPECT_TRUE(cut.salvaged.lost);
    EXPECT_EQ(cut.salvaged.leftOutDataBytes, 600);
    EXPECT_EQ(CNTFSFileRecord::FindAttibute(cut.record.data(), 1024, kNTFSData, 0), nullptr);
    EXPECT_NE(CNTFSFileRecord::FindAttibute(cut.record.data(), 1024, kNTFSFileName, 0), nullptr);

    NTFSRecordBuilder small;
    small.AddFileName(5, u"small.txt");
    small.AddResident(0x80, std::vector<uint8_t>(40, 's'));
    const Salvage whole = SalvageFirstSector(small.Finish());
    ASSERT_TRUE(whole.kept);
    EXPECT_FALSE(whole.salvaged.lost);
    EXPECT_NE(CNTFSFileRecord::FindAttibute(whole.record.data(), 1024, kNTFSData, 0), nullptr);

    std::vector<uint8_t> torn = small.Finish();
    torn[510] ^= 0xFF;
    EXPECT_FALSE(SalvageFirstSector(torn).kept);
}

// A record read from a disk: whole, from its first sector when the second
// fails, not at all when the first does; the sector that failed is answered.
TEST(NTFSRecordSalvage, ARecordIsReadKeepingWhatItsSectorsThatReadHold) {
    NTFSRecordBuilder builder;
    builder.AddFileName(5, u"fragmented.bin");
    builder.AddNonResident(0x80, ManyRuns(100), 0, 199, 200 * 4096);
    std::vector<uint8_t> disk(8 * 512, 0);
    const std::vector<uint8_t> record = builder.Finish();
    std::copy(record.begin(), record.end(), disk.begin() + 4 * 512);

    struct Case {
        std::set<int64_t> failing;
        bool kept;
        int64_t unreadable;
        bool lost;
    };
    for (const Case& c : {Case{{}, true, -1, false}, Case{{5}, true, 5, true},
                          Case{{4}, false, 4, false}, Case{{4, 5}, false, 4, false}}) {
        harbex::test::FailingSectorsDevice device(disk, 512, c.failing);
        std::vector<uint8_t> read(1024);
        const RecordRead result = ReadFileRecord(device, read.data(), 1024, 4);
        EXPECT_EQ(result.kept, c.kept) << c.unreadable;
        EXPECT_EQ(result.unreadable, c.unreadable);
        EXPECT_EQ(result.salvaged.lost, c.lost) << c.unreadable;
        if (c.failing.empty()) {
            EXPECT_EQ(read, record);
        } else if (c.kept) {
            EXPECT_TRUE(CNTFSFileRecord::IsValid(read.data(), 1024));
        }
    }
}
