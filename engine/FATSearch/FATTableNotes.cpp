#include "FATTableNotes.h"

#include <string>
#include <vector>

#include "FATTable.h"
#include "Progress.h"
#include "SectorRunWords.h"

void NoteUnknownFATSectors(IProgress* sink, const IFATTable& table) {
    for (const SectorSpan& span : SectorSpans(table.UnknownSectors())) {
        const bool one = span.first == span.last;
        ReportScanNote(sink, 0, 0, ScanNote::kNotRead,
                       "FAT " + SectorSpanWords(span) + " could not be read in either copy; " +
                           (one ? "chains through it end there" : "chains through them end there"));
    }
}
