#include "DeviceRead.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AsyncRead.h"
#include "BlockDevice.h"
#include "ImageSectorSize.h"
#include "PageCache.h"
#include "StorageDevice.h"

bool CopyPathField(char* field, size_t size, const char* path) {
    const size_t length = strnlen(path, size);
    if (length >= size) {
        return false;
    }
    std::memcpy(field, path, length + 1);
    return true;
}

RESULT_CODE OpenNode(const char* path, OpenedNode& node, bool& permissionDenied) {
    permissionDenied = false;
    const int fd = OpenBlockDeviceReadOnly(path);
    if (fd < 0) {
        const int error = errno;
        std::printf("open failed:%d,%s\n", error, std::strerror(error));
        permissionDenied = IsPermissionError(error);
        return ENGINE_FAILURE(kModuleStorageDevice, kResultFailed);
    }
    BlockDeviceGeometry geometry;
    if (!QueryBlockDeviceGeometry(fd, geometry)) {
        close(fd);
        return ENGINE_FAILURE(kModuleStorageDevice, kResultFailed);
    }
    // An image file takes the sector size of the disk or volume it holds.
    struct stat info {};
    std::vector<uint64_t> failed;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        geometry.sectorSize = ImageFileSectorSize(fd, failed);
    }
    if (!IsValidSectorSize(geometry.sectorSize)) {
        close(fd);
        return ENGINE_FAILURE(kModuleStorageDevice, kResultNotSupported);
    }
    node.unreadable.clear();
    for (uint64_t offset : failed)
        node.unreadable.push_back(static_cast<int64_t>(offset / geometry.sectorSize));
    node.fd = fd;
    node.sectorSize = geometry.sectorSize;
    node.sectorCount = static_cast<int64_t>(geometry.sizeBytes / geometry.sectorSize);
    return kResultSuccess;
}

RESULT_CODE ReadDescriptorSectors(int fd, int64_t base, uint32_t sectorSize, void* buffer,
                                  int64_t first, int64_t count) {
    int64_t offset = 0;
    int64_t length = 0;
    if (buffer == nullptr || first < 0 || count <= 0 || base < 0 ||
        __builtin_mul_overflow(first, static_cast<int64_t>(sectorSize), &offset) ||
        __builtin_add_overflow(offset, base, &offset) ||
        __builtin_mul_overflow(count, static_cast<int64_t>(sectorSize), &length)) {
        return ENGINE_FAILURE(kModuleStorageDevice, kResultBadArgument);
    }
    AsyncReadStatus status = AsyncReadStatus::kFailed;
    if (KvReadAsyncData(buffer, fd, offset, length, &status) == length) {
        return kResultSuccess;
    }
    return status == AsyncReadStatus::kShort
               ? ENGINE_FAILURE(kModuleStorageDevice, kResultShortRead)
               : ENGINE_FAILURE(kModuleStorageDevice, kResultFailed);
}

void ReadDescriptorRuns(PieceReaders& readers, int fd, int64_t base, uint32_t sectorSize,
                        std::span<SectorRun> runs) {
    std::vector<PieceRead> pieces(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        const SectorRun& run = runs[i];
        PieceRead& piece = pieces[i];
        // A range past what a byte offset holds is handed on as a failed piece.
        if (run.buffer != nullptr && run.first >= 0 && run.count > 0 && base >= 0 &&
            !__builtin_mul_overflow(run.first, int64_t{sectorSize}, &piece.offset) &&
            !__builtin_add_overflow(piece.offset, base, &piece.offset) &&
            !__builtin_mul_overflow(run.count, int64_t{sectorSize}, &piece.length)) {
            piece.buffer = run.buffer;
        }
    }
    // Sectors asked for again on their own are read from the medium, not from
    // what the kernel kept of the failed read, and without reading ahead: the
    // kernel fails a block of many pages as one, good sectors with the bad.
    int64_t retryFrom = INT64_MAX;
    int64_t retryEnd = -1;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].retry && pieces[i].buffer != nullptr) {
            retryFrom = std::min(retryFrom, pieces[i].offset);
            retryEnd = std::max(retryEnd, pieces[i].offset + pieces[i].length);
        }
    }
    const bool retry = retryEnd > retryFrom;
    if (retry)
        ReadWithoutCache(fd, retryFrom, retryEnd - retryFrom);
    readers.Read(fd, pieces.data(), pieces.size());
    if (retry)
        ReadWithCache(fd);
    for (size_t i = 0; i < runs.size(); ++i) {
        SectorRun& run = runs[i];
        const PieceRead& piece = pieces[i];
        run.readWhole = piece.readWhole / sectorSize;
        run.pastEnd = piece.status == AsyncReadStatus::kShort;
        run.result = piece.status == AsyncReadStatus::kComplete ? kResultSuccess
                     : piece.status == AsyncReadStatus::kShort
                         ? ENGINE_FAILURE(kModuleStorageDevice, kResultShortRead)
                         : ENGINE_FAILURE(kModuleStorageDevice, kResultFailed);
    }
}

bool IsUsableGeometry(uint64_t sectorSize, int64_t sectorCount) {
    return IsValidSectorSize(sectorSize) && sectorCount >= 0;
}

bool ReadEverySector(IStorageDevice& device, void* buffer, int64_t first, int64_t count) {
    std::vector<int64_t> unreadable;
    return device.ReadReadableSectors(buffer, first, count, unreadable) && unreadable.empty();
}
