#pragma once

#include <cstdint>
#include <string>

class IFATTable;
class IProgress;

// Tells the sink of the FAT sectors that read but failed their checks, and
// of each run of FAT sectors that no copy could read: the chains through
// them end there.
void NoteUnknownFATSectors(IProgress* sink, const IFATTable& table);

// What tells the user that a FAT32 volume is read through its backup boot
// sector at `backupSector`, its boot sector not serving for `problem`
// ("read error at sector 0", "it is damaged").
std::string FAT32ReadThroughBackupWords(const std::string& problem, int64_t backupSector);
