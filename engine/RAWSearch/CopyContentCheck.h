#pragma once

#include <cstdint>

#include "DataRecovery.h"
#include "RawFileTypes.h"

class CRawFileInfo;
class IStorageDevice;

// Whether checks of the format cover its data, so that a walk to its end
// proves where its bytes lie: not so for formats that are a header and data
// no check covers (PCM audio, bitmap pixels, archive members kept as they
// are, plain and marked-up text).
bool FormatChecksItsData(RAW_FILE_TYPE type);
// Whether checks covered the data of the file `record` walked.
bool ChecksItsData(const CRawFileInfo& record);

// Walks the `size` bytes from sector 0 of `copy` as the signature search
// walks a file it found there: proven where the analyser of the format they
// begin with reaches its end at exactly `size` with every check holding;
// failing where the walk breaks before, or where a format other than the one
// `name`'s extension names ends before the copy does. Each call walks with
// analysers of its own: copies may be checked on several threads at once.
ContentVerdict CheckCopiedContent(IStorageDevice& copy, int64_t size, const char* name);
