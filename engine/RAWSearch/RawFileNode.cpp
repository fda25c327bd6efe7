/*
 * Builds the nodes of the raw result trees from carved-file records. Initilaize creates a
 * CRAWFileProperties and fills its size, time text and single extent from the record. It then
 * names it, and only after that swaps it in for the node's old properties. The node answers size,
 * attribute and times through those properties, parsing the stored time text into a _FILETIME
 * value each time a time is asked. BuildFileName makes the names given to files, and the UTF-8
 * check keeps a malformed prefix out of them.
 */
#include "RawFileNode.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>
#include <vector>

#include "CopyContentCheck.h"
#include "DataRunList.h"
#include "Utf8Cut.h"

namespace {

// 100-nanosecond units from 1601-01-01 to 1970-01-01.
constexpr int64_t kUnixEpochFileTime = 116444736000000000LL;

// Checks each lead byte and the count of continuation bytes it announces. Lead bytes C0 and C1 and
// any lead above F4 are refused, and each continuation byte must have the form 10xxxxxx.
bool IsValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t follow = 0;
        if (lead < 0x80)
            follow = 0;
        else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2)
            follow = 1;
        else if ((lead & 0xF0) == 0xE0)
            follow = 2;
        else if ((lead & 0xF8) == 0xF0 && lead <= 0xF4)
            follow = 3;
        else
            return false;
        // A sequence cut off by the text's end fails. For C3 A9 at i = 0, follow is 1, and 0 + 1 <
        // 2 passes.
        if (i + follow >= text.size())
            return false;
        for (size_t k = 1; k <= follow; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += follow + 1;
    }
    return true;
}

}  // namespace

CRAWFileProperties* CRAWFileProperties::Create() {
    // With nothrow, an allocation failure gives null, which Initilaize checks.
    return new (std::nothrow) CRAWFileProperties();
}

void CRAWFileProperties::Destory(CRAWFileProperties* properties) {
    delete properties;
}

CRAWFileProperties::~CRAWFileProperties() {
    if (dataRuns_ != nullptr)
        dataRuns_->Release();
}

bool CRAWFileProperties::InitRawFileProperties(CRawFileInfo& record) {
    // A negative record size counts as 0.
    size_ = record.size > 0 ? static_cast<uint64_t>(record.size) : 0;
    timeText_ = record.timeText;
    contentFails_ = record.contentFails;
    // A file whose content checks fail is not also reported as having its end unfound.
    endNotFound_ = !record.endProven && !contentFails_;
    // The list is created only once; if creation fails, the whole init fails.
    if (dataRuns_ == nullptr)
        dataRuns_ = CreateDataRunList();
    if (dataRuns_ == nullptr)
        return false;
    // The extent's length rounds up to 512-byte units: size 1000 gives 2, and size 0 gives 0.
    const DataRun run(record.startSector, (size_ + 511) / 512);
    dataRuns_->AddDataRun(&run);
    return true;
}

void CRAWFileProperties::SetRawFileName(const char* name) {
    assert(name != nullptr && "NULL != pfileName");
    if (name == nullptr)
        return;
    // The name is cut to 254 bytes so that the name plus its NUL stays within the 8-bit count the
    // properties keep.
    name_ = CutUtf8(name, CRAWFileNode::kMostNameBytes);
}

bool CRAWFileNode::EndNotFound() const {
    // A folder of the raw trees stands for no bytes of its own.
    return properties_ != nullptr && (properties_->GetAttribute() & kFolderAttribute) == 0 &&
           properties_->EndNotFound();
}

bool CRAWFileNode::ContentFails() const {
    return properties_ != nullptr && (properties_->GetAttribute() & kFolderAttribute) == 0 &&
           properties_->ContentFails();
}

CRAWFileNode::~CRAWFileNode() {
    CRAWFileProperties::Destory(properties_);
}

bool CRAWFileNode::Initilaize(CRawFileInfo* record, uint32_t attribute, int64_t parentId,
                              int64_t nodeId, const std::string& fileName) {
    if (record == nullptr)
        return false;
    CRAWFileProperties* properties = CRAWFileProperties::Create();
    if (properties == nullptr)
        return false;
    // On any failure the node keeps its previous properties and name, and the half-built
    // properties are destroyed.
    if (!properties->InitRawFileProperties(*record)) {
        CRAWFileProperties::Destory(properties);
        return false;
    }
    // Only the low 16 bits of the attribute are kept.
    properties->SetAttribute(static_cast<uint16_t>(attribute));
    const bool folder = (attribute & kFolderAttribute) != 0;
    properties->SetRawFileName(folder ? record->GetRawFileName().c_str() : fileName.c_str());

    // A carved file is taken to lie where it was found, a guess its walk
    // confirms only where checks cover its data: a header with a length, or
    // a text's closing mark, cannot tell its own bytes from another file's.
    if (!folder && record->endProven && !ChecksItsData(*record))
        AddPlacementDoubt(PlacementDoubt::kGuessed);

    // The old properties are replaced only after the new ones are complete; Destory on null
    // deletes nothing.
    CRAWFileProperties::Destory(properties_);
    properties_ = properties;
    name_ = properties->GetFileName();
    if (dataRunList_ != nullptr)
        dataRunList_->Release();
    // The node holds a Clone of the properties' extent list, releasing any list it held before.
    dataRunList_ = properties->GetDataRunList()->Clone();
    nodeId_ = nodeId;
    parentNodeId_ = parentId;
    return true;
}

std::string CRAWFileNode::BuildFileName(RAW_FILE_TYPE type, const std::string& prefix,
                                        int32_t number) {
    // A type beyond the extension table gives an empty extension.
    const char* extension = type < kRawFileExtensionSlots ? g_s_strFileExtName[type] : "";
    char tail[32];
    // The number is padded to three digits: 7 gives "007." followed by the extension, while 1234
    // stays "1234.".
    std::snprintf(tail, sizeof(tail), "%03d.%s", number, extension);
    // The prefix gives way so that the whole name fits the properties.
    const std::string usable = IsValidUtf8(prefix) ? prefix : std::string();
    if (usable.empty())
        return std::string("FILE") + tail;
    // With a 7-byte tail the prefix is cut to 254 - 7 = 247 bytes.
    return CutUtf8(usable, kMostNameBytes - std::string(tail).size()) + tail;
}

_FILETIME CRAWFileNode::ParseTimeText(const std::string& text) {
    // A text shorter than two characters, or one made only of spaces, gives 0.
    if (text.size() < 2)
        return 0;
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return 0;
    // The text is split on space, '-' and ':'. Two separators in a row make an empty field, which
    // atoi reads as 0. Fields are year, month, day, hour, minute and second in that order, and any
    // beyond six are ignored.
    std::vector<std::string> fields(1);
    for (size_t i = begin; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '-' || c == ':')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    if (fields.size() < 6)
        return 0;
    struct tm local {};
    local.tm_year = std::atoi(fields[0].c_str()) - 1900;
    local.tm_mon = std::atoi(fields[1].c_str()) - 1;
    local.tm_mday = std::atoi(fields[2].c_str());
    local.tm_hour = std::atoi(fields[3].c_str());
    local.tm_min = std::atoi(fields[4].c_str());
    local.tm_sec = std::atoi(fields[5].c_str());
    local.tm_isdst = -1;  // whatever daylight saving held on that day
    // mktime reads the fields as local time and normalises out-of-range ones, so month 13 rolls
    // into the next year.
    const time_t seconds = mktime(&local);
    if (seconds == static_cast<time_t>(-1))
        return 0;
    // Seconds since 1970 become 100-nanosecond units since 1601: 0 seconds gives
    // 116444736000000000. A result at or below 0 gives 0.
    const int64_t units = static_cast<int64_t>(seconds) * 10000000 + kUnixEpochFileTime;
    return units > 0 ? static_cast<_FILETIME>(units) : 0;
}

int64_t CRAWFileNode::GetFileSize() {
    return properties_ == nullptr ? 0 : properties_->GetFileSize();
}

uint32_t CRAWFileNode::GetAttribute() {
    return properties_ == nullptr ? 0 : properties_->GetAttribute();
}

_FILETIME CRAWFileNode::GetLastAccessTime() {
    // The time text is parsed again on each call, and the creation and modification times return
    // this same value.
    return properties_ == nullptr ? 0 : ParseTimeText(properties_->GetRawFileCreateTime());
}

int CRAWFileNode::IsDirectory() {
    // A node without properties counts as a directory.
    return properties_ == nullptr ? 1 : (properties_->GetAttribute() & kFolderAttribute) != 0;
}
