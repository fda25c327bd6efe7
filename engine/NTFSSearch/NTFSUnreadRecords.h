#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NTFSMultiFileRecord.h"

class CNTFSFileProperties;
class NTFSNameConverter;
class NTFSScanNotes;

// FILE records of a volume whose first sector could not be read, and what
// the indexes of the volume's folders still tell of their files.
class NTFSUnreadRecords {
public:
    // Record `number`'s first sector, `sector`, could not be read.
    void Unread(int64_t number, int64_t sector) {
        if (number >= kFirstUserRecord)
            unread_.push_back({number, sector});
        else if (!NamedWhereRead(number))
            system_.push_back({number, sector});
    }
    // Base record `number`, read whole at `sector`, whose file's name lay
    // only in an extension record that could not be read (named there).
    void Nameless(int64_t number, int64_t sector) { nameless_.push_back({number, sector}); }
    // A folder in use whose record, at `sector`, was read.
    void Folder(int64_t number, int64_t sector) { folders_.push_back({number, sector}); }
    bool Empty() const { return unread_.empty() && system_.empty() && nameless_.empty(); }
    // "the $MFT file record (sector N) could not be read", and ", nor its
    // copy in $MFTMirr (sector M)" where `mirrorSector` is not -1.
    static std::string TableRecordUnread(int64_t sector, int64_t mirrorSector = -1);
    // "the $MFT file record (sector N) reads but fails its checks (wiped or
    // overwritten)".
    static std::string TableRecordFailsChecks(int64_t sector);
    // "; the master file table is read through the copy $MFTMirr keeps
    // (sector M)", said after either of the above.
    static std::string ReadThroughMirrorWords(int64_t mirrorSector);
    // Names record `number` (-1 when not known), of which `sector` and what
    // follows could not be read, its file listed from the part read; `lost`
    // when attributes lay past it.
    static void NotePartlyRead(NTFSScanNotes& notes, int64_t number, int64_t sector, bool lost);
    void Clear();

    // The properties a folder's index gives a file of an unread record (the
    // callee takes them), with that folder as its parent.
    using Found = std::function<void(int64_t number, int64_t parent, CNTFSFileProperties*)>;
    // How many of the files listed name `number` as their folder.
    using Children = std::function<int(int64_t number)>;
    // Looks for the unread and nameless records in the indexes of the folders
    // noted and of the root folder (found through `mft`), gives what it finds
    // to `found`,
    // and names each unread record in `notes`, with what became of its file;
    // names the file system's own records that could not be read too.
    void Place(const NTFSMFTLocation& mft, NTFSScanNotes& notes, NTFSNameConverter* names,
               const Found& found, const Children& children);

private:
    static constexpr int64_t kFirstUserRecord = 24;

    // $MFT, $LogFile and $Bitmap are named by the readers that need them.
    static bool NamedWhereRead(int64_t number) { return number == 0 || number == 2 || number == 6; }
    static void NoteSystemRecord(NTFSScanNotes& notes, int64_t number, int64_t sector, bool partly);

    struct Record {
        int64_t number = -1;
        int64_t sector = -1;
    };
    std::vector<Record> unread_;
    std::vector<Record> system_;  // the file system's own records
    std::vector<Record> folders_;
    std::vector<Record> nameless_;
};
