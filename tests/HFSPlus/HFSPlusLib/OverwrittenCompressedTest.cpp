// Deleted compressed files whose resource-fork blocks the allocation file now
// gives out: the chunks with compressed bytes there read as zeros, counted as
// overwritten, and every other chunk decodes as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <set>

#include "DataRunList.h"
#include "FileReader.h"
#include "HFSPlusDecmpfs.h"
#include "HFSPlusEndian.h"
#include "HFSPlusFileNode.h"
#include "HFSPlusProgress.h"
#include "HFSPlusTestTrees.h"
#include "HFSPlusVolume.h"

using namespace harbex::test;

namespace {

constexpr uint64_t kDecmpfsChunk = CHFSPlusDecmpfs::kChunkBytes;
// In hfsplus_compressed, 150000 bytes in three chunks whose compressed bytes
// lie in blocks 0-4 (after the chunk table in block 0), 4-36 (stored raw) and
// 36-37 of its 38-block resource fork.
constexpr const char* kZlibForkName = "zlib fork.bin";
constexpr uint64_t kZlibForkSize = 150000;
constexpr uint32_t kZlibForkBlocks = 38;

struct Decoded {
    Bytes bytes;
    int64_t overwritten = 0;
    int64_t unreadable = 0;
};

// The file as copy-out reads it: all of it in one request.
Decoded ReadWhole(IFileNode& node) {
    IFileReader* reader = node.CreateCompressFileReader(nullptr);
    if (reader == nullptr)
        return {};
    Bytes bytes(static_cast<size_t>(std::max<int64_t>(reader->GetDataSize(), 0)));
    int error = 0;
    bytes.resize(reader->ReadData(0, reinterpret_cast<char*>(bytes.data()),
                                  static_cast<uint32_t>(bytes.size()), &error));
    Decoded decoded{bytes, reader->OverwrittenBytes(), reader->UnreadableBytes()};
    reader->Release();
    return decoded;
}

// The volume's first block of the file's resource fork.
uint64_t FirstForkBlock(IFileNode& node) {
    IDataRunList* runs = dynamic_cast<CFileNode&>(node).GetDataRunList();
    DataRun* first = runs != nullptr ? runs->GetFirst() : nullptr;
    return first != nullptr && first->clusterCount == kZlibForkBlocks ? first->firstCluster : 0;
}

// A quick scan of `image`: its listed nodes, the zlib-compressed file's among them.
struct ScannedVolume {
    explicit ScannedVolume(const Bytes& image) : device(image, 512), volume(&device, false) {
        listed = IsSuccess(volume.QuickSearchFiles(&builder, &progress));
    }
    CHFSPlusFileNode* ZlibFile() {
        return dynamic_cast<CHFSPlusFileNode*>(builder.Named(kZlibForkName));
    }

    HFSPlusMemoryDevice device;
    CHFSPlusVolume volume;
    RecordingBuilder builder;
    CHFSPlusQuickFileSystemSearchProgress progress{nullptr, true};
    bool listed = false;
};

// The zlib-compressed file's catalog record as it was before the file was
// deleted, as the journal keeps it.
struct alignas(8) KeptRecord {
    HFSPlusCatalogKey key{};
    HFSPlusCatalogFile file{};
    const BTKey* Key() const { return reinterpret_cast<const BTKey*>(&key); }
    const HFSPlusCatalogRecord* Record() const {
        return reinterpret_cast<const HFSPlusCatalogRecord*>(&file);
    }
};

// Deletes the zlib-compressed file from `image`: its catalog record no longer
// holds its resource fork. What the record held before is kept in `kept`.
void DeleteZlibFile(Bytes& image, KeptRecord& kept) {
    const std::u16string name(kZlibForkName, kZlibForkName + std::strlen(kZlibForkName));
    Bytes named(2, 0);
    PutBE16(named, 0, static_cast<uint16_t>(name.size()));
    const Bytes units = Utf16BE(name);
    named.insert(named.end(), units.begin(), units.end());
    // The file record's key: its length and parent id before the name.
    const ForkPlace catalog = ForkOf(image, 272);
    const auto first = image.begin() + static_cast<std::ptrdiff_t>(catalog.firstByte);
    const auto end =
        first + static_cast<std::ptrdiff_t>(uint64_t{catalog.blocks} * GetBE32(image, 1024 + 40));
    auto at = first + 6;
    for (; at != end; ++at) {
        at = std::search(at, end, named.begin(), named.end());
        if (at == end || (ReadBE16(&at[-6]) == 4 + named.size() &&
                          ReadBE16(&at[named.size()]) == kHFSPlusFileRecord)) {
            break;
        }
    }
    ASSERT_NE(at, end);
    kept.key.keyLength = static_cast<uint16_t>(4 + named.size());
    kept.key.parentID = ReadBE32(&at[-4]);
    kept.key.nodeName.length = static_cast<uint16_t>(name.size());
    std::copy(name.begin(), name.end(), kept.key.nodeName.unicode);
    uint8_t* record = &at[named.size()];
    std::memcpy(&kept.file, record, sizeof(kept.file));
    flipCatalogFile(&kept.file);
    // A copy: the record's fields are packed, too loose for a reference.
    const uint32_t forkBlocks = kept.file.resourceFork.extents[0].blockCount;
    ASSERT_EQ(forkBlocks, kZlibForkBlocks);
    std::memset(record + offsetof(HFSPlusCatalogFile, resourceFork), 0, sizeof(HFSPlusForkData));
}

struct TakenBlocksCase {
    const char* what;
    std::set<uint32_t> inUse;       // blocks of the fork the allocation file gives out
    std::set<uint64_t> zeroChunks;  // chunks read as zeros
};

}  // namespace

TEST(OverwrittenCompressedFiles, ChunksOnBlocksInUseReadAsZerosCountedOverwritten) {
    const Bytes& original = HFSPlusImage("hfsplus_compressed");
    ASSERT_FALSE(original.empty());
    const std::vector<HFSPlusManifestEntry> entries =
        ReadHFSPlusManifest("hfsplus_compressed").entries;
    const auto listed = std::find_if(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.path == std::string("/") + kZlibForkName;
    });
    ASSERT_NE(listed, entries.end());

    // A live file is read whole though every block of its fork is in use.
    Bytes whole;
    uint64_t forkStart = 0;
    {
        ScannedVolume scanned(original);
        ASSERT_TRUE(scanned.listed);
        CHFSPlusFileNode* node = scanned.ZlibFile();
        ASSERT_NE(node, nullptr);
        forkStart = FirstForkBlock(*node);
        ASSERT_NE(forkStart, 0u);
        const Decoded live = ReadWhole(*node);
        EXPECT_EQ(Sha256Of(live.bytes), listed->sha256);
        EXPECT_EQ(live.overwritten, 0);
        whole = live.bytes;
    }
    ASSERT_EQ(whole.size(), kZlibForkSize);

    Bytes deleted = original;
    KeptRecord kept;
    ASSERT_NO_FATAL_FAILURE(DeleteZlibFile(deleted, kept));
    const uint64_t bitmap = ForkOf(original, 112).firstByte;
    const TakenBlocksCase cases[] = {
        {"no block in use", {}, {}},
        {"a block of the first chunk's compressed bytes", {2}, {0}},
        {"a block of the raw chunk", {20}, {1}},
        {"a block two chunks share", {36}, {1, 2}},
        {"blocks of the first and the last chunk", {3, 37}, {0, 2}},
    };
    for (const TakenBlocksCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes image = deleted;
        for (uint32_t k = 0; k < kZlibForkBlocks; ++k) {
            const uint64_t block = forkStart + k;
            const uint8_t bit = static_cast<uint8_t>(0x80 >> (block % 8));
            uint8_t& byte = image[bitmap + block / 8];
            byte = c.inUse.count(k) ? byte | bit : byte & ~bit;
        }
        ScannedVolume scanned(image);
        ASSERT_TRUE(scanned.listed);
        // Listed from the journal's copy of its record, as a deleted file is.
        CHFSPlusFileNode node(&scanned.volume, kept.Key(), kept.Record(), 1);
        ASSERT_TRUE(node.IsDeleted());

        Bytes expected = whole;
        int64_t zeros = 0;
        for (uint64_t k : c.zeroChunks) {
            const uint64_t end = std::min(kZlibForkSize, (k + 1) * kDecmpfsChunk);
            std::fill(expected.begin() + k * kDecmpfsChunk, expected.begin() + end, 0);
            zeros += static_cast<int64_t>(end - k * kDecmpfsChunk);
        }
        const Decoded read = ReadWhole(node);
        EXPECT_TRUE(read.bytes == expected);
        EXPECT_EQ(read.overwritten, zeros);
    }
}

// A fork whose chunk table newer data took gives nothing to decode: what is
// read is zeros, all of it counted as overwritten.
TEST(OverwrittenCompressedFiles, ATakenChunkTableIsAllOverwritten) {
    Bytes image = HFSPlusImage("hfsplus_compressed");
    ASSERT_FALSE(image.empty());
    KeptRecord kept;
    ASSERT_NO_FATAL_FAILURE(DeleteZlibFile(image, kept));
    ScannedVolume scanned(image);
    ASSERT_TRUE(scanned.listed);
    // Every block of the fork stays in use: deleted, all are taken.
    CHFSPlusFileNode node(&scanned.volume, kept.Key(), kept.Record(), 1);
    const Decoded read = ReadWhole(node);
    ASSERT_FALSE(read.bytes.empty());
    EXPECT_TRUE(
        std::all_of(read.bytes.begin(), read.bytes.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(read.overwritten, static_cast<int64_t>(read.bytes.size()));
}

// A chunk whose compressed bytes were damaged in place costs only itself: what
// it cannot give is zeros, counted as unreadable, and the chunks after it are
// read as before.
TEST(DamagedCompressedFiles, AChunkThatDoesNotDecodeCostsOnlyItself) {
    const Bytes& original = HFSPlusImage("hfsplus_compressed");
    ASSERT_FALSE(original.empty());
    Bytes whole;
    Bytes damaged = original;
    {
        ScannedVolume scanned(original);
        ASSERT_TRUE(scanned.listed);
        CHFSPlusFileNode* node = scanned.ZlibFile();
        ASSERT_NE(node, nullptr);
        whole = ReadWhole(*node).bytes;
        // Block 2 of the fork lies inside the first chunk's zlib stream.
        const uint64_t blockSize = scanned.volume.GetBlockSize();
        const uint64_t at = (FirstForkBlock(*node) + 2) * blockSize;
        std::fill(damaged.begin() + at, damaged.begin() + at + blockSize, 0xFF);
    }
    ASSERT_EQ(whole.size(), kZlibForkSize);

    ScannedVolume scanned(damaged);
    ASSERT_TRUE(scanned.listed);
    CHFSPlusFileNode* node = scanned.ZlibFile();
    ASSERT_NE(node, nullptr);
    const Decoded read = ReadWhole(*node);
    ASSERT_EQ(read.bytes.size(), whole.size());
    EXPECT_EQ(read.overwritten, 0);
    ASSERT_GT(read.unreadable, 0);
    ASSERT_LE(read.unreadable, static_cast<int64_t>(kDecmpfsChunk));
    // Whatever the first chunk gave before its stream failed, then zeros to its end.
    const auto lost = read.bytes.begin() + (kDecmpfsChunk - read.unreadable);
    EXPECT_TRUE(
        std::all_of(lost, read.bytes.begin() + kDecmpfsChunk, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::equal(read.bytes.begin() + kDecmpfsChunk, read.bytes.end(),
                           whole.begin() + kDecmpfsChunk));
}

// Inline compressed data whose header states far more than it decodes to:
// the file is listed as long as its data, and its end is known to be missing.
TEST(DamagedCompressedFiles, AnInlineSizePastItsDataIsCutToIt) {
    Bytes image = HFSPlusImage("hfsplus_compressed");
    ASSERT_FALSE(image.empty());
    // "zlib inline.txt": a decmpfs header of type 3 stating 3000 bytes.
    const Bytes header = {'f', 'p', 'm', 'c', 3, 0, 0, 0, 0xB8, 0x0B, 0, 0, 0, 0, 0, 0};
    const auto at = std::search(image.begin(), image.end(), header.begin(), header.end());
    ASSERT_NE(at, image.end());
    at[13] = 0x01;  // 3000 + 2^40 bytes

    ScannedVolume scanned(image);
    ASSERT_TRUE(scanned.listed);
    auto* node = dynamic_cast<CHFSPlusFileNode*>(scanned.builder.Named("zlib inline.txt"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->GetFileSize(), 3000);
    EXPECT_TRUE(node->EndNotFound());
    const Decoded read = ReadWhole(*node);
    EXPECT_EQ(read.bytes.size(), 3000u);
    EXPECT_EQ(read.unreadable, 0);
}
