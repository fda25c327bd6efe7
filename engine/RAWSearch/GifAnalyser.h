#pragma once

#include <array>
#include <cstdint>

#include "ChainRecord.h"

// Counts the pixels a GIF image's LZW data decodes to, without keeping
// them: codes no decoder accepts, or a count other than the image's, are
// damage.
class GifPixelCount {
public:
    explicit GifPixelCount(int minCodeSize);
    void Feed(const uint8_t* bytes, int64_t length);
    bool Broken() const { return broken_; }
    uint64_t Pixels() const { return pixels_; }

private:
    void Clear();
    void Take(uint32_t code);

    int minCodeSize_;
    int codeSize_ = 0;
    uint32_t clear_ = 0;
    uint32_t next_ = 0;
    int32_t previous_ = -1;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    uint64_t pixels_ = 0;
    bool ended_ = false;
    bool broken_ = false;
    std::array<uint16_t, 4096> lengths_{};  // pixels of each code's string
};

// A GIF's blocks from its screen descriptor to its trailer. Each image's
// data must decode to its own number of pixels and each extension must be
// one GIF knows: only then is the trailer the picture's end. Where a block
// is none, the picture ends after the last block that checked, or after the
// last data sub-block that decoded where an image broke off after it.
class GifWalk : public ChainWalk {
public:
    Step StepAt(const unsigned char* at, int64_t room) override;

private:
    enum class State { kScreen, kBlock, kCodeSize, kImageData, kExtensionData };
    Step Damaged();

    State state_ = State::kScreen;
    int64_t checked_ = 0;  // after the last block that checked
    int64_t decoded_ = 0;  // after the last image data sub-block that decoded
    uint64_t imagePixels_ = 0;
    int images_ = 0;
    GifPixelCount count_{2};
};

namespace BruteForce {

// GIF pictures (87a and 89a), measured while the scan streams past them, or
// on the device when the stream lets them go.
class CGifAnalyser : public IRawFileAnalyser {
public:
    static constexpr RAW_FILE_TYPE kType = 30;
    static constexpr int64_t kMaxSize = 0xD000000;

    class CGifFileInfo : public ChainRecord {
    public:
        explicit CGifFileInfo(IRawFileAnalyser* header) : ChainRecord(header, kMaxSize, kType) {
            fileType = kType;
        }

    protected:
        ChainWalk& Walk() override { return walk_; }

    private:
        GifWalk walk_;
    };

    CGifAnalyser() { analyserType = 0xFFFFFFFF; }
    uint32_t GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) override;
    uint32_t AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) override;
    CRawFileInfo* CreateRawFileInfo() override;
};

}  // namespace BruteForce
