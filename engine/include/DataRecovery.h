#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ResultCode.h"

class CSearchedPartitionInfo;
class IFileNode;
class IFileReader;
class IFileSystemSearchController;
class IProgress;
class IStorageDevice;

// What a file's own format says of the bytes of a copy of it.
struct ContentVerdict {
    enum Kind {
        kNoCheck,  // no check of its format covers its data
        kProven,   // its format walks it to exactly its size, every check holding
        kFails,    // its format's checks break at `brokenAt`
    };
    Kind kind = kNoCheck;
    int64_t brokenAt = 0;
    // `name` names a format whose files all begin with a signature, which the
    // copy does not begin with (never so where the copy is proven).
    bool startsOtherwise = false;
};
// Walks the `size` bytes of a copy, from sector 0 of `copy`, through the checks
// of the format they begin with; `name` is the file's, whose extension names
// the format it should hold (may be null).
using ContentCheck = ContentVerdict (*)(IStorageDevice& copy, int64_t size, const char* name);

// What became of one copy: what RecoverTo answers, and for a copy not made
// whole what the GetLast functions answer after it.
struct CopyReport {
    RESULT_CODE result = kResultSuccess;
    std::string reason;
    int64_t lostBytes = 0;
    bool lossUnmeasured = false;
};
using CopyFinished = std::function<void(const CopyReport&)>;

// Copies found files of one searcher type out to destination files.
class IDataRecovery {
public:
    virtual ~IDataRecovery() = default;
    // Binds the object to the partitions the searcher found.
    virtual RESULT_CODE Initialize(IFileSystemSearchController* searcher,
                                   IStorageDevice* device) = 0;
    // Makes the node current; answers a clone of its reader (the caller owns it) or null.
    virtual IFileReader* SetRecoverNode(IFileNode* node) = 0;
    // Copies the current node to `path` (the first `size` bytes when size is nonzero).
    // Success means every byte was read and written. A copy with unreadable
    // parts (left as zeros) answers the short-read kind and stays; any other
    // failure leaves no file behind.
    virtual RESULT_CODE RecoverTo(const char* path, IProgress* progress, int size) = 0;
    // Why the last RecoverTo did not copy its file whole, in the system's
    // words where the system gave the reason; empty after a whole copy.
    virtual std::string GetLastFailureReason() = 0;
    // How many of the file's bytes the last RecoverTo lost, for every reason
    // its failure reason names the first of; 0 after a whole copy.
    virtual int64_t GetLastLostBytes() { return 0; }
    // Whether the last RecoverTo lost more than GetLastLostBytes() counts:
    // bytes past what anything on the volume still measures.
    virtual bool GetLastLossUnmeasured() { return false; }
    // Copies the whole current node to `path` as RecoverTo does, but the
    // check of the copy's content may go on beside the next copies: `finished`
    // gets the outcome on the calling thread, in the order the copies were
    // asked for, during this or a later RecoverBeside or FinishCopies.
    virtual void RecoverBeside(const char* path, IProgress* progress, CopyFinished finished) {
        const RESULT_CODE result = RecoverTo(path, progress, 0);
        finished({result, GetLastFailureReason(), GetLastLostBytes(), GetLastLossUnmeasured()});
    }
    // Waits for the checks of the copies still being checked and hands over
    // their outcomes.
    virtual void FinishCopies() {}
    // A small embedded JPEG picture from the file's first 64 KiB; answers its length or 0.
    virtual uint32_t ReadSmallJPG(char* buffer, uint32_t capacity) = 0;
    virtual void Release() = 0;
    // Lets the copies' own content settle their verdict: a copy of a guessed
    // placement that its format proves is whole, one in a format with no
    // check counts partly as unconfirmed, and a deleted file placed by the
    // volume's records whose content breaks its format's checks counts partly.
    // Without it the placement alone decides.
    virtual void SetContentCheck(ContentCheck /*check*/) {}

    // Binds the object to partitions saved in a scan result.
    virtual RESULT_CODE Initialize(std::vector<CSearchedPartitionInfo*>& partitions,
                                   IStorageDevice* device) = 0;
    virtual std::vector<CSearchedPartitionInfo*>& GetSearchedPartition() = 0;
};

IDataRecovery* CreateDataRecoveryObj();

// Releases the data recovery object a std::unique_ptr owns.
struct DataRecoveryRelease {
    void operator()(IDataRecovery* recovery) const { recovery->Release(); }
};
