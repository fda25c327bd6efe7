#include "GifAnalyser.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ByteOrder.h"
#include "StorageDevice.h"

namespace {

constexpr int64_t kScreenDescriptorEnd = 13;
constexpr int64_t kImageDescriptorBytes = 10;  // with its ','
constexpr uint32_t kMostCodes = 4096;
// A string entered is a code of 12 bits and a pixel of 8; the table's
// generation takes the slot's other bits. The slots are twice the codes.
constexpr int kKeyBits = 20;
constexpr uint32_t kKeyMask = (1u << kKeyBits) - 1;
constexpr uint32_t kGenerations = 1u << (32 - kKeyBits);
constexpr int kSlotBits = 13;
// The least a device loses or takes from another file at once.
constexpr int64_t kSectorBytes = 512;

// Bytes of a colour table announced by a packed-fields byte.
int64_t ColourTableBytes(uint8_t packed) {
    return (packed & 0x80) ? int64_t{3} << ((packed & 7) + 1) : 0;
}

// Whether an extension's label is one GIF defines and its first sub-block
// has the length that label's block has.
bool IsKnownExtension(const unsigned char* label) {
    switch (label[0]) {
        case 0xF9:  // graphic control
            return label[1] == 4;
        case 0x01:  // plain text
            return label[1] == 12;
        case 0xFF:  // application
            return label[1] == 11;
        case 0xFE:  // comment
            return true;
        default:
            return false;
    }
}

}  // namespace

GifPixelCount::GifPixelCount(int minCodeSize, uint32_t colours)
    : minCodeSize_(minCodeSize), colours_(colours) {
    Clear();
    for (uint32_t code = 0; code < clear_; ++code) {
        lengths_[code] = 1;
        firsts_[code] = static_cast<uint8_t>(code);
    }
}

void GifPixelCount::Clear() {
    clear_ = 1u << minCodeSize_;
    codeSize_ = minCodeSize_ + 1;
    if (++generation_ == kGenerations) {
        entered_.fill(0);
        generation_ = 1;
    }
    next_ = clear_ + 2;
    previous_ = -1;
}

void GifPixelCount::Feed(const uint8_t* bytes, int64_t length) {
    for (int64_t i = 0; i < length && !broken_; ++i) {
        // Only the end code's byte's last bits may follow it.
        if (ended_) {
            doubtful_ = true;
            return;
        }
        bits_ |= uint32_t{bytes[i]} << bitCount_;
        bitCount_ += 8;
        while (bitCount_ >= codeSize_ && !broken_ && !ended_) {
            const uint32_t code = bits_ & ((1u << codeSize_) - 1);
            bits_ >>= codeSize_;
            bitCount_ -= codeSize_;
            Take(code);
        }
    }
}

void GifPixelCount::Enter(uint8_t pixel) {
    // An encoder sends the longest string it knows, so the string it then
    // enters is new: a string entered twice was no encoder's.
    const uint32_t key = static_cast<uint32_t>(previous_) << 8 | pixel;
    uint32_t slot = (key * 0x9E3779B1u) >> (32 - kSlotBits);
    while (entered_[slot] >> kKeyBits == generation_) {
        if ((entered_[slot] & kKeyMask) == key) {
            doubtful_ = true;
            break;
        }
        slot = (slot + 1) & ((1u << kSlotBits) - 1);
    }
    if (entered_[slot] >> kKeyBits != generation_)
        entered_[slot] = generation_ << kKeyBits | key;
    firsts_[next_] = firsts_[previous_];
    lengths_[next_] = static_cast<uint16_t>(lengths_[previous_] + 1);
    ++next_;
    if (next_ == (1u << codeSize_) && codeSize_ < 12)
        ++codeSize_;
}

void GifPixelCount::Take(uint32_t code) {
    if (code == clear_) {
        Clear();
        return;
    }
    if (code == clear_ + 1) {
        ended_ = true;
        return;
    }
    uint32_t length = 0;
    uint8_t first = 0;
    if (previous_ < 0) {
        broken_ = code >= clear_;  // a clear table knows only single pixels
        length = 1;
        first = static_cast<uint8_t>(code);
    } else if (code < next_) {
        length = lengths_[code];
        first = firsts_[code];
    } else if (code == next_) {
        length = lengths_[previous_] + 1u;
        first = firsts_[previous_];
    } else {
        broken_ = true;
    }
    if (broken_)
        return;
    // A pixel past the colour table has no colour.
    if (code < clear_ && colours_ != 0 && code >= colours_)
        doubtful_ = true;
    if (previous_ >= 0 && next_ < kMostCodes)
        Enter(first);
    pixels_ += length;
    previous_ = static_cast<int32_t>(code);
}

ChainWalk::Step GifWalk::Damaged() {
    // Part of a picture once image data decoded; else a header alone.
    position = std::max(checked_, decoded_);
    sized = images_ > 0 || decoded_ > 0;
    return Step::End;
}

void GifWalk::Cover(int64_t from, int64_t to) {
    if (from / kSectorBytes > coveredSectors_)
        uncovered_ = true;
    coveredSectors_ = std::max(coveredSectors_, (to - 1) / kSectorBytes + 1);
}

ChainWalk::Step GifWalk::StepAt(const unsigned char* at, int64_t room) {
    switch (state_) {
        case State::kScreen:
            if (room < kScreenDescriptorEnd)
                return Step::Wait;
            if (ReadLE16(at + 6) == 0 || ReadLE16(at + 8) == 0)
                return Damaged();
            position = kScreenDescriptorEnd + ColourTableBytes(at[10]);
            screenColours_ = static_cast<uint32_t>(ColourTableBytes(at[10]) / 3);
            checked_ = position;
            state_ = State::kBlock;
            return Step::More;
        case State::kBlock:
            if (room < 1)
                return Step::Wait;
            if (at[0] == ';') {
                Cover(position, position + 1);
                position += 1;
                endProven = images_ > 0 && !doubtful_;
                dataUnchecked = uncovered_;
                sized = images_ > 0;
                return Step::End;
            }
            if (at[0] == '!') {
                if (room < 3)
                    return Step::Wait;
                if (!IsKnownExtension(at + 1))
                    return Damaged();
                position += 2;
                state_ = State::kExtensionData;
                return Step::More;
            }
            if (at[0] != ',')
                return Damaged();
            if (room < kImageDescriptorBytes)
                return Step::Wait;
            if (ReadLE16(at + 5) == 0 || ReadLE16(at + 7) == 0)
                return Damaged();
            imagePixels_ = uint64_t{ReadLE16(at + 5)} * ReadLE16(at + 7);
            imageColours_ = (at[9] & 0x80) != 0 ? static_cast<uint32_t>(ColourTableBytes(at[9]) / 3)
                                                : screenColours_;
            position += kImageDescriptorBytes + ColourTableBytes(at[9]);
            state_ = State::kCodeSize;
            return Step::More;
        case State::kCodeSize:
            if (room < 1)
                return Step::Wait;
            if (at[0] < 2 || at[0] > 8)
                return Damaged();
            count_ = GifPixelCount(at[0], imageColours_);
            Cover(position, position + 1);
            position += 1;
            state_ = State::kImageData;
            return Step::More;
        case State::kImageData:
        case State::kExtensionData: {
            if (room < 1 || room < 1 + int64_t{at[0]})
                return Step::Wait;
            const uint8_t length = at[0];
            if (state_ == State::kImageData)
                Cover(position, position + 1 + length);
            position += 1 + length;
            if (state_ == State::kImageData) {
                count_.Feed(at + 1, length);
                if (count_.Broken() || count_.Pixels() > imagePixels_)
                    return Damaged();
                decoded_ = length != 0 ? position : decoded_;
            }
            if (length != 0)
                return Step::More;
            // The block's end: an image must have decoded to all its pixels.
            if (state_ == State::kImageData) {
                // Data that ends but falls short of the image proves none of it.
                if (count_.Pixels() != imagePixels_) {
                    decoded_ = checked_;
                    return Damaged();
                }
                ++images_;
                doubtful_ = doubtful_ || count_.Doubtful();
            }
            checked_ = position;
            state_ = State::kBlock;
            return Step::More;
        }
    }
    return Damaged();
}

namespace BruteForce {

uint32_t CGifAnalyser::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    if (sector == nullptr || std::memcmp(sector, "GIF8", 4) != 0 ||
        !((sector[4] == '7' || sector[4] == '9') && sector[5] == 'a')) {
        return 0;
    }
    info.fileType = kType;
    return 1;
}

CRawFileInfo* CGifAnalyser::CreateRawFileInfo() {
    return new (std::nothrow) CGifFileInfo(this);
}

uint32_t CGifAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    if (device == nullptr || info.startSector < 0)
        return 0;
    GifWalk walk;
    info.fileType = kType;
    return WalkOnDevice(walk, info, device, kMaxSize, INT64_MAX) ? 1 : 0;
}

}  // namespace BruteForce
