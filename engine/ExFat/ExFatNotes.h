#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CExFatPartition;
class IProgress;

// The words that tell the user which exFAT structures could not be read and
// what that costs, one note per structure.

// "sector 357", or "sector 357 and 2 more" when `sectors` (in order) hold more.
std::string SectorsText(const std::vector<int64_t>& sectors);

// "the exFAT folder \"Many\"", or "the exFAT root folder" for an empty name.
std::string ExFatFolderWords(const std::string& name);

// Notes each FAT sector the volume met unreadable since the last call, and a
// first sector wiped or overwritten.
void ReportUnreadableFatSectors(CExFatPartition& volume, IProgress* progress);

// Notes the allocation bitmap when it could be read only in part or not at all.
void ReportUnreadableBitmap(const CExFatPartition& volume, IProgress* progress);

// Notes the allocation bitmap's sectors set aside for disagreeing with the
// files in use (see CExFatPartition::CheckBitmapAgainst).
void ReportBitmapFailingChecks(const std::vector<int64_t>& sectors, IProgress* progress);
