#pragma once

#include <cstdint>

#include "JpegEntropyCheck.h"
#include "JpegWalk.h"
#include "RawFileAnalyser.h"

namespace BruteForce {

// JPEG pictures: found by their first bytes, measured by following their
// structure while the scan streams past them, named after the camera model
// and tagged with the camera make of their Exif block. A picture the stream
// does not finish is measured on the device by FileJPGAnalyser.
class JpegAnalyzer : public IRawFileAnalyser, public ISpecialRawFileAnalyser {
public:
    static constexpr RAW_FILE_TYPE kType = 35;

    class JpegRawFileInfo : public CRawFileInfo {
    public:
        static constexpr int64_t kMaxSizeWithExif = 52428800;
        static constexpr int64_t kMaxSizeWithoutExif = 20971520;

        explicit JpegRawFileInfo(IRawFileAnalyser* headerAnalyser)
            : headerAnalyser_(headerAnalyser) {
            fileType = kType;
        }

        bool WhetherImplementGuess() override { return true; }
        void WillBeRemove(unsigned char* sector, long long sectorNumber) override;
        int CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                        SearchContext& context) override;
        bool LeftToItsWalk(long long windowStart, long long lastSector,
                           int sectorSize) const override;
        uint64_t WalkReach() const override { return walkReach_; }

        int64_t maxSize = kMaxSizeWithExif;
        bool exif = false;  // "Exif" at bytes 6 to 9

    private:
        void NameFromExif(const RawSpan& block);
        int Finish(int64_t fileSize, int sectorSize);
        // Sizes the picture walked to `walked` bytes (its end marker's end
        // when `end`) by what of its scans decodes, or hands that check over.
        int Checked(const JpegBytes& read, uint64_t walked, bool end, int sectorSize,
                    const SearchContext& context);
        // Sizes the picture by the `held` bytes of the `walked` that decode
        // (all of them, unchecked, for a coding not `decoded`).
        int Sized(uint64_t held, bool decoded, uint64_t walked, bool end, int sectorSize);

        IRawFileAnalyser* headerAnalyser_;  // not owned
        JpegWalk walk_;
        bool exifRead_ = false;
        // The bytes walked when the picture was left to the device walk with
        // its end or loss seen.
        uint64_t walkReach_ = 0;
    };

    JpegAnalyzer();
    ~JpegAnalyzer() override;
    JpegAnalyzer(const JpegAnalyzer&) = delete;
    JpegAnalyzer& operator=(const JpegAnalyzer&) = delete;

    uint32_t GetRawFileSize(CRawFileInfo&, IStorageDevice*) override { return 0; }
    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    int AnalyseBufferEx(unsigned char* sector, CRawFileInfo& info, long long sectorSize,
                        long long sectorNumber, long long windowStart,
                        long long windowEnd) override;
    ISpecialRawFileAnalyser* GetSpecialRawFile() override { return this; }
    CRawFileInfo* CreateRawFileInfo() override;

private:
    IRawFileAnalyser* headerAnalyser_;  // owned
};

// Scan data a picture cut short must have shown to be one: random bytes
// after a header are lost long before this.
constexpr uint64_t kLeastScanBytes = 4096;

// Whether a walk that stopped before the end went through enough of a
// picture's data to be part of one rather than a lone header.
bool WalkedPicture(const JpegWalk& walk);

// Whether the walk's first frame is one a picture without an identifier may
// have: 8-bit samples of grey, colour or CMYK (1, 3 or 4 components).
bool PlainFrame(const JpegWalk& walk);

// "JFIF" or "Exif" at bytes 6 to 9, in any case.
bool HasJpegIdentifier(const unsigned char* header);

}  // namespace BruteForce
