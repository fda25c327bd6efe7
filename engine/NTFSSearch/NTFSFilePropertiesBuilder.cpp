#include <algorithm>
#include <cstring>
#include <string>

#include "ByteOrder.h"
#include "NTFSAttribute.h"
#include "NTFSFileProperties.h"
#include "NTFSMultiFileRecord.h"
#include "NTFSName.h"
#include "NTFSRunList.h"
#include "NTFSScanNotes.h"
#include "StorageDevice.h"

namespace {

// The file-name attribute `index` when it is whole inside its record.
CFoundAttribute FileName(CNTFSMultiFileRecord& record, uint32_t index) {
    CFoundAttribute found = record.FindAttibute(kNTFSFileName, index);
    if (found.attribute != nullptr &&
        !CNTFSFileRecordFileNameAttribute::IsValid(found.attribute, found.remaining)) {
        found.attribute = nullptr;
    }
    return found;
}

// The UTF-16 name of `length` units as the file's name.
void ConvertName(const uint8_t* units, uint8_t length, std::string& out, NTFSNameConverter* names) {
    NTFSNameConverter own;
    if ((names ? names : &own)->Convert(units, size_t{length} * 2, out)) {
        // A NUL cannot stand in a file name; the characters after it are kept.
        std::replace(out.begin(), out.end(), '\0', '_');
    } else {
        out.assign(reinterpret_cast<const char*>(units), size_t{length} * 2);
        out.resize(std::strlen(out.c_str()));
    }
}

}  // namespace

bool CNTFSFilePropertiesBuilder::BuildFilePropertiesFrom0x30(CNTFSMultiFileRecord& record,
                                                             CNTFSFilePropertiesStruct& out,
                                                             int64_t* parent,
                                                             NTFSNameConverter* names) {
    using FN = CNTFSFileRecordFileNameAttribute;
    const CFoundAttribute first = FileName(record, 0);
    const CFoundAttribute second = FileName(record, 1);
    const uint8_t* chosen = first.attribute;
    if (second.attribute != nullptr && FN::GetFileNameNamespaceType(second.attribute) == 1) {
        chosen = second.attribute;
    }
    if (chosen == nullptr) {
        return false;
    }
    int64_t parentNumber = FN::GetFileRecordNumberofParentDirectory(chosen);
    if (second.attribute && FN::GetFileRecordNumberofParentDirectory(second.attribute) >= 5) {
        parentNumber = FN::GetFileRecordNumberofParentDirectory(second.attribute);
    } else if (first.attribute && FN::GetFileRecordNumberofParentDirectory(first.attribute) >= 5) {
        parentNumber = FN::GetFileRecordNumberofParentDirectory(first.attribute);
    }
    if (parent != nullptr) {
        *parent = parentNumber;
    }
    const uint8_t length = FN::GetFileNameLength(chosen);
    if (length == 0) {
        return false;
    }
    if (FN::IsDirectory(chosen)) {
        out.attribute |= kNTFSAttributeDirectory;
    }
    ConvertName(FN::GetFileName(chosen), length, out.name, names);
    out.creationTime = FN::GetCreationTime(chosen);
    out.modificationTime = FN::GetModificationTime(chosen);
    out.lastAccessTime = FN::GetLastAccessTime(chosen);
    out.size = FN::GetFileRealSize(chosen);
    return true;
}

void CNTFSFilePropertiesBuilder::BuildFilePropertiesFrom0x10(CNTFSMultiFileRecord& record,
                                                             CNTFSFilePropertiesStruct& out) {
    using SI = CNTFSFileRecordStandardInformationAttribute;
    const CFoundAttribute info = record.FindAttibute(kNTFSStandardInformation, 0);
    if (info.attribute == nullptr || !SI::IsValid(info.attribute, info.remaining)) {
        return;
    }
    out.creationTime = SI::GetCreationTime(info.attribute);
    out.modificationTime = SI::GetModificationTime(info.attribute);
    out.lastAccessTime = SI::GetLastAccessTime(info.attribute);
    out.recordChangeTime = SI::GetRecordChangeTime(info.attribute);
    out.attribute |=
        SI::GetDosFilePermission(info.attribute) & (kNTFSAttributeReadOnly | kNTFSAttributeHidden |
                                                    kNTFSAttributeSystem | kNTFSAttributeArchive);
}

namespace {

// The bytes of the device the record was read from: no volume holds more.
int64_t DeviceBytes(const CNTFSMultiFileRecord& record) {
    IStorageDevice* device = record.Device();
    if (device == nullptr || device->GetTotalSectors() <= 0 ||
        device->GetTotalSectors() > INT64_MAX / device->GetSectorSize()) {
        return INT64_MAX;
    }
    return device->GetTotalSectors() * int64_t{device->GetSectorSize()};
}

// A run list whose VCNs no run maps, or whose runs on disk, add up to more
// clusters than the volume holds is damaged (a first VCN or a count past the
// volume): the unmapped VCNs are dropped, so that the stream is its runs in
// order, and the damage is said. Sparse runs hold nothing on disk and may
// add up to any length. True when so damaged.
bool RunsPastTheVolume(CNTFSMultiFileRecord& record, const CNTFSDataRunList& runs,
                       CNTFSFilePropertiesStruct& out, int64_t bytesPerCluster) {
    if (bytesPerCluster <= 0)
        return false;
    const int64_t volumeClusters = DeviceBytes(record) / bytesPerCluster;
    int64_t unmapped = 0;
    for (const auto& [first, count] : out.unknown)
        unmapped = count > INT64_MAX - unmapped ? INT64_MAX : unmapped + count;
    int64_t stored = 0;
    for (const CDataRun& run : runs.Runs()) {
        if (run.lcn >= 0)
            stored = run.count > INT64_MAX - stored ? INT64_MAX : stored + run.count;
    }
    if (unmapped <= volumeClusters && stored <= volumeClusters)
        return false;
    out.unknown.clear();
    if (NTFSScanNotes* notes = record.Notes()) {
        const std::string name = out.name.empty() ? "" : " of \"" + out.name + "\"";
        notes->NotRead("the NTFS file record" + name + " at sector " +
                       std::to_string(record.GetMainFileRecordSector()) +
                       " has a damaged run list, placing more data than the source's " +
                       std::to_string(volumeClusters) +
                       " clusters hold: it is copied as far as its runs reach, counted partly");
    }
    return true;
}

}  // namespace

void CNTFSFilePropertiesBuilder::BuildFilePropertiesFrom0x80(CNTFSMultiFileRecord& record,
                                                             CNTFSFilePropertiesStruct& out,
                                                             int64_t bytesPerCluster) {
    using A = CNTFSFileRecordAttribute;
    CNTFSDataRunList runs;
    bool resident = false;
    // The VCN after the last one the pieces of the stream say they map, and
    // the bytes the first piece says the stream has allocated.
    int64_t statedEnd = 0;
    int64_t declared = 0;
    for (uint32_t index = 0;; ++index) {
        const CFoundAttribute data = record.FindAttibute(kNTFSData, index);
        if (data.attribute == nullptr) {
            break;
        }
        if (!A::IsValid(data.attribute, data.remaining) || A::IsNamed(data.attribute)) {
            continue;
        }
        if (A::IsCompressed(data.attribute)) {
            out.attribute |= kNTFSAttributeCompressed;
        }
        if (A::IsEncrypted(data.attribute)) {
            out.attribute |= kNTFSAttributeEncrypted;
        }
        if (A::IsResident(data.attribute)) {
            // One extent, the record's sector, and where in it the data begin.
            auto* inRecord = new CResidentNTFSDataRunList();
            inRecord->InitList(
                data.sector < 0 ? -1 : data.sector, 1,
                static_cast<uint16_t>(data.offset + A::GetOffsetToAttribute(data.attribute)));
            out.extents.reset(inRecord);
            out.size = A::GetLengthOfAttribute(data.attribute);
            resident = true;
            break;
        }
        const uint32_t runsOffset = A::GetDataRunsOffset(data.attribute);
        runs.AddDataRunsfromBuffer(data.attribute + runsOffset,
                                   static_cast<int>(A::GetLength(data.attribute) - runsOffset),
                                   A::GetStartVCN(data.attribute));
        if (A::GetLastVCN(data.attribute) >= 0 && A::GetLastVCN(data.attribute) < INT64_MAX) {
            statedEnd = std::max(statedEnd, A::GetLastVCN(data.attribute) + 1);
        }
        // The first piece of the stream carries the stream's true size.
        if (A::GetStartVCN(data.attribute) == 0) {
            out.size = A::GetRealSizeOfAttribute(data.attribute);
            declared = A::GetAllocSizeofAttribute(data.attribute);
        }
    }
    if (!resident) {
        runs.Sort();
        // VCNs no run maps belong to a piece of the run list that could not
        // be read: they are unknown, and the runs after them keep their place.
        int64_t mapped = 0;  // the VCN after the last one mapped
        for (const CDataRun& run : runs.Runs()) {
            int64_t end = 0;
            if (run.vcn < 0 || __builtin_add_overflow(run.vcn, run.count, &end)) {
                out.unknown.clear();
                break;
            }
            if (run.vcn > mapped) {
                out.unknown.emplace_back(mapped, run.vcn - mapped);
            }
            mapped = std::max(mapped, end);
        }
        int64_t totalClusters = runs.GetTotalClusters();
        out.extents.reset(BuildNonResidentDataRunListfromNTFSDataRunList(runs, nullptr));
        const bool pastTheVolume = RunsPastTheVolume(record, runs, out, bytesPerCluster);
        if (!out.unknown.empty()) {
            totalClusters = mapped;
        }
        out.size = std::max<int64_t>(out.size, 0);
        if (bytesPerCluster > 0 && bytesPerCluster % 512 == 0 &&
            totalClusters <= INT64_MAX / bytesPerCluster) {
            const int64_t allocated = totalClusters * bytesPerCluster;
            // What the stream says it has past the runs mapped was in a part
            // of the run list that could not be read.
            if (declared % bytesPerCluster == 0) {
                statedEnd = std::max(statedEnd, declared / bytesPerCluster);
            }
            const int64_t sizeEnd = out.size == 0 ? 0 : (out.size - 1) / bytesPerCluster + 1;
            if (out.size == 0 && allocated != 0) {
                out.size = allocated;
            } else if (out.size > allocated && sizeEnd <= statedEnd) {
                out.unknown.emplace_back(totalClusters, sizeEnd - totalClusters);
            } else if (out.size > allocated) {
                // A size past the clusters the file has is damage: the rest
                // is nowhere to be read.
                out.unlocated = out.size - allocated;
                out.size = allocated;
            }
            // Where the runs lay past the volume nothing says: the copy is partial.
            if (pastTheVolume) {
                const int64_t volumeBytes = DeviceBytes(record);
                if (out.size > volumeBytes) {
                    out.unlocated += out.size - volumeBytes;
                    out.size = volumeBytes;
                }
                out.unlocated = std::max<int64_t>(out.unlocated, 1);
            }
        }
    }
    if ((out.attribute & kNTFSAttributeCompressed) && (out.attribute & kNTFSAttributeEncrypted)) {
        out.attribute &= static_cast<uint16_t>(~kNTFSAttributeCompressed);
    }
}

CNTFSFileProperties* CNTFSFilePropertiesBuilder::BuildFileProperties(int64_t recordSector,
                                                                     CNTFSMultiFileRecord& record,
                                                                     int64_t bytesPerCluster,
                                                                     int64_t* parent,
                                                                     NTFSNameConverter* names) {
    if (!record.IsValid()) {
        return nullptr;
    }
    CNTFSFilePropertiesStruct fields;
    if (!BuildFilePropertiesFrom0x30(record, fields, parent, names)) {
        return nullptr;
    }
    BuildFilePropertiesFrom0x10(record, fields);
    fields.recordSector = recordSector;
    if (!record.IsinUse()) {
        fields.state |= kNTFSStateDeleted;
    }
    BuildFilePropertiesFrom0x80(record, fields, bytesPerCluster);
    fields.recordIndex = record.GetMainFileRecordIndex();
    CNTFSFileProperties* properties = CNTFSFileProperties::Create();
    properties->Init(std::move(fields));
    return properties;
}

bool CNTFSFilePropertiesBuilder::FieldsFromIndexKey(const uint8_t* key, uint32_t length,
                                                    uint32_t clusterBytes, NTFSNameConverter* names,
                                                    CNTFSFilePropertiesStruct& fields) {
    constexpr uint32_t kNameOffset = CNTFSFileRecordFileNameAttribute::kNameOffset;
    if (key == nullptr || length < kNameOffset || key[64] == 0 ||
        kNameOffset + 2u * key[64] > length || clusterBytes == 0) {
        return false;
    }
    ConvertName(key + kNameOffset, key[64], fields.name, names);
    fields.creationTime = ReadLE64(key + 8);
    fields.modificationTime = ReadLE64(key + 16);
    fields.recordChangeTime = ReadLE64(key + 24);
    fields.lastAccessTime = ReadLE64(key + 32);
    fields.size = std::max<int64_t>(static_cast<int64_t>(ReadLE64(key + 48)), 0);
    const uint32_t flags = ReadLE32(key + 56);
    fields.attribute =
        static_cast<uint16_t>(flags & (kNTFSAttributeReadOnly | kNTFSAttributeHidden |
                                       kNTFSAttributeSystem | kNTFSAttributeArchive));
    if (flags & 0x10000000) {
        fields.attribute |= kNTFSAttributeDirectory;
    } else {
        fields.unknown.emplace_back(
            0, std::max<int64_t>(1, (fields.size + clusterBytes - 1) / clusterBytes));
    }
    return true;
}

CNTFSFileProperties* CNTFSFilePropertiesBuilder::BuildFilePropertiesFromIndexKey(
    const uint8_t* key, uint32_t length, int64_t recordSector, uint32_t clusterBytes,
    NTFSNameConverter* names) {
    CNTFSFilePropertiesStruct fields;
    if (!FieldsFromIndexKey(key, length, clusterBytes, names, fields)) {
        return nullptr;
    }
    fields.recordSector = recordSector;
    CNTFSFileProperties* properties = CNTFSFileProperties::Create();
    properties->Init(std::move(fields));
    return properties;
}

CNTFSFileProperties* CNTFSFilePropertiesBuilder::BuildFilePropertiesFromIndexKey(
    const uint8_t* key, uint32_t length, CNTFSMultiFileRecord& record, uint32_t clusterBytes,
    NTFSNameConverter* names) {
    using A = CNTFSFileRecordAttribute;
    CNTFSFilePropertiesStruct fields;
    if (!record.IsValid() || !FieldsFromIndexKey(key, length, clusterBytes, names, fields)) {
        return nullptr;
    }
    fields.recordSector = record.GetMainFileRecordSector();
    fields.recordIndex = record.GetMainFileRecordIndex();
    CNTFSFilePropertiesStruct data;
    if (record.IsinUse() && !(fields.attribute & kNTFSAttributeDirectory)) {
        BuildFilePropertiesFrom0x80(record, data, clusterBytes);
    }
    if (data.extents) {
        bool sized = false;  // the stream's first piece was read
        for (uint32_t index = 0;; ++index) {
            const CFoundAttribute found = record.FindAttibute(kNTFSData, index);
            if (found.attribute == nullptr) {
                break;
            }
            sized |= A::IsValid(found.attribute, found.remaining) && !A::IsNamed(found.attribute) &&
                     (A::IsResident(found.attribute) || A::GetStartVCN(found.attribute) == 0);
        }
        fields.unknown = std::move(data.unknown);
        if (sized) {
            fields.size = data.size;
            fields.unlocated = data.unlocated;
        } else {
            // Without it the runs read end at the clusters they map; the rest
            // of the size the index states lies where no record read says.
            const int64_t mapped = data.size / clusterBytes;
            const int64_t sizeEnd = (fields.size + clusterBytes - 1) / clusterBytes;
            if (sizeEnd > mapped) {
                fields.unknown.emplace_back(mapped, sizeEnd - mapped);
            }
        }
        fields.extents = std::move(data.extents);
        fields.attribute |= data.attribute & (kNTFSAttributeCompressed | kNTFSAttributeEncrypted);
    }
    CNTFSFileProperties* properties = CNTFSFileProperties::Create();
    properties->Init(std::move(fields));
    return properties;
}

void CNTFSFilePropertiesBuilder::MarkDataUnknownWhenLost(CNTFSFileProperties* properties,
                                                         uint32_t clusterBytes,
                                                         const SalvagedRecord& salvaged) {
    if (properties == nullptr || clusterBytes == 0 || !salvaged.lost ||
        (properties->GetAttribute() & kNTFSAttributeDirectory)) {
        return;
    }
    if (IDataRunList* runs = properties->GetDataRunList()) {
        runs->Release();
        return;
    }
    // The size the stream's header states where it was read, else the one the
    // file's name states, which found no clusters to stand for.
    properties->SetFileSize(salvaged.leftOutDataBytes >= 0
                                ? salvaged.leftOutDataBytes
                                : properties->GetFileSize() + properties->GetUnlocatedBytes());
    properties->SetUnlocatedBytes(0);
    properties->SetUnknownClusters(
        {{0, std::max<int64_t>(1, (properties->GetFileSize() + clusterBytes - 1) / clusterBytes)}});
}

void CNTFSFilePropertiesBuilder::AdjustFileSizeAccordinttoDataRunsWhenFileSizeLessThanZero(
    CNTFSFileProperties* properties, uint32_t bytesPerCluster) {
    if (properties == nullptr || properties->GetFileSize() >= 0 || properties->IsResidentData()) {
        return;
    }
    IDataRunList* list = properties->GetDataRunList();
    if (list == nullptr) {
        return;
    }
    uint64_t clusters = 0;
    for (DataRun* run = list->GetFirst(); run != nullptr; run = list->GetNext()) {
        clusters += run->clusterCount;
    }
    list->Release();
    if (bytesPerCluster != 0 && clusters <= static_cast<uint64_t>(INT64_MAX) / bytesPerCluster) {
        properties->SetFileSize(static_cast<int64_t>(clusters * bytesPerCluster));
    }
}
