#pragma once

// Streaming records of formats made of a chain of structures, each giving
// the offset of the next: the record steps through the structures that
// begin in each sector as it passes, and the header analyser runs the same
// walk over the device.

#include <cassert>
#include <cstdint>

#include "StreamingRecord.h"

// One walk over a format's structures, fed bytes in file order through a
// window: `at` points at the bytes of file offset `position`, and `room` of
// them can be read there.
class ChainWalk {
public:
    enum class Step { More, Wait, End };
    virtual ~ChainWalk() = default;
    // Offset of the next structure; the file's end once the walk is over.
    int64_t position = 0;
    // Sets `position` to the file's end and answers End, or steps over the
    // structure at `position` and answers More, or answers Wait when the
    // structure's bytes run past `room`.
    virtual Step StepAt(const unsigned char* at, int64_t room) = 0;
    // True when the walk found an end worth a size.
    bool sized = true;
    // Set by a walk that met the end its format marks, every check holding;
    // any other end leaves the bytes walked counted as part of a file.
    bool endProven = false;
    // Set with endProven where some of the bytes walked are ones no check
    // covers: the file then cannot confirm where it lies.
    bool dataUnchecked = false;
};

// A record that drives a ChainWalk sector by sector.
class ChainRecord : public StreamingRecord {
public:
    // Past `limit` bytes the stream gives the file up to the device walk;
    // `endType` (unless 0) is the type the record takes when its walk ends.
    ChainRecord(IRawFileAnalyser* headerAnalyser, int64_t limit, RAW_FILE_TYPE endType)
        : StreamingRecord(headerAnalyser), limit_(limit), endType_(endType) {}

    int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                    SearchContext& context) override;

protected:
    virtual ChainWalk& Walk() = 0;
    // The name's last character after "<start>-<sector>".
    const char* nameSuffix = "_";
    // True where an end the walk proves still leaves what the structures
    // hold to be checked: the header analyser's device walk then sizes it.
    bool contentCheckedOnDevice = false;
    // Called once with the header sector before the walk starts; false ends
    // the walk unsized.
    virtual bool Begin(const unsigned char*, int) { return true; }

private:
    int64_t limit_;
    RAW_FILE_TYPE endType_;
    bool begun_ = false;
    bool deferred_ = false;  // the next structure starts in the sector before
};

// A chain record of an analyser that admits one record at a time: the
// structures inside an open file do not start files of their own. The
// analyser keeps the open record's start sector in `openStart` (-1 when none
// is open) and takes no new file while one is open.
class SoleChainRecord : public ChainRecord {
public:
    SoleChainRecord(IRawFileAnalyser* headerAnalyser, int64_t limit, RAW_FILE_TYPE endType,
                    int64_t* openStart)
        : ChainRecord(headerAnalyser, limit, endType), openStart_(openStart) {}

    int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                    SearchContext& context) override;
    void WillBeRemove(unsigned char* sector, long long sectorNumber) override;

private:
    void Close();
    int64_t* openStart_;  // the analyser's; cleared once the record closes
};

// Measures a file on the device with a ChainWalk up to `cap` bytes: true
// with the size set when the walk ended.
bool WalkOnDevice(ChainWalk& walk, CRawFileInfo& info, IStorageDevice* device, int64_t cap,
                  int64_t maxSteps);

// A header analyser's measure: a fresh `Walk` over the device up to `cap`;
// 1 with the size set, 0 when it gave none.
template <class Walk>
uint32_t MeasureByWalk(CRawFileInfo& info, IStorageDevice* device, int64_t cap,
                       int64_t maxSteps = INT64_MAX) {
    assert(device != nullptr && "NULL != pDevice");
    if (device == nullptr || info.startSector < 0)
        return 0;
    Walk walk;
    return WalkOnDevice(walk, info, device, cap, maxSteps) ? 1 : 0;
}
