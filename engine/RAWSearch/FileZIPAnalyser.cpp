#include "FileZIPAnalyser.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "ByteOrder.h"
#include "OfficeTagFromXML.h"
#include "RawFileBuffer.h"
#include "StreamWindow.h"
#include "Utf8Cut.h"
#include "ZipMemberCheck.h"
#include "ZipMemberTypes.h"
#include "ZipRecords.h"
#include "ZipWalk.h"

namespace {

constexpr RAW_FILE_TYPE kCdr = 13;
constexpr RAW_FILE_TYPE kDocx = 73;
constexpr RAW_FILE_TYPE kPptx = 75;
constexpr RAW_FILE_TYPE kAppArchive = 118;
constexpr size_t kFirstMemberChars = 20;
constexpr size_t kTitleChars = 24;
// How far the device walk follows an archive.
constexpr uint64_t kLongestWalk = 0x104000000;

std::string FirstMemberName(const uint8_t* header, uint64_t available) {
    const uint64_t length = std::min<uint64_t>(ReadLE16(header + 26), available - 30);
    return std::string(reinterpret_cast<const char*>(header + 30), length);
}

std::string RangeName(long long first, long long last) {
    char name[64];
    std::snprintf(name, sizeof(name), "%lld-%lld_", first, last);
    return name;
}

}  // namespace

uint32_t FileZIPAnalyser::AnalyseBuffer(unsigned char* sector, CRawFileInfo& info) {
    if (sector == nullptr)
        return 0;
    // The sector and at least a sector's zeros after it are in memory.
    info.fileType = IsAppArchiveMember(FirstMemberName(sector, 512)) ? kAppArchive : kZip;
    return 1;
}

CRawFileInfo* FileZIPAnalyser::CreateRawFileInfo() {
    auto* record = new (std::nothrow) ZIPRawFileInfo();
    if (record != nullptr)
        record->fileType = kZip;
    return record;
}

int FileZIPAnalyser::ZIPRawFileInfo::CalcRawSize(unsigned char* sector, int sectorSize,
                                                 long long sectorNumber, SearchContext& context) {
    if (finished_)
        return 1;
    if (sector == nullptr || sectorSize <= 0 || sectorNumber < startSector)
        return 2;
    const StreamWindow window(sector, sectorSize, sectorNumber, startSector, context);
    const int64_t pos = window.Position();
    if (!started_) {
        started_ = true;
        const RawSpan head = window.At(0);
        if (!IsValidZipHeader(head.bytes, head.count)) {
            finished_ = true;
            return NoFile();
        }
        office = IsOfficeZipHeader(head.bytes, head.count);
        if (office)
            maxSize = kMaxOfficeSize;
        else if (FirstMemberName(head.bytes, head.count).rfind("content/riffData.cdr", 0) == 0)
            fileType = kCdr;
    }
    if (pendingCore_ >= 0) {
        const RawSpan core = window.At(static_cast<uint64_t>(pendingCore_));
        if (core.bytes == nullptr)
            pendingCore_ = -1;
        else
            ReadCoreProperties(core.bytes, core.count, pendingCore_);
    }
    const auto read = [&window](uint64_t offset, uint64_t) { return window.At(offset); };
    const auto take = [this](const ZipRecord& record, const RawSpan& bytes, uint64_t at) {
        Take(record, bytes.bytes, bytes.count, static_cast<int64_t>(at));
    };
    const ZipWalk::Step step = walk_.Advance(read, static_cast<uint64_t>(pos + sectorSize), take);
    if (step == ZipWalk::Step::kEnd) {
        Finish(sectorNumber);
        measured = walk_.end;  // for the device walk to check the members
        return 1;
    }
    if (step == ZipWalk::Step::kLost) {
        EndAt(walk_.proven, sectorNumber);
        return 1;
    }
    // Past the stream's bound, or behind the bytes it holds (sectors passed
    // over): the device walk measures it.
    if (walk_.offset > maxSize || static_cast<int64_t>(walk_.offset) < pos) {
        finished_ = true;
        return 1;
    }
    return 2;
}

void FileZIPAnalyser::ZIPRawFileInfo::EndAt(uint64_t proven, long long endSector) {
    finished_ = true;
    if (proven == 0) {
        // Only the first header fits: nothing proves a file.
        NoFile();
        return;
    }
    size = static_cast<int64_t>(proven);
    Finish(endSector);
}

void FileZIPAnalyser::ZIPRawFileInfo::Take(const ZipRecord& record, const uint8_t* bytes,
                                           uint64_t available, int64_t position) {
    if (record.kind == ZipRecord::kLocal) {
        const uint64_t afterName = 30 + record.name.size();
        const bool core = TypeFromLocalMember(record.name, bytes + afterName, available - afterName,
                                              office, pendingType_);
        if (core && !propertiesRead && pendingCore_ < 0)
            ReadCoreProperties(bytes, available, position);
    } else if (record.kind == ZipRecord::kCentral) {
        TypeFromCentralMember(record.name, office, pendingType_);
    }
    if (pendingType_ != kZip)
        fileType = pendingType_;
}

void FileZIPAnalyser::ZIPRawFileInfo::ReadCoreProperties(const uint8_t* header, uint64_t available,
                                                         int64_t position) {
    switch (Zorado::OfficeTagFromXML::GetOfficeTagFromXML(header, available, false, properties)) {
        case Zorado::OfficeTagFromXML::kRead:
            propertiesRead = true;
            pendingCore_ = -1;
            break;
        case Zorado::OfficeTagFromXML::kNeedMore:
            pendingCore_ = position;
            break;
        case Zorado::OfficeTagFromXML::kFailed:
            pendingCore_ = -1;
            break;
    }
}

bool FileZIPAnalyser::ZIPRawFileInfo::NameFromProperties() {
    if (!propertiesRead || !office)
        return false;
    const FileProperty& p = properties;
    const std::string tagText = !p.author.empty()    ? p.author
                                : !p.creator.empty() ? p.creator
                                                     : "unKnown";
    if (!p.modified.empty())
        timeText = p.modified;
    auto withTime = [&](const std::string& text) {
        return p.modified.empty() ? text : text + "_" + p.modified;
    };
    std::string base;
    if (!p.title.empty())
        base = withTime(CutUtf8(p.title, kTitleChars));
    else if (!p.author.empty())
        base = withTime(p.author);
    else if (!p.creator.empty())
        base = withTime(p.creator);
    else if (!p.modified.empty())
        base = p.modified;
    else if (!p.created.empty())
        base = p.created;
    else
        return true;
    if (fileType >= kDocx && fileType <= kPptx) {
        SetRawFileTagAndValue(RAW_FILE_TAG_OFFICE, tagText);
        SetRawFileName(tagText + "_" + base);
    } else {
        SetRawFileName(base);
    }
    return true;
}

void FileZIPAnalyser::ZIPRawFileInfo::Finish(long long endSector) {
    finished_ = true;
    if (!NameFromProperties()) {
        SetRawFileTagAndValue(RAW_FILE_TAG_NONE, std::string());
        SetRawFileName(RangeName(startSector, endSector));
    }
}

void FileZIPAnalyser::ZIPRawFileInfo::WillBeRemove(unsigned char*, long long) {
    if (!finished_)
        NameFromProperties();
}

uint32_t FileZIPAnalyser::GetRawFileSize(CRawFileInfo& info, IStorageDevice* device) {
    assert(device != nullptr && "NULL != pDevice");
    info.size = 0;
    if (device == nullptr || info.startSector < 0)
        return 0;
    RawFileBuffer reader(device, static_cast<uint64_t>(info.startSector));
    // An archive the stream walked to its end keeps its size, type and name.
    if (auto* streamed = dynamic_cast<ZIPRawFileInfo*>(&info);
        streamed != nullptr && streamed->measured > 0) {
        info.size =
            static_cast<int64_t>(std::min(streamed->measured, reader.GetBytesToDeviceEnd()));
        info.endProven = info.size == static_cast<int64_t>(streamed->measured) &&
                         CheckZipMembers(reader, streamed->measured) == ZipMembers::kChecked;
        return 1;
    }
    std::vector<uint8_t> copied;
    const ZipWalk::Reader read = DeviceZipReader(reader, copied);
    const RawSpan head = read(0, 46);
    if (head.bytes == nullptr || ReadLE32(head.bytes) != kZipLocalSignature ||
        !IsValidZipHeader(head.bytes, head.count))
        return 0;
    const std::string firstName = FirstMemberName(head.bytes, head.count);
    const RAW_FILE_TYPE candidate = IsAppArchiveMember(firstName) ? kAppArchive : kZip;
    const bool office = IsOfficeZipHeader(head.bytes, head.count);
    const bool cdr = !office && firstName == "content/riffData.cdr";

    uint32_t type = kZip;
    const auto take = [office, &type](const ZipRecord& record, const RawSpan& bytes, uint64_t) {
        if (record.kind == ZipRecord::kLocal) {
            const uint64_t afterName = 30 + record.name.size();
            if (bytes.count > afterName)
                TypeFromLocalMember(record.name, bytes.bytes + afterName, bytes.count - afterName,
                                    office, type);
        } else if (record.kind == ZipRecord::kCentral) {
            TypeFromCentralMember(record.name, office, type);
        }
    };
    ZipWalk walk;
    const uint64_t limit = std::min(kLongestWalk, reader.GetBytesToDeviceEnd());
    const ZipWalk::Step step = walk.Advance(read, limit, take);
    uint64_t size = walk.end;
    if (step != ZipWalk::Step::kEnd) {
        // Lost, or the device (or the walk's bound) ended first: what the
        // walk proved is part of an archive, a first header alone none,
        // unless the device's end cut its first member's data.
        const bool cut = step == ZipWalk::Step::kMore && limit == reader.GetBytesToDeviceEnd();
        if (walk.proven == 0 && !(cut && FirstMemberRunsToDeviceEnd(reader)))
            return 0;
        size = walk.proven != 0 ? walk.proven : limit;
    }
    info.endProven = step == ZipWalk::Step::kEnd && size <= reader.GetBytesToDeviceEnd() &&
                     CheckZipMembers(reader, size) == ZipMembers::kChecked;
    info.fileType = type != kZip ? type : cdr ? kCdr : candidate;
    info.size = static_cast<int64_t>(std::min(size, reader.GetBytesToDeviceEnd()));
    if (info.GetRawFileName().empty())
        info.SetRawFileName(firstName);
    return 1;
}
