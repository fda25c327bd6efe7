#pragma once

#include <cstdint>

#include "StorageDevice.h"

// A copy just written, read back as a device of 512-byte sectors, so that its
// content is checked without reading the source again. Zeros follow the
// copy's last byte for kTailSectors sectors: a walk may look a little past
// the structure it measures, as it does on a device.
class CopiedFileDevice : public IStorageDevice {
public:
    static constexpr uint32_t kSectorBytes = 512;
    static constexpr int64_t kTailSectors = 256;

    CopiedFileDevice() = default;
    ~CopiedFileDevice() override { Close(); }
    CopiedFileDevice(const CopiedFileDevice&) = delete;
    CopiedFileDevice& operator=(const CopiedFileDevice&) = delete;

    // Opens the regular file at `path` read-only as `size` bytes; false for
    // anything else or a file shorter than that.
    bool OpenCopy(const char* path, int64_t size);

    bool Open(char* path) override { return path != nullptr && OpenCopy(path, 0); }
    bool Close() override;
    bool ReadSector(void* buffer, int64_t first, int64_t count) override;
    uint32_t GetSectorSize() override { return kSectorBytes; }
    int64_t GetTotalSectors() override {
        return fd_ < 0 ? 0 : (size_ + kSectorBytes - 1) / kSectorBytes + kTailSectors;
    }
    bool IOCtl(uint64_t, void*) override { return false; }
    IStorageDeviceData* GetPrivateData() override { return nullptr; }
    void SetPrivateData(IStorageDeviceData*) override {}
    uint32_t GetType() override { return kStorageDeviceDisk; }
    RESULT_CODE GetLastError() override { return kResultSuccess; }

private:
    int fd_ = -1;
    int64_t size_ = 0;
};
