#include "NTFSScanNotes.h"

#include "Progress.h"
#include "SectorRunWords.h"

void NTFSScanNotes::NotRead(const std::string& note) {
    // The progress steps of a complete scan are the controller's: a note
    // carries no count of its own.
    if (told_.insert(note).second)
        Tell(ScanNote::kNotRead, note);
}

void NTFSScanNotes::ReadThroughBackup(const std::string& note) {
    if (told_.insert(note).second)
        Tell(ScanNote::kReadThroughBackup, note);
}

void NTFSScanNotes::Tell(ScanNote kind, const std::string& note) {
    if (holding_)
        held_.emplace_back(kind, note);
    else
        ReportScanNote(progress_, 0, 0, kind, note);
}

void NTFSScanNotes::Release() {
    holding_ = false;
    for (const auto& [kind, note] : held_)
        ReportScanNote(progress_, 0, 0, kind, note);
    held_.clear();
}

void NTFSScanNotes::NotRead(const std::string& note, int64_t sector) {
    if (sectors_.insert(sector).second)
        NotRead(note);
}

std::vector<std::string> NTFSScanNotes::SectorRuns(const std::vector<int64_t>& sectors) {
    std::vector<std::string> runs;
    for (const SectorSpan& span : SectorSpans(sectors))
        runs.push_back(SectorSpanWords(span));
    return runs;
}
