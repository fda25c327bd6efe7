/*
 * Turns what a FAT table reports of its sectors into notes for the progress sink: one note for
 * every sector that read but failed its checks, then one per run that no copy read. It also words
 * the note for a FAT32 volume read through its backup boot sector.
 */
#include "FATTableNotes.h"

#include <algorithm>
#include <string>
#include <vector>

#include "FATTable.h"
#include "Progress.h"
#include "SectorRunWords.h"

void NoteUnknownFATSectors(IProgress* sink, const IFATTable& table) {
    const std::vector<int64_t> failing = table.FailingSectors();
    if (!failing.empty()) {
        const bool one = failing.size() == 1;
        ReportScanNote(sink, 0, 0, ScanNote::kNotRead,
                       "FAT " + SectorListWords(failing) +
                           (one ? " reads but fails its checks: it begins"
                                : " read but fail their checks: each begins") +
                           " without a FAT's media byte and end marks, so " +
                           (one ? "its" : "their") +
                           " entries are taken from the other copy where that one gives them, "
                           "else unknown as if unreadable (chains through them end there)");
    }
    std::vector<int64_t> unread = table.UnknownSectors();
    // Failing sectors are dropped from the unread ones so none is noted twice; binary_search needs
    // FailingSectors to come sorted ascending.
    std::erase_if(unread, [&](int64_t sector) {
        return std::binary_search(failing.begin(), failing.end(), sector);
    });
    for (const SectorSpan& span : SectorSpans(unread)) {
        // A span whose first and last are equal is a single sector and gets singular wording.
        const bool one = span.first == span.last;
        ReportScanNote(sink, 0, 0, ScanNote::kNotRead,
                       "FAT " + SectorSpanWords(span) + " could not be read in either copy; " +
                           (one ? "chains through it end there" : "chains through them end there"));
    }
}

std::string FAT32ReadThroughBackupWords(const std::string& problem, int64_t backupSector) {
    return "the FAT32 boot sector is not usable (" + problem +
           "); the volume is read through its backup at sector " + std::to_string(backupSector);
}
