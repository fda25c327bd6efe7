#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "FileMP3Analyser.h"
#include "MPAHeader.h"
#include "RawFileAnalyser.h"

namespace BruteForce {

// MPEG audio files, measured frame by frame while the scan streams past
// them, from their first frame or where their ID3v2 tag ends, and named and
// tagged from their ID3 tags. A file is whole where its frames are the
// stream its Xing, Info or VBRI header states, or, without one, where they
// run on to an ID3v1 or APE tag. What the stream cannot settle goes to
// FileMP3Analyser.
class MP3Analyzer : public IRawFileAnalyser, public ISpecialRawFileAnalyser {
public:
    static constexpr RAW_FILE_TYPE kType = 43;

    class MP3RawFileInfo : public CRawFileInfo {
    public:
        static constexpr uint64_t kMaximumSize = 209715200;

        explicit MP3RawFileInfo(MP3Analyzer* owner) : owner_(owner) {}

        bool WhetherImplementGuess() override { return true; }
        void WillBeRemove(unsigned char* sector, long long sectorNumber) override;
        int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                        SearchContext& context) override;
        // The frame walk.
        int CalcRawSizeEx(unsigned char* sector, int sectorSize, long long sectorNumber,
                          SearchContext& context);

        uint64_t walkedBytes = 0;
        uint64_t walkLimit = 0;
        uint64_t maximumSize = kMaximumSize;
        std::string detectedCharset;

    private:
        // Reads the ID3v2 tag at the file's start from `buffered` bytes.
        void GatherTagInfo(const uint8_t* bytes, int64_t buffered);
        // The text of one text frame; `detect` asks for character-set detection.
        std::string GetTagValue(const uint8_t* body, uint32_t frameSize, bool detect);
        bool AdjustMp3Health(const uint8_t* sector, int sectorSize, long long sectorNumber,
                             const SearchContext& context) const;
        // Where the frames of a file that starts with an ID3v2 tag begin, in
        // the `buffered` bytes from `bytes`; -1 when they are not there.
        int64_t FirstFrameAfterTag(const uint8_t* bytes, int64_t buffered);
        int Finish();
        // Carries the music CRC over the walked frames' bytes in this sector
        // (from `earliest` bytes before it, where the walk's memory reaches).
        void CarryMusicCrc(const uint8_t* sector, int64_t sectorOffset, int sectorSize,
                           int64_t earliest);

        MP3Analyzer* owner_;  // not owned
        bool started_ = false;
        uint64_t firstFrame_ = 0;  // where the walk began
        uint64_t frames_ = 0;
        Mp3StreamCounts counts_;     // what the first frame states
        bool tagMisplaced_ = false;  // the frames do not begin where the tag ends
        uint16_t musicCrc_ = 0;      // of the frames after the first, up to crcTo_
        uint64_t crcTo_ = 0;
        bool crcLost_ = false;  // bytes it needed were no longer in memory
    };

    MP3Analyzer();

    uint32_t GetRawFileSize(CRawFileInfo&, IStorageDevice*) override { return 0; }
    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    CRawFileInfo* CreateRawFileInfo() override;
    ISpecialRawFileAnalyser* GetSpecialRawFile() override { return this; }
    int AnalyseBufferEx(unsigned char* sector, CRawFileInfo& info, long long sectorSize,
                        long long sectorNumber, long long windowStart,
                        long long windowEnd) override;

    // The start of the frame-sync file whose first frames chained; no new
    // frame-sync candidate is taken while it is set. It belongs to this
    // scan's analyser, so it never outlives the scan.
    int64_t m_lastStartSector = 0;

private:
    FileMP3Analyser fileAnalyser_;
};

}  // namespace BruteForce
