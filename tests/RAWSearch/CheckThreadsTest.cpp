// The raw search runs the checks of pictures' content on threads beside its
// walk, on the bytes its look-back ring holds: the files it finds, their
// sizes, verdicts, names and the order it files them in are those of a search
// that checks each picture at once, though what the file systems say of the
// files changes as the walk goes on, and whether the ring keeps its blocks
// itself or the read-ahead keeps them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CorpusLayouts.h"
#include "FileNode.h"
#include "RAWSearchController.h"
#include "RawTestSupport.h"
#include "StorageDeviceWithCache.h"
#include "TestSupport.h"

using namespace harbex::test;

namespace {

// A file system whose word on which files it may still list changes as the
// walk goes on, as a file system found on the way may.
class ChangingListing : public ILaterListing {
public:
    bool MayBeListedLater(long long sector) override { return (sector / 3000 + blocks) % 3 == 0; }
    int blocks = 0;
};

// Every node the search filed, in order: tree, id, folder, name, size, verdict.
// `endReads` counts the device's reads as the search ends.
std::vector<std::string> Filed(const std::vector<uint8_t>& image, size_t checkThreads,
                               bool readAhead, int blockBytes = 0x100000, int* endReads = nullptr) {
    MemoryDevice memory(image, kSector);
    const int perBlock = blockBytes / static_cast<int>(kSector);
    CStorageDeviceWithCache cache(&memory);
    EXPECT_TRUE(cache.SetBlockSize(perBlock));
    IStorageDevice& device = readAhead ? static_cast<IStorageDevice&>(cache) : memory;
    RecordingBuilder builder;
    StoppingProgress progress;
    ChangingListing listing;
    CRAWSearchController search(checkThreads);
    search.SetIProgressSink(&progress);
    search.SetDevice(&device);
    search.SetBlockSize(perBlock);
    search.SetDirecotryTreeBuilder(&builder);
    search.SetLaterListing(&listing);
    search.PreparetoSearch();
    if (readAhead)
        cache.BeginCache();
    const int64_t total = device.GetTotalSectors();
    for (int64_t first = 0; first < total; first += perBlock, ++listing.blocks) {
        if (readAhead)
            cache.SetCurCacheBlock(first / perBlock);
        search.AnalyzeBlock(first, std::min<int64_t>(perBlock, total - first));
    }
    if (readAhead)
        cache.EndCache();
    ++listing.blocks;
    const int readsBeforeEnd = memory.reads;
    search.EndSearch(1);
    if (endReads != nullptr)
        *endReads = memory.reads - readsBeforeEnd;
    // Every file counted while it waited was counted off when offered.
    EXPECT_EQ(builder.waiting, 0);
    std::vector<std::string> filed;
    for (const RecordingBuilder::Added& added : builder.added) {
        IFileNode* node = added.node;
        filed.push_back(
            std::to_string(added.type) + " " + std::to_string(node->GetCurrentNodeID()) + " " +
            std::to_string(node->GetParentNodeID()) + " " + node->GetFileName() + " " +
            std::to_string(node->GetFileSize()) + (node->EndNotFound() ? " partly" : " whole"));
    }
    return filed;
}

void AppendAtSector(std::vector<uint8_t>& image, const uint8_t* bytes, size_t count) {
    image.resize((image.size() + kSector - 1) / kSector * kSector);
    image.insert(image.end(), bytes, bytes + count);
}

// Camera pictures with their raws, then many copies of the card's large JPEG
// (689,275 bytes): whole, with damaged data, cut short by the next one, and
// small ones between them, so that several pictures end in each block.
std::vector<uint8_t> ManyPictures() {
    TempDir dir;
    const auto path = dir / "photo.img";
    if (!DecompressXz(FixturePath("raw/photo_512.img.xz"), path)) {
        ADD_FAILURE() << "no fixture";
        return {};
    }
    std::vector<uint8_t> image = ReadFile(path);
    const std::vector<uint8_t> photos = image;
    const uint8_t* large = photos.data() + 245 * kSector;
    const size_t largeSize = 689275;
    const uint8_t* small = photos.data() + 242 * kSector;
    const size_t smallSize = 890;
    EXPECT_EQ(std::memcmp(large, "\xFF\xD8\xFF", 3), 0);
    EXPECT_EQ(std::memcmp(small, "\xFF\xD8\xFF", 3), 0);
    for (int copy = 0; copy < 48; ++copy) {
        std::vector<uint8_t> picture(large, large + largeSize);
        switch (copy % 4) {
            case 1:  // data that does not decode from the middle on
                std::memset(picture.data() + largeSize / 2 + copy * 97, 0x5A, 64);
                break;
            case 2:  // cut short: the next picture starts inside it
                picture.resize(largeSize / 3 + copy * kSector);
                break;
            case 3:
                AppendAtSector(image, small, smallSize);
                break;
        }
        AppendAtSector(image, picture.data(), picture.size());
    }
    image.resize(image.size() + 64 * kSector);
    return image;
}

// The movies of ffmpeg (tests/fixtures/raw/movies_512), laid again and again
// whole and with sectors inside their media data overwritten, which only
// decoding their samples finds, then zeros to the image's end.
std::vector<uint8_t> ManyMovies() {
    const std::vector<CorpusFile> movies = LoadCorpus("movies_512");
    EXPECT_EQ(movies.size(), 5u);
    std::vector<uint8_t> image(64 * kSector, 0);
    for (int copy = 0; copy < 30 && !movies.empty(); ++copy) {
        std::vector<uint8_t> movie = movies[copy % movies.size()].bytes;
        if (copy % 3 == 1) {
            for (size_t at = movie.size() * 2 / 3; at < movie.size() * 2 / 3 + 2 * kSector; ++at)
                movie[at] ^= uint8_t(0x5A + copy);
        }
        AppendAtSector(image, movie.data(), movie.size());
    }
    image.resize((image.size() / kSector + 64) * kSector);
    return image;
}

// The TIFFs and Photoshop pictures of convert (tests/fixtures/raw/pages_512
// and variants_512: multi-page, 16-bit, LZW and Deflate strips, layers,
// packed rows and raw planes), laid again and again whole and with bytes
// inside their image data changed, then zeros to the image's end.
std::vector<uint8_t> ManyPages() {
    std::vector<CorpusFile> pages = LoadCorpus("pages_512");
    std::erase_if(pages,
                  [](const CorpusFile& file) { return file.type != "TIF" && file.type != "PSD"; });
    const std::vector<CorpusFile> variants = LoadCorpusOfType("variants_512", "TIF");
    pages.insert(pages.end(), variants.begin(), variants.end());
    EXPECT_GT(pages.size(), 12u);
    std::vector<uint8_t> image(64 * kSector, 0);
    for (int copy = 0; copy < 36 && !pages.empty(); ++copy) {
        std::vector<uint8_t> page = pages[copy % pages.size()].bytes;
        if (copy % 3 == 1) {
            for (size_t at = page.size() / 2; at < page.size() / 2 + kSector; ++at)
                page[at] ^= uint8_t(0x5A + copy);
        }
        AppendAtSector(image, page.data(), page.size());
    }
    image.resize((image.size() / kSector + 64) * kSector);
    return image;
}

// The databases of sqlite3 (tests/fixtures/raw/databases_512 and
// index_tables_512), laid again and again whole and with a page's bytes
// changed, which only the walk of their trees finds; one ends where a block
// of 256 KiB ends. Then zeros to the image's end.
std::vector<uint8_t> ManyDatabases() {
    std::vector<CorpusFile> databases = LoadCorpusOfType("databases_512", "FCPEVENT");
    const std::vector<CorpusFile> indexed = LoadCorpusOfType("index_tables_512", "FCPEVENT");
    databases.insert(databases.end(), indexed.begin(), indexed.end());
    EXPECT_EQ(databases.size(), 9u);
    std::vector<uint8_t> image(64 * kSector, 0);
    for (int copy = 0; copy < 36 && !databases.empty(); ++copy) {
        std::vector<uint8_t> database = databases[copy % databases.size()].bytes;
        if (copy % 3 == 1) {
            for (size_t at = database.size() / 2; at < database.size() / 2 + 16; ++at)
                database[at] ^= uint8_t(0x5A + copy);
        }
        if (copy == 10) {
            const size_t block = 256 << 10;
            image.resize((image.size() + database.size() + block - 1) / block * block -
                         database.size());
        }
        AppendAtSector(image, database.data(), database.size());
    }
    image.resize((image.size() / kSector + 64) * kSector);
    return image;
}

// convert's 2600x2900 Photoshop picture (tests/fixtures/raw/pages_512),
// whose layers run over 391,580 bytes, laid with bytes among its layers
// changed a hundredth, a tenth and three tenths of the way in; its packed
// rows' counts after them are intact. Then zeros to the image's end.
std::vector<uint8_t> PhotoshopPicturesWithDamagedLayers(size_t& size) {
    const std::vector<CorpusFile> photoshops = LoadCorpusOfType("pages_512", "PSD");
    EXPECT_EQ(photoshops.size(), 4u);
    std::vector<uint8_t> image(64 * kSector, 0);
    if (photoshops.size() != 4)
        return image;
    const std::vector<uint8_t>& large = photoshops[3].bytes;
    size = large.size();
    for (const size_t percent : {1u, 10u, 30u}) {
        std::vector<uint8_t> picture = large;
        const size_t from = picture.size() * percent / 100;
        for (size_t at = from; at < from + 4 * kSector; ++at)
            picture[at] ^= 0x5A;
        AppendAtSector(image, picture.data(), picture.size());
    }
    image.resize((image.size() / kSector + 64) * kSector);
    return image;
}

}  // namespace

TEST(CheckThreads, FileTheSameFilesInTheSameOrderAsChecksDoneAtOnce) {
    // Over more blocks than the look-back ring holds.
    const std::vector<uint8_t> image = ManyPictures();
    ASSERT_GT(image.size(), CRAWSearchController::kRingBlocks * 0x100000);
    const std::vector<std::string> atOnce = Filed(image, 0, false);
    EXPECT_GT(atOnce.size(), 60u);
    for (const size_t threads : {1u, 3u, 8u})
        EXPECT_EQ(Filed(image, threads, false), atOnce) << threads << " threads";
    for (const size_t threads : {3u, 8u})
        EXPECT_EQ(Filed(image, threads, true), atOnce) << threads << " threads, read ahead";
}

// Pictures spanning many blocks, whose start has left the stream's reach when
// their end is walked, are walked beside the search over the ring's memory;
// one the ring cannot hold whole is walked over the device. Either way the
// files are those of a search that walks each at once.
TEST(CheckThreads, FileLargePicturesAsWalkedAtOnce) {
    const std::vector<uint8_t> image = ManyPictures();
    struct Case {
        int blockBytes;
        const char* what;
    };
    for (const Case& c :
         {Case{256 << 10, "over three blocks, the walk far ahead of the checks"},
          Case{128 << 10, "a picture over six blocks"}, Case{64 << 10, "over eleven blocks"},
          Case{32 << 10, "larger than the ring"}}) {
        const std::vector<std::string> atOnce = Filed(image, 0, false, c.blockBytes);
        EXPECT_GT(atOnce.size(), 60u) << c.what;
        for (const size_t threads : {1u, 3u, 8u}) {
            EXPECT_EQ(Filed(image, threads, false, c.blockBytes), atOnce)
                << c.what << ", " << threads << " threads";
        }
        for (const size_t threads : {3u, 8u}) {
            EXPECT_EQ(Filed(image, threads, true, c.blockBytes), atOnce)
                << c.what << ", " << threads << " threads, read ahead";
        }
    }
}

// A movie's samples are decoded by its walk on a checking thread, over a copy
// of its sectors, while the search walks on; the walks of the movies in the
// last blocks are answered there too, and not made again over the device as
// the search ends. The movies filed are those of a search that walks each at
// once.
TEST(CheckThreads, FileMoviesAsWalkedAtOnce) {
    const std::vector<uint8_t> image = ManyMovies();
    for (const int blockBytes : {64 << 10, 256 << 10}) {
        SCOPED_TRACE(std::to_string(blockBytes >> 10) + " KiB blocks");
        int endReads = 0;
        const std::vector<std::string> atOnce = Filed(image, 0, false, blockBytes, &endReads);
        // Each laid copy, in a folder of its type; the damaged ones partly.
        const auto count = [&atOnce](const char* verdict) {
            return std::count_if(atOnce.begin(), atOnce.end(), [verdict](const std::string& node) {
                return node.find(" FILE") != std::string::npos && node.ends_with(verdict);
            });
        };
        EXPECT_EQ(count(" whole"), 20);
        EXPECT_EQ(count(" partly"), 10);
        EXPECT_GT(endReads, 0);
        for (const size_t threads : {1u, 3u, 8u}) {
            EXPECT_EQ(Filed(image, threads, false, blockBytes, &endReads), atOnce)
                << threads << " threads";
            EXPECT_EQ(endReads, 0) << threads << " threads";
        }
        EXPECT_EQ(Filed(image, 3, true, blockBytes), atOnce) << "3 threads, read ahead";
    }
}

// A TIFF's or a Photoshop picture's walk, which checks its strips or packed
// rows, runs on a checking thread over the ring's memory once the stream has
// passed the bytes the file's structures name; its answer is taken in its
// turn. The files filed are those of a search that walks each at once.
TEST(CheckThreads, FileTiffsAndPhotoshopPicturesAsWalkedAtOnce) {
    const std::vector<uint8_t> image = ManyPages();
    for (const int blockBytes : {64 << 10, 256 << 10}) {
        SCOPED_TRACE(std::to_string(blockBytes >> 10) + " KiB blocks");
        const std::vector<std::string> atOnce = Filed(image, 0, false, blockBytes);
        const auto count = [&atOnce](const char* verdict) {
            return std::count_if(atOnce.begin(), atOnce.end(), [verdict](const std::string& node) {
                return (node.find(".TIF ") != std::string::npos ||
                        node.find(".PSD ") != std::string::npos) &&
                       node.ends_with(verdict);
            });
        };
        EXPECT_GT(count(" whole"), 15);
        EXPECT_GT(count(" partly"), 8);
        for (const size_t threads : {1u, 3u, 8u}) {
            EXPECT_EQ(Filed(image, threads, false, blockBytes), atOnce) << threads << " threads";
        }
        EXPECT_EQ(Filed(image, 3, true, blockBytes), atOnce) << "3 threads, read ahead";
    }
}

// A database's trees are walked on a checking thread over the ring's memory
// once the page past its end is seen, where the stream's memory still holds
// its first byte; one whose first byte leaves that memory before, or whose
// end is seen only in the next block, is walked as the stream goes on. The
// files filed are those of a search that walks each at once.
TEST(CheckThreads, FileDatabasesAsWalkedAtOnce) {
    const std::vector<uint8_t> image = ManyDatabases();
    for (const int blockBytes : {64 << 10, 256 << 10, 1 << 20}) {
        SCOPED_TRACE(std::to_string(blockBytes >> 10) + " KiB blocks");
        const std::vector<std::string> atOnce = Filed(image, 0, false, blockBytes);
        const auto count = [&atOnce](const char* verdict) {
            return std::count_if(atOnce.begin(), atOnce.end(), [verdict](const std::string& node) {
                return node.find(".FCPEVENT ") != std::string::npos && node.ends_with(verdict);
            });
        };
        EXPECT_GT(count(" whole"), 15);
        EXPECT_GT(count(" partly"), 8);
        for (const size_t threads : {1u, 3u, 8u}) {
            EXPECT_EQ(Filed(image, threads, false, blockBytes), atOnce) << threads << " threads";
        }
        EXPECT_EQ(Filed(image, 3, true, blockBytes), atOnce) << "3 threads, read ahead";
    }
}

// A Photoshop picture whose layers are damaged, in whichever window of the
// walk's reader, is sized by its packed rows after them and counted partly,
// walked at once over the device as on a checking thread over the ring's
// memory: the image data's compression word it reads is the file's own.
TEST(CheckThreads, FilePhotoshopPicturesWithDamagedLayersByTheirRows) {
    size_t size = 0;
    const std::vector<uint8_t> image = PhotoshopPicturesWithDamagedLayers(size);
    const std::string sizedByRows = ".PSD " + std::to_string(size) + " partly";
    for (const int blockBytes : {256 << 10, 1 << 20}) {
        SCOPED_TRACE(std::to_string(blockBytes >> 10) + " KiB blocks");
        for (const size_t threads : {0u, 1u, 3u}) {
            const std::vector<std::string> filed = Filed(image, threads, false, blockBytes);
            EXPECT_EQ(std::count_if(filed.begin(), filed.end(),
                                    [&sizedByRows](const std::string& node) {
                                        return node.ends_with(sizedByRows);
                                    }),
                      3)
                << threads << " threads";
        }
    }
}
