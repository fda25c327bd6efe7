/*
 * Opens a carved compound file through OleContainer, then checks the known streams it holds: the
 * two summary property sets, Workbook or Book, PowerPoint Document with Current User and Pictures,
 * and WordDocument with its two table streams. ReadNamed turns each lookup into absent, read or
 * failed. An absent stream is passed over, while a failed read or a check that does not hold
 * rejects the whole file. One buffer, `stream`, is reused for each main stream and `other` for its
 * companion.
 */
#include "OleFileCheck.h"

#include <vector>

#include "OleContainer.h"
#include "OleStreamChecks.h"

namespace {

// Three outcomes, so that a stream the directory lacks can be skipped while one it lists but
// cannot read rejects the file.
enum class StreamRead { kAbsent, kRead, kFailed };

StreamRead ReadNamed(const OleContainer& container, const char* name, std::vector<uint8_t>& out) {
    // Cleared first, so a buffer reused from an earlier stream is left empty when this one is
    // absent.
    out.clear();
    const OleContainer::Entry* entry = container.FindStream(name);
    if (entry == nullptr)
        return StreamRead::kAbsent;
    return container.ReadStream(*entry, out) ? StreamRead::kRead : StreamRead::kFailed;
}

}  // namespace

bool CompoundFileHolds(RawFileBuffer& reader, uint64_t size) {
    const std::optional<OleContainer> container = OleContainer::Open(reader, size);
    if (!container)
        return false;
    std::vector<uint8_t> stream;
    std::vector<uint8_t> other;
    const auto read = [&container](const char* name, std::vector<uint8_t>& out) {
        return ReadNamed(*container, name, out);
    };
    for (const char* name : {"\x05SummaryInformation", "\x05DocumentSummaryInformation"}) {
        // Reset for each set, so that a clipboard picture in either set rejects the file.
        bool picture = false;
        const StreamRead got = read(name, stream);
        if (got == StreamRead::kFailed ||
            (got == StreamRead::kRead &&
             (!ole_streams::PropertySetHolds(stream, picture) || picture)))
            return false;
    }
    for (const char* name : {"Workbook", "Book"}) {
        const StreamRead got = read(name, stream);
        if (got == StreamRead::kFailed ||
            (got == StreamRead::kRead && !ole_streams::WorkbookHolds(stream)))
            return false;
    }
    if (const StreamRead got = read("PowerPoint Document", stream); got != StreamRead::kAbsent) {
        if (got == StreamRead::kFailed || read("Current User", other) != StreamRead::kRead ||
            !ole_streams::PresentationHolds(stream, other))
            return false;
        // Pictures may be absent: ReadNamed then leaves `other` empty, and RecordsHold over zero
        // bytes holds.
        if (read("Pictures", other) == StreamRead::kFailed || !ole_streams::RecordsHold(other))
            return false;
    }
    if (const StreamRead got = read("WordDocument", stream); got != StreamRead::kAbsent) {
        std::vector<uint8_t> table1;
        // Either table stream may be absent, leaving its buffer empty; WordDocumentHolds picks the
        // one the FIB's flags name.
        if (got == StreamRead::kFailed || read("0Table", other) == StreamRead::kFailed ||
            read("1Table", table1) == StreamRead::kFailed ||
            !ole_streams::WordDocumentHolds(stream, other, table1))
            return false;
    }
    return true;
}
