#pragma once

// Streaming members of MIDI songs and of Photoshop and Paint Shop Pro
// pictures, with the header analysers that measure them on the device.

#include "ChainRecord.h"

// MIDI track chunks after the 14-byte header chunk, as many as the header
// counts, each a run of events that its end-of-track event closes at the
// chunk's end. Where a chunk is no track, or its events do not end with
// it, the song ends after the last track that checked.
class MidWalk : public ChainWalk {
public:
    Step StepAt(const unsigned char* at, int64_t room) override;

private:
    Step Damaged();
    // Steps over the event at `at`, before the track's end.
    Step StepEvent(const unsigned char* at, int64_t room);

    bool headerRead_ = false;
    uint32_t tracksLeft_ = 0;
    int64_t trackEnd_ = -1;      // of the track being walked; -1 between tracks
    uint8_t runningStatus_ = 0;  // of the channel events that leave theirs out
    int64_t checked_ = 0;        // after the last track that checked
};

// Paint Shop Pro blocks after the 36-byte file header.
class PspWalk : public ChainWalk {
public:
    PspWalk() { position = 36; }
    Step StepAt(const unsigned char* at, int64_t room) override;
};

// The length-prefixed sections of a Photoshop file before its image data:
// colour-mode data, image resources, layers and masks. It ends at the image
// data's compression word.
class PsdSectionWalk : public ChainWalk {
public:
    PsdSectionWalk() { position = 26; }
    // The planes' rows and their bytes, from the file's header sector.
    void ReadHeader(const unsigned char* header);
    Step StepAt(const unsigned char* at, int64_t room) override;
    // Where the image data ends, as far as the bytes in memory at the walk's
    // end tell it (raw planes by the header, packed rows by their counts);
    // 0 where they do not.
    uint64_t imageDataEnd = 0;

private:
    uint64_t ImageDataEnd(const unsigned char* data, int64_t room) const;

    int section_ = 0;
    uint64_t rows_ = 0;
    uint64_t rowBytes_ = 0;
};

namespace ZizEdoza {

class MIDAnalyser : public StreamingAnalyser {
public:
    static constexpr RAW_FILE_TYPE kType = 38;
    class MIDRawFileInfo : public ChainRecord {
    public:
        explicit MIDRawFileInfo(IRawFileAnalyser* header) : ChainRecord(header, 10000000, 0) {}

    protected:
        ChainWalk& Walk() override { return walk_; }

    private:
        MidWalk walk_;
    };
    MIDAnalyser();
    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    CRawFileInfo* CreateRawFileInfo() override { return NewRecord<MIDRawFileInfo>(); }
};

class PSPAnalyser : public StreamingAnalyser {
public:
    static constexpr RAW_FILE_TYPE kType = 55;
    class PSPRawFileInfo : public ChainRecord {
    public:
        explicit PSPRawFileInfo(IRawFileAnalyser* header) : ChainRecord(header, 20000000, 0) {
            nameSuffix = ".";
        }

    protected:
        ChainWalk& Walk() override { return walk_; }

    private:
        PspWalk walk_;
    };
    PSPAnalyser();
    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    CRawFileInfo* CreateRawFileInfo() override { return NewRecord<PSPRawFileInfo>(); }
};

// The record steps over the sections as they pass and leaves the image
// data, whose length only the row counts give, to the device walk.
class PSDAnalyser : public StreamingAnalyser {
public:
    static constexpr RAW_FILE_TYPE kType = 54;
    class PSDRawFileInfo : public ChainRecord {
    public:
        explicit PSDRawFileInfo(IRawFileAnalyser* header) : ChainRecord(header, 1000000000, 0) {}
        uint64_t WalkReach() const override { return walk_.imageDataEnd; }

    protected:
        ChainWalk& Walk() override { return walk_; }
        bool Begin(const unsigned char* header, int) override {
            walk_.ReadHeader(header);
            return true;
        }

    private:
        PsdSectionWalk walk_;
    };
    PSDAnalyser();
    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    CRawFileInfo* CreateRawFileInfo() override { return NewRecord<PSDRawFileInfo>(); }
};

}  // namespace ZizEdoza

class FileMIDAnalyser : public IRawFileAnalyser {
public:
    FileMIDAnalyser() { analyserType = ZizEdoza::MIDAnalyser::kType; }
    uint32_t GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) override;
};

class FilePSPAnalyser : public IRawFileAnalyser {
public:
    FilePSPAnalyser() { analyserType = ZizEdoza::PSPAnalyser::kType; }
    uint32_t GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) override;
};

class FilePSDAnalyser : public IRawFileAnalyser {
public:
    static constexpr int64_t kCap = 0xD000000;
    FilePSDAnalyser() { analyserType = ZizEdoza::PSDAnalyser::kType; }
    uint32_t GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) override;
};
