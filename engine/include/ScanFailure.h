#pragma once

// What a failed scan's result code means, in the words harbex-scan and the
// desktop program both say it, and what kind of failure it is.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ResultCode.h"

enum class ScanFailureKind {
    kUnrecognised,  // no searcher takes the volume's file system
    kUnreadable,    // the file system is known, but what holds it together
                    // could not be read or makes no sense
    kFailed,        // the scan itself failed
};

struct ScanFailure {
    ScanFailureKind kind;
    // Lower case, without a full stop: "the volume could not be read".
    std::string words;
};

// `fileSystemType` is the file system recognition found on the volume
// (enumFILE_SYSTEM_TYPE; FILE_SYSTEM_UNKNOWN when none).
ScanFailure DescribeScanFailure(RESULT_CODE code, uint32_t fileSystemType);

// What a source of `totalSectors` that shrank or went away during the scan,
// its last `gone` sectors no longer read, cost; empty when none went.
std::string DescribeSectorsGone(int64_t totalSectors, int64_t gone);

// What `sectors` sectors the source failed to give cost (at least one).
std::string DescribeUnreadableSectors(size_t sectors);

// "FAT32", "HFS+" ...; "unknown" for FILE_SYSTEM_UNKNOWN.
std::string FileSystemName(uint32_t type);
