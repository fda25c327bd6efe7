/*
 * Tests how properties are built from NTFS file records assembled with NTFSRecordBuilder, and what
 * size and extents a CNTFSFileNode reports from them. Build views a record as lying at 1000 and
 * builds its properties, optionally giving back the parent it chose. SizeAndExtents hands
 * properties to a fresh node and lists its file size and data runs. The cases cover the choice of
 * name and parent, resident and non-resident data, clusters no run maps, records read in part or
 * lost and listed from an index key, flag mapping, cloning, records of an earlier format and
 * metadata records.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <tuple>
#include <utility>

#include "NTFSFileNode.h"
#include "NTFSFileProperties.h"
#include "NTFSMetaFile.h"
#include "NTFSRecordBuilder.h"
#include "NTFSRecordSalvage.h"
#include "NTFSVolumeBitmap.h"

using namespace harbex::test;

namespace {

std::unique_ptr<CNTFSFileProperties> Build(const std::vector<uint8_t>& record,
                                           int64_t bytesPerCluster = 4096,
                                           int64_t* parent = nullptr) {
    // The record is viewed as lying at 1000. That is why resident data and records rebuilt from an
    // index report 1000 as their first cluster or start sector.
    CNTFSMultiFileRecord view(record.data(), static_cast<int>(record.size()), 1000, nullptr, {});
    return std::unique_ptr<CNTFSFileProperties>(
        CNTFSFilePropertiesBuilder::BuildFileProperties(1000, view, bytesPerCluster, parent));
}

using Extent = std::pair<int64_t, uint64_t>;
constexpr int64_t kUnknown = kUnknownDataRun;

// The size and extents of the node the scans make of `properties`.
std::pair<int64_t, std::vector<Extent>> SizeAndExtents(CNTFSFileProperties* properties) {
    // The properties are given to the node and never touched after it is released, so callers pass
    // them over with release().
    auto* node = new CNTFSFileNode();
    node->SetFileProperties(properties);
    std::vector<Extent> extents;
    if (IDataRunList* runs = node->GetDataRunList()) {
        for (DataRun* run = runs->GetFirst(); run != nullptr; run = runs->GetNext())
            extents.emplace_back(run->firstCluster, run->clusterCount);
    }
    const int64_t size = node->GetFileSize();
    node->Release();
    return {size, extents};
}

}  // namespace

TEST(NTFSProperties, ChoosesTheWin32NameAndTheRealParent) {
    struct Case {
        const char* what;
        const char16_t* firstName;
        uint8_t firstSpace;
        int64_t firstParent;
        const char16_t* secondName;
        uint8_t secondSpace;
        int64_t secondParent;
        const char* name;
        int64_t parent;
    } cases[] = {
        {"DOS name first, Win32 second", u"LONGNA~1.TXT", 2, 40, u"Long name.txt", 1, 40,
         "Long name.txt", 40},
        {"Win32 first, DOS second", u"Long name.txt", 1, 40, u"LONGNA~1.TXT", 2, 40,
         "Long name.txt", 40},
        {"the second parent counts when 5 or more", u"a.txt", 0, 3, u"A.TXT", 2, 40, "a.txt", 40},
    };
    // Namespace 2 is the DOS name and 1 the Win32 name, and in either order the Win32 name wins.
    // In the third case the POSIX name (namespace 0) is kept over the DOS one, and of the parents
    // 3 and 40, 40 is reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NTFSRecordBuilder builder;
        builder.AddFileName(c.firstParent, c.firstName, c.firstSpace);
        builder.AddFileName(c.secondParent, c.secondName, c.secondSpace);
        int64_t parent = -1;
        auto properties = Build(builder.Finish(), 4096, &parent);
        ASSERT_NE(properties, nullptr);
        EXPECT_STREQ(properties->GetFileName(), c.name);
        EXPECT_EQ(parent, c.parent);
    }
}

TEST(NTFSProperties, NoUsableNameGivesNoProperties) {
    NTFSRecordBuilder none;
    // A record with standard information but no file name gives null, as does a record whose only
    // name is empty.
    none.AddStandardInformation(1, 2, 3, 0);
    EXPECT_EQ(Build(none.Finish()), nullptr);
    NTFSRecordBuilder empty;
    empty.AddFileName(5, u"");
    EXPECT_EQ(Build(empty.Finish()), nullptr);
}

TEST(NTFSProperties, ResidentDataPointsAtItsRecord) {
    NTFSRecordBuilder builder(1024, 0);  // not in use: deleted
    builder.AddStandardInformation(10, 20, 30, 0x21);
    builder.AddFileName(5, u"Ünï 名.txt");
    const size_t at = builder.AddResident(0x80, std::vector<uint8_t>(100, 'x'));
    auto properties = Build(builder.Finish());
    ASSERT_NE(properties, nullptr);
    EXPECT_STREQ(properties->GetFileName(), "Ünï 名.txt");
    EXPECT_EQ(properties->GetFileSize(), 100);
    // 20 is the second time given to AddStandardInformation, and 0x21 its attributes, passed on
    // unchanged.
    EXPECT_EQ(properties->GetModificationTime(), 20u);
    EXPECT_EQ(properties->GetAttribute(), 0x21u);
    EXPECT_TRUE(properties->GetState() & kNTFSStateDeleted);
    IDataRunList* list = properties->GetDataRunList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsResident());
    // The resident list points 24 bytes past where AddResident placed the attribute. Its one run
    // starts at 1000, the place Build gives the record.
    EXPECT_EQ(list->GetOffset(), static_cast<int64_t>(at + 24));
    EXPECT_EQ(list->GetFirst()->firstCluster, 1000);
    list->Release();
}

TEST(NTFSProperties, SizeIsBoundByTheAllocatedClusters) {
    struct Case {
        int64_t realSize;
        int64_t size;
    } cases[] = {{20000, 12288}, {0, 12288}, {9000, 9000}};
    for (const Case& c : cases) {
        NTFSRecordBuilder builder;
        builder.AddFileName(5, u"a.bin");
        // The run bytes 0x11, 3, 0x40, 0 are one run of 3 clusters at cluster 0x40, using one byte
        // each for length and offset, then the end mark; it covers VCNs 0 to 2.
        builder.AddNonResident(0x80, {0x11, 3, 0x40, 0}, 0, 2, c.realSize);
        auto properties = Build(builder.Finish());
        ASSERT_NE(properties, nullptr);
        EXPECT_EQ(properties->GetFileSize(), c.size) << c.realSize;
    }
}

// Clusters the stream has that no run maps (a piece of the run list lost with
// a record, or cut short) are unknown: the runs after them keep their place
// and the file keeps its size.
TEST(NTFSProperties, ClustersNoRunMapsAreUnknownInTheirPlace) {
    const struct {
        const char* name;
        // {runs, first VCN, last VCN} of each piece of the stream
        std::vector<std::tuple<std::vector<uint8_t>, int64_t, int64_t>> pieces;
        std::vector<Extent> extents;
    } cases[] = {
        {"a piece missing between two",
         {{{0x11, 3, 0x40, 0}, 0, 2}, {{0x11, 3, 0x60, 0}, 6, 8}},
         {{0x40, 3}, {kUnknown, 3}, {0x60, 3}}},
        {"a run list cut short", {{{0x11, 3, 0x40, 0}, 0, 8}}, {{0x40, 3}, {kUnknown, 6}}},
        {"whole", {{{0x11, 9, 0x40, 0}, 0, 8}}, {{0x40, 9}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NTFSRecordBuilder builder;
        builder.AddFileName(5, u"a.bin");
        for (const auto& [runs, first, last] : c.pieces)
            builder.AddNonResident(0x80, runs, first, last, 9 * 4096 - 100, 0, u"", 9 * 4096);
        const auto [size, extents] = SizeAndExtents(Build(builder.Finish()).release());
        EXPECT_EQ(size, 9 * 4096 - 100);
        EXPECT_EQ(extents, c.extents);
    }
}

// A record whose second sector could not be read lists its file from the
// first: its name and size, the runs that lie whole there in place and the
// rest of its clusters unknown; a record the first sector holds whole is the
// file as it stands.
TEST(NTFSProperties, ARecordReadInPartKeepsWhatItsFirstSectorSays) {
    // 100 runs of 2 clusters, 3 clusters apart from 0x40: 70 lie whole in the
    // first sector after the name and the stream's header.
    std::vector<uint8_t> manyRuns;
    for (int i = 0; i < 100; ++i)
        manyRuns.insert(manyRuns.end(), {0x21, 2, static_cast<uint8_t>(i == 0 ? 0x40 : 3), 0});
    manyRuns.push_back(0);
    std::vector<Extent> firstRuns;
    for (int i = 0; i < 70; ++i)
        firstRuns.emplace_back(0x40 + 3 * i, 2);
    // The 30 runs in the lost sector leave 200 − 140 = 60 clusters unknown after the 70 kept.
    firstRuns.emplace_back(kUnknown, 200 - 140);

    const struct {
        const char* name;
        std::function<void(NTFSRecordBuilder&)> data;
        int64_t size;
        std::vector<Extent> extents;
    } cases[] = {
        {"a run list running on into it",
         [&](NTFSRecordBuilder& b) {
             b.AddNonResident(0x80, manyRuns, 0, 199, 200 * 4096 - 7, 0, u"", 200 * 4096);
         },
         200 * 4096 - 7, firstRuns},
        {"data kept in the record running on into it",
         [](NTFSRecordBuilder& b) { b.AddResident(0x80, std::vector<uint8_t>(600, 'r')); },
         600,
         {{kUnknown, 1}}},
        {"a stream whose header runs on into it: the size its name gives",
         [](NTFSRecordBuilder& b) {
             // A 110-character name pushes the data attribute's header past byte 512. The size is
             // then the 9000 the file name states, over ceil(9000 / 4096) = 3 unknown clusters.
             b.AddFileName(5, std::u16string(110, u'n'), 2, 9000);
             b.AddNonResident(0x80, {0x11, 3, 0x40, 0}, 0, 2, 9000);
         },
         9000,
         {{kUnknown, 3}}},
        {"a record the first sector holds whole",
         [](NTFSRecordBuilder& b) {
             b.AddNonResident(0x80, {0x11, 3, 0x40, 0}, 0, 2, 9000);
         },
         9000,
         {{0x40, 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NTFSRecordBuilder builder;
        builder.AddFileName(5, u"part.bin", 1, 9000);
        c.data(builder);
        std::vector<uint8_t> record = builder.Finish();
        // Bytes from 512 on are filled with 0xA5, and SalvageFileRecord is told that only the
        // first 512 of the 1024 bytes were read. For the resident case, 600 bytes cannot lie whole
        // in 512, so the data become one unknown cluster.
        std::fill(record.begin() + 512, record.end(), 0xA5);
        SalvagedRecord salvaged;
        ASSERT_TRUE(SalvageFileRecord(record.data(), 1024, 512, &salvaged));
        // Properties are built from the whole filled record before MarkDataUnknownWhenLost applies
        // what the salvage found.
        CNTFSFileProperties* properties = Build(record).release();
        ASSERT_NE(properties, nullptr);
        EXPECT_STREQ(properties->GetFileName(), "part.bin");
        CNTFSFilePropertiesBuilder::MarkDataUnknownWhenLost(properties, 4096, salvaged);
        const auto [size, extents] = SizeAndExtents(properties);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(extents, c.extents);
    }
}

// A file whose record could not be read at all is listed as its folder's
// index names it: name and size, where its data lie unknown; a folder as a
// folder.
TEST(NTFSProperties, AnIndexEntryListsAFileWhoseRecordIsLost) {
    const struct {
        const char* name;
        std::u16string fileName;
        uint32_t flags;
        bool listed;
        bool folder;
        std::vector<Extent> extents;
    } cases[] = {
        {"a file", u"lost.doc", 0x20, true, false, {{kUnknown, 3}}},
        {"a folder", u"Docs", 0x10000000, true, true, {}},
        {"a key without a name", u"", 0x20, false, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> key =
            NTFSRecordBuilder::FileNameValue(5, c.fileName, 1, 9000, c.flags, 77);
        CNTFSFileProperties* properties =
            CNTFSFilePropertiesBuilder::BuildFilePropertiesFromIndexKey(
                key.data(), static_cast<uint32_t>(key.size()), 4242, 4096, nullptr);
        ASSERT_EQ(properties != nullptr, c.listed);
        if (!c.listed)
            continue;
        EXPECT_EQ(properties->GetModificationTime(), 77u);
        EXPECT_EQ((properties->GetAttribute() & kNTFSAttributeDirectory) != 0, c.folder);
        EXPECT_EQ(properties->GetFileRecordStartSector(), 4242);
        const auto [size, extents] = SizeAndExtents(properties);
        EXPECT_EQ(size, 9000);
        EXPECT_EQ(extents, c.extents);
    }
}

// A file whose base record was read but whose name lay only in an extension
// record that could not be: listed as its folder's index names it, its data
// where the base record places them, what it does not place unknown; the
// size is the stream's where its first piece was read, else the index's.
TEST(NTFSProperties, AnIndexEntryNamesAFileWhoseNameRecordIsLost) {
    const struct {
        const char* name;
        uint16_t recordFlags;
        std::function<void(NTFSRecordBuilder&)> data;
        int64_t size;
        std::vector<Extent> extents;
    } cases[] = {
        {"the whole stream in the base record",
         1,
         [](NTFSRecordBuilder& b) {
             b.AddNonResident(0x80, {0x11, 3, 0x40, 0}, 0, 2, 12000);
         },
         12000,
         {{0x40, 3}}},
        {"only a later piece of it there",
         1,
         [](NTFSRecordBuilder& b) {
             // One run of 1 cluster at 0x41, stated for VCN 1 only, with a real size of 0.
             // Clusters 0 and 2 are unknown around it, and with the first piece missing the size
             // comes from the key, 9000.
             b.AddNonResident(0x80, {0x11, 1, 0x41, 0}, 1, 1, 0);
         },
         9000,
         {{kUnknown, 1}, {0x41, 1}, {kUnknown, 1}}},
        {"none of it there", 1, [](NTFSRecordBuilder&) {}, 9000, {{kUnknown, 3}}},
        {"a record out of use",
         0,
         [](NTFSRecordBuilder& b) {
             // With record flags 0 the base record is out of use, so its runs are not used and all
             // three clusters are unknown.
             b.AddNonResident(0x80, {0x11, 3, 0x40, 0}, 0, 2, 9000);
         },
         9000,
         {{kUnknown, 3}}},
    };
    const std::vector<uint8_t> key = NTFSRecordBuilder::FileNameValue(5, u"log.txt", 1, 9000, 0x20);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NTFSRecordBuilder builder(1024, c.recordFlags);
        c.data(builder);
        const std::vector<uint8_t> record = builder.Finish();
        CNTFSMultiFileRecord view(record.data(), static_cast<int>(record.size()), 1000, nullptr,
                                  {});
        CNTFSFileProperties* properties =
            CNTFSFilePropertiesBuilder::BuildFilePropertiesFromIndexKey(
                key.data(), static_cast<uint32_t>(key.size()), view, 4096, nullptr);
        ASSERT_NE(properties, nullptr);
        EXPECT_STREQ(properties->GetFileName(), "log.txt");
        // The start sector is the record's place, 1000, not a value from the key.
        EXPECT_EQ(properties->GetFileRecordStartSector(), 1000);
        const auto [size, extents] = SizeAndExtents(properties);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(extents, c.extents);
    }
}

TEST(NTFSProperties, CompressedAndEncryptedFlags) {
    NTFSRecordBuilder builder;
    builder.AddFileName(5, u"a.bin");
    // Data flag 0x0001 alone gives 0x800 and not 0x40 among the masked bits. With 0x4000 added
    // (0x4001), 0x40 is set and 0x800 is not.
    builder.AddNonResident(0x80, {0x11, 16, 0x40, 0}, 0, 15, 5000, 0x0001);
    EXPECT_EQ(Build(builder.Finish())->GetAttribute() & 0x840u, 0x800u);
    NTFSRecordBuilder both;
    both.AddFileName(5, u"a.bin");
    both.AddNonResident(0x80, {0x11, 16, 0x40, 0}, 0, 15, 5000, 0x4001);
    EXPECT_EQ(Build(both.Finish())->GetAttribute() & 0x840u, 0x40u);
}

TEST(NTFSNode, CloneOwnsItsPropertiesAndExtents) {
    NTFSRecordBuilder builder;
    builder.AddFileName(5, u"a.bin");
    builder.AddNonResident(0x80, {0x11, 3, 0x40, 0}, 0, 2, 9000);
    auto* node = new CNTFSFileNode();
    node->SetFileProperties(Build(builder.Finish()).release());
    // The original is released before the copy is read, so the copy's name, parent and runs cannot
    // be the original's.
    CNTFSFileNode* copy = node->Clone();
    node->Release();
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy->GetFileName(), "a.bin");
    EXPECT_EQ(copy->GetParentNodeID(), 5);
    ASSERT_NE(copy->GetDataRunList(), nullptr);
    EXPECT_EQ(copy->GetDataRunList()->GetFirst()->firstCluster, 0x40);
    copy->Release();
}

// A record an earlier format left is deleted, whatever its in-use flag says.
// Read in a geometry other than its own, its runs would name other data: a
// plain file's extents become unknown (never read), a compressed file's
// overwritten (its reader decodes unknown ranges as sparse zeros).
TEST(NTFSNode, AnEarlierFormatsRecordIsDeletedAndReadOnlyInItsOwnGeometry) {
    const int64_t unknown = kUnknownDataRun;
    const int64_t overwritten = kOverwrittenDataRun;
    struct Case {
        const char* what;
        uint16_t flags;
        uint32_t stated;
        int64_t first;
    } cases[] = {
        {"the volume's cluster size", 0, 4096, 0x40},
        {"another cluster size", 0, 1024, unknown},
        {"none stated", 0, 0, unknown},
        {"compressed, another cluster size", 0x0001, 1024, overwritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NTFSRecordBuilder builder;
        builder.AddFileName(5, u"a.bin");
        builder.AddNonResident(0x80, {0x11, 16, 0x40, 0}, 0, 15, 5000, c.flags);
        auto* node = new CNTFSFileNode();
        node->SetFileProperties(Build(builder.Finish()).release());
        ASSERT_FALSE(node->IsDeleted());
        // The stated cluster size is compared with the volume's 4096. If they are equal the run
        // stays at 0x40; if they differ or none is stated it becomes unknown, and compressed data
        // become overwritten instead. The run's length of 16 is kept in every case.
        NTFSVolumeBitmap().MarkEarlierFormatNode(*node, c.stated, 4096);
        EXPECT_TRUE(node->IsDeleted());
        DataRun* run = node->GetDataRunList()->GetFirst();
        EXPECT_EQ(run->firstCluster, c.first);
        EXPECT_EQ(run->clusterCount, 16u);
        node->Release();
    }
}

TEST(NTFSMetaFiles, ByNumberAndByNameWithFlags) {
    // Judged by number alone, record 24 counts as metadata and record 25 does not.
    EXPECT_TRUE(CIsMetaFileRecord::IsMetaFileRecord(int64_t{24}));
    EXPECT_FALSE(CIsMetaFileRecord::IsMetaFileRecord(int64_t{25}));
    struct Case {
        std::u16string name;
        uint32_t dos;
        bool meta;
    } cases[] = {{u"$Volume", 0x06, true}, {u"$Volume", 0x04, false}, {u"Volume", 0x06, false}};
    // A record counts by name only with both the leading $ and standard-information flags 0x06.
    // Flags 0x04 lack bit 0x02, and a name without $ fails even with 0x06.
    for (const Case& c : cases) {
        NTFSRecordBuilder builder(1024, 1, 3);
        builder.AddStandardInformation(1, 1, 1, c.dos);
        builder.AddFileName(5, c.name);
        std::vector<uint8_t> record = builder.Finish();
        EXPECT_EQ(CIsMetaFileRecord::IsMetaFileRecord(record.data(), 1024), c.meta);
    }
}
