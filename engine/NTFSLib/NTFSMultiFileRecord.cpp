/*
 * Searches a base FILE record together with the extension records its attribute list names, as if
 * they were one record. The static helpers do three things: read the attribute list (resident, or
 * through the MFT's runs in NTFSMFTLocation), collect each distinct record number, and turn those
 * numbers into device sectors. The constructor takes such a list along with a checked, undone copy
 * of the base record. FindAttibute then reads extension records lazily, once each, counting
 * matching attributes in the base record first and then in each extension in list order. Read
 * failures go to NTFSScanNotes when one is given, and set missedExtension_.
 */
#include "NTFSMultiFileRecord.h"

#include <algorithm>
#include <cstring>

#include "ByteOrder.h"
#include "NTFSAttribute.h"
#include "NTFSFileRecord.h"
#include "NTFSRecordSalvage.h"
#include "NTFSRunList.h"
#include "NTFSScanNotes.h"
#include "SectorReads.h"
#include "StorageDevice.h"

int64_t NTFSMFTLocation::GetFileRecordStartSectorfromMFTNumber(int64_t number) const {
    // With no runs, a negative number or an unset geometry, there is nothing to locate.
    if (runs == nullptr || number < 0 || geometry.clusterBytes == 0) {
        return -1;
    }
    // Splits the table offset into a cluster (VCN) and the bytes into it. Example: record 5, with
    // 1024-byte records, 4096-byte clusters and 512-byte device sectors, is at byte 5120. That is
    // VCN 1, 1024 bytes in, so two device sectors past that cluster's first sector.
    const uint64_t byte = static_cast<uint64_t>(number) * geometry.recordBytes;
    const int64_t lcn = runs->GetLCN(static_cast<int64_t>(byte / geometry.clusterBytes));
    const int64_t sector = geometry.ClusterSector(lcn);
    // A negative or overflowing LCN makes ClusterSector give -1.
    if (sector < 0) {
        return -1;
    }
    return sector + static_cast<int64_t>(byte % geometry.clusterBytes / geometry.deviceSectorSize);
}

CNTFSMultiFileRecord::CNTFSMultiFileRecord(const uint8_t* record, int size, int64_t sector,
                                           IStorageDevice* device,
                                           const ExtendFileRecordInfoList& extensions,
                                           NTFSScanNotes* notes)
    : size_(size), sector_(sector), device_(device), notes_(notes) {
    // The copy goes into a fixed array, so sizes above kMaxRecordBytes are refused. In that case
    // valid_ stays false and no extensions are kept.
    if (record == nullptr || size < CNTFSFileRecord::kMinimumSize || size > kMaxRecordBytes) {
        return;
    }
    std::memcpy(base_.data(), record, static_cast<size_t>(size));
    // The undo works on the copy, leaving the caller's bytes untouched. A record that fails it
    // stays invalid.
    if (!CNTFSFileRecord::UndoIfValid(base_.data(), size)) {
        return;
    }
    valid_ = true;
    AddExtensions(extensions);
}

void CNTFSMultiFileRecord::AddExtensions(const ExtendFileRecordInfoList& extensions) {
    // Extensions are kept only for a valid record that has a device to read them from.
    if (!valid_ || device_ == nullptr) {
        return;
    }
    for (const CAttributeListExtendFileRecordInfo& info : extensions) {
        // Each entry starts unread, with an empty buffer, until ExtensionBuffer first needs it.
        extensions_.push_back({info, {}, false});
    }
}

CNTFSMultiFileRecord::~CNTFSMultiFileRecord() = default;

bool CNTFSMultiFileRecord::IsinUse() const {
    return IsValid() && CNTFSFileRecord::IsinUse(base_.data());
}

int64_t CNTFSMultiFileRecord::GetMainFileRecordIndex() const {
    return IsValid() ? CNTFSFileRecord::GetXPNumberOfthisMFTRecord(base_.data()) : 0;
}

const uint8_t* CNTFSMultiFileRecord::ExtensionBuffer(Extension& extension) {
    // read is set before any check, so a failing extension is tried once rather than on every
    // lookup.
    if (!extension.read) {
        extension.read = true;
        const uint32_t sectorSize = device_->GetSectorSize();
        if (extension.info.startSector < 0 || !IsValidSectorSize(sectorSize)) {
            return nullptr;
        }
        // Counts the whole device sectors that cover one record; the last of them must lie on the
        // device.
        const int64_t sectors = (size_ + sectorSize - 1) / sectorSize;
        const int64_t first = extension.info.startSector;
        if (first > device_->GetTotalSectors() - sectors) {
            return nullptr;
        }
        std::vector<uint8_t> buffer(static_cast<size_t>(sectors) * sectorSize);
        // What the sectors that read hold of the file is kept.
        const RecordRead read = ReadFileRecord(*device_, buffer.data(), size_, first);
        // read.unreadable is non-negative when a sector failed. read.kept picks "read in part" or
        // "read" for the note, and when false the extension is rejected.
        missedExtension_ |= read.unreadable >= 0;
        if (read.unreadable >= 0 && notes_ != nullptr) {
            notes_->NotRead("file record " + std::to_string(extension.info.recordNumber) +
                                " (sector " + std::to_string(read.unreadable) + ") could not be " +
                                (read.kept ? "read in part" : "read") +
                                "; what it held of the file of record " +
                                std::to_string(GetMainFileRecordIndex()) + " there is unknown",
                            read.unreadable);
        }
        // A record that fails its test, or that names another base record, leaves buffer empty, so
        // later lookups skip it.
        if (!read.kept || !CNTFSFileRecord::IsValid(buffer.data(), size_) ||
            !IsExtensionOfBase(buffer.data())) {
            return nullptr;
        }
        // Only a kept record is undone, so that it matches the undone base copy.
        CNTFSFileRecord::UnfixupFileRecord(buffer.data(), size_);
        extension.buffer = std::move(buffer);
    }
    return extension.buffer.empty() ? nullptr : extension.buffer.data();
}

// A record read where the list points may be another file's (a table of an
// older volume at the same place): an extension names its base record.
bool CNTFSMultiFileRecord::IsExtensionOfBase(const uint8_t* record) const {
    if (!CNTFSFileRecord::IsExtendFileRecord(record)) {
        return false;
    }
    // When the base has no record-number field to compare against, any extension record is
    // accepted.
    return !CNTFSFileRecord::HasXPNumberOfthisMFTRecord(base_.data()) ||
           CNTFSFileRecord::GetBaseFileRecordNumber(record) ==
               CNTFSFileRecord::GetXPNumberOfthisMFTRecord(base_.data());
}

CFoundAttribute CNTFSMultiFileRecord::FindAttibute(uint32_t type, uint32_t index) {
    CFoundAttribute found;
    if (!IsValid()) {
        return found;
    }
    // The base record is searched first; when it holds the wanted attribute, no extension is read
    // at all.
    uint32_t offset = CNTFSFileRecord::GetAttributeOffset(base_.data(), size_, type, index);
    if (offset != CNTFSFileRecord::kNoAttribute) {
        return {base_.data() + offset, size_ - static_cast<int>(offset), offset, sector_};
    }
    // counted is the number of matching attributes before the current extension. Example: base has
    // 2, index is 3, first extension has 1, so counted becomes 3. A second extension with 2 makes
    // 5 > 3, so its attribute 0 is returned.
    uint32_t counted = CNTFSFileRecord::GetAttibuteCountofSpecifiedType(base_.data(), size_, type);
    for (Extension& extension : extensions_) {
        const uint8_t* buffer = ExtensionBuffer(extension);
        // A rejected or unreadable extension adds nothing to counted, so the attributes of later
        // extensions take lower indices.
        if (buffer == nullptr) {
            continue;
        }
        const uint32_t here = CNTFSFileRecord::GetAttibuteCountofSpecifiedType(buffer, size_, type);
        if (counted + here > index) {
            offset = CNTFSFileRecord::GetAttributeOffset(buffer, size_, type, index - counted);
            if (offset == CNTFSFileRecord::kNoAttribute) {
                return found;
            }
            return {buffer + offset, size_ - static_cast<int>(offset), offset,
                    extension.info.startSector};
        }
        counted += here;
    }
    return found;
}

bool CNTFSMultiFileRecord::GetAttributeDatafromNonResidentAttributeBuffer(
    const uint8_t* runs, int length, uint8_t* out, size_t bytes, const NTFSMFTLocation& mft,
    std::vector<int64_t>* unreadable) {
    CNTFSDataRunList list;
    if (mft.device == nullptr || !list.InitFromBuffer(runs, length)) {
        return false;
    }
    const NTFSGeometry& g = mft.geometry;
    size_t position = 0;
    for (const CDataRun& run : list.Runs()) {
        // Comparing count with bytes / clusterBytes first keeps count × clusterBytes from
        // overflowing in the end check.
        if (run.count < 0 || static_cast<uint64_t>(run.count) > bytes / g.clusterBytes ||
            position + static_cast<size_t>(run.count) * g.clusterBytes > bytes) {
            return false;
        }
        const size_t runBytes = static_cast<size_t>(run.count) * g.clusterBytes;
        const int64_t first = g.ClusterSector(run.lcn);
        const int64_t sectors = run.count * g.sectorsPerCluster;
        // A run with a negative lcn is not read: its bytes of out stay as they were, but position
        // still moves past them.
        if (run.lcn >= 0 && (first < 0 || first > mft.device->GetTotalSectors() - sectors)) {
            return false;
        }
        if (run.lcn >= 0) {
            const std::vector<int64_t> bad =
                ReadKeepingReadableSectors(*mft.device, out + position, first, sectors);
            // Any unreadable sector fails the whole read, once its sectors have been handed to the
            // caller.
            if (!bad.empty()) {
                if (unreadable != nullptr) {
                    unreadable->insert(unreadable->end(), bad.begin(), bad.end());
                }
                return false;
            }
        }
        position += runBytes;
    }
    return true;
}

ExtendFileRecordInfoList CNTFSMultiFileRecord::GetExtendFileRecordInfoList(
    const uint8_t* record, int size, const NTFSMFTLocation& mft) {
    ExtendFileRecordInfoList list;
    if (record == nullptr || size < CNTFSFileRecord::kMinimumSize) {
        return list;
    }
    // The copy below is a fixed kMaxRecordBytes array.
    if (size > kMaxRecordBytes) {
        return list;
    }
    std::array<uint8_t, kMaxRecordBytes> copy;
    std::memcpy(copy.data(), record, static_cast<size_t>(size));
    // The undo is done on a local copy, so the caller's record stays as given.
    if (!CNTFSFileRecord::UndoIfValid(copy.data(), size)) {
        return list;
    }
    return ListOfUndone(copy.data(), size, mft);
}

ExtendFileRecordInfoList CNTFSMultiFileRecord::ListOfUndone(const uint8_t* undone, int size,
                                                            const NTFSMFTLocation& mft) {
    ExtendFileRecordInfoList list;
    const uint32_t offset =
        CNTFSFileRecord::GetAttributeOffset(undone, size, kNTFSAttributeList, 0);
    if (offset == CNTFSFileRecord::kNoAttribute) {
        return list;
    }
    const uint8_t* attribute = undone + offset;
    using A = CNTFSFileRecordAttribute;
    // The attribute must fit in the bytes left of the record before its fields are trusted.
    if (!A::IsValid(attribute, size - static_cast<int>(offset))) {
        return list;
    }
    std::vector<uint8_t> data;
    if (A::IsResident(attribute)) {
        data.assign(A::GetValue(attribute),
                    A::GetValue(attribute) + A::GetLengthOfAttribute(attribute));
    } else {
        const int64_t allocated = A::GetAllocSizeofAttribute(attribute);
        const int64_t used = A::GetInitializedDataSize(attribute);
        const uint32_t runsOffset = A::GetDataRunsOffset(attribute);
        // The list is not read when it has no used bytes, more used than allocated bytes, more
        // than the cap, or runs starting past the attribute's end.
        if (used < 1 || used > allocated || allocated > kMaxAttributeListBytes ||
            runsOffset >= A::GetLength(attribute)) {
            return list;
        }
        // The whole allocation is zero-filled before reading, so runs with a negative lcn read as
        // zeros. It is trimmed to the used bytes afterwards.
        data.assign(static_cast<size_t>(allocated), 0);
        std::vector<int64_t> unreadable;
        if (!GetAttributeDatafromNonResidentAttributeBuffer(
                attribute + runsOffset, static_cast<int>(A::GetLength(attribute) - runsOffset),
                data.data(), data.size(), mft, &unreadable)) {
            // Only read errors are told; run lists that fail their own checks give an empty list
            // without a note.
            if (!unreadable.empty() && mft.notes != nullptr) {
                mft.notes->NotRead(
                    "the attribute list of file record " +
                    std::to_string(CNTFSFileRecord::GetXPNumberOfthisMFTRecord(undone)) + " (" +
                    NTFSScanNotes::SectorRuns(unreadable).front() +
                    ") could not be read; what other records hold of its file is unknown");
            }
            return list;
        }
        data.resize(static_cast<size_t>(used));
    }
    // Entries: type at 0, length at 4, the holding record's reference at 16.
    for (size_t at = 0; at + 24 <= data.size();) {
        const uint32_t type = ReadLE32(data.data() + at);
        const uint16_t length = ReadLE16(data.data() + at + 4);
        // Type 0 ends the list. A length under 24 would not move past the entry, so it ends the
        // walk too.
        if (type == 0 || length < 24) {
            break;
        }
        // The low 48 bits of the reference are the record number; the top 16 bits are left out.
        const int64_t number =
            static_cast<int64_t>(ReadLE64(data.data() + at + 16) & 0xFFFFFFFFFFFFull);
        // Each record is listed once, in first-seen order, however many attribute entries name it.
        const bool known = std::any_of(list.begin(), list.end(), [&](const auto& info) {
            return info.recordNumber == number;
        });
        if (!known) {
            // startSector stays -1 until LocateExtensions places it.
            list.push_back({-1, number});
        }
        at += length;
    }
    return list;
}

namespace {

// Places each listed record; drops those that cannot be placed and the base
// record at `sector` itself.
void LocateExtensions(ExtendFileRecordInfoList& list, int64_t sector, const NTFSMFTLocation& mft) {
    for (CAttributeListExtendFileRecordInfo& info : list) {
        info.startSector = mft.GetFileRecordStartSectorfromMFTNumber(info.recordNumber);
    }
    // The list names the base record itself too. Dropping the entry at sector keeps the base from
    // being searched twice.
    std::erase_if(list, [&](const CAttributeListExtendFileRecordInfo& info) {
        return info.startSector < 0 || info.startSector == sector;
    });
}

}  // namespace

ExtendFileRecordInfoList CNTFSMultiFileRecord::InitExtendFileRecord(const uint8_t* record, int size,
                                                                    int64_t sector,
                                                                    const NTFSMFTLocation& mft) {
    // Reads the list from an undone copy, then places and filters it.
    ExtendFileRecordInfoList list = GetExtendFileRecordInfoList(record, size, mft);
    LocateExtensions(list, sector, mft);
    return list;
}

ExtendFileRecordInfoList CNTFSMultiFileRecord::InitExtendFileRecordOfUndone(
    const uint8_t* undone, int size, int64_t sector, const NTFSMFTLocation& mft) {
    // The record is already undone, so it is read without a copy.
    ExtendFileRecordInfoList list = ListOfUndone(undone, size, mft);
    LocateExtensions(list, sector, mft);
    return list;
}
