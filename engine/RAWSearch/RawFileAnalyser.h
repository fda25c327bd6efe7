#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RawFileTypes.h"

class ContentCheckHandOver;
class IRawFileAnalyser;
class IStorageDevice;
class ISpecialRawFileAnalyser;

// One file being carved: where it starts, how long it is, its type, the
// analyser that found it, and what its content says about it.
class CRawFileInfo {
public:
    // What the raw search knows about the sector it hands to a streaming record.
    struct SearchContext {
        int64_t windowStart = 0;
        int64_t windowEnd = 0;
        uint32_t leadingZeroBytes = 0;
        uint32_t trailingZeroBytes = 0;
        CRawFileInfo* otherNewRecord = nullptr;
        // Where a record may leave the costly check of its content; null
        // where it checks at once.
        ContentCheckHandOver* checks = nullptr;
    };

    CRawFileInfo() = default;
    CRawFileInfo(const CRawFileInfo&) = default;
    CRawFileInfo& operator=(const CRawFileInfo&) = default;
    virtual ~CRawFileInfo() = default;

    // Back to a new record's state, cheaply: the strings keep their memory.
    void Clear() {
        startSector = 0;
        size = 0;
        fileType = 0;
        analyserType = 0xFFFF;
        timeText.clear();
        analyser = nullptr;
        name_.clear();
        tag_ = RAW_FILE_TAG_NONE;
        tagValue_.clear();
        endProven = false;
        dataUnchecked = false;
        contentFails = false;
    }

    // True when the record measures its file while the scan streams past it.
    virtual bool WhetherImplementGuess() { return false; }
    // The record leaves the streaming set (null bytes and -1 at the end of the scan).
    virtual void WillBeRemove(unsigned char* /*sector*/, long long /*sectorNumber*/) {}
    // 1 when the end was found (size set), 2 when more sectors are needed.
    virtual int CalcRawSize(unsigned char* /*sector*/, int /*sectorSize*/,
                            long long /*sectorNumber*/, SearchContext& /*context*/) {
        return 2;
    }
    // The stream has walked the block of `first` on, which it holds at
    // `block` (the block before it right before), and the record stays open:
    // where it kept bytes to read in memory, this is their last chance.
    virtual void StreamBlockEnds(const unsigned char* /*block*/, long long /*first*/,
                                 int /*sectorSize*/) {}
    // True when nothing more the stream shows can measure the file or rule it
    // out: from a window starting at sector `windowStart` to the device's
    // `lastSector`, every sector would leave it to its analyser's walk over
    // the device. The stream may then stop feeding it.
    virtual bool LeftToItsWalk(long long /*windowStart*/, long long /*lastSector*/,
                               int /*sectorSize*/) const {
        return false;
    }
    // How far from the file's start the stream followed it before leaving it
    // to its analyser's walk over the device, where that walk may run on
    // another thread over the bytes the search holds; 0 where it may not.
    virtual uint64_t WalkReach() const { return 0; }
    // Whether that walk costs far more than copying the bytes it reads (a
    // movie's samples decoded), so that it is given a copy of them and
    // neither the look-back ring nor the filing of what follows waits for it.
    virtual bool WalkWorthACopy() const { return false; }
    // A copy of the record for that walk on another thread, with whatever
    // the walk reads of the record beyond its common fields.
    virtual std::unique_ptr<CRawFileInfo> CopyForWalk() const {
        return std::make_unique<CRawFileInfo>(*this);
    }
    // Ends a streaming record without a file: what was streamed is no file of
    // its kind (a length past the bound, no end within it), and no walk over
    // the device is to make one of it.
    int NoFile() {
        size = 0;
        analyser = nullptr;
        return 1;
    }

    void SetRawFileName(const std::string& name) { name_ = ApiStrFilterBadFileName(name); }
    std::string GetRawFileName() {
        name_ = ApiStrFilterBadFileName(name_);
        return name_;
    }
    void SetRawFileTagAndValue(RAW_FILE_TAG tag, const std::string& value) {
        tag_ = tag;
        tagValue_ = ApiStrFilterBadFileName(value);
    }
    void GetRawFileTagAndValue(RAW_FILE_TAG& tag, std::string& value) const {
        tag = tag_;
        value = ApiStrFilterBadFileName(tagValue_);
    }

    int64_t startSector = 0;
    int64_t size = 0;
    RAW_FILE_TYPE fileType = 0;
    uint32_t analyserType = 0xFFFF;
    std::string timeText;
    IRawFileAnalyser* analyser = nullptr;  // not owned
    // True only where the walk reached the format's own end with every check
    // the format offers holding there: the file is whole. Otherwise `size`
    // holds the bytes walked, or a size nothing could check, and the file
    // counts as part of one; so an analyser that says nothing proves nothing.
    bool endProven = false;
    // The walk reached the end, but no check covers the data between the
    // structures it walked (raw pixels, a coding not decoded here): any bytes
    // there would pass, so where the file lies stays a guess.
    bool dataUnchecked = false;
    // The format's structures place the end at `size`, found there, but the
    // content they hold does not check: not whole, though no end is missing.
    bool contentFails = false;

private:
    std::string name_;
    RAW_FILE_TAG tag_ = RAW_FILE_TAG_NONE;
    std::string tagValue_;
};

// Where a streaming record that found its end may leave the costly check of
// its content, to run beside the scan on the bytes of its file the search
// holds in memory, which it keeps as they are until the check has run (never
// past the look-back ring's reach). `check` runs on another thread and sees
// only those bytes; `finish` runs on the scan's thread once it has, in the
// order the records were handed over, and either sizes the record or makes it
// no file. The record's CalcRawSize then answers 1 with nothing sized yet.
class ContentCheckHandOver {
public:
    virtual ~ContentCheckHandOver() = default;
    // Whether a check of `bytes` bytes of the record is taken; when not, the
    // record checks at once.
    virtual bool Takes(const CRawFileInfo& record, uint64_t bytes) = 0;
    virtual void HandOver(CRawFileInfo& record, uint64_t bytes, std::function<void()> check,
                          std::function<void()> finish) = 0;
};

// A byte at a sector's `offset` (below 512) that may start an analyser's file.
struct RawStartByte {
    uint16_t offset;
    uint8_t value;
};

// Decides from a sector's first bytes whether a file of its type starts there,
// and measures such a file. Analysers are owned by the analyser registry.
class IRawFileAnalyser {
public:
    virtual ~IRawFileAnalyser() = default;
    // Nonzero when the walk is done; the size goes into the record (0 = not found).
    virtual uint32_t GetRawFileSize(CRawFileInfo& /*info*/, IStorageDevice* /*device*/) {
        return 1;
    }
    // 1 when a file of this analyser's kind starts in the sector; it then writes
    // the file's type (and the size when the header gives it) into `info`.
    virtual uint32_t AnalyseBuffer(unsigned char* /*sector*/, CRawFileInfo& /*info*/) { return 0; }
    virtual std::string GetRawFileName() { return std::string(); }
    virtual std::string GetRawFileTime() { return std::string(); }
    virtual CRawFileInfo* CreateRawFileInfo() { return new CRawFileInfo(); }
    virtual ISpecialRawFileAnalyser* GetSpecialRawFile() { return nullptr; }
    // Every sector this analyser accepts holds one of these bytes; empty when
    // any sector may do. The search asks it only about sectors holding one.
    virtual std::vector<RawStartByte> StartBytes() const { return {}; }

    // The type this analyser reports, or 0xFFFFFFFF when it chooses per match.
    uint32_t analyserType = 0xFFFFFFFF;
};

// Analysers that need the sector's position to decide a match.
class ISpecialRawFileAnalyser {
public:
    virtual ~ISpecialRawFileAnalyser() = default;
    virtual int AnalyseBufferEx(unsigned char* sector, CRawFileInfo& info, long long sectorSize,
                                long long sectorNumber, long long windowStart,
                                long long windowEnd) = 0;
};
