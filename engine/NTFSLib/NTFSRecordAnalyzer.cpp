/*
 * Derives run lists and cluster sizes from a FILE record's unnamed data attributes, and tests
 * folder records. AddDataRunListfromFileRecordBuffer walks each unnamed non-resident data
 * attribute and adds its runs at its start VCN. It can also check that those runs cover the VCN
 * range the attribute states. GetSectorsPerClusterfrom0x80 divides the real size by the clusters
 * found. GetStatedClusterBytes gets a cluster size differently: allocated size over the VCN count.
 * NTFSPublicFunction holds the power-of-two rounding and a sector-to-cluster test.
 */
#include "NTFSRecordAnalyzer.h"

#include <cassert>

#include "NTFSAttribute.h"
#include "NTFSFileRecord.h"
#include "NTFSRunList.h"

namespace {

using A = CNTFSFileRecordAttribute;

int Remaining(const CNTFSFileRecord& record, const uint8_t* attribute) {
    // Gives the bytes of the record from the attribute to the record's end.
    return record.GetSize() - static_cast<int>(attribute - record.GetBuffer());
}

// Total clusters of valid run bytes; -1 for bytes that fail the run-list test.
int64_t RunBytesClusters(const uint8_t* attribute) {
    const uint32_t offset = A::GetDataRunsOffset(attribute);
    const uint32_t length = A::GetLength(attribute);
    std::vector<CDataRun> runs;
    // Runs must start inside the attribute; Decode gets only the bytes from there to the
    // attribute's end.
    if (offset >= length ||
        !NTFSRunBytes::Decode(attribute + offset, static_cast<int>(length - offset), 0, runs)) {
        return -1;
    }
    int64_t total = 0;
    for (const CDataRun& run : runs) {
        // A total that overflows int64 counts as failing the test.
        if (__builtin_add_overflow(total, run.count, &total)) {
            return -1;
        }
    }
    return total;
}

// size / (clusters x sectorSize), rounded up, as a supported cluster size.
uint8_t SectorsPerCluster(int64_t size, int64_t clusters, uint32_t sectorSize) {
    if (size < 1 || clusters < 1 || sectorSize == 0) {
        return 0;
    }
    // 128-bit math keeps clusters × sectorSize and the rounding add from overflowing. Example:
    // 40000 bytes in 10 clusters of 512-byte sectors gives ceil(40000 / 5120), which is 8.
    const unsigned __int128 divisor = static_cast<unsigned __int128>(clusters) * sectorSize;
    const auto n =
        static_cast<uint64_t>((static_cast<unsigned __int128>(size) + divisor - 1) / divisor);
    return NTFSPublicFunction::RoundSectorsPerCluster(n);
}

}  // namespace

bool CNTFSFileRecordAnalyzer::AddDataRunListfromFileRecordBuffer(const CNTFSFileRecord& record,
                                                                 CNTFSDataRunList& runs,
                                                                 bool checkCounts,
                                                                 int64_t* realSize) {
    if (!record.IsValid()) {
        return false;
    }
    for (uint32_t index = 0;; ++index) {
        const uint8_t* data = record.FindAttibute(kNTFSData, index);
        if (data == nullptr) {
            return true;
        }
        // An attribute that does not fit the record fails the whole walk, not just that attribute.
        if (!A::IsValid(data, Remaining(record, data))) {
            return false;
        }
        // Named streams are skipped; only the unnamed stream's runs are gathered.
        if (A::IsNamed(data)) {
            continue;
        }
        // A resident unnamed stream has no runs, so the record gives no run list.
        if (A::IsResident(data)) {
            return false;
        }
        const int64_t first = A::GetStartVCN(data);
        const int64_t last = A::GetLastVCN(data);
        if (checkCounts && !A::IsCompressed(data)) {
            const int64_t clusters = RunBytesClusters(data);
            int64_t named = 0;
            // The runs must cover exactly the stated VCN range: first 0 and last 9 need 10
            // clusters. Testing for INT64_MAX keeps named + 1 from overflowing.
            if (clusters < 0 || __builtin_sub_overflow(last, first, &named) || named == INT64_MAX ||
                clusters != named + 1) {
                return false;
            }
        }
        const uint32_t offset = A::GetDataRunsOffset(data);
        const uint32_t length = A::GetLength(data);
        if (offset < length) {
            // Runs go in at the attribute's start VCN, so pieces from several attributes line up
            // in one list.
            runs.AddDataRunsfromBuffer(data + offset, static_cast<int>(length - offset), first);
        }
        // The real size comes from the piece at VCN 0, and is 0 when that piece has no run bytes.
        if (first == 0 && realSize != nullptr) {
            *realSize = offset < length ? A::GetRealSizeOfAttribute(data) : 0;
        }
    }
}

bool CNTFSFileRecordAnalyzer::AddDataRunListfromFileRecordBuffer(uint8_t* buffer, int size,
                                                                 CNTFSDataRunList& runs,
                                                                 bool checkCounts,
                                                                 int64_t* realSize) {
    const CNTFSFileRecord record(buffer, size, false);
    return AddDataRunListfromFileRecordBuffer(record, runs, checkCounts, realSize);
}

bool CNTFSFileRecordAnalyzer::GetSectorsPerClusterfrom0x80(const CNTFSFileRecord& record,
                                                           uint8_t& out, uint32_t sectorSize) {
    out = 0;
    CNTFSDataRunList runs;
    int64_t realSize = 0;
    // Counts are checked here, so a record whose runs disagree with their VCN range gives false.
    if (!AddDataRunListfromFileRecordBuffer(record, runs, true, &realSize)) {
        return false;
    }
    // Returns true even when out stays 0: that happens for a zero size, zero clusters, or more
    // than 128 sectors per cluster.
    out = SectorsPerCluster(realSize, runs.GetTotalClusters(), sectorSize);
    return true;
}

bool CNTFSFileRecordAnalyzer::GetSectorsPerClusterfrom0x80(uint8_t* buffer, int size, uint8_t& out,
                                                           uint32_t sectorSize) {
    out = 0;
    const CNTFSFileRecord record(buffer, size, false);
    return record.IsValid() && GetSectorsPerClusterfrom0x80(record, out, sectorSize);
}

uint32_t CNTFSFileRecordAnalyzer::GetStatedClusterBytes(const CNTFSFileRecord& record) {
    if (!record.IsValid()) {
        return 0;
    }
    for (uint32_t index = 0;; ++index) {
        const uint8_t* data = record.FindAttibute(kNTFSData, index);
        if (data == nullptr || !A::IsValid(data, Remaining(record, data))) {
            return 0;
        }
        // Only the first unnamed non-resident piece starting at VCN 0 is used. An invalid
        // attribute met before it gives 0.
        if (A::IsNamed(data) || A::IsResident(data) || A::GetStartVCN(data) != 0) {
            continue;
        }
        const int64_t allocated = A::GetAllocSizeofAttribute(data);
        const int64_t last = A::GetLastVCN(data);
        if (allocated <= 0 || last < 0 || last == INT64_MAX || allocated % (last + 1) != 0) {
            return 0;
        }
        // Allocated bytes divided by the VCN count: 65536 bytes over VCNs 0..15 gives 4096. The
        // check above demands an even division.
        const int64_t bytes = allocated / (last + 1);
        const bool power = (bytes & (bytes - 1)) == 0;
        // The result must be a power of two of at least 512, or the answer is 0.
        return power && bytes >= 512 && bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0;
    }
}

uint8_t CNTFSFileRecordDataRunsAttribute::GetSectorsPerCluster(const uint8_t* attribute,
                                                               int remaining, uint32_t sectorSize) {
    if (!A::IsValid(attribute, remaining) || A::IsResident(attribute)) {
        return 0;
    }
    // Uses the initialized size, not the real size. Runs that fail to decode give -1 clusters, and
    // so 0.
    return SectorsPerCluster(A::GetInitializedDataSize(attribute), RunBytesClusters(attribute),
                             sectorSize);
}

bool CFolderFileRecordAnalyzer::IsValidFolderFileRecordHavingIndexAllocation(uint8_t* buffer,
                                                                             int size) {
    const CNTFSFileRecord record(buffer, size, false);
    return IsValidFolderFileRecordHavingIndexAllocation(record);
}

bool CFolderFileRecordAnalyzer::IsValidFolderFileRecordHavingIndexAllocation(
    const CNTFSFileRecord& record) {
    if (!record.IsValid() || !CNTFSFileRecord::IsFolder(record.GetBuffer())) {
        return false;
    }
    const uint8_t* index = record.FindAttibute(kNTFSIndexAllocation, 0);
    // A folder record counts only when its index allocation is non-resident.
    return index != nullptr && !A::IsResident(index);
}

namespace NTFSPublicFunction {

uint8_t RoundSectorsPerCluster(uint64_t sectors) {
    if (sectors == 0) {
        return 0;
    }
    // Returns the smallest power of two not below sectors: 3 gives 4, 8 gives 8, and anything
    // above 128 gives 0.
    for (uint32_t size = 1; size <= 128; size *= 2) {
        if (size >= sectors) {
            return static_cast<uint8_t>(size);
        }
    }
    return 0;
}

bool IsClusterNOMatch(int64_t sector, int64_t cluster, int64_t partitionStart,
                      uint32_t sectorsPerCluster) {
    assert(sectorsPerCluster > 0 && "dwSectorsperCluster > 0");
    assert((sectorsPerCluster == 1 || sectorsPerCluster % 2 == 0) &&
           "1 == dwSectorsperCluster || dwSectorsperCluster % 2 == 0");
    // Sectors before the partition never match.
    if (sector < partitionStart) {
        return false;
    }
    // Example: with the partition at 2048 and 8 sectors per cluster, sector 2128 is 80 sectors in.
    // That is a cluster boundary, so it matches only cluster 10.
    const int64_t relative = sector - partitionStart;
    return relative % sectorsPerCluster == 0 && relative / sectorsPerCluster == cluster;
}

}  // namespace NTFSPublicFunction
