// Counts the JPEG check's verdicts on pictures and on copies of them with
// their own sectors moved: for each picture of the list, whether it is
// counted whole intact, then COPIES copies, each with a run of 1-8 of its
// sectors (512 bytes from its start) swapped with another run or written
// again over one, at random places after its first sector drawn from SEED
// (pictures of fewer than 20 sectors are not copied), and how many of those
// are still counted whole. With "list", each picture counted partly and
// each copy counted whole is named.
// Usage: jpeg_splice_damage LIST_FILE SEED COPIES [list]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "JpegEntropyCheck.h"

namespace {

constexpr size_t kSector = 512;
constexpr size_t kLongestRun = 8;

bool CountedWhole(const std::vector<uint8_t>& bytes) {
    const JpegBytes read = [&bytes](uint64_t offset) {
        return offset < bytes.size() ? RawSpan{bytes.data() + offset, bytes.size() - offset}
                                     : RawSpan{};
    };
    bool decoded = true;
    return JpegBytesThatHold(read, bytes.size(), &decoded) == bytes.size() && decoded;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: jpeg_splice_damage LIST_FILE SEED COPIES [list]\n");
        return 2;
    }
    std::ifstream list(argv[1]);
    const auto seed = std::strtoull(argv[2], nullptr, 10);
    const int copies = std::atoi(argv[3]);
    const bool named = argc > 4 && std::string(argv[4]) == "list";
    long pictures = 0;
    long intactPartly = 0;
    long damaged = 0;
    long damagedWhole = 0;
    std::string path;
    while (std::getline(list, path)) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> picture{std::istreambuf_iterator<char>(in), {}};
        const size_t sectors = picture.size() / kSector;
        ++pictures;
        if (!CountedWhole(picture)) {
            ++intactPartly;
            if (named)
                std::printf("intact counted partly: %s\n", path.c_str());
        }
        std::mt19937_64 random(seed ^ std::hash<std::string>()(path));
        // Room for two runs apart, after the first sector.
        for (int copy = 0; copy < copies && sectors >= 2 * kLongestRun + 4; ++copy) {
            const size_t run = 1 + random() % kLongestRun;
            const bool swapped = random() % 2 == 1;
            const size_t at = 1 + random() % (sectors - run - 1);
            const size_t from = 1 + random() % (sectors - run - 1);
            if ((at < from ? from - at : at - from) < run)
                continue;
            std::vector<uint8_t> bytes = picture;
            const auto sector = [](size_t index) { return std::ptrdiff_t(index * kSector); };
            std::copy_n(picture.begin() + sector(from), run * kSector, bytes.begin() + sector(at));
            if (swapped)
                std::copy_n(picture.begin() + sector(at), run * kSector,
                            bytes.begin() + sector(from));
            if (bytes == picture)
                continue;
            ++damaged;
            if (CountedWhole(bytes)) {
                ++damagedWhole;
                if (named)
                    std::printf("damaged counted whole: %s, %s %zu sectors at %zu and %zu\n",
                                path.c_str(), swapped ? "swapped" : "repeated", run, at, from);
            }
        }
    }
    std::printf("pictures %ld, intact counted partly %ld; damaged copies %ld, counted whole %ld\n",
                pictures, intactPartly, damaged, damagedWhole);
    return 0;
}
