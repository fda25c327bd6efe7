#pragma once

class IFATTable;
class IProgress;

// Tells the sink of the FAT sectors that read but failed their checks, and
// of each run of FAT sectors that no copy could read: the chains through
// them end there.
void NoteUnknownFATSectors(IProgress* sink, const IFATTable& table);
