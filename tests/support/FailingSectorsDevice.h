#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "DescriptorDevice.h"
#include "StorageDeviceData.h"

namespace harbex::test {

// A disk over bytes in memory, or over an image file read as a disk device
// reads it, whose chosen sectors fail every read that touches them, as a
// failing disk does. Reads go through the engine's own
// device logic, so it splits failed reads and remembers unreadable sectors as
// a real disk device would. Counts how often each failing sector was asked for.
class FailingSectorsDevice : public CDescriptorDevice {
public:
    FailingSectorsDevice(std::vector<uint8_t> bytes, uint32_t sectorSize,
                         std::set<int64_t> failing = {})
        : bytes_(std::move(bytes)), failing_(std::move(failing)) {
        sectorSize_ = sectorSize;
        sectorCount_ = static_cast<int64_t>(bytes_.size() / sectorSize);
    }

    // Over the image file at `path`, in sectors of `sectorSize` bytes.
    FailingSectorsDevice(const std::string& path, uint32_t sectorSize, std::set<int64_t> failing)
        : failing_(std::move(failing)) {
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        sectorSize_ = sectorSize;
        sectorCount_ = fd_ >= 0 && fstat(fd_, &info) == 0 ? info.st_size / sectorSize : 0;
    }

    // The bytes of an image file; empty when it cannot be read.
    static std::vector<uint8_t> FileBytes(const std::string& path) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        std::vector<uint8_t> bytes(in ? static_cast<size_t>(in.tellg()) : 0);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return in ? bytes : std::vector<uint8_t>();
    }

    bool Open(char*) override { return true; }
    uint32_t GetType() override { return volume_ ? kStorageDeviceVolume : kStorageDeviceDisk; }

    // Makes the device a volume whose file system recognition found to be
    // `fileSystem`, as a quick scan is given one.
    void DescribeAsVolume(uint32_t fileSystem) {
        volume_ = true;
        auto* record = new CCollectedVolumeDeviceInfoStruct{};
        record->fileSystemType = fileSystem;
        record->sectorSize = sectorSize_;
        record->sectorCount = sectorCount_;
        record->partitionNumber = -1;
        SetPrivateData(CreateVolumeDeviceData(record));
    }

    int TimesAsked(int64_t sector) {
        std::lock_guard<std::mutex> guard(lock_);
        return asked_[sector];
    }
    // The requests the disk has served, failed ones too.
    int Requests() {
        std::lock_guard<std::mutex> guard(lock_);
        return requests_;
    }
    // The most failed requests one read of several runs at once met: how
    // many bad sectors were asked for side by side.
    int MostFailedSideBySide() {
        std::lock_guard<std::mutex> guard(lock_);
        return mostFailedSideBySide_;
    }
    // Serves a run as requests of at most `sectors` sectors, one after the
    // other, as the kernel splits a large read; the first that fails ends
    // the run, whose sectors before it were read. 0: one request a run.
    void SetRequestSectors(int64_t sectors) { requestSectors_ = sectors; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

protected:
    bool RecordGeometry(IStorageDeviceData* holder, DeviceGeometry& geometry) override {
        if (const CCollectedVolumeDeviceInfoStruct* volume = VolumeRecordOf(holder)) {
            geometry = {static_cast<uint64_t>(volume->sectorSize), volume->sectorCount, 0};
            return true;
        }
        const CCollectDiskDeviceInfoStruct* disk = DiskRecordOf(holder);
        if (disk == nullptr)
            return false;
        geometry = {static_cast<uint64_t>(disk->sectorSize), disk->sectorCount, 0};
        return true;
    }
    bool AcceptsRange(int64_t first, int64_t count) override {
        return first < sectorCount_ && count <= sectorCount_ - first;
    }
    void ReadRuns(std::span<SectorRun> runs) override {
        int failed = 0;
        for (SectorRun& run : runs) {
            const int64_t step = requestSectors_ > 0 ? requestSectors_ : run.count;
            run.readWhole = 0;
            run.result = kResultSuccess;
            for (int64_t done = 0; done < run.count; done += step) {
                const int64_t sectors = std::min(step, run.count - done);
                if (!ReadRun(run.buffer + done * sectorSize_, run.first + done, sectors)) {
                    run.result = lastError_;
                    ++failed;
                    break;
                }
                run.readWhole = done + sectors;
            }
        }
        std::lock_guard<std::mutex> guard(lock_);
        mostFailedSideBySide_ = std::max(mostFailedSideBySide_, failed);
    }
    bool ReadRun(void* buffer, int64_t first, int64_t count) override {
        const size_t bytes = static_cast<size_t>(count) * sectorSize_;
        bool failed = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            ++requests_;
            for (auto bad = failing_.lower_bound(first);
                 bad != failing_.end() && *bad < first + count; ++bad) {
                ++asked_[*bad];
                failed = true;
            }
        }
        if (failed) {
            // What a failed read leaves in the buffer is no data.
            std::memset(buffer, 0xA5, bytes);
            lastError_ = ENGINE_FAILURE(kModuleStorageDevice, kResultFailed);
            return false;
        }
        if (bytes_.empty())
            return CDescriptorDevice::ReadRun(buffer, first, count);
        std::memcpy(buffer, bytes_.data() + static_cast<size_t>(first) * sectorSize_, bytes);
        lastError_ = kResultSuccess;
        return true;
    }

private:
    std::vector<uint8_t> bytes_;
    std::set<int64_t> failing_;
    std::mutex lock_;
    std::map<int64_t, int> asked_;
    int requests_ = 0;
    int mostFailedSideBySide_ = 0;
    int64_t requestSectors_ = 0;
    bool volume_ = false;
};

}  // namespace harbex::test
