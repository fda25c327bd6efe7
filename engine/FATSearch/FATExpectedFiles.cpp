#include "FATExpectedFiles.h"

#include <memory>
#include <utility>

#include "DirectoryTreeBuilder.h"
#include "FATCompleteCandidates.h"
#include "FATCompleteFolderAnalyser.h"
#include "FATDirEntry.h"
#include "FATFileProperties.h"
#include "FATListedEntry.h"
#include "FATSearchedPartitionInfo.h"

namespace {

// The listing reads a lost folder's cluster only up to this many sectors.
constexpr uint32_t kMostLostFolderSectors = 128;

}  // namespace

void CFATExpectedFiles::FolderSector(int64_t sector, const uint8_t* bytes, uint32_t sectorSize,
                                     const CFATFolderAnalyser& folder,
                                     const CFATCompleteCandidates& candidates,
                                     IDirecotryTreeBuilder* builder) {
    if (builder == nullptr)
        return;
    // A reading that ends at an invalid entry cannot pass a sector the walk
    // did not take for a folder's: that one may hold such an entry.
    const bool continues = !run_.ended && sector >= run_.next && sector < run_.end &&
                           (sector == run_.next || !run_.endsAtInvalid);
    if (!continues && !Start(sector, folder, candidates)) {
        run_.ended = true;
        return;
    }
    if (sector != run_.next)
        run_.longName.clear();
    CountEntries(bytes, sectorSize, builder);
    run_.next = sector + 1;
}

bool CFATExpectedFiles::Start(int64_t sector, const CFATFolderAnalyser& folder,
                              const CFATCompleteCandidates& candidates) {
    const CFATSearchedPartitionInfo* volume = candidates.ListedVolumeHolding(sector);
    if (volume == nullptr || volume->sectorsPerCluster == 0)
        return false;
    Run run;
    const auto dataStart = static_cast<int64_t>(volume->firstDataSector);
    run.sectorsPerCluster = volume->sectorsPerCluster;
    run.volumeSectors = FATListedSectors(*volume, dataStart);
    if (sector < dataStart) {
        // The root folder of a FAT16 volume is read whole from its boot sector.
        const int64_t rootStart = FAT16RootStart(*volume);
        const int64_t rootEnd = rootStart + volume->GetRootInfo();
        if (volume->fileSystemType != FILE_SYSTEM_FAT16 || sector < rootStart || sector >= rootEnd)
            return false;
        run.end = rootEnd;
    } else {
        if ((sector - dataStart) % volume->sectorsPerCluster != 0)
            return false;
        const auto cluster =
            static_cast<uint64_t>((sector - dataStart) / volume->sectorsPerCluster) + 2;
        if (folder.GetKind() == CFATFolderAnalyser::kSubFolderFirstSector) {
            // Listed as a folder where its "." entry names the cluster it lies in.
            if (folder.GetDotCluster() != cluster)
                return false;
            run.ownCluster = cluster;
        } else {
            if (volume->sectorsPerCluster > kMostLostFolderSectors)
                return false;
            run.endsAtInvalid = true;
        }
        run.end = sector + volume->sectorsPerCluster;
    }
    run.next = sector;
    run_ = std::move(run);
    return true;
}

void CFATExpectedFiles::CountEntries(const uint8_t* bytes, uint32_t sectorSize,
                                     IDirecotryTreeBuilder* builder) {
    Run& run = run_;
    // The entries the listing passes over, and those it stops at, as it does.
    for (uint32_t offset = 0; offset + kFATDirEntrySize <= sectorSize; offset += kFATDirEntrySize) {
        const uint8_t* raw = bytes + offset;
        CTempFATDirEntry entry(const_cast<uint8_t*>(raw));
        const FATListedEntry kind =
            ListedEntryKind(entry, raw, run.volumeSectors, run.sectorsPerCluster);
        if (kind == FATListedEntry::kLongName) {
            run.longName.insert(run.longName.end(), raw, raw + kFATDirEntrySize);
            continue;
        }
        std::vector<uint8_t> entries = std::exchange(run.longName, {});
        if (kind == FATListedEntry::kNotAnEntry || kind == FATListedEntry::kOutside) {
            if (run.endsAtInvalid) {
                run.ended = true;
                return;
            }
            continue;
        }
        if (kind == FATListedEntry::kLabel)
            continue;
        if (kind == FATListedEntry::kDot) {
            if (++run.dotEntries > 2) {
                run.ended = true;
                return;
            }
            continue;
        }
        entries.insert(entries.end(), raw, raw + kFATDirEntrySize);
        const uint64_t cluster = entry.GetFirstClusterNO();
        if (entry.IsDirectory() || (run.ownCluster != 0 && cluster == run.ownCluster))
            continue;
        const std::unique_ptr<CFATFileProperties> properties(
            CFATFilePropertiesBuilder::BuildFATFilePropertyFromDirEntryBuffer(
                entries.data(), static_cast<uint32_t>(entries.size())));
        if (properties != nullptr) {
            builder->CountFoundAhead(SEARCHER_FAT, properties->GetFileName(),
                                     (properties->GetState() & kFATStateDeleted) != 0);
        }
    }
}
