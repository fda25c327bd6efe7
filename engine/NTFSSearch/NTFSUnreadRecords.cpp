/*
 * Collects file records a scan could not read, or read without their file's name, and later
 * recovers what it can from folder indexes. While scanning, callers feed Unread, Nameless and
 * Folder. They then call Place once, which notes the unreadable system records and searches the
 * root folder's index and each noted folder's index for entries that point at the collected
 * records. Each file it can rebuild goes to `found`, with the folder that listed it as parent, and
 * scan notes tell what became of the rest. Clear empties the lists for reuse.
 */
#include "NTFSUnreadRecords.h"

#include <iterator>
#include <string>
#include <unordered_map>

#include "NTFSFileProperties.h"
#include "NTFSFolderIndex.h"
#include "NTFSRecordSalvage.h"
#include "NTFSScanNotes.h"
#include "StorageDevice.h"

namespace {

// The root folder's record number; it is the first folder Place searches, and an unreadable root
// record gets its own wording.
constexpr int64_t kRootRecord = 5;
// Value of an index key's byte 65 that marks the short name, which Place ranks below any other
// name.
constexpr uint8_t kDosNameSpace = 2;

// An index entry's key kept for the file of an unread record.
struct Named {
    // Copy of the whole index key; it stays empty until some folder's index names the record.
    std::vector<uint8_t> key;
    // Record number of the folder whose index supplied `key`.
    int64_t parent = -1;
};

}  // namespace

// Picks the wording by record number: the root first (its slot in kNames is empty), then 0 to 11
// by name, then a generic text. For example, number 3 at sector 100, not partly, gives "the
// $Volume file record (sector 100) could not be read; no file listed depends on it".
void NTFSUnreadRecords::NoteSystemRecord(NTFSScanNotes& notes, int64_t number, int64_t sector,
                                         bool partly) {
    static constexpr const char* kNames[] = {"$MFT",     "$MFTMirr", "$LogFile", "$Volume",
                                             "$AttrDef", "",         "$Bitmap",  "$Boot",
                                             "$BadClus", "$Secure",  "$UpCase",  "$Extend"};
    const std::string where = "(sector " + std::to_string(sector) + ") could not be read" +
                              (partly ? " in part; " : "; ");
    if (number == kRootRecord) {
        notes.NotRead("the root folder's file record " + where +
                          "the files in the root are listed there as their own records name it",
                      sector);
    } else if (number >= 0 && number < static_cast<int64_t>(std::size(kNames))) {
        notes.NotRead("the " + std::string(kNames[number]) + " file record " + where +
                          "no file listed depends on it",
                      sector);
    } else {
        notes.NotRead("file record " + std::to_string(number) + ", one the file system keeps " +
                          "for itself, " + where + "no file listed depends on it",
                      sector);
    }
}

// Any negative mirrorSector, not only -1, leaves out the mirror clause.
std::string NTFSUnreadRecords::TableRecordUnread(int64_t sector, int64_t mirrorSector) {
    return "the $MFT file record (sector " + std::to_string(sector) + ") could not be read" +
           (mirrorSector < 0
                ? std::string()
                : ", nor its copy in $MFTMirr (sector " + std::to_string(mirrorSector) + ")");
}

std::string NTFSUnreadRecords::TableRecordFailsChecks(int64_t sector) {
    return "the $MFT file record (sector " + std::to_string(sector) +
           ") reads but fails its checks (wiped or overwritten)";
}

std::string NTFSUnreadRecords::ReadThroughMirrorWords(int64_t mirrorSector) {
    return "; the master file table is read through the copy $MFTMirr keeps (sector " +
           std::to_string(mirrorSector) + ")";
}

void NTFSUnreadRecords::NotePartlyRead(NTFSScanNotes& notes, int64_t number, int64_t sector,
                                       bool lost) {
    // System records go to NoteSystemRecord unless their own readers note them; a negative
    // (unknown) number is dropped from the text and gets the general wording.
    if (number >= 0 && number < kFirstUserRecord) {
        if (!NamedWhereRead(number))
            NoteSystemRecord(notes, number, sector, true);
        return;
    }
    notes.NotRead("file record " + (number >= 0 ? std::to_string(number) + " " : "") + "(sector " +
                      std::to_string(sector) + ") could not be read in part; " +
                      (lost ? "its file is listed from the part that was read, and where the data "
                              "the rest located lie is unknown"
                            : "its file's attributes all lie in the part that was read"),
                  sector);
}

void NTFSUnreadRecords::Clear() {
    unread_.clear();
    system_.clear();
    folders_.clear();
    nameless_.clear();
}

void NTFSUnreadRecords::Place(const NTFSMFTLocation& mft, NTFSScanNotes& notes,
                              NTFSNameConverter* names, const Found& found,
                              const Children& children) {
    // System records are noted before the early return, so they are reported even with no device
    // or nothing to place.
    for (const Record& record : system_)
        NoteSystemRecord(notes, record.number, record.sector, false);
    if ((unread_.empty() && nameless_.empty()) || mft.device == nullptr)
        return;
    IStorageDevice& device = *mft.device;
    const NTFSGeometry& geometry = mft.geometry;
    // emplace keeps one entry per number, so a record met twice, or both unread and nameless, is
    // searched for once.
    std::unordered_map<int64_t, Named> named;
    for (const Record& record : unread_)
        named.emplace(record.number, Named());
    for (const Record& record : nameless_)
        named.emplace(record.number, Named());
    size_t left = named.size();  // unread records without a long name yet

    // The root's sector is computed from `mft` rather than noted; noted folders follow in the
    // order Folder was called.
    std::vector<Record> folders{
        {kRootRecord, mft.GetFileRecordStartSectorfromMFTNumber(kRootRecord)}};
    folders.insert(folders.end(), folders_.begin(), folders_.end());
    const int size = static_cast<int>(geometry.recordBytes);
    std::vector<uint8_t> bytes(geometry.RecordReadBytes());
    for (const Record& folder : folders) {
        // Stops once every sought record has a name other than the short one; short-only records
        // keep the search going.
        if (left == 0)
            break;
        // Skips a folder with no sector, one whose own record is sought, and one whose record
        // would run past the device.
        if (folder.sector < 0 || named.count(folder.number) ||
            folder.sector > device.GetTotalSectors() - geometry.sectorsPerRecord) {
            continue;
        }
        if (!ReadFileRecord(device, bytes.data(), size, folder.sector).kept)
            continue;
        CNTFSMultiFileRecord view(
            bytes.data(), size, folder.sector, &device,
            CNTFSMultiFileRecord::InitExtendFileRecord(bytes.data(), size, folder.sector, mft));
        if (!view.IsValid())
            continue;
        NTFSFolderIndex::ForEachEntry(
            view, folder.number, device, geometry, &notes,
            [&](int64_t number, const uint8_t* key, uint32_t length) {
                const auto wanted = named.find(number);
                if (wanted == named.end())
                    return;
                Named& kept = wanted->second;
                // Of a file's names, the one its folder shows rather than the short one.
                const bool dos = key[65] == kDosNameSpace;
                if (!kept.key.empty() && (dos || kept.key[65] != kDosNameSpace))
                    return;
                left -= !dos;
                kept.key.assign(key, key + length);
                kept.parent = folder.number;
            });
    }

    for (const Record& record : unread_) {
        const std::string what = "file record " + std::to_string(record.number) + " (sector " +
                                 std::to_string(record.sector) + ") could not be read; ";
        const Named& kept = named.at(record.number);
        CNTFSFileProperties* properties =
            kept.key.empty() ? nullptr
                             : CNTFSFilePropertiesBuilder::BuildFilePropertiesFromIndexKey(
                                   kept.key.data(), static_cast<uint32_t>(kept.key.size()),
                                   record.sector, geometry.clusterBytes, names);
        if (properties == nullptr) {
            // With no usable key the file cannot be rebuilt; `children` tells whether listed files
            // name this record as their folder, giving the wording for, say, 3 lost files.
            const int held = children(record.number);
            notes.NotRead(what + (held > 0 ? "its folder is named nowhere else, and the " +
                                                 std::to_string(held) +
                                                 " files it held are listed among the lost files"
                                           : "whatever file it held is lost"),
                          record.sector);
            continue;
        }
        const bool folder = properties->GetAttribute() & kNTFSAttributeDirectory;
        notes.NotRead(what + (folder ? "its folder \"" : "its file \"") +
                          properties->GetFileName() +
                          (folder ? "\" is listed as its parent's index names it"
                                  : "\" is listed as its folder's index names it, and where its "
                                    "data lie is unknown"),
                      record.sector);
        // `found` takes the properties; the parent is the folder whose index supplied the key.
        found(record.number, kept.parent, properties);
    }

    // Nameless records were read whole, so the record is reread and the index's name is combined
    // with its attributes.
    for (const Record& record : nameless_) {
        const auto kept = named.find(record.number);
        if (kept == named.end())
            continue;  // met twice, placed once
        CNTFSFileProperties* properties = nullptr;
        // Properties are built only when a key was found and the reread's `unreadable` is
        // negative; otherwise the file is noted lost.
        if (!kept->second.key.empty() &&
            ReadFileRecord(device, bytes.data(), size, record.sector).unreadable < 0) {
            CNTFSMultiFileRecord view(
                bytes.data(), size, record.sector, &device,
                CNTFSMultiFileRecord::InitExtendFileRecord(bytes.data(), size, record.sector, mft));
            properties = CNTFSFilePropertiesBuilder::BuildFilePropertiesFromIndexKey(
                kept->second.key.data(), static_cast<uint32_t>(kept->second.key.size()), view,
                geometry.clusterBytes, names);
        }
        if (properties != nullptr) {
            found(record.number, kept->second.parent, properties);
        } else {
            notes.NotRead("the file of record " + std::to_string(record.number) +
                          " had its name only in a record that could not be read, and no "
                          "folder's index names it; the file is lost");
        }
        // Erasing the entry makes a later duplicate in nameless_ skip at the find above.
        named.erase(kept);
    }
}
