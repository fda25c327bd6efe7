#include "ExFatNotes.h"

#include "ExFatPartition.h"
#include "Progress.h"

std::string SectorsText(const std::vector<int64_t>& sectors) {
    if (sectors.empty())
        return {};
    std::string text = "sector " + std::to_string(sectors.front());
    if (sectors.size() > 1)
        text += " and " + std::to_string(sectors.size() - 1) + " more";
    return text;
}

std::string ExFatFolderWords(const std::string& name) {
    return name.empty() ? "the exFAT root folder" : "the exFAT folder \"" + name + "\"";
}

void ReportUnreadableFatSectors(CExFatPartition& volume, IProgress* progress) {
    for (int64_t sector : volume.TakeUnreadableSectors()) {
        ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                       "the exFAT FAT sector " + std::to_string(sector) +
                           " could not be read; chains through it end there");
    }
    if (const std::optional<int64_t> wiped = volume.TakeWipedFirstSector()) {
        ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                       "the exFAT FAT's first sector (sector " + std::to_string(*wiped) +
                           ") does not begin as a FAT does: it was wiped or overwritten, and "
                           "chains through it end there");
    }
}

void ReportUnreadableBitmap(const CExFatPartition& volume, IProgress* progress) {
    const std::vector<int64_t>& sectors = volume.UnreadableBitmapSectors();
    if (!sectors.empty()) {
        ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                       "the exFAT allocation bitmap could not be read at " + SectorsText(sectors) +
                           "; deleted files over the clusters it maps there are copied unchecked");
    } else if (volume.BitmapUnreadable()) {
        ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                       "the exFAT allocation bitmap could not be read (no readable entry of the "
                       "root folder places it); deleted files are copied unchecked");
    }
}

void ReportBitmapFailingChecks(const std::vector<int64_t>& sectors, IProgress* progress) {
    if (sectors.empty())
        return;
    ReportScanNote(progress, 1, 0, ScanNote::kNotRead,
                   "the exFAT allocation bitmap at " + SectorsText(sectors) +
                       " does not agree with the files in use (it marks free clusters they hold, "
                       "or in use clusters none holds); deleted files over the clusters it maps "
                       "there are copied unchecked");
}
