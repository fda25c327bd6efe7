/*
 * Reads the bytes of a found file straight from a storage device by following its list of cluster
 * extents. Open checks the partition geometry and caches it along with the node's size and run
 * list. Read turns a file offset into an extent and a sector, and ReadBytesAt reads those sectors,
 * adding every unreadable byte it is told of to m_s64UnreadableBytes. Data kept inside the FILE
 * record go through ReadResidentData instead. Open must succeed before any read, and after Close,
 * Read fails.
 */
#include "FileReader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "DataRunList.h"
#include "EngineLog.h"
#include "FileNode.h"
#include "NTFSResidentStream.h"
#include "SearchedPartitionInfo.h"
#include "StorageDevice.h"

// Logs the given function name with the line where the macro is expanded.
#define LOG_FAILURE(function) CatchExeception::WriteLog("%s %d\r\n", function, __LINE__)

namespace {
// Data kept inside a FILE record never exceed the record.
constexpr uint64_t kMaxResidentBytes = 64 * 1024;
// Bytes that begin or end inside a sector are read in one read through a
// scratch buffer up to this many sectors' worth: a small file's data, or
// the piece of a larger one, costs one read of the device.
constexpr int64_t kMostScratchBytes = 64 * 1024;
}  // namespace

bool CFileReader::Open(IStorageDevice* device, CFileNode* node, CSearchedPartitionInfo* partition) {
    if (device == nullptr || node == nullptr || partition == nullptr) {
        LOG_FAILURE("Open");
        return false;
    }
    // Multiplied in 64 bits so the product cannot wrap: 8 sectors of 512 bytes give 4096. Anything
    // above UINT32_MAX is refused because the size is stored in 32 bits.
    const uint64_t clusterSize = uint64_t{partition->sectorsPerCluster} * partition->sectorSize;
    if (clusterSize == 0 || clusterSize > UINT32_MAX || node->GetFileSize() <= 0 ||
        node->GetDataRunList() == nullptr) {
        LOG_FAILURE("Open");
        return false;
    }
    m_pDevice = device;
    m_pFileNode = node;
    m_pDataRunList = node->GetDataRunList();
    m_u32SectorsPerCluster = partition->sectorsPerCluster;
    m_u32ClusterSize = static_cast<uint32_t>(clusterSize);
    m_s64FileSize = node->GetFileSize();
    m_s64FirstDataSector = static_cast<int64_t>(partition->firstDataSector);
    return true;
}

void CFileReader::Close() {
    m_pDevice = nullptr;
    m_pFileNode = nullptr;
}

uint32_t CFileReader::ReadData(int64_t offset, char* buffer, uint32_t length, int* error) {
    int delivered = 0;
    // Read counts in int, so a request above INT32_MAX is shortened and the caller gets fewer
    // bytes than asked.
    const int capped = static_cast<int>(std::min<uint32_t>(length, INT32_MAX));
    // A failure reports zero even when some bytes were already copied.
    if (!Read(offset, reinterpret_cast<unsigned char*>(buffer), capped, delivered, error))
        return 0;
    return static_cast<uint32_t>(delivered);
}

IFileReader* CFileReader::Clone() {
    return new (std::nothrow) CFileReader(*this);
}

int64_t CFileReader::GetDataSize() const {
    return m_pFileNode == nullptr ? 0 : m_pFileNode->GetFileSize();
}

uint32_t CFileReader::IsCompressFile() {
    return m_pFileNode == nullptr ? 0 : m_pFileNode->IsCompressed();
}

void CFileReader::Release() {
    // The reader must have come from new, as Clone's copies do.
    delete this;
}

bool CFileReader::Read(int64_t offset, unsigned char* buffer, int length, int& delivered,
                       int* error) {
    delivered = 0;
    if (offset < 0 || offset >= m_s64FileSize || buffer == nullptr || length <= 0) {
        LOG_FAILURE("Read");
        return false;
    }
    // Clipped to the file's end: size 1000, offset 900 and length 500 leave 100 bytes.
    int64_t remaining = std::min<int64_t>(length, m_s64FileSize - offset);
    if (m_pDataRunList == nullptr || m_pDevice == nullptr) {
        LOG_FAILURE("Read");
        return false;
    }
    if (m_pDataRunList->IsResident())
        return ReadResidentData(offset, buffer, remaining, delivered);

    // Walk the extents, skipping whole extents until the one holding `offset`.
    int64_t skip = offset;
    for (DataRun* run = m_pDataRunList->GetFirst(); run != nullptr && remaining > 0;
         run = m_pDataRunList->GetNext()) {
        // Keeps clusterCount times the cluster size inside int64; the bytes already copied are
        // returned as a success.
        if (run->clusterCount > uint64_t(INT64_MAX) / m_u32ClusterSize) {
            LOG_FAILURE("Read");
            return true;  // no sane extent follows a corrupt one
        }
        const int64_t runBytes = static_cast<int64_t>(run->clusterCount) * m_u32ClusterSize;
        // With 4096-byte clusters and extents of 2 and 3 clusters, offset 10000 passes the first
        // 8192 bytes and starts 1808 bytes into the second extent.
        if (skip >= runBytes) {
            skip -= runBytes;
            continue;
        }
        const int64_t piece = std::min(runBytes - skip, remaining);
        if (run->firstCluster == kUnknownDataRun) {
            // Zeros here would be a guess: what was read before it is all.
            if (delivered > 0)
                return true;
            // Error -1 is set only when nothing came before this extent.
            if (error != nullptr)
                *error = -1;
            return false;
        }
        if (run->firstCluster < 0) {
            // A hole: the file system keeps no data for it, it reads as zeros.
            // So does a range newer data took: its bytes are not the file's.
            std::memset(buffer, 0, static_cast<size_t>(piece));
        } else {
            // The cluster becomes an absolute sector, first cluster times sectors per cluster plus
            // the first data sector; either overflow fails the read like a device error.
            int64_t firstSector = 0;
            if (__builtin_mul_overflow(run->firstCluster, int64_t{m_u32SectorsPerCluster},
                                       &firstSector) ||
                __builtin_add_overflow(firstSector, m_s64FirstDataSector, &firstSector) ||
                !ReadBytesAt(firstSector, skip, buffer, piece)) {
                LOG_FAILURE("Read");
                if (error != nullptr)
                    *error = -1;
                return false;
            }
        }
        delivered += static_cast<int>(piece);
        buffer += piece;
        remaining -= piece;
        // Only the first extent that is read is entered partway.
        skip = 0;
    }
    // Extents that end before the file's size leave delivered short while the call still succeeds.
    return true;
}

bool CFileReader::ReadBytesAt(int64_t sector, int64_t byteOffset, unsigned char* buffer,
                              int64_t length) {
    uint32_t sectorSize = m_pDevice->GetSectorSize();
    if (sectorSize == 0)
        sectorSize = 512;
    // The byte offset is split into whole sectors added to the start sector and a head within the
    // first one.
    sector += byteOffset / sectorSize;
    int64_t head = byteOffset % sectorSize;
    std::vector<unsigned char> scratch;
    std::vector<int64_t> unreadable;
    auto readReadable = [this, &unreadable](unsigned char* into, int64_t first, int64_t count) {
        return m_pDevice->ReadReadableSectors(into, first, count, unreadable);
    };

    // These are the sectors the range touches: with 512-byte sectors, head 100 and length 1000
    // give (100+1000+511)/512 = 3.
    const int64_t sectors = (head + length + sectorSize - 1) / sectorSize;
    const bool partial = head != 0 || length % sectorSize != 0;
    if (partial && sectors * sectorSize <= kMostScratchBytes) {
        scratch.resize(static_cast<size_t>(sectors * sectorSize));
        if (!readReadable(scratch.data(), sector, sectors))
            return false;
        std::memcpy(buffer, scratch.data() + head, static_cast<size_t>(length));
        // Only the wanted bytes of each unreadable sector count.
        for (const int64_t bad : unreadable) {
            // Each entry is taken as an absolute sector and its bytes are clipped to the wanted
            // range: with head 100 and the first sector unreadable, 412 bytes count.
            const int64_t from = std::max<int64_t>((bad - sector) * sectorSize, head);
            const int64_t to = std::min<int64_t>((bad - sector + 1) * sectorSize, head + length);
            m_s64UnreadableBytes += std::max<int64_t>(to - from, 0);
        }
        return true;
    }

    // A partial first sector goes through a scratch sector.
    if (head != 0) {
        scratch.resize(sectorSize);
        if (!readReadable(scratch.data(), sector, 1))
            return false;
        const int64_t part = std::min<int64_t>(sectorSize - head, length);
        std::memcpy(buffer, scratch.data() + head, static_cast<size_t>(part));
        if (!unreadable.empty())
            m_s64UnreadableBytes += part;
        buffer += part;
        length -= part;
        ++sector;
    }
    // The middle of the range is read in whole sectors directly into the caller's buffer.
    const int64_t whole = length / sectorSize;
    if (whole > 0) {
        if (!readReadable(buffer, sector, whole))
            return false;
        m_s64UnreadableBytes += static_cast<int64_t>(unreadable.size()) * sectorSize;
        buffer += whole * sectorSize;
        length -= whole * sectorSize;
        sector += whole;
    }
    // What is left is less than a sector and is copied from the start of one more scratch sector.
    if (length > 0) {
        scratch.resize(sectorSize);
        if (!readReadable(scratch.data(), sector, 1))
            return false;
        std::memcpy(buffer, scratch.data(), static_cast<size_t>(length));
        if (!unreadable.empty())
            m_s64UnreadableBytes += length;
    }
    return true;
}

bool CFileReader::ReadResidentData(int64_t offset, unsigned char* buffer, int length,
                                   int& delivered) {
    delivered = 0;
    // The one extent of resident data names the FILE record that holds it.
    DataRun* record = m_pDataRunList->GetFirst();
    // firstCluster is passed on as the record to read, so a negative value is refused.
    if (record == nullptr || record->firstCluster < 0) {
        LOG_FAILURE("ReadResidentData");
        return false;
    }
    // Room for the stream is eight clusters but at most 64 KiB, so 4096-byte clusters give 32768
    // bytes.
    const uint32_t capacity = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{m_u32ClusterSize} * 8, kMaxResidentBytes));
    std::vector<unsigned char> stream(capacity);
    int64_t streamLength = 0;
    if (!GetResidentDataRunsStream(static_cast<uint64_t>(record->firstCluster), *m_pDevice,
                                   &streamLength, stream.data(), capacity) ||
        streamLength <= offset) {
        LOG_FAILURE("ReadResidentData");
        return false;
    }
    const int64_t count = std::min<int64_t>(streamLength - offset, length);
    std::memcpy(buffer, stream.data() + offset, static_cast<size_t>(count));
    delivered = static_cast<int>(count);
    return true;
}
