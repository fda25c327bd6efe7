#include "ExFatExpectedFiles.h"

#include <functional>
#include <string_view>

#include "DirectoryTreeBuilder.h"
#include "ExFatEntries.h"
#include "ExFatPartitionBuilder.h"
#include "RecycleBin.h"

void CExFatExpectedFiles::FileSet(const CFileSet& set, const CPartitionBuilder& volumes,
                                  IDirecotryTreeBuilder* builder) {
    if (builder == nullptr || !set.HasFile())
        return;
    const CExFatPartitionEx* volume = volumes.ListingVolumeOf(set);
    if (volume == nullptr)
        return;
    const uint32_t spc = volume->sectorsPerCluster;
    // A file named like a recycled one is left to the listing.
    for (const auto* list : {&set.inUse, &set.deleted}) {
        for (const _tagFileBaseInfo& file : *list) {
            if ((file.attributes & kExFatDirectoryAttribute) ||
                CRecyclerFilter::MayBeRecycledName(file.name.c_str()))
                continue;
            // A file placed at its own folder's cluster is listed as nothing.
            if (file.sector >= volume->dataStartSector &&
                (file.sector - volume->dataStartSector) / spc + 2 == file.firstCluster) {
                continue;
            }
            const uint64_t key = std::hash<std::string_view>{}(file.name) ^
                                 (uint64_t{file.firstCluster} << 1) ^
                                 (static_cast<uint64_t>(volume->dataStartSector) << 33);
            if (counted_.insert(key).second)
                builder->CountFoundAhead(SEARCHER_EXFAT, file.name.c_str(), file.inUse == 0);
        }
    }
}
