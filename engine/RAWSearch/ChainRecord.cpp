#include "ChainRecord.h"

#include <algorithm>
#include <vector>

#include "RawFileBuffer.h"

namespace {

// More structures than any sector can hold: a walk that steps this often in
// one call has stopped advancing.
constexpr int kMostStepsPerCall = 4096;

// A structure that runs past the reader's window is stepped over from a copy
// of its bytes, of this many at first and twice as many while it waits for
// more, up to kLongestCopiedStructure.
constexpr int64_t kFirstStructureCopy = int64_t{1} << 17;
constexpr int64_t kLongestCopiedStructure = int64_t{1} << 20;

// Steps `walk` over the structure at its position from a copy of the bytes
// there, as many as it waits for up to the bound; Wait where they cannot be
// read or it needs more, with `pastEnd` set where it needs bytes past the
// device's end.
ChainWalk::Step StepFromCopy(ChainWalk& walk, RawFileBuffer& reader, int64_t toEnd, bool& pastEnd) {
    std::vector<uint8_t> copy;
    for (int64_t length = kFirstStructureCopy;; length *= 2) {
        const int64_t wanted = std::min(length, toEnd - walk.position);
        if (!reader.CopyBytes(static_cast<uint64_t>(walk.position), static_cast<uint64_t>(wanted),
                              copy))
            return ChainWalk::Step::Wait;
        const ChainWalk::Step step = walk.StepAt(copy.data(), static_cast<int64_t>(copy.size()));
        if (step != ChainWalk::Step::Wait || static_cast<int64_t>(copy.size()) < wanted ||
            length >= kLongestCopiedStructure)
            return step;
        if (wanted == toEnd - walk.position) {
            pastEnd = true;
            return step;
        }
    }
}

}  // namespace

int ChainRecord::CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                             SearchContext& context) {
    if (sector == nullptr || sectorSize <= 0)
        return 1;
    const int64_t offset = OffsetOf(sectorNumber, sectorSize);
    if (offset > limit_)
        return 1;  // the device walk decides
    ChainWalk& walk = Walk();
    if (!begun_) {
        begun_ = true;
        if (!Begin(sector, sectorSize))
            return 1;
    }
    const int64_t windowBytes = (context.windowEnd - sectorNumber) * int64_t{sectorSize};
    for (int steps = 0; steps < kMostStepsPerCall; ++steps) {
        const int64_t at = walk.position - offset;
        if (at >= sectorSize || (at < 0 && !deferred_))
            return 2;
        if (at < -sectorSize)
            return 1;  // fell behind the bytes in memory
        deferred_ = false;
        switch (walk.StepAt(sector + at, windowBytes - at)) {
            case ChainWalk::Step::More:
                break;
            case ChainWalk::Step::Wait:
                deferred_ = true;
                return 2;
            case ChainWalk::Step::End:
                if (!walk.sized || walk.position <= 0 || (walk.endProven && contentCheckedOnDevice))
                    return 1;
                if (endType_ != 0)
                    fileType = endType_;
                endProven = walk.endProven;
                if (walk.endProven && walk.dataUnchecked)
                    dataUnchecked = true;
                return Finish(walk.position, sectorNumber, nameSuffix);
        }
    }
    return 1;
}

int SoleChainRecord::CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                                 SearchContext& context) {
    if (openStart_ != nullptr && *openStart_ < 0)
        *openStart_ = startSector;
    const int answer = ChainRecord::CalcRawSize(sector, sectorSize, sectorNumber, context);
    if (answer == 1)
        Close();
    return answer;
}

void SoleChainRecord::WillBeRemove(unsigned char* sector, long long sectorNumber) {
    Close();
    ChainRecord::WillBeRemove(sector, sectorNumber);
}

void SoleChainRecord::Close() {
    if (openStart_ != nullptr && *openStart_ == startSector)
        *openStart_ = -1;
    openStart_ = nullptr;
}

bool WalkOnDevice(ChainWalk& walk, CRawFileInfo& info, IStorageDevice* device, int64_t cap,
                  int64_t maxSteps) {
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    const auto toEnd = static_cast<int64_t>(reader.GetBytesToDeviceEnd());
    int64_t steps = 0;
    bool cut = false;  // the next structure lies past the device's end
    for (; steps < maxSteps && walk.position <= cap; ++steps) {
        const uint8_t* at = reader.GetRawFileBuffer(static_cast<uint64_t>(walk.position));
        if (at == nullptr) {
            cut = walk.position >= toEnd;
            break;
        }
        // A structure may run on through the rest of the reader's window.
        const auto readable =
            static_cast<int64_t>(reader.BytesReadableAt(static_cast<uint64_t>(walk.position)));
        ChainWalk::Step step = walk.StepAt(at, std::min(readable, toEnd - walk.position));
        if (step == ChainWalk::Step::Wait) {
            if (readable >= toEnd - walk.position) {
                cut = true;
                break;
            }
            // Where its bytes cannot all be read, the file stops before it.
            step = StepFromCopy(walk, reader, toEnd, cut);
            if (step == ChainWalk::Step::Wait)
                break;
        }
        if (step == ChainWalk::Step::End) {
            if (!walk.sized)
                return false;
            break;
        }
    }
    if (!walk.sized)
        return false;
    // Structures that checked up to the device's end: the file is cut there,
    // unless nothing after its header was walked or a length ran past the
    // walk's bound (a lure, or damage).
    if (cut || walk.position > toEnd) {
        if (steps == 0 || walk.position > cap)
            return false;
        info.size = toEnd;
        info.endProven = false;
        return info.size > 0;
    }
    info.size = std::min(walk.position, cap);
    info.endProven = walk.endProven && walk.position <= cap;
    if (info.endProven && walk.dataUnchecked)
        info.dataUnchecked = true;
    return info.size > 0;
}
