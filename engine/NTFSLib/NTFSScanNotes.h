#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class IProgress;
enum class ScanNote;

// What one NTFS scan could not read, told to the user once each, in words
// with the sector.
class NTFSScanNotes {
public:
    void SetSink(IProgress* progress) { progress_ = progress; }
    // Tells `note` unless it was told before in this scan.
    void NotRead(const std::string& note);
    // The same for a note on the record whose first unreadable sector is
    // `sector`: a record met both by its file and by the table walk is named
    // once, by whichever met it first.
    void NotRead(const std::string& note, int64_t sector);
    // Tells that the volume is read through a backup of a structure, as
    // `note` says, unless that was told before in this scan.
    void ReadThroughBackup(const std::string& note);
    // Keeps the notes told from now on until Release tells them, in order:
    // notes found out later can so come first.
    void Hold() { holding_ = true; }
    void Release();
    void Clear() {
        told_.clear();
        sectors_.clear();
        held_.clear();
        holding_ = false;
    }

    // "sector 12" or "sectors 12 to 15" for each run of consecutive sectors.
    static std::vector<std::string> SectorRuns(const std::vector<int64_t>& sectors);

private:
    void Tell(ScanNote kind, const std::string& note);

    IProgress* progress_ = nullptr;
    bool holding_ = false;
    std::vector<std::pair<ScanNote, std::string>> held_;
    std::set<std::string> told_;
    std::set<int64_t> sectors_;
};
