#include "MarkupRecord.h"

#include <algorithm>

#include "DeviceWalk.h"

namespace {

// Text this long without its end is given up: a text's end is then no
// longer worth waiting for.
constexpr int64_t kLongestText = 0x2000000;

// Settles `record` where its walk came to: whole after the closing tag and
// its white space; else part of a file: up to the zeros after it, or up to
// its last break before other data when it went on past its first sector
// (a header alone, cut short, is none), but not past bytes that broke the
// UTF-8 it kept to.
void Settle(CRawFileInfo& record, MarkupEnd::Result result, const MarkupEnd& end,
            int64_t sectorSize) {
    record.endProven = result == MarkupEnd::Result::kEnd || end.Closed();
    if (record.endProven) {
        record.size = end.End();
        return;
    }
    const bool zeros = result == MarkupEnd::Result::kStopped && end.StoppedAtZero();
    const int64_t walked = end.Kept(zeros ? end.Stopped() : end.LastBreak());
    record.size = walked > (zeros ? 0 : sectorSize) ? walked : 0;
}

}  // namespace

std::string MarkupRoot(RAW_FILE_TYPE type) {
    switch (type) {
        case 33:
            return "html";
        case 91:
            return "svg";
        case 130:
            return "gpx";
        case 131:
            return "plist";
        case 19:
            return "style";
        case 139:
            return "en-export";
        default:
            return std::string();
    }
}

int MarkupRecord::CalcRawSize(unsigned char* sector, int sectorSize, long long sectorNumber,
                              SearchContext&) {
    if (sector == nullptr || sectorSize <= 0)
        return 2;
    if (!begun_) {
        begun_ = true;
        end_ = MarkupEnd(MarkupRoot(fileType));
    }
    // A skipped sector breaks the text: the device walk reads it whole.
    if (nextSector_ >= 0 && sectorNumber != nextSector_)
        return 1;
    nextSector_ = sectorNumber + 1;
    const MarkupEnd::Result result = end_.Feed(sector, sectorSize);
    if (result == MarkupEnd::Result::kMore && OffsetOf(sectorNumber, sectorSize) < kLongestText)
        return 2;
    Settle(*this, result, end_, sectorSize);
    if (size == 0)
        return NoFile();
    return Finish(size, sectorNumber);
}

uint32_t MeasureMarkupOnDevice(CRawFileInfo& info, IStorageDevice* device) {
    const auto walk = OpenDeviceWalk(info, device);
    if (!walk)
        return 0;
    RawFileBuffer& reader = *walk;
    const uint32_t sectorSize = reader.GetSectorSize();
    const uint64_t deviceEnd = reader.GetBytesToDeviceEnd();
    MarkupEnd end(MarkupRoot(info.fileType));
    MarkupEnd::Result result = MarkupEnd::Result::kMore;
    for (uint64_t offset = 0; result == MarkupEnd::Result::kMore && offset < deviceEnd &&
                              offset < uint64_t{kLongestText};
         offset += sectorSize) {
        const uint8_t* bytes = reader.GetRawFileBuffer(offset);
        if (bytes == nullptr)
            break;
        const uint64_t length = std::min<uint64_t>(sectorSize, deviceEnd - offset);
        result = end.Feed(bytes, static_cast<int64_t>(length));
    }
    Settle(info, result, end, sectorSize);
    return info.size > 0 ? 1 : 0;
}
