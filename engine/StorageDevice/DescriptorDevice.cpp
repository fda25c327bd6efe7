#include "DescriptorDevice.h"

#include <unistd.h>

#include "AsyncRead.h"
#include "DeviceRead.h"
#include "FileHoles.h"
#include "StorageDeviceData.h"

CDescriptorDevice::CDescriptorDevice() : readers_(std::make_unique<PieceReaders>()) {}

CDescriptorDevice::~CDescriptorDevice() {
    CDescriptorDevice::Close();
    delete holder_;
}

bool CDescriptorDevice::Close() {
    if (fd_ < 0) {
        return false;
    }
    close(fd_);
    fd_ = -1;
    return true;
}

bool CDescriptorDevice::ReadSector(void* buffer, int64_t first, int64_t count) {
    return ReadEverySector(*this, buffer, first, count);
}

bool CDescriptorDevice::ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                                            std::vector<int64_t>& unreadable) {
    unreadable.clear();
    lastError_ = kResultSuccess;
    int64_t bytes = 0;
    if (buffer == nullptr || first < 0 || count <= 0 ||
        __builtin_mul_overflow(count, int64_t{sectorSize_}, &bytes) ||
        !AcceptsRange(first, count)) {
        lastError_ = ENGINE_FAILURE(kModuleStorageDevice, kResultBadArgument);
        return false;
    }
    RESULT_CODE failure = kResultSuccess;
    const size_t found =
        unreadable_->Read([this](std::span<SectorRun> runs) { ReadRuns(runs); }, sectorSize_,
                          static_cast<uint8_t*>(buffer), first, count, unreadable, failure);
    lastError_ = unreadable.empty()   ? kResultSuccess
                 : IsFailure(failure) ? failure
                                      : ENGINE_FAILURE(kModuleStorageDevice, kResultFailed);
    if (found > 0) {
        UnreadableSectorsFound();
    }
    return true;
}

bool CDescriptorDevice::AcceptsRange(int64_t first, int64_t count) {
    int64_t offset = 0;
    return !__builtin_mul_overflow(first, int64_t{sectorSize_}, &offset) &&
           !__builtin_add_overflow(offset, dataOffset_, &offset) &&
           !__builtin_add_overflow(first, count, &offset);
}

void CDescriptorDevice::ReadRuns(std::span<SectorRun> runs) {
    ReadDescriptorRuns(*readers_, fd_, dataOffset_, sectorSize_, runs);
}

bool CDescriptorDevice::ReadRun(void* buffer, int64_t first, int64_t count) {
    lastError_ = ReadDescriptorSectors(fd_, dataOffset_, sectorSize_, buffer, first, count);
    return IsSuccess(lastError_);
}

void CDescriptorDevice::ReadRunsOneByOne(std::span<SectorRun> runs) {
    for (SectorRun& run : runs) {
        const bool read = ReadRun(run.buffer, run.first, run.count);
        run.readWhole = read ? run.count : 0;
        run.result = read ? kResultSuccess : lastError_;
        // Runs are bounded by the device's sectors: a short read is a part
        // of the image that cannot be read, not the medium's end.
        run.pastEnd = false;
    }
}

int64_t CDescriptorDevice::SectorsGoneAtEnd() const {
    const int64_t end = unreadable_->MediumEnd();
    return end < sectorCount_ ? sectorCount_ - end : 0;
}

bool CDescriptorDevice::KnownZeros(int64_t first, int64_t count) {
    if (first < 0 || count <= 0 || count > sectorCount_ - first) {
        return false;
    }
    return IsFileHole(fd_, dataOffset_ + first * int64_t{sectorSize_},
                      count * int64_t{sectorSize_});
}

bool CDescriptorDevice::IOCtl(uint64_t, void*) {
    lastError_ = ENGINE_FAILURE(kModuleStorageDevice, kResultNotSupported);
    return false;
}

void CDescriptorDevice::SetPrivateData(IStorageDeviceData* data) {
    lastError_ = kResultSuccess;
    if (data != holder_) {
        delete holder_;
    }
    holder_ = data;
    DeviceGeometry geometry;
    if (!RecordGeometry(holder_, geometry)) {
        lastError_ = ENGINE_FAILURE(kModuleStorageDevice, kResultMissingObject);
    } else if (!IsUsableGeometry(geometry.sectorSize, geometry.sectorCount) ||
               geometry.dataOffset < 0) {
        lastError_ = ENGINE_FAILURE(kModuleStorageDevice, kResultBadArgument);
    } else {
        sectorSize_ = static_cast<uint32_t>(geometry.sectorSize);
        sectorCount_ = geometry.sectorCount;
        dataOffset_ = geometry.dataOffset;
    }
}
