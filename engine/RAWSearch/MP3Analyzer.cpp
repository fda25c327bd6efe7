#include "MP3Analyzer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "ByteOrder.h"
#include "MPAHeader.h"
#include "StreamReach.h"
#include "TagText.h"

namespace BruteForce {

namespace {

constexpr uint32_t kMostTagBytes = 1073741824;
// How far from a tag's start the frames of a file whose tag size is wrong are looked for.
constexpr int64_t kMostFrameSearch = 1 << 20;
constexpr int kMostFramesPerCall = 1024;
constexpr uint64_t kLeastWalkedBytes = 10240;
// The longest frame a stream of real files has (Layer II, 160 kbit/s, 8 kHz).
constexpr long long kMostFrameBytesBack = 2880;

bool IsFrameSync(const uint8_t* bytes) {
    return bytes[0] == 0xFF && bytes[1] >= 0xE0 && bytes[2] < 0xF0;
}

}  // namespace

MP3Analyzer::MP3Analyzer() {
    analyserType = kType;
}

uint32_t MP3Analyzer::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    if (sector == nullptr)
        return 0;
    if (IsId3v2Header(sector)) {
        info.fileType = kType;
        return 1;
    }
    uint32_t length = 0;
    return IsMpegAudioFrame(sector, length) ? 1 : 0;
}

int MP3Analyzer::AnalyseBufferEx(unsigned char* sector, CRawFileInfo& info, long long sectorSize,
                                 long long sectorNumber, long long windowStart,
                                 long long windowEnd) {
    if (sector == nullptr || sectorSize <= 0)
        return 0;
    if (IsId3v2Header(sector)) {
        info.fileType = kType;
        return 1;
    }
    CMPAHeader header;
    if (!header.Init(sector) || m_lastStartSector != 0)
        return 0;
    const uint32_t first = header.CalcFrameSize();
    if (first < 1 || first > kMaxMpegFrameBytes)
        return 0;
    // A frame of a file already passed may end where this sector starts.
    const long long before = std::max(0LL, sectorNumber - windowStart) * sectorSize;
    if (FollowsAFrame(sector, before, kMostFrameBytesBack, [](const uint8_t* at, uint32_t& length) {
            return IsMpegAudioFrame(at, length);
        })) {
        return 0;
    }
    // Headers are only followed while they lie in the bytes in memory.
    const long long bufferedEnd = windowEnd * sectorSize;
    const long long base = (sectorNumber + 1) * sectorSize;
    if (base + first + 4 > bufferedEnd)
        return 1;
    uint32_t second = 0;
    if (!IsMpegAudioFrame(sector + first, second))
        return 0;
    if (base + first + second + 4 > bufferedEnd)
        return 1;
    uint32_t third = 0;
    if (!IsMpegAudioFrame(sector + first + second, third))
        return 0;
    m_lastStartSector = sectorNumber;
    return 1;
}

CRawFileInfo* MP3Analyzer::CreateRawFileInfo() {
    return new (std::nothrow) MP3RawFileInfo(this);
}

void MP3Analyzer::MP3RawFileInfo::WillBeRemove(unsigned char*, long long) {
    // A record that leaves the stream no longer holds off new candidates.
    if (owner_ != nullptr) {
        owner_->m_lastStartSector = 0;
        analyser = &owner_->fileAnalyser_;
    }
}

int MP3Analyzer::MP3RawFileInfo::Finish() {
    if (owner_ != nullptr)
        owner_->m_lastStartSector = 0;
    return 1;
}

int MP3Analyzer::MP3RawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                             long long sectorNumber, SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0 || sectorNumber < startSector)
        return 2;
    if (!started_) {
        started_ = true;
        const int64_t buffered =
            std::max<int64_t>(context.windowEnd - sectorNumber, 1) * sectorSize;
        GatherTagInfo(sector, buffered);
        if (IsId3v2Header(sector)) {
            const int64_t first = FirstFrameAfterTag(sector, buffered);
            if (first < 0) {
                // A tag whose frames were not found: none follow in memory
                // (a tag alone), or the device walk looks further.
                if (buffered >= kMostFrameSearch)
                    NoFile();
                return Finish();
            }
            walkedBytes = firstFrame_ = static_cast<uint64_t>(first);
        }
        if (GetRawFileName().empty() &&
            !AdjustMp3Health(sector, sectorSize, sectorNumber, context)) {
            return Finish();
        }
    }
    return CalcRawSizeEx(sector, sectorSize, sectorNumber, context);
}

int MP3Analyzer::MP3RawFileInfo::CalcRawSizeEx(unsigned char* sector, int sectorSize,
                                               long long sectorNumber, SearchContext& context) {
    const int64_t sectorOffset = (sectorNumber - startSector) * sectorSize;
    walkLimit = static_cast<uint64_t>(sectorOffset + sectorSize);
    // A header may begin in the sector before this one (it crossed the end of
    // what was in memory then); that sector is still in memory now.
    const int64_t earliest = sectorNumber - 1 >= context.windowStart ? -4 : 0;
    const bool nextInMemory = sectorNumber + 1 < context.windowEnd;
    int frames = 0;
    while (walkedBytes < walkLimit && frames < kMostFramesPerCall) {
        const int64_t at = static_cast<int64_t>(walkedBytes) - sectorOffset;
        if (at < earliest)
            return Finish();  // the walk fell behind the stream
        if (!nextInMemory && at + 4 > sectorSize) {
            CarryMusicCrc(sector, sectorOffset, sectorSize, earliest);
            return 2;  // read the header once the next sector is here
        }
        uint32_t length = 0;
        if (!IsMpegAudioFrame(sector + at, length))
            break;
        if (frames_++ == 0) {
            const int64_t readable = (context.windowEnd - sectorNumber) * sectorSize - at;
            counts_ = ReadMp3StreamCounts(
                sector + at, static_cast<uint32_t>(std::min<int64_t>(readable, length)));
            crcTo_ = walkedBytes + length;
        }
        walkedBytes += length;
        ++frames;
    }
    CarryMusicCrc(sector, sectorOffset, sectorSize, earliest);
    if (walkedBytes >= walkLimit)
        return 2;
    const int64_t at = static_cast<int64_t>(walkedBytes) - sectorOffset;
    // Trailers are looked for in what is in memory: this sector, the next
    // one when it is there, and zeros after the block.
    const Mp3Trailer trailer = FindMp3Trailer(sector + at, 129);
    // The frames end as the stream's header says, or, without one, at the
    // tag that follows them.
    const bool trailerRightAfter = trailer.id3v1 || trailer.bytes == 260;
    // Frames the stated counts hold for are the stream only where what ends
    // an MP3 follows them: a last frame filled from other bytes also holds.
    const int64_t readable = (context.windowEnd - sectorNumber) * sectorSize - at;
    const bool ended = EndsMp3(sector + at, static_cast<uint64_t>(std::max<int64_t>(readable, 0)),
                               static_cast<uint64_t>(at), static_cast<uint64_t>(sectorSize));
    const bool musicHolds =
        !counts_.Totalled() ||
        (counts_.tagHolds && !crcLost_ && crcTo_ == walkedBytes && musicCrc_ == counts_.musicCrc);
    const bool countsHold = counts_.Hold(frames_, walkedBytes - firstFrame_);
    endProven = !tagMisplaced_ && (counts_.Stated() ? countsHold && ended : trailerRightAfter) &&
                musicHolds;
    // Frames of another MP3 of the same rate in the file's place hold as well:
    // only the music's CRC tells them apart; and it covers no sector the
    // trailer fills.
    dataUnchecked =
        !counts_.Totalled() ||
        TrailerFillsLastSector(walkedBytes, trailer.bytes, static_cast<uint64_t>(sectorSize));
    walkedBytes += trailer.bytes;
    if (trailer.id3v1) {
        const Id3v1Texts texts = ReadId3v1(sector + at, false);
        // A file named by its ID3v2 tag keeps that name.
        if (GetRawFileName().empty()) {
            if (!texts.artist.empty())
                SetRawFileTagAndValue(RAW_FILE_TAG_ARTIST, texts.artist);
            SetRawFileName(texts.artist + "_" + texts.title);
        }
    }
    // Frames by chance are too short a walk to size; a short file's own
    // header states its frames.
    if (walkedBytes < kLeastWalkedBytes && !countsHold)
        walkedBytes = 0;
    if (walkedBytes != 0) {
        size = static_cast<int64_t>(walkedBytes);
        if (static_cast<uint64_t>(sectorOffset) >= 10 * maximumSize) {
            size = static_cast<int64_t>(maximumSize);
            endProven = false;
        }
        if (GetRawFileName().empty()) {
            char text[1024] = {};
            std::snprintf(text, sizeof(text), "%lld-%lld_", static_cast<long long>(startSector),
                          sectorNumber);
            SetRawFileName(text);
        }
        fileType = kType;
    }
    return Finish();
}

void MP3Analyzer::MP3RawFileInfo::CarryMusicCrc(const uint8_t* sector, int64_t sectorOffset,
                                                int sectorSize, int64_t earliest) {
    if (!counts_.Totalled() || crcLost_)
        return;
    const uint64_t to = std::min<uint64_t>(walkedBytes, uint64_t(sectorOffset + sectorSize));
    if (crcTo_ >= to)
        return;
    const int64_t from = int64_t(crcTo_) - sectorOffset;
    if (from < earliest) {
        crcLost_ = true;
        return;
    }
    musicCrc_ = Mp3MusicCrc(musicCrc_, sector + from, size_t(to - crcTo_));
    crcTo_ = to;
}

void MP3Analyzer::MP3RawFileInfo::GatherTagInfo(const uint8_t* bytes, int64_t buffered) {
    uint32_t tagSize = 0;
    if (buffered < 10 || !IsId3v2Header(bytes) ||
        !classMp3Search::GetSynchsafeInteger(bytes + 6, tagSize) || tagSize == 0 ||
        tagSize > kMostTagBytes) {
        return;
    }
    std::string artist;
    std::string title;
    for (int64_t at = 10; at < tagSize && at + 10 <= buffered;) {
        const uint8_t* frame = bytes + at;
        const uint32_t frameSize = ReadBE32(frame + 4);
        if (frameSize == 0 || frameSize > kMostTagBytes)
            break;
        // Only the body bytes in memory are read.
        const uint32_t body =
            static_cast<uint32_t>(std::min<int64_t>(frameSize, buffered - at - 10));
        if (std::memcmp(frame, "TPE1", 4) == 0) {
            artist = GetTagValue(frame + 10, body, false);
        } else if (std::memcmp(frame, "TIT2", 4) == 0) {
            title = GetTagValue(frame + 10, body, true);
        } else if (std::memcmp(frame, "TYER", 4) == 0) {
            const std::string year = GetTagValue(frame + 10, body, false);
            if (year.size() > 7)
                timeText = year;
        } else if (std::memcmp(frame, "USLT", 4) == 0 && body > 6) {
            const uint8_t* text = frame + 10 + 6;
            const size_t textLength = std::find(text, frame + 10 + body, uint8_t{0}) - text;
            const std::string lyrics(reinterpret_cast<const char*>(text), textLength);
            const size_t open = lyrics.find("[ar:");
            if (open != std::string::npos) {
                const size_t close = lyrics.find(']', open + 4);
                if (close != std::string::npos && close - open <= 1023) {
                    artist = lyrics.substr(open + 4, close - open - 4);
                    if (!artist.empty())
                        SetRawFileTagAndValue(RAW_FILE_TAG_ARTIST, artist);
                }
            }
        }
        at += 10 + int64_t{frameSize};
    }
    if (!artist.empty() || !title.empty()) {
        char text[1024] = {};
        std::snprintf(text, sizeof(text), "%s_%s %lld_", artist.c_str(), title.c_str(),
                      static_cast<long long>(startSector));
        SetRawFileName(text);
        SetRawFileTagAndValue(RAW_FILE_TAG_ARTIST, artist.empty() ? title : artist);
    }
}

std::string MP3Analyzer::MP3RawFileInfo::GetTagValue(const uint8_t* body, uint32_t frameSize,
                                                     bool detect) {
    if (frameSize < 1)
        return std::string();
    const uint8_t encoding = body[0];
    const uint8_t* text = body + 1;
    const size_t length = std::min<size_t>(frameSize - 1, 255);
    switch (encoding) {
        case 3:
            return TagText::replaceChar(reinterpret_cast<const char*>(text), length);
        case 1:
            if (frameSize < 4 || text[0] != 0xFF || text[1] != 0xFE)
                return std::string();
            return TagText::UTF16BE2UTF8(text + 2, length - 2, 1024);
        case 0: {
            const size_t end = std::find(text, text + length, uint8_t{0}) - text;
            const std::string raw(reinterpret_cast<const char*>(text), end);
            if (detect)
                detectedCharset = TagText::decoding(raw);
            const std::string charset =
                !detectedCharset.empty() ? detectedCharset : TagText::decoding(raw);
            std::string out;
            if (!TagText::localdecoding(charset, text, end, out, 1024))
                return TagText::KeepAscii(out);
            return out;
        }
        default:
            return std::string();
    }
}

bool MP3Analyzer::MP3RawFileInfo::AdjustMp3Health(const uint8_t* sector, int sectorSize,
                                                  long long sectorNumber,
                                                  const SearchContext& context) const {
    if (IsId3v2Header(sector))
        return true;
    if (!IsFrameSync(sector))
        return false;
    int64_t next = 0;
    CMPAHeader header;
    if (header.Init(sector) && header.versionIndex != 0) {
        const int64_t length = header.CalcFrameSize();
        const int64_t buffered = int64_t{sectorSize} * (context.windowEnd - sectorNumber);
        if (length < 1 || length > 352799 || length + 4 > buffered)
            return false;
        next = length;
    }
    const uint8_t* second = sector + next;
    CMPAHeader following;
    return second[1] >= 0xE0 && second[2] < 0xF0 && following.Init(second) &&
           following.versionIndex != 0;
}

int64_t MP3Analyzer::MP3RawFileInfo::FirstFrameAfterTag(const uint8_t* bytes, int64_t buffered) {
    uint32_t tagSize = 0;
    if (!classMp3Search::GetSynchsafeInteger(bytes + 6, tagSize))
        return -1;
    // A tag of version 4 may close with a 10-byte footer.
    const int64_t tagEnd = int64_t{tagSize} + 10 + ((bytes[5] & 0x10) != 0 ? 10 : 0);
    // Three frames in a row begin the audio: most often where the tag ends,
    // else, after damage to the tag's size, somewhat before or after.
    const auto chained = [&](int64_t at) {
        uint32_t first = 0, second = 0, third = 0;
        return at + 4 <= buffered && IsMpegAudioFrame(bytes + at, first) &&
               at + first + 4 <= buffered && IsMpegAudioFrame(bytes + at + first, second) &&
               at + first + second + 4 <= buffered &&
               IsMpegAudioFrame(bytes + at + first + second, third);
    };
    if (chained(tagEnd))
        return tagEnd;
    tagMisplaced_ = true;
    const int64_t last = std::min(buffered - 4, kMostFrameSearch);
    for (int64_t at = 10; at < last; ++at) {
        if (bytes[at] == 0xFF && chained(at))
            return at;
    }
    return -1;
}

}  // namespace BruteForce
