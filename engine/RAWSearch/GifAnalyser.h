#pragma once

#include <array>
#include <cstdint>

#include "ChainRecord.h"

// Counts the pixels a GIF image's LZW data decodes to, without keeping
// them: codes no decoder accepts, or a count other than the image's, are
// damage. Data an encoder writes holds more than that: each code the
// longest string the table knows (so no string enters the table twice),
// indexes within the colour table, the end code last, nothing after it.
// Bytes of another picture laid at the same places decode as well when
// its pixels are noise, but break those: then the data is doubtful.
class GifPixelCount {
public:
    // `colours` is the colour table's size, 0 for none.
    GifPixelCount(int minCodeSize, uint32_t colours);
    void Feed(const uint8_t* bytes, int64_t length);
    bool Broken() const { return broken_; }
    // Decodes, but not as an encoder writes: it cannot confirm its bytes.
    bool Doubtful() const { return doubtful_ || !ended_; }
    uint64_t Pixels() const { return pixels_; }

private:
    void Clear();
    void Take(uint32_t code);
    // Enters the string of `previous_` and `pixel` in the table.
    void Enter(uint8_t pixel);

    int minCodeSize_;
    uint32_t colours_;
    int codeSize_ = 0;
    uint32_t clear_ = 0;
    uint32_t next_ = 0;
    int32_t previous_ = -1;
    uint32_t bits_ = 0;
    int bitCount_ = 0;
    uint64_t pixels_ = 0;
    bool ended_ = false;
    bool broken_ = false;
    bool doubtful_ = false;
    std::array<uint16_t, 4096> lengths_{};  // pixels of each code's string
    std::array<uint8_t, 4096> firsts_{};    // each string's first pixel
    // The strings entered since the table was cleared, each as its prefix's
    // code and last pixel, hashed; a slot holds the table's generation in
    // its top bits, an older one standing for an empty slot.
    std::array<uint32_t, 8192> entered_{};
    uint32_t generation_ = 0;
};

// A GIF's blocks from its screen descriptor to its trailer. Each image's
// data must decode to its own number of pixels and each extension must be
// one GIF knows: only then is the trailer the picture's end, and the
// picture whole where every image's data is as an encoder writes it and
// every sector of it holds some of that data or the trailer. Colour
// tables, the screen descriptor and extensions are alike in every picture
// of a size and palette, and any bytes pass for colours: a sector holding
// nothing else could be another picture's. Where a block is none, the
// picture ends after the last block that checked, or after the last data
// sub-block that decoded where an image broke off after it.
class GifWalk : public ChainWalk {
public:
    Step StepAt(const unsigned char* at, int64_t room) override;

private:
    enum class State { kScreen, kBlock, kCodeSize, kImageData, kExtensionData };
    Step Damaged();
    // Notes that the bytes from `from` to `to` are image data or the trailer.
    void Cover(int64_t from, int64_t to);

    State state_ = State::kScreen;
    int64_t checked_ = 0;  // after the last block that checked
    int64_t decoded_ = 0;  // after the last image data sub-block that decoded
    uint64_t imagePixels_ = 0;
    uint32_t screenColours_ = 0;
    uint32_t imageColours_ = 0;
    int images_ = 0;
    bool doubtful_ = false;       // an image decoded, but not as an encoder writes
    int64_t coveredSectors_ = 0;  // the leading sectors holding data checked
    bool uncovered_ = false;      // a sector before them held none
    GifPixelCount count_{2, 0};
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
