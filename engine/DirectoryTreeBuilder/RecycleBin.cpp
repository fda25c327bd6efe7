/*
 * Recognises recycle-bin folders and recycled-file names for the tree builder. It also gives a
 * "$R" file the original name that its "$I" info file records, by reading that file from the
 * device. The name is found as the last path component of the UTF-16LE path in the info file's
 * first 512 bytes, and is converted to UTF-8 with iconv.
 */
#include "RecycleBin.h"

#include <iconv.h>
#include <strings.h>

#include <string_view>

#include "ByteOrder.h"
#include "FileNode.h"
#include "FileReader.h"
#include "SearchedPartitionInfo.h"
#include "StorageDevice.h"

namespace {

// Deeper than any real folder path; parent links are acyclic, this only
// guards against a searcher that linked its nodes badly.
constexpr int kMaxAncestors = 1 << 16;

}  // namespace

// Must be a folder (attribute bit 0x10) named like a recycle bin, in any case.
bool CRecyclerFilter::IsRecycleBinSigleNode(CFileNode* node) {
    if (!node || !(node->GetAttribute() & 0x10)) {
        return false;
    }
    const char* name = node->GetFileName();
    if (!name) {
        return false;
    }
    for (const char* bin : {"Recycler", "Recycled", "$Recycle.Bin", "$RECYCLE.BI0"}) {
        if (strcasecmp(name, bin) == 0) {
            return true;
        }
    }
    return false;
}

// The node itself and its ancestors, at most kMaxAncestors of them.
bool CRecyclerFilter::IsRecycleBin(CFileNode* node) {
    int steps = 0;
    for (CFileNode* at = node; at && steps < kMaxAncestors; at = at->GetParent(), ++steps) {
        if (IsRecycleBinSigleNode(at)) {
            return true;
        }
    }
    return false;
}

bool CRecyclerFilter::IsRecoverNode(CFileNode* node) {
    if (!node) {
        return false;
    }
    return HasRecycledPrefix(node->GetFileName(), 'I');
}

bool CRecyclerFilter::IsRecoverNodeEx(CFileNode* node) {
    if (!node) {
        return false;
    }
    const char* name = node->GetFileName();
    // NTFS metadata files ("$Repair", "$Reparse", "$RmMetadata") also start with "$R".
    constexpr std::string_view kMetadataNames = "$RmMetadata$Reparse$Repair";
    // Refuses any name that occurs inside the joined string, such as "$Repair" or "$Reparse".
    return HasRecycledPrefix(name, 'R') &&
           kMetadataNames.find(std::string_view(name)) == std::string_view::npos;
}

// Opens a converter on each call and returns iconv's result: the count of irreversible
// conversions, or -1 on failure. At most `outputBytes` are written and nothing is added to
// terminate the output.
long CRecyclerFilter::UTF162UTF8(const char* input, size_t inputBytes, char* output,
                                 size_t outputBytes) {
    iconv_t converter = iconv_open("UTF-8", "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return -1;
    }
    char* in = const_cast<char*>(input);
    const size_t result = iconv(converter, &in, &inputBytes, &output, &outputBytes);
    iconv_close(converter);
    return static_cast<long>(result);
}

void CRecyclerFilter::RestorFileName(IStorageDevice* device, CFileNode* node, CFileNode* info,
                                     int64_t start, int sectorsPerCluster, _tagSearcherType type) {
    // Only FAT, exFAT and NTFS. The temporary partition info uses `start` as both its first data
    // sector and its start sector.
    if (device == nullptr || node == nullptr || info == nullptr || start < 0 ||
        sectorsPerCluster <= 0 ||
        (type != SEARCHER_FAT && type != SEARCHER_EXFAT && type != SEARCHER_NTFS)) {
        return;
    }
    CSearchedPartitionInfo volume(device->GetSectorSize());
    volume.firstDataSector = static_cast<uint64_t>(start);
    volume.startSector = static_cast<uint64_t>(start);
    volume.sectorsPerCluster = static_cast<uint32_t>(sectorsPerCluster);
    CFileReader reader;
    if (!reader.Open(device, info, &volume)) {
        return;
    }
    unsigned char bytes[1024] = {};
    int read = 0;
    if (!reader.Read(0, bytes, sizeof bytes, read, nullptr) || read <= 0) {
        return;
    }
    // The path is UTF-16LE: "\\" and ":" are whole units at even offsets.
    constexpr int kPathBytes = 512;
    int slash = -1;
    // The last backslash in the first 512 bytes, searched backward from offset 510.
    for (int at = kPathBytes - 2; at >= 0; at -= 2) {
        if (ReadLE16(bytes + at) == '\\') {
            slash = at;
            break;
        }
    }
    bool drive = false;
    // Needs ":" followed by "\\" at or before that slash. For "C:\Docs\b.txt" the name taken is
    // "b.txt".
    for (int at = 0; at + 2 <= slash && !drive; at += 2) {
        drive = ReadLE16(bytes + at) == ':' && ReadLE16(bytes + at + 2) == '\\';
    }
    if (!drive) {
        return;
    }
    // The buffer is one byte longer than the converter may write, so the name stays terminated.
    // Zero units after the name become NULs and end it. An empty result keeps the old name.
    char name[kPathBytes + 1] = {};
    const int nameStart = slash + 2;
    UTF162UTF8(reinterpret_cast<const char*>(bytes + nameStart),
               static_cast<size_t>(kPathBytes - nameStart), name, kPathBytes);
    if (name[0] != '\0') {
        node->SetFileName(name);
    }
}
