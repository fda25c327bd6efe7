// The HFS+ block searcher of a complete scan over the fixture disks held in
// memory: the bit map it marks, sectors of 4 KiB, records of freed nodes,
// damaged disks and the zero sectors a read-ahead cache marks.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "Bitmap.h"
#include "ByteOrder.h"
#include "DataRunList.h"
#include "FailingSectorsDevice.h"
#include "FileNode.h"
#include "HFSPlusCompleteSearcher.h"
#include "HFSPlusTestImages.h"
#include "HFSPlusTestTrees.h"
#include "SearchedPartitionInfo.h"
#include "StorageDeviceWithCache.h"

using namespace harbex::test;

namespace {

// Feeds the whole device to a searcher in blocks, as a complete scan does.
void Scan(CHFSPlusCompleteFileSystemSearchController& searcher, IStorageDevice& device,
          IDirecotryTreeBuilder& builder, TBitmap& bitmap) {
    searcher.SetDevice(&device);
    searcher.SetDirecotryTreeBuilder(&builder);
    searcher.SetBitmap(&bitmap);
    searcher.PreparetoSearch();
    constexpr long long kBlock = 96;  // sectors: blocks end inside nodes and volumes
    for (long long first = 0; first < device.GetTotalSectors(); first += kBlock)
        searcher.AnalyzeBlock(first, std::min(kBlock, device.GetTotalSectors() - first));
    searcher.EndSearch(1);
}

// The same walk over the device through a read-ahead cache of blocks that
// size, which tells the searcher the zero sectors of each block.
void ScanThroughCache(CHFSPlusCompleteFileSystemSearchController& searcher,
                      CStorageDeviceWithCache& cache, long long blockSectors,
                      IDirecotryTreeBuilder& builder, TBitmap& bitmap) {
    ASSERT_TRUE(cache.SetBlockSize(static_cast<uint32_t>(blockSectors)));
    cache.BeginCache();
    searcher.SetDevice(&cache);
    searcher.SetDirecotryTreeBuilder(&builder);
    searcher.SetBitmap(&bitmap);
    searcher.PreparetoSearch();
    const long long total = cache.GetTotalSectors();
    for (long long block = 0; block * blockSectors < total; ++block) {
        ASSERT_TRUE(cache.SetCurCacheBlock(block));
        const long long first = block * blockSectors;
        ASSERT_NE(cache.HeldSectors(first, 1), nullptr);
        searcher.AnalyzeBlock(first, std::min(blockSectors, total - first));
    }
    searcher.EndSearch(1);
    cache.EndCache();
}

// All a search found, written out so that two searches compare.
std::string Findings(const CHFSPlusCompleteFileSystemSearchController& searcher,
                     const RecordingBuilder& builder, const TBitmap& bitmap) {
    std::ostringstream out;
    for (const auto& p : searcher.Partitions()) {
        out << "volume " << p->startSector << " " << p->sectorCount << " " << p->blockSize << " "
            << p->filesFound << " " << p->foldersFound << " " << (p->volume != nullptr) << "\n";
    }
    for (IFileNode* node : builder.nodes) {
        out << node->GetFileName() << " " << node->GetCurrentNodeID() << " "
            << node->GetParentNodeID() << " " << node->GetFileSize() << " " << node->IsDeleted();
        auto* file = dynamic_cast<CFileNode*>(node);
        IDataRunList* runs = file != nullptr ? file->GetDataRunList() : nullptr;
        for (DataRun* run = runs != nullptr ? runs->GetFirst() : nullptr; run != nullptr;
             run = runs->GetNext()) {
            out << " " << run->firstCluster << "+" << run->clusterCount;
        }
        out << "\n";
    }
    for (long long bit = 0; bit <= bitmap.GetMaxBitIndex(); ++bit) {
        if (bitmap.GetBit(bit) != 0)
            out << bit << " ";
    }
    return out.str();
}

int64_t MarkedSectors(const TBitmap& bitmap) {
    int64_t marked = 0;
    for (long long bit = 0; bit <= bitmap.GetMaxBitIndex(); ++bit)
        marked += bitmap.GetBit(bit) != 0 ? bitmap.GetSectorsPerBit() : 0;
    return marked;
}

// The sectors the live files of a volume's manifest occupy (whole blocks).
int64_t LiveFileSectors(const HFSPlusManifest& manifest, uint32_t blockSize) {
    int64_t sectors = 0;
    for (const HFSPlusManifestEntry& entry : manifest.entries) {
        if (!entry.directory && !entry.deleted)
            sectors += (entry.size + blockSize - 1) / blockSize * (blockSize / 512);
    }
    return sectors;
}

struct BitmapCase {
    const char* disk;
    const char* volume;  // whose manifest gives the block size
    int copies;
};

class HFSPlusCompleteBitmap : public ::testing::TestWithParam<BitmapCase> {};

}  // namespace

TEST_P(HFSPlusCompleteBitmap, HoldsExactlyTheLiveFilesBlocks) {
    const BitmapCase& c = GetParam();
    HFSPlusMemoryDevice device(HFSPlusImage(c.disk), 512, kStorageDeviceDisk);
    RecordingBuilder builder;
    TBitmap bitmap;
    CHFSPlusCompleteFileSystemSearchController searcher;
    Scan(searcher, device, builder, bitmap);

    const HFSPlusManifest volume = ReadHFSPlusManifest(c.volume);
    ASSERT_NE(bitmap.GetBitmapData(), nullptr);
    EXPECT_EQ(MarkedSectors(bitmap), c.copies * LiveFileSectors(volume, volume.blockSize));
    // Nothing outside the volumes is marked.
    for (int64_t sector = 0; sector < device.GetTotalSectors(); ++sector) {
        if (bitmap.GetBit(sector) == 0)
            continue;
        const bool inside = std::any_of(
            searcher.Partitions().begin(), searcher.Partitions().end(), [sector](const auto& p) {
                return p->startSector <= sector && sector < p->startSector + p->sectorCount;
            });
        EXPECT_TRUE(inside) << sector;
    }
    // Deleted files leave their sectors to the signature search.
    for (IFileNode* node : builder.nodes) {
        auto* file = dynamic_cast<CFileNode*>(node);
        if (!node->IsDeleted() || file == nullptr || file->GetDataRunList() == nullptr)
            continue;
        const auto& partition = searcher.Partitions().at(file->GetBelongedPartition());
        const int64_t perBlock = partition->blockSize / 512;
        IDataRunList* runs = file->GetDataRunList();
        for (DataRun* run = runs->GetFirst(); run != nullptr; run = runs->GetNext()) {
            const int64_t first = partition->startSector + run->firstCluster * perBlock;
            for (int64_t s = first; s < first + int64_t(run->clusterCount) * perBlock; ++s)
                EXPECT_EQ(bitmap.GetBit(s), 0) << node->GetFileName() << " " << s;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Disks, HFSPlusCompleteBitmap,
                         ::testing::Values(BitmapCase{"hfsplus_disk_gpt40", "hfsplus_journaled", 1},
                                           BitmapCase{"hfsplus_disk_two", "hfsplus_512", 2}),
                         [](const auto& info) { return std::string(info.param.disk); });

TEST(HFSPlusCompleteSearch, FindsVolumesOnFourKiBSectors) {
    // The GPT disk read in 4096-byte sectors: the volume at byte 20,480 starts at
    // sector 5, its header 1,024 bytes into that sector.
    HFSPlusMemoryDevice device(HFSPlusImage("hfsplus_disk_gpt40"), 4096, kStorageDeviceDisk);
    RecordingBuilder builder;
    TBitmap bitmap;
    CHFSPlusCompleteFileSystemSearchController searcher;
    Scan(searcher, device, builder, bitmap);

    ASSERT_EQ(searcher.GetSearchedPartitionInfo(nullptr, 0), 1);
    CSearchedPartitionInfo* record = nullptr;
    ASSERT_EQ(searcher.GetSearchedPartitionInfo(&record, 1), 1);
    const std::unique_ptr<CSearchedPartitionInfo> owned(record);
    EXPECT_EQ(record->startSector, 5u);
    EXPECT_EQ(record->GetTotalSectors(), 1112u * 512 / 4096);
    EXPECT_EQ(record->fileSystemType, static_cast<uint32_t>(FILE_SYSTEM_HFSPLUS));
    EXPECT_NE(builder.Named("stays.bin"), nullptr);
    EXPECT_NE(builder.Named("gone.txt"), nullptr);
}

TEST(HFSPlusCompleteSearch, AVolumeKnownByItsAlternateHeaderIsClaimedBeforeItIsListed) {
    // The volume at sector 40 with its first header zeroed: only the
    // alternate one, at its end, says where it lies.
    std::vector<uint8_t> image = HFSPlusImage("hfsplus_disk_gpt40");
    std::fill_n(image.begin() + 40 * 512 + 1024, 512, uint8_t{0});
    HFSPlusMemoryDevice device(image, 512, kStorageDeviceDisk);
    RecordingBuilder builder;
    TBitmap bitmap;
    CHFSPlusCompleteFileSystemSearchController searcher;
    searcher.SetDevice(&device);
    searcher.SetDirecotryTreeBuilder(&builder);
    searcher.SetBitmap(&bitmap);
    searcher.PreparetoSearch();
    EXPECT_FALSE(searcher.MayListAtEnd(100));  // nothing met yet
    // What the search says of each sector once the walk has passed it, as the
    // signature search asks about a file it sized there.
    std::vector<bool> claimed;
    constexpr long long kBlock = 96;
    const int64_t total = device.GetTotalSectors();
    for (long long first = 0; first < total; first += kBlock) {
        const long long count = std::min(kBlock, total - first);
        searcher.AnalyzeBlock(first, count);
        for (long long sector = first; sector < first + count; ++sector)
            claimed.push_back(searcher.MayListAtEnd(sector));
    }
    EXPECT_EQ(bitmap.GetBitmapData(), nullptr);  // nothing listed during the walk

    // Its files' sectors, marked when the search ends, were all claimed.
    searcher.EndSearch(1);
    ASSERT_NE(bitmap.GetBitmapData(), nullptr);
    ASSERT_GT(MarkedSectors(bitmap), 0);
    for (int64_t sector = 0; sector < total; ++sector) {
        const bool marked = bitmap.GetBit(sector / std::max(1u, bitmap.GetSectorsPerBit())) != 0;
        EXPECT_TRUE(!marked || claimed[size_t(sector)]) << sector;
    }
}

TEST(HFSPlusCompleteSearch, RecordsOfFreedNodesComeBackDeleted) {
    // Without its journal the volume lists only its live files; the catalog
    // leaf from before the deletion still lies in the journal's blocks.
    std::vector<uint8_t> disk = HFSPlusImage("hfsplus_disk_gpt40");
    const size_t header = 40 * 512 + 1024;
    const uint32_t attributes = ReadBE32(disk.data() + header + 4);
    PutBE32(disk, header + 4, attributes & ~kHFSVolumeJournaledMask);
    HFSPlusMemoryDevice device(std::move(disk), 512, kStorageDeviceDisk);
    RecordingBuilder builder;
    TBitmap bitmap;
    CHFSPlusCompleteFileSystemSearchController searcher;
    Scan(searcher, device, builder, bitmap);

    for (const char* name : {"gone.txt", "also gone.bin"}) {
        IFileNode* node = builder.Named(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_TRUE(node->IsDeleted()) << name;
    }
    IFileNode* live = builder.Named("stays.bin");
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live->IsDeleted());
    // A live file is not offered twice from its own catalog's nodes.
    int copies = 0;
    for (IFileNode* node : builder.nodes)
        copies += std::string(node->GetFileName()) == "stays.bin";
    EXPECT_EQ(copies, 1);
}

TEST(HFSPlusCompleteSearch, AVolumeWithoutHeadersIsPlacedByItsJournalOrAsAGuess) {
    // Journal header gone too: the start of the partition holding the
    // catalog is a guess (the journal's old leaves name files whose blocks
    // the allocation file gave back), so the files' data is read as placed
    // by a guess. Files only the journal holds are listed deleted when the
    // journal is placed (the catalog leaves found outside it say which
    // live); unplaced, nothing tells its old leaves from the catalog's.
    // Either way the volume ends with its partition (sector 40, 1112
    // sectors): a copy of the journal's leaf from before the deletions
    // (sector 133) past the partition's end, as an older image of the volume
    // would leave it, does not make the deleted files live.
    enum class Case { kJournalIntact, kJournalHeaderLost, kOldLeafPastThePartition };
    for (const Case c :
         {Case::kJournalIntact, Case::kJournalHeaderLost, Case::kOldLeafPastThePartition}) {
        const bool journalHeaderLost = c == Case::kJournalHeaderLost;
        SCOPED_TRACE(int(c));
        std::vector<uint8_t> disk = HFSPlusImage("hfsplus_disk_headers_zeroed");
        ASSERT_FALSE(disk.empty());
        if (journalHeaderLost) {
            for (size_t at = 0; at + 512 <= disk.size(); at += 512) {
                if (ReadLE32(disk.data() + at) == kJournalMagic)
                    std::fill_n(disk.begin() + at, 512, 0);
            }
        }
        if (c == Case::kOldLeafPastThePartition) {
            ASSERT_LE(size_t(1153 + 8) * 512, disk.size());
            std::copy_n(disk.begin() + 133 * 512, 4096, disk.begin() + 1153 * 512);
        }
        HFSPlusMemoryDevice device(std::move(disk), 512, kStorageDeviceDisk);
        RecordingBuilder builder;
        TBitmap bitmap;
        CHFSPlusCompleteFileSystemSearchController searcher;
        Scan(searcher, device, builder, bitmap);

        CSearchedPartitionInfo* record = nullptr;
        ASSERT_EQ(searcher.GetSearchedPartitionInfo(&record, 1), 1);
        const std::unique_ptr<CSearchedPartitionInfo> owned(record);
        EXPECT_EQ(record->startSector, 40u);
        EXPECT_EQ(record->GetTotalSectors(), 1112u);
        EXPECT_EQ(record->sectorsPerCluster, 2048u / 512);
        const std::pair<const char*, bool> files[] = {
            {"stays.bin", false}, {"kzpt.txt", false}, {"gone.txt", true}, {"also gone.bin", true}};
        for (const auto& [name, deleted] : files) {
            auto* node = dynamic_cast<CFileNode*>(builder.Named(name));
            ASSERT_NE(node, nullptr) << name;
            if (!journalHeaderLost || !deleted) {
                EXPECT_EQ(node->IsDeleted() != 0, deleted) << name;
            }
            EXPECT_NE(node->GetDataRunList(), nullptr) << name;
            EXPECT_EQ(node->GetPlacementDoubt() == PlacementDoubt::kGuessed, journalHeaderLost)
                << name;
        }
    }
}

// Bursts of random bytes over headers, catalogs and data alike: every scan
// ends on its own, well inside a budget of progress checks and reads that
// would stop one going round in circles, and finds only volumes that lie on
// the disk.
TEST(HFSPlusCompleteSearch, RandomDamageEndsCleanly) {
    std::mt19937 random(7);
    for (const char* name : {"hfsplus_disk_gpt40", "hfsplus_disk_two"}) {
        const std::vector<uint8_t>& pristine = HFSPlusImage(name);
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE(testing::Message() << name << " round " << round);
            std::vector<uint8_t> disk = pristine;
            for (int burst = 0; burst < 40; ++burst) {
                const size_t at = random() % (disk.size() - 64);
                for (size_t i = 0; i < 1 + random() % 64; ++i)
                    disk[at + i] = static_cast<uint8_t>(random());
            }
            HFSPlusMemoryDevice device(std::move(disk), 512, kStorageDeviceDisk);
            const long long sectors = device.GetTotalSectors();
            RecordingBuilder builder;
            TBitmap bitmap;
            CountingSink budget;
            budget.continues = 20 * sectors;
            CHFSPlusCompleteFileSystemSearchController searcher;
            searcher.SetIProgressSink(&budget);
            Scan(searcher, device, builder, bitmap);
            EXPECT_GT(budget.continues, 0) << "the scan was stopped, not ended";
            EXPECT_LT(device.reads, 20 * sectors);
            for (const auto& p : searcher.Partitions())
                EXPECT_TRUE(p->startSector >= 0 && p->startSector < sectors) << p->startSector;
        }
    }
}

// The cache tells which sectors are zeros; the searcher passes over them
// without a look, and finds exactly what it finds looking at every sector.
// Headers, journal blocks and leaf nodes of these disks follow zero runs;
// blocks of 96 sectors end inside nodes, and listed volumes mark sectors
// (some of them zeros) in the bit map.
TEST(HFSPlusCompleteSearch, ZeroSectorsTheCacheMarksChangeNothingFound) {
    struct Case {
        const char* disk;
        uint32_t sectorSize;
        long long blockSectors;
        long long zeroedSector;  // made zeros, -1 for none
    } cases[] = {
        {"hfsplus_disk_gpt40", 512, 36, -1},           // the second block: zeros, then the header
        {"hfsplus_disk_gpt40", 512, 2048, 42},         // known by its alternate header only
        {"hfsplus_disk_gpt40", 4096, 12, -1},          // sectors of 4 KiB
        {"hfsplus_disk_two", 512, 96, -1},             // two volumes
        {"hfsplus_disk_headers_zeroed", 512, 96, -1},  // journal blocks and stray leaves
        {"hfsplus_disk_mbr63", 512, 64, -1},           // a volume at an odd sector
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.disk << " in " << c.sectorSize << "-byte sectors, "
                                        << c.blockSectors << " a block");
        std::vector<uint8_t> image = HFSPlusImage(c.disk);
        ASSERT_FALSE(image.empty());
        if (c.zeroedSector >= 0)
            std::fill_n(image.begin() + c.zeroedSector * 512, 512, uint8_t{0});
        HFSPlusMemoryDevice device(image, c.sectorSize, kStorageDeviceDisk);
        RecordingBuilder everyBuilder;
        TBitmap everyBitmap;
        CHFSPlusCompleteFileSystemSearchController every;
        Scan(every, device, everyBuilder, everyBitmap);

        HFSPlusMemoryDevice inner(image, c.sectorSize, kStorageDeviceDisk);
        CStorageDeviceWithCache cache(&inner);
        RecordingBuilder cachedBuilder;
        TBitmap cachedBitmap;
        CHFSPlusCompleteFileSystemSearchController cached;
        ScanThroughCache(cached, cache, c.blockSectors, cachedBuilder, cachedBitmap);

        ASSERT_FALSE(everyBuilder.nodes.empty());
        EXPECT_EQ(Findings(cached, cachedBuilder, cachedBitmap),
                  Findings(every, everyBuilder, everyBitmap));
    }
}

// One unreadable sector of a file, in the block that holds the volume's
// header, its catalog and its files, changes nothing the search finds.
TEST(HFSPlusCompleteSearch, AnUnreadableFileSectorInTheBlockLosesNothing) {
    const std::vector<uint8_t>& image = HFSPlusImage("hfsplus_disk_gpt40");
    ASSERT_FALSE(image.empty());
    constexpr long long kBlockSectors = 2048;
    std::vector<int64_t> fileSectors;
    auto findings = [&](std::set<int64_t> failing) {
        const bool cleanDisk = failing.empty();
        FailingSectorsDevice inner(image, 512, std::move(failing));
        CStorageDeviceWithCache cache(&inner);
        RecordingBuilder builder;
        TBitmap bitmap;
        CHFSPlusCompleteFileSystemSearchController searcher;
        ScanThroughCache(searcher, cache, kBlockSectors, builder, bitmap);
        EXPECT_FALSE(builder.nodes.empty());
        // The bit map of the clean disk holds the sectors of its live files.
        for (long long bit = 0; cleanDisk && bit <= bitmap.GetMaxBitIndex(); ++bit) {
            if (bitmap.GetBit(bit) != 0 && bit * bitmap.GetSectorsPerBit() < kBlockSectors)
                fileSectors.push_back(bit * bitmap.GetSectorsPerBit());
        }
        return Findings(searcher, builder, bitmap);
    };
    const std::string clean = findings({});
    ASSERT_GE(fileSectors.size(), 3u);
    for (const int64_t sector :
         {fileSectors.front(), fileSectors[fileSectors.size() / 2], fileSectors.back()}) {
        SCOPED_TRACE(testing::Message() << "sector " << sector);
        EXPECT_EQ(findings({sector}), clean);
    }
}

namespace {

// Fills the bytes of every journal header's sector after the header itself,
// and rewrites the header big-endian (as a PowerPC Mac writes it) when asked.
void JournalHeadersAmidData(std::vector<uint8_t>& disk, bool bigEndian) {
    for (size_t at = 0; at + 512 <= disk.size(); at += 512) {
        if (ReadLE32(disk.data() + at) != kJournalMagic)
            continue;
        if (bigEndian) {
            const uint8_t* header = disk.data() + at;
            const uint64_t start = ReadLE64(header + 8);
            const uint64_t end = ReadLE64(header + 16);
            const uint64_t size = ReadLE64(header + 24);
            const uint32_t blockHeaderSize = ReadLE32(header + 32);
            const uint32_t checksum = ReadLE32(header + 36);
            const uint32_t headerSize = ReadLE32(header + 40);
            PutBE32(disk, at, kJournalMagic);
            PutBE32(disk, at + 4, kJournalEndianMarker);
            PutBE64(disk, at + 8, start);
            PutBE64(disk, at + 16, end);
            PutBE64(disk, at + 24, size);
            PutBE32(disk, at + 32, blockHeaderSize);
            PutBE32(disk, at + 36, checksum);
            PutBE32(disk, at + 40, headerSize);
        }
        std::fill(disk.begin() + at + sizeof(JournalHeader), disk.begin() + at + 512, 0xA5);
    }
}

}  // namespace

// Most sectors are ruled out by a few of their first bytes; a structure is
// still found where the bytes around it that the search does not need hold
// data: boot blocks before a volume header in the same 4 KiB sector, the rest
// of a journal header's sector in either byte order.
TEST(HFSPlusCompleteSearch, StructuresAmidDataAreFound) {
    struct Case {
        const char* what;
        const char* disk;
        uint32_t sectorSize;
        void (*alter)(std::vector<uint8_t>& disk);
    } cases[] = {
        {"boot blocks of data", "hfsplus_disk_gpt40", 4096,
         [](std::vector<uint8_t>& disk) {
             // The volume at byte 20,480; its alternate header, which would
             // also tell where it lies, is lost.
             constexpr size_t kStart = 40 * 512;
             const uint8_t* header = disk.data() + kStart + 1024;
             const uint64_t bytes = uint64_t{ReadBE32(header + 40)} * ReadBE32(header + 44);
             std::fill_n(disk.begin() + kStart + bytes - 1024, 512, uint8_t{0});
             std::fill_n(disk.begin() + kStart, 1024, uint8_t{0xA5});
         }},
        {"little-endian journal header", "hfsplus_disk_headers_zeroed", 512,
         [](std::vector<uint8_t>& disk) { JournalHeadersAmidData(disk, false); }},
        {"big-endian journal header", "hfsplus_disk_headers_zeroed", 512,
         [](std::vector<uint8_t>& disk) { JournalHeadersAmidData(disk, true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t>& pristine = HFSPlusImage(c.disk);
        ASSERT_FALSE(pristine.empty());
        std::vector<uint8_t> altered = pristine;
        c.alter(altered);
        ASSERT_NE(altered, pristine);

        HFSPlusMemoryDevice pristineDevice(pristine, c.sectorSize, kStorageDeviceDisk);
        RecordingBuilder pristineBuilder;
        TBitmap pristineBitmap;
        CHFSPlusCompleteFileSystemSearchController pristineSearch;
        Scan(pristineSearch, pristineDevice, pristineBuilder, pristineBitmap);

        HFSPlusMemoryDevice alteredDevice(std::move(altered), c.sectorSize, kStorageDeviceDisk);
        RecordingBuilder alteredBuilder;
        TBitmap alteredBitmap;
        CHFSPlusCompleteFileSystemSearchController alteredSearch;
        Scan(alteredSearch, alteredDevice, alteredBuilder, alteredBitmap);

        ASSERT_FALSE(pristineBuilder.nodes.empty());
        EXPECT_EQ(Findings(alteredSearch, alteredBuilder, alteredBitmap),
                  Findings(pristineSearch, pristineBuilder, pristineBitmap));
    }
}
