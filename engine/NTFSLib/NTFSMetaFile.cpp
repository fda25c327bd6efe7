/*
 * Recognises NTFS system-file records by two things: the first name in their file-name attribute,
 * and the hidden and system DOS bits of their standard information. GetMetaFileRecordIndex maps a
 * name to the number kMetaNames pairs with it. The IsValid checks add the hidden-and-system test.
 * The buffer overloads wrap a record view around the caller's bytes and forward to the record
 * overloads. CVolumeFileAnalyzer uses the same check before reading the label from the volume-name
 * attribute.
 */
#include "NTFSMetaFile.h"

#include <cassert>

#include "ByteOrder.h"
#include "NTFSAttribute.h"
#include "NTFSFileRecord.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSName.h"

namespace {

// Pairs a system file's name with the record number returned for it.
struct MetaName {
    uint32_t record;
    const wchar_t* name;
};

constexpr MetaName kMetaNames[] = {
    {0, L"$MFT"},     {1, L"$MFTMirr"}, {2, L"$LogFile"}, {3, L"$Volume"},  {4, L"$AttrDef"},
    {5, L"."},        {6, L"$Bitmap"},  {7, L"$Boot"},    {8, L"$BadClus"}, {9, L"$Secure"},
    {10, L"$UpCase"}, {11, L"$Extend"}, {32, L"$Quota"},  {33, L"$ObjId"},  {34, L"$Reparse"},
};

// `info` is the standard information attribute with `remaining` bytes of its record.
bool IsHiddenSystem(const uint8_t* info, int remaining) {
    // The attribute must fit in the bytes left of its record before its flags are read.
    if (info == nullptr || !CNTFSFileRecordStandardInformationAttribute::IsValid(info, remaining)) {
        return false;
    }
    const uint32_t dos = CNTFSFileRecordStandardInformationAttribute::GetDosFilePermission(info);
    // Both the hidden (0x02) and the system (0x04) bit must be set; one alone does not count.
    return (dos & 0x06) == 0x06;
}

bool IsHiddenSystem(const CNTFSFileRecord& record) {
    const uint8_t* info = record.FindAttibute(kNTFSStandardInformation, 0);
    return info != nullptr &&
           IsHiddenSystem(info, record.GetSize() - static_cast<int>(info - record.GetBuffer()));
}

}  // namespace

uint32_t CMetaFileRecordTypeAnalyzer::GetMetaFileRecordIndex(const CNTFSFileRecord& record) {
    // Extension records are turned away; only base records are matched by name here.
    if (!record.IsValid() || CNTFSFileRecord::IsExtendFileRecord(record.GetBuffer())) {
        return kNotMeta;
    }
    const uint8_t* name = record.FindAttibute(kNTFSFileName, 0);
    if (name == nullptr) {
        return kNotMeta;
    }
    // Every system file's name starts with '$' or is "."; most records are
    // users' files, passed over on their first character.
    using FN = CNTFSFileRecordFileNameAttribute;
    // The first UTF-16 unit is read little-endian. An empty name gives 0 and is rejected on the
    // next line, before any string comparison.
    const uint16_t first = FN::GetFileNameLength(name) > 0 ? ReadLE16(FN::GetFileName(name)) : 0;
    if (first != u'$' && first != u'.') {
        return kNotMeta;
    }
    // Only the first file-name attribute is compared, against each entry in turn, and the first
    // match wins.
    for (const MetaName& meta : kMetaNames) {
        if (CNTFSFileRecordFileNameAttribute::IsFileNameEqual(name, meta.name)) {
            return meta.record;
        }
    }
    return kNotMeta;
}

bool CMetaFileRecordTypeAnalyzer::IsValidMetaFileRecord(const CNTFSFileRecord& record) {
    // Needs both the name and the flags, so a user file that merely carries a system file's name,
    // without hidden and system bits, is not taken.
    return GetMetaFileRecordIndex(record) != kNotMeta && IsHiddenSystem(record);
}

bool CMetaFileRecordTypeAnalyzer::IsValidMetaFileRecord(const CNTFSFileRecord& record,
                                                        const wchar_t* name) {
    // Unlike GetMetaFileRecordIndex, this does not reject extension records and does not screen on
    // the first character. It tests the flags before the name.
    if (!record.IsValid() || !IsHiddenSystem(record)) {
        return false;
    }
    const uint8_t* fileName = record.FindAttibute(kNTFSFileName, 0);
    return fileName != nullptr && CNTFSFileRecordFileNameAttribute::IsFileNameEqual(fileName, name);
}

bool CMetaFileRecordTypeAnalyzer::IsValidMetaFileRecord(uint8_t* buffer, int size,
                                                        const wchar_t* name) {
    const CNTFSFileRecord record(buffer, size, false);
    return IsValidMetaFileRecord(record, name);
}

bool CMetaFileRecordTypeAnalyzer::IsValidMFTFileRecord(const CNTFSFileRecord& record) {
    return IsValidMetaFileRecord(record, L"$MFT");
}

bool CMetaFileRecordTypeAnalyzer::IsValidMFTFileRecord(CNTFSMultiFileRecord& record) {
    if (!record.IsValid()) {
        return false;
    }
    // Either attribute may lie in an extension record read from the device, so each is checked
    // against the bytes left of its own record.
    const CFoundAttribute info = record.FindAttibute(kNTFSStandardInformation, 0);
    const CFoundAttribute name = record.FindAttibute(kNTFSFileName, 0);
    return IsHiddenSystem(info.attribute, info.remaining) && name.attribute != nullptr &&
           CNTFSFileRecordFileNameAttribute::IsValid(name.attribute, name.remaining) &&
           CNTFSFileRecordFileNameAttribute::IsFileNameEqual(name.attribute, L"$MFT");
}

bool CMetaFileRecordTypeAnalyzer::IsValidMFTMirrFileRecord(const CNTFSFileRecord& record) {
    return IsValidMetaFileRecord(record, L"$MFTMirr");
}

bool CMetaFileRecordTypeAnalyzer::IsValidBitmapFileRecord(const CNTFSFileRecord& record) {
    return IsValidMetaFileRecord(record, L"$Bitmap");
}

bool CMetaFileRecordTypeAnalyzer::IsValidAttrDefFileRecord(uint8_t* buffer, int size) {
    return IsValidMetaFileRecord(buffer, size, L"$AttrDef");
}

bool CMetaFileRecordTypeAnalyzer::IsValidUpCaseFileRecord(uint8_t* buffer, int size) {
    return IsValidMetaFileRecord(buffer, size, L"$UpCase");
}

bool CMetaFileRecordTypeAnalyzer::IsValidMFTFileRecord(uint8_t* buffer, int size) {
    return IsValidMetaFileRecord(buffer, size, L"$MFT");
}

bool CMetaFileRecordTypeAnalyzer::IsValidLogFileRecord(uint8_t* buffer, int size) {
    return IsValidMetaFileRecord(buffer, size, L"$LogFile");
}

bool CMetaFileRecordTypeAnalyzer::IsValidVolumeFileRecord(uint8_t* buffer, int size) {
    return IsValidMetaFileRecord(buffer, size, L"$Volume");
}

bool CIsMetaFileRecord::IsMetaFileRecord(uint8_t* buffer, int size) {
    assert(buffer != nullptr && "u8FileRecordBuffer != NULL");
    // Sizes below the minimum are refused before a record view is built over the buffer.
    if (size < CNTFSFileRecord::kMinimumSize) {
        return false;
    }
    const CNTFSFileRecord record(buffer, size, false);
    return CMetaFileRecordTypeAnalyzer::IsValidMetaFileRecord(record);
}

bool CVolumeFileAnalyzer::GetLabel(uint8_t* buffer, int recordSize, std::string& label) {
    assert(buffer != nullptr && "pFileRecordBuffer != NULL");
    // These asserts vanish when NDEBUG is defined, so callers must keep the preconditions
    // themselves.
    assert(recordSize >= CNTFSFileRecord::kMinimumSize && "iRecordBufferSize >= 1024");
    const CNTFSFileRecord record(buffer, recordSize, false);
    if (!CMetaFileRecordTypeAnalyzer::IsValidMetaFileRecord(record, L"$Volume")) {
        return false;
    }
    const uint8_t* volumeName = record.FindAttibute(kNTFSVolumeName, 0);
    // The volume-name attribute must fit its record and be resident, so its value lies inside the
    // buffer.
    if (volumeName == nullptr ||
        !CNTFSFileRecordAttribute::IsValid(
            volumeName, record.GetSize() - static_cast<int>(volumeName - record.GetBuffer())) ||
        !CNTFSFileRecordAttribute::IsResident(volumeName)) {
        return false;
    }
    // The length is masked to an even number so only whole UTF-16 units are converted: 11 bytes
    // become 10 bytes, which is five units.
    return NTFSUtf16ToUtf8(CNTFSFileRecordAttribute::GetValue(volumeName),
                           CNTFSFileRecordAttribute::GetLengthOfAttribute(volumeName) & ~1u, label);
}
