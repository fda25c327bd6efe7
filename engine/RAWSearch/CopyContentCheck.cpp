#include "CopyContentCheck.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "NamedFormatStart.h"
#include "RawFileAnalyser.h"
#include "RawFileAnalyserList.h"
#include "RawUtility.h"
#include "StorageDevice.h"

namespace {

// Formats whose walk measures a header's length and nothing of the data.
constexpr const char* kUncheckedData[] = {"AU",  "AIFF",  "WAV",  "BMP",  "TAR", "HTM", "SVG",
                                          "GPX", "PLIST", "MBOX", "EMLX", "RTF", "EPS", "DXF"};

// Formats with no end mark every file carries, whose walk checks each
// structure's header and length on to the next: a walk that reaches the
// copy's exact size with every check holding proves it, though on a device
// it could not tell the end (MPEG program streams: the end code may be left
// out).
constexpr const char* kChainedToTheEnd[] = {"MPG"};

// Sectors an analyser is shown at once: it may look a little past the first.
constexpr int64_t kShownSectors = 16;
// Sectors a streamed record is shown at once.
constexpr int64_t kStreamBlockSectors = 256;

bool Named(RAW_FILE_TYPE type, const char* name) {
    return type < kRawFileExtensionSlots && strcasecmp(g_s_strFileExtName[type], name) == 0;
}

bool ChainedToTheEnd(RAW_FILE_TYPE type) {
    return std::any_of(std::begin(kChainedToTheEnd), std::end(kChainedToTheEnd),
                       [type](const char* name) { return Named(type, name); });
}

// Extensions that name a format by another spelling than its type's.
constexpr std::pair<const char*, const char*> kOtherSpellings[] = {
    {"JPEG", "JPG"}, {"JPE", "JPG"},  {"TIFF", "TIF"}, {"MPEG", "MPG"},
    {"HTML", "HTM"}, {"AIF", "AIFF"}, {"MPE", "MPG"},
};

// Whether the extension of `name` names the format of `type`.
bool NamesFormat(const char* name, RAW_FILE_TYPE type) {
    const char* dot = name != nullptr ? std::strrchr(name, '.') : nullptr;
    if (dot == nullptr)
        return false;
    const char* extension = dot + 1;
    for (const auto& [spelling, format] : kOtherSpellings) {
        if (strcasecmp(extension, spelling) == 0)
            extension = format;
    }
    return Named(type, extension);
}

// The analyser of the file the sector starts, asked as the signature search
// asks them; `probe` holds what it found.
IRawFileAnalyser* FindAnalyser(const RawAnalyserSet& analysers, unsigned char* sector,
                               uint32_t sectorBytes, int64_t sectorCount, CRawFileInfo& probe) {
    auto accepts = [&](IRawFileAnalyser* analyser) {
        probe.Clear();
        if (ISpecialRawFileAnalyser* special = analyser->GetSpecialRawFile())
            return special->AnalyseBufferEx(sector, probe, sectorBytes, 0, 0, sectorCount) != 0;
        return analyser->AnalyseBuffer(sector, probe) == 1;
    };
    uint32_t key = 0;
    std::memcpy(&key, sector, 4);
    if (const auto found = analysers.map.find(key);
        found != analysers.map.end() && accepts(found->second))
        return found->second;
    const auto [first, last] = analysers.multimap.equal_range(static_cast<unsigned short>(key));
    for (auto it = first; it != last; ++it) {
        if (accepts(it->second))
            return it->second;
    }
    for (IRawFileAnalyser* analyser : analysers.list) {
        probe.Clear();
        if (analyser->AnalyseBuffer(sector, probe) != 0)
            return analyser;
    }
    return nullptr;
}

// Feeds the record the copy's sectors as the search streams a device past it,
// a block at a time with the block before it right before it and zeros
// after it, until it is measured or the copy ends; true when measured so.
bool Stream(CRawFileInfo& record, IStorageDevice& copy, int64_t sectorCount) {
    const size_t sectorBytes = copy.GetSectorSize();
    const size_t blockBytes = kStreamBlockSectors * sectorBytes;
    std::vector<unsigned char> memory(3 * blockBytes, 0);
    unsigned char* const block = memory.data() + blockBytes;
    CRawFileInfo::SearchContext context;
    for (int64_t first = 0; first < sectorCount; first += kStreamBlockSectors) {
        const int64_t windowStart = first > 0 ? first - kStreamBlockSectors : 0;
        if (record.LeftToItsWalk(windowStart, sectorCount - 1, static_cast<int>(sectorBytes)))
            break;
        const int64_t count = std::min(kStreamBlockSectors, sectorCount - first);
        if (first > 0)
            std::memcpy(memory.data(), block, blockBytes);
        // The read fills the block's first `count` sectors; zeros follow them.
        std::fill(block + count * sectorBytes, block + 2 * blockBytes, 0);
        if (!copy.ReadSector(block, first, count))
            break;
        context.windowStart = windowStart;
        context.windowEnd = first + count;
        for (int64_t i = 0; i < count; ++i) {
            unsigned char* sector = block + i * sectorBytes;
            uint32_t head = 0;
            std::memcpy(&head, sector, 4);
            context.leadingZeroBytes = head == 0 ? 4 : 0;
            context.trailingZeroBytes =
                BruteForce::RawUtility::TrailingZeroBytes(sector, sectorBytes);
            if (record.CalcRawSize(sector, static_cast<int>(sectorBytes), first + i, context) != 1)
                continue;
            // Unmeasured, it is handed to its analyser's walk over the copy.
            if (record.size <= 0 && record.analyser != nullptr)
                record.WillBeRemove(sector, first + i);
            return record.size > 0;
        }
    }
    record.WillBeRemove(nullptr, -1);
    return record.size > 0;
}

// The verdict of the walk of the format the copy's first sectors, `shown`,
// begin with.
ContentVerdict WalkCopy(IStorageDevice& copy, int64_t size, const char* name,
                        std::vector<unsigned char>& shown) {
    const uint32_t sectorBytes = copy.GetSectorSize();
    const int64_t sectorCount = copy.GetTotalSectors();
    // Analysers of its own: what one copy's walk leaves in them (the last
    // file measured, the kind of the last match) never reaches another
    // copy's, and copies are checked on several threads at once.
    RawAnalyserSet analysers;
    analysers.Build();
    CRawFileInfo probe;
    IRawFileAnalyser* analyser =
        FindAnalyser(analysers, shown.data(), sectorBytes, sectorCount, probe);
    if (analyser == nullptr)
        return {};
    const std::unique_ptr<CRawFileInfo> record(analyser->CreateRawFileInfo());
    if (!record)
        return {};
    record->fileType = probe.fileType;
    record->size = probe.size;
    record->endProven = probe.endProven;
    record->analyser = analyser;
    record->analyserType = analyser->analyserType;
    const bool streamed =
        record->size <= 0 && record->WhetherImplementGuess() && Stream(*record, copy, sectorCount);
    if (!streamed && record->size <= 0 && record->analyser != nullptr) {
        try {
            record->analyser->GetRawFileSize(*record, &copy);
        } catch (...) {
            // A walk that throws measured nothing.
            record->size = 0;
            record->endProven = false;
        }
    }
    if (!ChecksItsData(*record))
        return {};
    if (record->size == size && (record->endProven || ChainedToTheEnd(record->fileType)))
        return {ContentVerdict::kProven, 0};
    // A walk that reached the copy's end broke nothing, though it proved nothing.
    if (record->size >= size)
        return {};
    // A file of the named format that ends before the copy does may carry
    // data of its own after it, which nothing checks.
    if (record->endProven && record->size > 0 && NamesFormat(name, record->fileType))
        return {};
    return {ContentVerdict::kFails, std::max<int64_t>(record->size, 0)};
}

}  // namespace

bool FormatChecksItsData(RAW_FILE_TYPE type) {
    return type < kRawFileExtensionSlots &&
           std::none_of(std::begin(kUncheckedData), std::end(kUncheckedData),
                        [type](const char* name) { return Named(type, name); });
}

bool ChecksItsData(const CRawFileInfo& record) {
    return FormatChecksItsData(record.fileType) && !record.dataUnchecked;
}

ContentVerdict CheckCopiedContent(IStorageDevice& copy, int64_t size, const char* name) {
    const uint32_t sectorBytes = copy.GetSectorSize();
    const int64_t sectorCount = copy.GetTotalSectors();
    if (size <= 0 || sectorCount <= 0 || sectorBytes == 0)
        return {};
    std::vector<unsigned char> shown(static_cast<size_t>(kShownSectors * sectorBytes), 0);
    if (!copy.ReadSector(shown.data(), 0, std::min(kShownSectors, sectorCount)))
        return {};
    const bool begins = BeginsAsNamed(
        shown.data(), static_cast<size_t>(std::min<int64_t>(size, shown.size())), name);
    ContentVerdict verdict = WalkCopy(copy, size, name, shown);
    // A copy that does not begin as every file of its named format does is not
    // that file from its first byte, unless another format proves it whole
    // (a file misnamed).
    verdict.startsOtherwise = !begins && verdict.kind != ContentVerdict::kProven;
    return verdict;
}
