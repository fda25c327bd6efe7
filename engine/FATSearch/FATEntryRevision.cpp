// Revision of the first cluster of deleted FAT32 entries. The high word of a
// deleted entry's first cluster is often found cleared, so the entry points
// into the first 65536 clusters while its data may lie in any later block of
// 65536 clusters. The missing high word is guessed from the entries before it,
// the parent folder, and the content of candidate clusters.

#include <strings.h>

#include <cstring>

#include "FATBuildChildren.h"
#include "FATDirEntry.h"
#include "FATFileProperties.h"
#include "FATTable.h"
#include "LittleEndian.h"
#include "RawFileAnalyserList.h"
#include "StorageDevice.h"

namespace {

constexpr uint64_t kBlock = 0x10000;
constexpr uint64_t kLowMask = 0xFFFF;

uint64_t HighPart(uint64_t cluster) {
    return cluster & ~kLowMask;
}

}  // namespace

bool CFATBuildChildren::ReverseDelFileFirstNum(CTempFATDirEntry& entry, uint64_t parentCluster,
                                               uint64_t& hint, CFATFileProperties* properties,
                                               bool parentIsMadeUp) {
    uint64_t cluster = entry.GetFirstClusterNO();
    if (layout_.type != FILE_SYSTEM_FAT32 || !revise_) {
        properties->SetFirstClusterNum(static_cast<int64_t>(cluster));
        return false;
    }
    const uint64_t clusterBytes = layout_.ClusterBytes();
    const uint64_t clusters =
        clusterBytes
            ? (static_cast<uint64_t>(properties->GetFileSize()) + clusterBytes - 1) / clusterBytes
            : 0;
    const bool isFolder = entry.IsDirectory();
    const bool erased = entry.IsErased();
    bool found = false;
    bool guessed = false;

    if (erased && !isFolder && cluster < kBlock && !IsPossibleStart(cluster)) {
        // The entry as it stands places the file past the volume or on a live
        // file's cluster: its high word was lost. A candidate in a block of
        // 65536 clusters further on whose first sector holds a file header
        // is taken as found; else the block its neighbours lie in, where that
        // cluster is free, is a guess.
        const char* name = properties->GetFileName();
        const char* dot = name ? std::strrchr(name, '.') : nullptr;
        extension_ = dot ? dot + 1 : "";
        uint64_t result = TryGetRealFirstNum(HighPart(hint) + cluster, found, 10, false);
        if (!found)
            result = TryGetRealFirstNum(cluster, found, 35, false);
        if (found) {
            bInDelFileOrDIRMap(result, entry, properties, found, preReadFileCluster_, 0);
            cluster = result;
        } else {
            const uint64_t block = hint > kBlock ? HighPart(hint)
                                   : parentCluster > kBlock && !parentIsMadeUp
                                       ? HighPart(parentCluster)
                                       : 0;
            if (block != 0 && IsPossibleStart(block + cluster)) {
                cluster += block;
                guessed = true;
            }
        }
        entry.SetFirstClusterNO(cluster);
    } else if (!erased && isFolder) {
        claimedFolderClusters_[cluster] =
            properties->GetFileName() ? properties->GetFileName() : "";
    } else if (erased && isFolder) {
        if (bEffectiveDIRFDT(cluster)) {
            bInDelFileOrDIRMap(cluster, entry, properties, found, preReadFileCluster_, 1);
        } else {
            const uint64_t result = TryGetRealFirstNum(cluster, found, 50, true);
            if (found) {
                cluster = result;
                bInDelFileOrDIRMap(cluster, entry, properties, found, preReadFileCluster_, 1);
            } else if (preReadFileCluster_ > 0x310000) {
                const uint64_t later =
                    TryGetRealFirstNum(cluster + HighPart(preReadFileCluster_), found, 50, true);
                if (found) {
                    cluster = later;
                    entry.SetFirstClusterNO(cluster);
                    preReadFileCluster_ = cluster;
                }
            }
        }
    }

    hint = cluster + clusters;
    if (!isFolder && (found || cluster > kBlock)) {
        preReadFileCluster_ = hint;
    }
    if (hint < parentCluster) {
        hint = parentCluster;
    }
    properties->SetFirstClusterNum(static_cast<int64_t>(cluster));
    return guessed;
}

bool CFATBuildChildren::IsPossibleStart(uint64_t cluster) const {
    if (cluster < 2 || cluster >= layout_.ClusterEnd())
        return false;
    // An entry no copy could read may be free.
    const uint32_t entry = table_ ? table_->GetNextCluster(static_cast<uint32_t>(cluster)) : 0;
    return !IsEntryInUse(entry);
}

uint64_t CFATBuildChildren::TryGetRealFirstNum(uint64_t cluster, bool& found, int tries,
                                               bool isFolder) {
    found = false;
    for (int k = 0; k + 1 < tries; ++k) {
        const uint64_t candidate = cluster + static_cast<uint64_t>(k) * kBlock;
        // A file's start is never a cluster the volume gives to a live file.
        const bool passes = isFolder
                                ? bEffectiveDIRFDT(candidate)
                                : IsPossibleStart(candidate) &&
                                      !bReviseFAT32FileFirstClu(static_cast<int64_t>(candidate));
        if (passes) {
            found = true;
            return candidate;
        }
    }
    return cluster;
}

bool CFATBuildChildren::ReadCandidateSector(uint64_t cluster) {
    if (!layout_.device) {
        return false;
    }
    const int64_t sector = layout_.ClusterToSector(cluster);
    if (sector == 0 || sector > layout_.device->GetTotalSectors() - 10) {
        return false;
    }
    if (candidateSector_.empty()) {
        candidateSector_.resize(size_t{layout_.sectorSize} + 1);
    }
    std::fill(candidateSector_.begin(), candidateSector_.end(), 0);
    return layout_.device->ReadSector(candidateSector_.data(), sector, 1);
}

bool CFATBuildChildren::bReviseFAT32FileFirstClu(int64_t cluster) {
    if (completePath_) {
        // The raw search met a file at the candidate whose type names the
        // entry's extension.
        if (!fileSectorMap_ || cluster < 2 || extension_.empty()) {
            return true;
        }
        const auto found =
            fileSectorMap_->find(layout_.ClusterToSector(static_cast<uint64_t>(cluster)));
        return found == fileSectorMap_->end() || found->second >= kRawFileExtensionSlots ||
               strcasecmp(extension_.c_str(), g_s_strFileExtName[found->second]) != 0;
    }
    IniRawDllValue();
    if (cluster < 2 || !ReadCandidateSector(static_cast<uint64_t>(cluster))) {
        return true;
    }
    uint8_t* sector = candidateSector_.data();
    if (bInAnalyzeMap(ReadLE32(sector)) || bInAnalyzeMultimap(ReadLE16(sector), sector) ||
        bInAnalyzeList(sector) || bWindowsPEFiles(sector, layout_.sectorSize)) {
        return false;
    }
    return true;
}

bool CFATBuildChildren::bEffectiveDIRFDT(uint64_t cluster) {
    if (!ReadCandidateSector(cluster)) {
        return false;
    }
    return CTempFATDirEntry::StartsWithDotEntries(candidateSector_.data());
}

void CFATBuildChildren::bInDelFileOrDIRMap(uint64_t& cluster, CTempFATDirEntry& entry,
                                           CFATFileProperties* properties, bool& found,
                                           uint64_t preRead, int isFolder) {
    auto& claimed = isFolder ? claimedFolderClusters_ : claimedFileClusters_;
    const std::string name = properties->GetFileName() ? properties->GetFileName() : "";
    uint64_t candidate = cluster;
    bool ok = true;
    for (int pass = 0; pass < 10; ++pass) {
        const auto owner = claimed.find(candidate);
        if (owner == claimed.end()) {
            if (ok)
                claimed[candidate] = name;
            break;
        }
        ok = false;
        if (owner->second == name) {
            break;
        }
        bool moved = false;
        candidate =
            TryGetRealFirstNum(candidate + kBlock, moved, isFolder ? 50 : 40, isFolder != 0);
        ok = moved;
        if (!moved && candidate < preRead) {
            candidate = HighPart(preRead) + (candidate & kLowMask);
            continue;
        }
        if (!moved) {
            break;
        }
    }
    if (ok) {
        cluster = candidate;
        found = true;
        entry.SetFirstClusterNO(candidate);
    }
}

void CFATBuildChildren::IniRawDllValue() {
    if (analysersTaken_) {
        return;
    }
    analysersTaken_ = true;
    auto* registry = CRawFileAnalyserListSingle::CreateInstance();
    analyserList_ = registry->GetAnalyserList(1);
    analyserMap_ = registry->GetAnalyserMap(1);
    analyserMultimap_ = registry->GetAnalyserMultimap(1);
}

bool CFATBuildChildren::bInAnalyzeMap(uint32_t key) const {
    return analyserMap_.count(key) != 0;
}

bool CFATBuildChildren::bInAnalyzeMultimap(uint16_t key, uint8_t* sector) const {
    const auto [first, last] = analyserMultimap_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        CRawFileInfo scratch;
        if (it->second->AnalyseBuffer(sector, scratch)) {
            return true;
        }
    }
    return false;
}

bool CFATBuildChildren::bInAnalyzeList(uint8_t* sector) const {
    for (IRawFileAnalyser* analyser : analyserList_) {
        CRawFileInfo scratch;
        if (analyser->AnalyseBuffer(sector, scratch)) {
            return true;
        }
    }
    return false;
}

bool CFATBuildChildren::bWindowsPEFiles(const uint8_t* sector, uint32_t length) {
    if (length < 64 || sector[0] != 'M' || sector[1] != 'Z') {
        return false;
    }
    const uint32_t header = ReadLE32(sector + 60);
    return uint64_t{header} + 3 < length && ReadLE16(sector + header) == 0x4550;
}
