// Files whose recorded size is far larger than their volume: each file system's
// fixture with one size field damaged, scanned and copied out by harbex-scan.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "HarbexScanRun.h"

namespace {

using namespace harbex::test;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr uint64_t kHugeSize = uint64_t{1} << 50;  // a petabyte

Bytes Utf16(const std::string& ascii, bool bigEndian) {
    Bytes out;
    for (char c : ascii) {
        out.push_back(bigEndian ? 0 : static_cast<uint8_t>(c));
        out.push_back(bigEndian ? static_cast<uint8_t>(c) : 0);
    }
    return out;
}

// Every offset where `what` starts.
std::vector<size_t> FindAll(const Bytes& bytes, const Bytes& what) {
    std::vector<size_t> found;
    for (auto at = bytes.begin();
         (at = std::search(at, bytes.end(), what.begin(), what.end())) != bytes.end(); ++at) {
        found.push_back(static_cast<size_t>(at - bytes.begin()));
    }
    return found;
}

void Put(Bytes& bytes, size_t at, uint64_t value, int width, bool bigEndian = false) {
    for (int i = 0; i < width; ++i) {
        const int shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> shift);
    }
}

uint64_t GetLE(const Bytes& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

// The short-name entries of README.TXT: their 32-bit size.
int DamageFATSize(Bytes& image) {
    int damaged = 0;
    for (size_t at : FindAll(image, Bytes{'R', 'E', 'A', 'D', 'M', 'E', ' ', ' ', 'T', 'X', 'T'})) {
        if (at % 32 == 0 && image[at + 11] != 0x0F) {
            Put(image, at + 28, 0xFFFFFFFF, 4);
            ++damaged;
        }
    }
    return damaged;
}

// The stream entry of README.TXT: its valid and data lengths, with the entry
// set's checksum made right again.
int DamageExFatSize(Bytes& image) {
    int damaged = 0;
    for (size_t at : FindAll(image, Utf16("README.TXT", false))) {
        if (at < 66 || image[at - 2] != 0xC1 || image[at - 34] != 0xC0 || image[at - 66] != 0x85)
            continue;
        const size_t file = at - 66;
        Put(image, file + 32 + 8, kHugeSize, 8);
        Put(image, file + 32 + 24, kHugeSize, 8);
        const size_t setBytes = (size_t{image[file + 1]} + 1) * 32;
        uint16_t sum = 0;
        for (size_t i = 0; i < setBytes; ++i) {
            if (i != 2 && i != 3)
                sum =
                    static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + image[file + i]);
        }
        Put(image, file + 2, sum, 2);
        ++damaged;
    }
    return damaged;
}

// The NTFS records of "report 2024.doc": the real size of their data.
int DamageNTFSSize(Bytes& image) {
    int damaged = 0;
    for (size_t at : FindAll(image, Utf16("report 2024.doc", false))) {
        const size_t record = at / 1024 * 1024;
        if (!std::equal(image.begin() + record, image.begin() + record + 4, "FILE"))
            continue;
        for (size_t attribute = record + GetLE(image, record + 20, 2);
             attribute + 0x38 < record + 1024 && GetLE(image, attribute, 4) != 0xFFFFFFFF;
             attribute += GetLE(image, attribute + 4, 4)) {
            if (GetLE(image, attribute + 4, 4) == 0)
                break;
            // The real size, unless a sector's last two bytes (the fixup) fall in it.
            const size_t size = attribute + 0x30;
            if (GetLE(image, attribute, 4) == 0x80 && image[attribute + 8] == 1 &&
                size % 512 < 502) {
                Put(image, size, kHugeSize, 8);
                ++damaged;
            }
        }
    }
    return damaged;
}

// The NTFS records of GONE.TXT (deleted, its one piece of data from VCN 0):
// the first VCN of their data attribute, as far past the volume as 2^41 bytes.
int DamageNTFSFirstVCN(Bytes& image) {
    int damaged = 0;
    for (size_t at : FindAll(image, Utf16("GONE.TXT", false))) {
        const size_t record = at / 1024 * 1024;
        if (!std::equal(image.begin() + record, image.begin() + record + 4, "FILE"))
            continue;
        for (size_t attribute = record + GetLE(image, record + 20, 2);
             attribute + 0x40 < record + 1024 && GetLE(image, attribute, 4) != 0xFFFFFFFF;
             attribute += GetLE(image, attribute + 4, 4)) {
            if (GetLE(image, attribute + 4, 4) == 0)
                break;
            const size_t firstVCN = attribute + 0x10;
            if (GetLE(image, attribute, 4) == 0x80 && image[attribute + 8] == 1 &&
                firstVCN % 512 < 502) {
                Put(image, firstVCN, uint64_t{1} << 29, 8);
                ++damaged;
            }
        }
    }
    return damaged;
}

// The catalog record of big.bin: the logical size of its data fork.
int DamageHFSPlusSize(Bytes& image) {
    int damaged = 0;
    for (size_t at : FindAll(image, Utf16("big.bin", true))) {
        const size_t record = at + 14;  // the key ends with the name
        if (GetLE(image, at - 2, 2) != 0x0700 || image[record] != 0 || image[record + 1] != 2)
            continue;
        Put(image, record + 88, kHugeSize, 8, true);
        ++damaged;
    }
    return damaged;
}

constexpr size_t kAPFSBlock = 4096;

// The checksum of the APFS block at byte `block`, made right again.
void ResealAPFSBlock(Bytes& image, size_t block) {
    uint64_t low = 0, high = 0;
    for (size_t i = block + 8; i < block + kAPFSBlock; i += 4) {
        low = (low + GetLE(image, i, 4)) % 0xFFFFFFFF;
        high = (high + low) % 0xFFFFFFFF;
    }
    const uint64_t first = 0xFFFFFFFF - (low + high) % 0xFFFFFFFF;
    const uint64_t second = 0xFFFFFFFF - (low + first) % 0xFFFFFFFF;
    Put(image, block, second << 32 | first, 8);
}

// The inodes of report.doc (20000 bytes): the size of their data stream.
int DamageAPFSSize(Bytes& image) {
    const std::string name("report.doc", 11);  // with its terminating zero
    int damaged = 0;
    for (size_t at : FindAll(image, Bytes(name.begin(), name.end()))) {
        const size_t stream = at + 16;  // after the name, padded to 8 bytes
        if (stream + 8 > image.size() || GetLE(image, stream, 8) != 20000)
            continue;
        Put(image, stream, kHugeSize, 8);
        ResealAPFSBlock(image, at / kAPFSBlock * kAPFSBlock);
        ++damaged;
    }
    return damaged;
}

// The file extent records of report.doc (one extent of 20480 bytes) in the
// leaves of the file-system trees: the extent's length.
int DamageAPFSExtentLength(Bytes& image) {
    int damaged = 0;
    for (size_t block = 0; block + kAPFSBlock <= image.size(); block += kAPFSBlock) {
        const uint64_t flags = GetLE(image, block + 32, 2);
        const uint64_t keys = GetLE(image, block + 36, 4);
        // A leaf of variable-sized records of a file-system tree.
        if (GetLE(image, block + 24, 2) != 3 || GetLE(image, block + 34, 2) != 0 ||
            (flags & 4) != 0 || keys == 0 || keys > 256) {
            continue;
        }
        const size_t toc = block + 56 + GetLE(image, block + 40, 2);
        const size_t keysStart = toc + GetLE(image, block + 42, 2);
        const size_t valuesEnd = block + kAPFSBlock - ((flags & 1) != 0 ? 40 : 0);
        bool changed = false;
        for (size_t i = 0; i < keys; ++i) {
            const size_t key = keysStart + GetLE(image, toc + 8 * i, 2);
            const size_t value = valuesEnd - GetLE(image, toc + 8 * i + 4, 2);
            if (GetLE(image, key, 8) >> 60 != 8 || GetLE(image, toc + 8 * i + 6, 2) != 24 ||
                (GetLE(image, value, 8) & ((uint64_t{1} << 56) - 1)) != 20480) {
                continue;
            }
            Put(image, value, kHugeSize, 7);  // the length; its flags byte stays
            changed = true;
            ++damaged;
        }
        if (changed)
            ResealAPFSBlock(image, block);
    }
    return damaged;
}

// The sizes of the listing's lines (type, path, size, ...), by path.
std::vector<std::pair<std::string, uint64_t>> ListedSizes(const std::string& listing) {
    std::vector<std::pair<std::string, uint64_t>> sizes;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        if (fields.size() == 7)
            sizes.emplace_back(fields[1], std::stoull(fields[2]));
    }
    return sizes;
}

uint64_t LargestFileBelow(const fs::path& folder) {
    uint64_t largest = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            largest = std::max<uint64_t>(largest, entry.file_size());
    }
    return largest;
}

// A size no volume could hold is damage: the file is listed and copied no
// larger than its volume, only as far as its clusters reach, and counted partial.
TEST(HarbexScanSizePastTheVolume, FilesAreListedAndCopiedWithinTheirVolume) {
    struct Case {
        const char* fixture;
        std::function<int(Bytes&)> damage;
        const char* damagedName;
        const char* scan = "--quick";
        const char* says = "written in part";
    } cases[] = {
        {"fat/fat16_512.img.xz", DamageFATSize, "/README.TXT"},
        {"fat/fat32_512.img.xz", DamageFATSize, "/README.TXT"},
        {"exfat/exfat_512.img.xz", DamageExFatSize, "/README.TXT"},
        {"ntfs/ntfs_512.img.xz", DamageNTFSSize, "/Docs/report 2024.doc"},
        // Its runs are copied, counted partly: where they lay nothing says.
        {"ntfs/ntfs_512.img.xz", DamageNTFSFirstVCN, "/GONE.TXT", "--quick",
         "has a damaged run list, placing more data than the source's 6144 clusters hold"},
        {"ntfs/ntfs_512.img.xz", DamageNTFSFirstVCN, "/GONE.TXT", "--complete",
         "1 file written in part: parts the file system no longer locates"},
        {"hfsplus/hfsplus_512.img.xz", DamageHFSPlusSize, "/big.bin"},
        {"apfs/container.img.xz", DamageAPFSSize, "/report.doc", "--complete"},
        // The extent's data then runs past the container: where it lies is not known.
        {"apfs/container.img.xz", DamageAPFSExtentLength, "/report.doc", "--complete",
         "1 file not written: parts the file system no longer locates"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        TempDir work;
        const fs::path image = work / "damaged.img";
        ASSERT_TRUE(DecompressXz(FixturePath(c.fixture), image));
        Bytes bytes = ReadFile(image);
        ASSERT_GT(c.damage(bytes), 0);
        WriteFile(image, bytes);

        const fs::path out = work / "out";
        const ScanRun run =
            RunHarbexScan(std::string(c.scan) + " --all --recover " + ShellQuoted(out.string()) +
                          " " + ShellQuoted(image.string()));
        EXPECT_EQ(run.status, 4) << run.err;
        bool listed = false;
        for (const auto& [path, size] : ListedSizes(run.out)) {
            EXPECT_LE(size, bytes.size()) << path;
            const std::string name = c.damagedName;
            listed = listed || (path.size() >= name.size() &&
                                path.compare(path.size() - name.size(), name.size(), name) == 0);
        }
        EXPECT_TRUE(listed) << run.out;
        EXPECT_LE(LargestFileBelow(out), bytes.size());
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
}

}  // namespace
