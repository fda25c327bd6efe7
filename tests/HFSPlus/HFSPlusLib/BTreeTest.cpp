// B-tree nodes, record readers, key orders, and searches and walks over
// damaged trees.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "HFSPlusBTNode.h"
#include "HFSPlusBTreeOptions.h"
#include "HFSPlusProgress.h"
#include "HFSPlusRawfile.h"
#include "HFSPlusTestTrees.h"
#include "HFSPlusVolume.h"

using namespace harbex::test;

namespace {

// One row of the node-check table: a name for the test, a maker run fresh for each test so that no
// case shares bytes with another, and whether IsValidNode must accept the bytes.
struct NodeCase {
    const char* name;
    std::function<Bytes()> make;
    bool valid;
};

// A leaf node, kind -1, with two records of 20 and 30 bytes. Only the height changes between the
// valid case and the invalid one.
Bytes LeafOf(uint16_t size, uint8_t height) {
    return MakeNode(size, -1, height, {Bytes(20, 1), Bytes(30, 2)});
}

class NodeCheck : public ::testing::TestWithParam<NodeCase> {};

// A node that must be read with exactly its own bytes (the sanitizers see any overread).
struct ExactNode {
    // The buffer member is declared before the node, so it is set first. The comma expression
    // copies the bytes in before the pointer reaches CHFSPlusBTNode, which then sees a block of
    // exactly bytes.size() bytes.
    explicit ExactNode(const Bytes& bytes)
        : buffer(new unsigned char[bytes.size()]),
          node((std::memcpy(buffer, bytes.data(), bytes.size()), buffer),
               static_cast<unsigned short>(bytes.size()), 1) {}
    unsigned char* buffer;
    CHFSPlusBTNode node;
};

// The node holding the on-disk key is gone once this returns, so the caller gets only the copy
// that ReadKey made. Wrap it in KeyPtr to free it.
BTKey* Key(const Bytes& onDisk) {
    // Keys compared by the trees are converted copies, as the readers make them.
    ExactNode holder(MakeNode(1024, -1, 1, {onDisk}));
    BTKey* key = nullptr;
    CHFSPlusCatalog::ReadKey(&holder.node, 0, key);
    return key;
}

// Keys from ReadKey and KeyRead are released here as unsigned char arrays, which is how every key
// in this file is freed.
struct KeyDeleter {
    void operator()(BTKey* key) const { delete[] reinterpret_cast<unsigned char*>(key); }
};
using KeyPtr = std::unique_ptr<BTKey, KeyDeleter>;

}  // namespace

// The node is read through the bytes' own length, so a check that strays past a short node shows
// up under the sanitizers.
TEST_P(NodeCheck, AcceptsOnlyWellFormedNodes) {
    const Bytes node = GetParam().make();
    EXPECT_EQ(CHFSPlusBTNode::IsValidNode(node.data(), static_cast<unsigned short>(node.size())),
              GetParam().valid);
}

// MakeNode's second argument is the node kind (-1 leaf, 0 index, 1 header, 3 no known kind) and
// the third is the height. An index node passes at height 7, but a leaf must be of height 1 and a
// header of height 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NodeCheck,
    ::testing::Values(NodeCase{"Leaf4096", [] { return LeafOf(4096, 1); }, true},
                      NodeCase{"LeafOfHeight2", [] { return LeafOf(4096, 2); }, false},
                      NodeCase{"Size600", [] { return Bytes(600, 0); }, false},
                      NodeCase{"HeaderOfHeight1", [] { return MakeNode(512, 1, 1, {}); }, false},
                      NodeCase{"UnknownKind", [] { return MakeNode(512, 3, 0, {}); }, false},
                      NodeCase{"IndexAnyHeight", [] { return MakeNode(512, 0, 7, {Bytes(12, 0)}); },
                               true},
                      NodeCase{"OffsetsNotRising",
                               [] {
                                   // Record 0's offset sits in the last two bytes and record 1's
                                   // in the two before them. Setting record 1 to 10 puts it below
                                   // record 0's start, so the offsets no longer rise.
                                   Bytes n = LeafOf(512, 1);
                                   PutBE16(n, 512 - 4, 10);
                                   return n;
                               },
                               false},
                      // More record slots than the node has bytes: no slot is read outside it.
                      NodeCase{"CountBeyondNode",
                               [] {
                                   // The record count is stored at offset 10 of the node. 0xFFFF
                                   // slots would need far more than 512 bytes of offset table.
                                   Bytes n = LeafOf(512, 1);
                                   PutBE16(n, 10, 0xFFFF);
                                   return n;
                               },
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both faults sit in one 512-byte ExactNode, so any read past a record's bounds that also leaves
// the node is caught.
TEST(RecordReaders, StayInsideTheirRecord) {
    // A key length far beyond the node, and a thread record cut by the node's end.
    Bytes longKey = CatalogKey(2, u"name");
    // A key length of 0x7FF0 reaches past both the record and the node. ReadKey still succeeds and
    // gives parent 2, but ReadData must fail and leave the pointer null.
    PutBE16(longKey, 0, 0x7FF0);
    Bytes thread = CatalogKey(16, u"");
    // A folder-thread record: type 3, reserved bytes, parent 2, a name length of 4, then the four
    // UTF-16 units "abcd". ReadData returns its fields from just these bytes.
    const Bytes threadData = {0, 3, 0, 0, 0, 0, 0, 2, 0, 4, 0, 'a', 0, 'b', 0, 'c', 0, 'd'};
    thread.insert(thread.end(), threadData.begin(), threadData.end());
    ExactNode leaf(MakeNode(512, -1, 1, {longKey, thread}));

    BTKey* key = nullptr;
    EXPECT_EQ(CHFSPlusCatalog::ReadKey(&leaf.node, 0, key), 0u);
    KeyPtr kept(key);
    EXPECT_EQ(uint32_t{key->catalog.parentID}, 2u);
    unsigned char* data = nullptr;
    EXPECT_TRUE(IsFailure(CHFSPlusCatalog::ReadData(&leaf.node, 0, data)));
    EXPECT_EQ(data, nullptr);

    ASSERT_EQ(CHFSPlusCatalog::ReadData(&leaf.node, 1, data), 0u);
    const auto* record = reinterpret_cast<HFSPlusCatalogRecord*>(data);
    EXPECT_EQ(int16_t{record->thread.recordType}, kHFSPlusFolderThreadRecord);
    EXPECT_EQ(uint32_t{record->thread.parentID}, 2u);
    EXPECT_EQ(uint16_t{record->thread.nodeName.length}, 4u);
    delete[] data;

    // The child pointer after an index key must lie inside the record too.
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    CHFSPlusVolume volume(&device, false);
    ExactNode index(MakeNode(512, 0, 2, {longKey}));
    // An index record whose key length runs past the record has no readable child pointer, so
    // GetChild returns 0.
    EXPECT_EQ(volume.GetCatalogTree()->GetChild(&index.node, 0), 0u);
}

// The record is a 14-byte key (length 12, file id 77 at offset 4) followed by a 16-byte
// inline-data header and 8 data bytes. The stored size of 0xFFFFFF00 is cut to the 8 bytes
// actually present, which makes the clone 16 + 8 = 24 bytes.
TEST(RecordReaders, InlineAttributeDataIsCappedToItsRecord) {
    Bytes record(14, 0);
    PutBE16(record, 0, 12);  // key length: empty name
    PutBE32(record, 4, 77);
    Bytes data(16 + 8, 0xAB);
    PutBE32(data, 0, kHFSPlusAttrInlineData);
    PutBE32(data, 12, 0xFFFFFF00);  // claims nearly 4 GiB
    record.insert(record.end(), data.begin(), data.end());
    ExactNode leaf(MakeNode(512, -1, 1, {record}));
    unsigned char* copy = nullptr;
    ASSERT_EQ(CHFSPlusAttribute::ReadData(&leaf.node, 0, copy), 0u);
    EXPECT_EQ(uint32_t{reinterpret_cast<HFSPlusAttrRecord*>(copy)->inlineData.attrSize}, 8u);
    unsigned char* clone = CHFSPlusAttribute::CloneRecord(copy);
    EXPECT_EQ(CHFSPlusAttribute::RecordSize(clone), 24u);
    delete[] clone;
    delete[] copy;
}

// After the 20-byte resize, 5 units take 10 bytes and the fixed part takes 10, so the record is
// exactly 20 bytes and passes.
TEST(RecordReaders, ThreadCheckCapsTheNameLength) {
    Bytes thread = {0, 4, 0, 0, 0, 0, 0, 2};
    thread.resize(610, 'x');
    PutBE16(thread, 8, 300);  // 2 x 300 + 10 == 610, but a name holds 255 units
    EXPECT_FALSE(CHFSPlusBTNode::IsValidCatalogThread(thread.data(), 610));
    thread.resize(20);
    PutBE16(thread, 8, 5);
    EXPECT_TRUE(CHFSPlusBTNode::IsValidCatalogThread(thread.data(), 20));
}

// Each case gives the expected sign for the comparison under 0xCF (the folded column) and under
// 0xBC (the binary column). For example, "Zebra" sorts after "apple" when folded but before it in
// binary, because 'Z' is lower than 'a'.
TEST(KeyOrders, CaseFoldingAndBinaryCatalogOrder) {
    struct Case {
        std::u16string a;
        std::u16string b;
        int folded;
        int binary;
    };
    const Case cases[] = {
        {u"abc", u"ABC", 0, 1},      {u"a", u"b", -1, -1},
        {u"ab", u"abc", -1, -1},     {u"a\u200Cb", u"ab", 0, 1},
        {u"a:b", u"a/b", 0, 0},      {u"\u00C9t\u00E9", u"\u00E9T\u00C9", 0, -1},
        {u"Zebra", u"apple", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()));
        KeyPtr a(Key(CatalogKey(5, c.a)));
        KeyPtr b(Key(CatalogKey(5, c.b)));
        EXPECT_EQ(CHFSPlusCatalog::CompareKey(a.get(), b.get(), 0xCF), c.folded);
        EXPECT_EQ(CHFSPlusCatalog::CompareKey(a.get(), b.get(), 0xBC), c.binary);
    }
    // The parent id is compared before the name, so parent 4 "z" is less than parent 5 "a".
    KeyPtr low(Key(CatalogKey(4, u"z")));
    KeyPtr high(Key(CatalogKey(5, u"a")));
    EXPECT_EQ(CHFSPlusCatalog::CompareKey(low.get(), high.get(), 0xCF), -1);

    // Lengths beyond 255 units compare 255 of them.
    KeyPtr huge(Key(CatalogKey(5, std::u16string(300, u'x'))));
    KeyPtr capped(Key(CatalogKey(5, std::u16string(255, u'x'))));
    EXPECT_EQ(CHFSPlusCatalog::CompareKey(huge.get(), capped.get(), 0xCF), 0);
}

// A catalog record compares in place as the copy of its key does, short
// keys and long names included, and an unreadable record is refused.
TEST(KeyOrders, ACatalogRecordComparesAsItsKeyCopy) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_2048"), 512);
    CHFSPlusVolume volume(&device, false);
    CHFSPlusCatalog* catalog = volume.GetCatalogTree();
    ASSERT_NE(catalog, nullptr);
    // Four bytes of data follow each key, so every record runs past its key.
    auto withData = [](Bytes key) {
        key.insert(key.end(), {0, 1, 0, 0});
        return key;
    };
    const std::vector<Bytes> records = {
        withData(CatalogKey(4, u"z")),
        withData(CatalogKey(5, u"A")),
        withData(CatalogKey(5, u"b")),
        withData(CatalogKey(6, u"")),
        withData(CatalogKey(0x80000001, u"x")),
        withData(CatalogKey(5, std::u16string(300, u'x'))),
        {0, 2, 0, 5, 0xAA, 0xBB},  // a key cut short inside the parent id
    };
    ExactNode holder(MakeNode(4096, -1, 1, records));
    const Bytes searched[] = {CatalogKey(5, u"a"),     CatalogKey(5, u""),
                              CatalogKey(4, u"zz"),    CatalogKey(7, u"a"),
                              CatalogKey(0, u""),      CatalogKey(0x80000001, u"x"),
                              CatalogKey(0x50000, u"")};
    // For every record and every searched key, CompareRecord on the node in place must give the
    // same order as Compare on KeyRead's copy.
    for (const Bytes& onDisk : searched) {
        KeyPtr key(Key(onDisk));
        for (unsigned short n = 0; n < records.size(); ++n) {
            SCOPED_TRACE(testing::Message()
                         << "record " << n << ", parent " << uint32_t{key->catalog.parentID});
            KeyPtr copy(catalog->KeyRead(&holder.node, n));
            ASSERT_NE(copy, nullptr);
            // Order starts at 2, a value no comparison returns, so a CompareRecord that leaves it
            // unset cannot pass for a real answer.
            int order = 2;
            ASSERT_TRUE(catalog->CompareRecord(&holder.node, n, key.get(), order));
            EXPECT_EQ(order, catalog->Compare(copy.get(), key.get()));
        }
        int order = 2;
        // records.size() is one past the last record, so CompareRecord must refuse it.
        EXPECT_FALSE(catalog->CompareRecord(
            &holder.node, static_cast<unsigned short>(records.size()), key.get(), order));
    }
}

// A miss must leave found at 0 and the record pointer null, and a hit must return the record.
// Parent 2 with an empty name matches the root folder's thread record, and "readme.TXT" matching
// shows the fixture's catalog folds case.
TEST(BTreeSearch, FindsLiveKeysAndClearsTheResultOtherwise) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_2048"), 512);
    CHFSPlusVolume volume(&device, false);
    ASSERT_EQ(volume.GetLastError(), 0u);
    struct Lookup {
        uint32_t parent;
        std::u16string name;
        bool found;
    };
    // "Many" holds 1500 files spread over many leaves.
    const Lookup lookups[] = {{2, u"README.txt", true},   {2, u"readme.TXT", true},
                              {2, u"Many", true},         {2, u"nothing here", false},
                              {0xFFFFFF, u"late", false}, {2, u"", true}};
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(std::string(lookup.name.begin(), lookup.name.end()));
        KeyPtr key(Key(CatalogKey(lookup.parent, lookup.name)));
        HFSPlusSearchResult result{};
        unsigned char* record = nullptr;
        volume.Search(CHFSPlusVolume::kCatalogTree, key.get(), result, &record);
        EXPECT_EQ(result.found, lookup.found ? 1 : 0);
        EXPECT_EQ(record != nullptr, lookup.found);
        delete[] record;
    }
    KeyPtr many(Key(CatalogKey(2, u"Many")));
    HFSPlusSearchResult result{};
    unsigned char* record = nullptr;
    ASSERT_EQ(volume.Search(CHFSPlusVolume::kCatalogTree, many.get(), result, &record), 0u);
    // The folder's own id is read from its record and becomes the parent of the files inside it.
    // Names at the start, middle and end of the 1500 check searches that reach into different
    // leaves.
    const uint32_t folder = reinterpret_cast<HFSPlusCatalogRecord*>(record)->folder.folderID;
    delete[] record;
    for (const char16_t* name : {u"file 0001.txt", u"file 0777.txt", u"file 1500.txt"}) {
        KeyPtr key(Key(CatalogKey(folder, name)));
        volume.Search(CHFSPlusVolume::kCatalogTree, key.get(), result, nullptr);
        EXPECT_EQ(result.found, 1);
    }
}

TEST(BTreeSearch, ChildPointerLoopsEndCleanly) {
    Bytes image = HFSPlusImage("hfsplus_2048");
    // The count from the intact image is the baseline each damaged copy must equal.
    size_t everyRecord = 0;
    {
        HFSPlusMemoryDevice device(image, 512);
        CHFSPlusVolume volume(&device, false);
        RecordingBuilder builder;
        CHFSPlusQuickFileSystemSearchProgress progress(nullptr, true);
        ASSERT_TRUE(IsSuccess(volume.QuickSearchFiles(&builder, &progress)));
        everyRecord = builder.nodes.size();
    }
    // nodeSize, the root number and the first and last leaf numbers are read from the header
    // record, which starts 14 bytes into node 0 of the catalog fork.
    const ForkPlace catalog = ForkOf(image, 272);
    const uint16_t nodeSize = ReadBE16(image.data() + catalog.firstByte + 14 + 18);
    const uint32_t root = GetBE32(image, catalog.firstByte + 14 + 2);
    // The root's first child pointer leads back to the root.
    const uint64_t rootAt = catalog.firstByte + uint64_t{root} * nodeSize;
    // The last two bytes of a node hold record 0's offset. The child pointer comes right after the
    // 2-byte key length and the keyLength bytes of key.
    const uint16_t firstRecord = ReadBE16(image.data() + rootAt + nodeSize - 2);
    const uint16_t keyLength = ReadBE16(image.data() + rootAt + firstRecord);
    PutBE32(image, rootAt + firstRecord + 2 + keyLength, root);

    {
        // The leaves, linked to each other, still answer.
        HFSPlusMemoryDevice device(image, 512);
        CHFSPlusVolume volume(&device, false);
        ASSERT_EQ(volume.GetLastError(), 0u);
        KeyPtr key(Key(CatalogKey(2, u"README.txt")));
        HFSPlusSearchResult result{};
        EXPECT_TRUE(
            IsSuccess(volume.Search(CHFSPlusVolume::kCatalogTree, key.get(), result, nullptr)));
        EXPECT_EQ(result.found, 1);
        RecordingBuilder builder;
        CHFSPlusQuickFileSystemSearchProgress progress(nullptr, true);
        EXPECT_TRUE(IsSuccess(volume.QuickSearchFiles(&builder, &progress)));
        EXPECT_EQ(builder.nodes.size(), everyRecord);
    }
    // With the root unreadable and the last leaf linked back to the first,
    // the leaf walk ends too, with every leaf read once.
    image[rootAt + 8] = 5;  // no kind of node
    const uint32_t firstLeaf = GetBE32(image, catalog.firstByte + 14 + 10);
    const uint32_t lastLeaf = GetBE32(image, catalog.firstByte + 14 + 14);
    // A node's first four bytes are its forward link, so the last leaf now points back to the
    // first.
    PutBE32(image, catalog.firstByte + uint64_t{lastLeaf} * nodeSize, firstLeaf);
    HFSPlusMemoryDevice device(image, 512);
    CHFSPlusVolume volume(&device, false);
    ASSERT_EQ(volume.GetLastError(), 0u);
    // A key past every record forces the search to the end of the leaf chain. The search must stop
    // with a failure rather than loop.
    KeyPtr beyond(Key(CatalogKey(0x7FFFFFF0, u"z")));
    HFSPlusSearchResult result{};
    EXPECT_TRUE(
        IsFailure(volume.Search(CHFSPlusVolume::kCatalogTree, beyond.get(), result, nullptr)));
    RecordingBuilder builder;
    CHFSPlusQuickFileSystemSearchProgress progress(nullptr, true);
    EXPECT_TRUE(IsSuccess(volume.QuickSearchFiles(&builder, &progress)));
    EXPECT_EQ(builder.nodes.size(), everyRecord);
}

// A leaf record that cannot be read (its key length runs past the record)
// costs only that record: the leaf's other records and the leaves after it
// are still listed.
TEST(BTreeTraverse, AnUnreadableRecordLosesOnlyItsFile) {
    Bytes image = HFSPlusImage("hfsplus_catalog");
    const ForkPlace catalog = ForkOf(image, 272);
    const uint16_t nodeSize = ReadBE16(image.data() + catalog.firstByte + 14 + 18);
    // The record keyed "f0-26.txt".
    const std::string name = "f0-26.txt";
    Bytes key;
    for (char c : name)
        key.insert(key.end(), {0, static_cast<uint8_t>(c)});
    // The name's UTF-16 units are searched for within the catalog fork's blocks. They begin 8
    // bytes after the key length: 2 for the length, 4 for the parent id and 2 for the name length.
    const auto found = std::search(image.begin() + catalog.firstByte,
                                   image.begin() + catalog.firstByte + catalog.blocks * 512ull,
                                   key.begin(), key.end());
    const uint64_t nameAt = found - image.begin();
    // Rounding the offset down to a multiple of nodeSize within the fork gives the start of the
    // node holding the name. That node must be a leaf for the test to mean anything.
    const uint64_t nodeAt = catalog.firstByte + (nameAt - catalog.firstByte) / nodeSize * nodeSize;
    ASSERT_EQ(static_cast<int8_t>(image[nodeAt + 8]), kBTLeafNode);
    PutBE16(image, nameAt - 8, 0x7FF0);  // the key length

    HFSPlusMemoryDevice device(image, 512);
    CHFSPlusVolume volume(&device, false);
    RecordingBuilder builder;
    CHFSPlusQuickFileSystemSearchProgress progress(nullptr, true);
    EXPECT_TRUE(IsSuccess(volume.QuickSearchFiles(&builder, &progress)));
    EXPECT_EQ(builder.Named(name), nullptr);
    for (const char* kept : {"f0-25.txt", "f0-27.txt", "f0-28.txt", "f3-29.txt"})
        EXPECT_NE(builder.Named(kept), nullptr) << kept;
    EXPECT_EQ(builder.nodes.size(), 124u);  // the root, 4 folders and 120 files, less one
}

// An all-zero fork gives the tree file no extents, so the catalog must report an error, have no
// header record, and fail a search.
TEST(BTreeOptions, AFailedTreeFileIsReportedAsAFailure) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    CHFSPlusVolume volume(&device, false);
    const HFSPlusForkData empty{};
    CHFSPlusRawfile file(&volume, 4, empty);
    CHFSPlusCatalog catalog(&volume, &file);
    EXPECT_TRUE(IsFailure(catalog.GetLastError()));
    EXPECT_EQ(catalog.GetHeaderRec(), nullptr);
    HFSPlusSearchResult result{};
    KeyPtr key(Key(CatalogKey(2, u"a.txt")));
    EXPECT_TRUE(IsFailure(catalog.Search(key.get(), result, nullptr)));
}

// Traverse given no progress object returns 0 and passes no node to the builder.
TEST(BTreeTraverse, WithoutProgressNothingPastTheRootIsRead) {
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_512"), 512);
    CHFSPlusVolume volume(&device, false);
    RecordingBuilder builder;
    EXPECT_EQ(volume.GetCatalogTree()->Traverse(&builder, nullptr), 0u);
    EXPECT_TRUE(builder.nodes.empty());
}
