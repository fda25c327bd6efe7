#pragma once

#include <cstdint>
#include <memory>

#include "StorageDevice.h"
#include "UnreadableSectors.h"

class PieceReaders;

// What every device read through a file descriptor shares: the descriptor, the
// geometry (taken over from the description record), the holder it owns and
// the last result code. Destruction closes the descriptor and destroys the holder.
class CDescriptorDevice : public IStorageDevice {
public:
    ~CDescriptorDevice() override;
    CDescriptorDevice(const CDescriptorDevice&) = delete;
    CDescriptorDevice& operator=(const CDescriptorDevice&) = delete;

    bool Close() override;
    // Reads through the descriptor; sector 0 lies at the data offset of the
    // file. A read with unreadable sectors fails but keeps the sectors that read.
    bool ReadSector(void* buffer, int64_t first, int64_t count) override;
    bool ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                             std::vector<int64_t>& unreadable) override;
    bool KnownZeros(int64_t first, int64_t count) override;
    uint32_t GetSectorSize() override { return sectorSize_; }
    int64_t GetTotalSectors() override { return sectorCount_; }
    bool IOCtl(uint64_t code, void* data) override;
    IStorageDeviceData* GetPrivateData() override { return holder_; }
    // Takes the holder over and adopts its record's geometry when it is usable.
    void SetPrivateData(IStorageDeviceData* data) override;
    RESULT_CODE GetLastError() override { return lastError_; }

    // The sectors found unreadable since the device was made.
    const CUnreadableSectors& Unreadable() const { return *unreadable_; }
    // From now on this device and `other`, over the same medium in sectors of
    // the same size, remember the sectors that failed in one place: a scan
    // that opens the medium twice asks for a bad sector at most twice in all.
    void ShareUnreadable(const CDescriptorDevice& other) {
        if (other.sectorSize_ == sectorSize_)
            unreadable_ = other.unreadable_;
    }
    // The sectors at its end that the medium no longer had when read: it
    // shrank (an image file cut short) after it was measured; 0 when none.
    int64_t SectorsGoneAtEnd() const;

protected:
    CDescriptorDevice();

    // Whether sectors [first, first + count) lie where the device reads.
    virtual bool AcceptsRange(int64_t first, int64_t count);
    // Asks the medium for each run with one request of its own, several at
    // once, and fills in how far each was read.
    virtual void ReadRuns(std::span<SectorRun> runs);
    // One read of a run of sectors through the descriptor; sets the last result code.
    virtual bool ReadRun(void* buffer, int64_t first, int64_t count);
    // ReadRuns for a device that reads otherwise: ReadRun for each run in turn.
    void ReadRunsOneByOne(std::span<SectorRun> runs);
    // Called after a read that found sectors not known to be unreadable before.
    virtual void UnreadableSectorsFound() {}
    // Counts `sector` among the unreadable ones, found so by a read made
    // before the device could read through its memory of them.
    void RememberUnreadable(int64_t sector) { unreadable_->MarkUnreadable(sector); }

    struct DeviceGeometry {
        uint64_t sectorSize = 0;
        int64_t sectorCount = 0;
        int64_t dataOffset = 0;
    };
    // The geometry of the holder's record; false when the holder is not of the
    // record type this device expects or has no record.
    virtual bool RecordGeometry(IStorageDeviceData* holder, DeviceGeometry& geometry) = 0;

    RESULT_CODE lastError_ = kResultSuccess;
    int fd_ = -1;
    uint32_t sectorSize_ = 512;
    int64_t sectorCount_ = 0;

private:
    IStorageDeviceData* holder_ = nullptr;
    int64_t dataOffset_ = 0;
    std::shared_ptr<CUnreadableSectors> unreadable_ = std::make_shared<CUnreadableSectors>();
    std::unique_ptr<PieceReaders> readers_;
};
