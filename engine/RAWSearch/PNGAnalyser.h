#pragma once

#include <cstdint>

#include "RawFileAnalyser.h"

namespace ZizEdoza {

// PNG pictures, followed chunk by chunk while the scan streams past them up
// to their end; FilePNGAnalyser then checks the chunks' CRCs and sizes them.
class PNGAnalyser : public IRawFileAnalyser {
public:
    static constexpr RAW_FILE_TYPE kType = 51;

    // Walks the chunk chain one sector at a time up to the IEND chunk.
    class PNGRawFileInfo : public CRawFileInfo {
    public:
        static constexpr int64_t kMaxSize = 100000000;

        explicit PNGRawFileInfo(IRawFileAnalyser* headerAnalyser)
            : headerAnalyser_(headerAnalyser) {}

        bool WhetherImplementGuess() override { return true; }
        void WillBeRemove(unsigned char* sector, long long sectorNumber) override;
        int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                        SearchContext& context) override;

        int64_t nextChunkOffset = 20;  // the signature and IHDR's length, type and CRC
        int64_t maxSize = kMaxSize;
        bool headerPending = true;

    private:
        IRawFileAnalyser* headerAnalyser_;  // not owned
        // The end (or the bytes that are no chunk) is found: the device walk
        // checks each chunk's CRC up to there and sizes the picture.
        int HandOver(long long sectorNumber);
        // The walk met bytes that are no chunk: part of a picture when a whole
        // data chunk came before, else none.
        int Lost(long long sectorNumber);

        // A chunk header ran past the last sector in memory: read it next call.
        bool deferred_ = false;
        bool previousIdat_ = false;
        bool idatProven_ = false;  // an image data chunk was followed by a chunk
    };

    PNGAnalyser();
    ~PNGAnalyser() override;
    PNGAnalyser(const PNGAnalyser&) = delete;
    PNGAnalyser& operator=(const PNGAnalyser&) = delete;

    uint32_t GetRawFileSize(CRawFileInfo&, IStorageDevice*) override { return 0; }
    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    CRawFileInfo* CreateRawFileInfo() override;

private:
    IRawFileAnalyser* headerAnalyser_;  // owned
};

}  // namespace ZizEdoza

// Whether a chunk header starts at `chunk`: a type of four letters (and IEND
// with no data).
bool IsPngChunkHeader(const unsigned char* chunk);
