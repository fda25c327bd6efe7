#pragma once

#include <cstdint>
#include <vector>

// Checks of what the main streams of Office compound files state about
// themselves, each over a stream's whole bytes: true only where every record
// the stream holds lies where its neighbours and its own fields say.
namespace ole_streams {

using Bytes = std::vector<uint8_t>;

// An Excel workbook (Workbook or Book stream): records chained by type and
// length to the stream's end, each length within the format's limit, every
// BOF closed by its EOF, and every sheet's stated offset at a BOF.
bool WorkbookHolds(const Bytes& workbook);

// A PowerPoint document: records nested exactly in their containers to the
// stream's end; the current user's edit (and each one before it) a
// UserEditAtom at a record, whose persist directory's offsets are records.
bool PresentationHolds(const Bytes& document, const Bytes& currentUser);

// A stream of records only, such as a presentation's pictures.
bool RecordsHold(const Bytes& records);

// A Word document: the FIB's fields within its streams, and the piece table
// in the table stream, its pieces inside the WordDocument stream.
bool WordDocumentHolds(const Bytes& wordDocument, const Bytes& table0, const Bytes& table1);

// A property set (the summary information streams): its sections and every
// property inside them. A clipboard picture among them holds pixels nothing
// can check, which `uncheckedPicture` tells.
bool PropertySetHolds(const Bytes& set, bool& uncheckedPicture);

}  // namespace ole_streams
