#pragma once

#include <cstdint>
#include <vector>

#include "BufferStorageDevice.h"

// The sectors the look-back ring held from a file's start on, as a device a
// size walk reads on a thread of its own: it reads them where the ring holds
// them and asks the real device for nothing. A read of any other sector fails
// and is noted, so that the walk's answer is set aside and the walk made
// again over the ring, which reads the device there.
class CHeldSectorsDevice : public IStorageDevice {
public:
    CHeldSectorsDevice(std::vector<CBufferStorageDevice::HeldPiece> pieces, uint32_t sectorSize,
                       int64_t totalSectors)
        : pieces_(std::move(pieces)), sectorSize_(sectorSize), totalSectors_(totalSectors) {}

    // Whether a read asked for a sector the pieces do not hold.
    bool ReadPastHeld() const { return readPastHeld_; }

    bool Open(char*) override { return true; }
    bool Close() override { return true; }
    bool ReadSector(void* buffer, int64_t first, int64_t count) override;
    // Within one piece.
    const uint8_t* LastingSectors(int64_t first, int64_t count) override;
    bool ReadReadableSectors(void* buffer, int64_t first, int64_t count,
                             std::vector<int64_t>& unreadable) override {
        unreadable.clear();
        return ReadSector(buffer, first, count);
    }
    uint32_t GetSectorSize() override { return sectorSize_; }
    int64_t GetTotalSectors() override { return totalSectors_; }
    bool IOCtl(uint64_t, void*) override { return false; }
    IStorageDeviceData* GetPrivateData() override { return nullptr; }
    void SetPrivateData(IStorageDeviceData*) override {}
    uint32_t GetType() override { return kStorageDeviceCache; }
    RESULT_CODE GetLastError() override { return kResultSuccess; }

private:
    using Pieces = std::vector<CBufferStorageDevice::HeldPiece>;
    // The piece holding `sector`, which lies at or after the first piece's start.
    Pieces::const_iterator PieceHolding(int64_t sector) const;

    std::vector<CBufferStorageDevice::HeldPiece> pieces_;  // in sector order, adjoining
    uint32_t sectorSize_;
    int64_t totalSectors_;
    bool readPastHeld_ = false;
};
