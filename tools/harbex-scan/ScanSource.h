#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "ScanOptions.h"

class IStorageDevice;

// The device a scan runs over, and the devices it stands on.
class ScanSource {
public:
    ScanSource() = default;
    ~ScanSource();
    ScanSource(const ScanSource&) = delete;
    ScanSource& operator=(const ScanSource&) = delete;

    IStorageDevice* device() const { return chosen_; }
    // How many sectors of the source have failed to read so far, whoever read them.
    size_t UnreadableSectorCount() const;
    // The sectors at the source's end that it no longer had when read: it
    // shrank or went away during the scan; 0 when none.
    int64_t SectorsGoneAtEnd() const;
    // What those sectors cost, in words: empty when none went.
    std::string DescribeSectorsGone() const;
    // What reading the partition table met: a backup table read in place of
    // the primary one; empty when it read as it should, or was not read.
    const std::string& tableNote() const { return tableNote_; }

private:
    friend std::unique_ptr<ScanSource> OpenScanSource(const ScanOptions&, std::string&, int*);

    // Opens `path` read-only as a volume or a disk; false with `error` set.
    bool OpenBase(const std::string& path, bool asVolume, std::string& error);
    // Whether sector 0 of the base device failed to read.
    bool FirstSectorUnreadable() const;
    // Remembers the sectors that failed along with `other`, which opened the
    // same source: none is asked for again for being read through this one.
    void ShareUnreadable(const ScanSource& other);
    // The volumes of the base disk's partition table (or the whole disk).
    bool ReadVolumes(const std::string& path);
    bool HasPartitionTable() const;

    IStorageDevice* base_ = nullptr;
    std::list<IStorageDevice*> volumes_;
    IStorageDevice* chosen_ = nullptr;
    std::string tableNote_;
};

// Opens SOURCE read-only: the N-th volume of its partition table with
// --volume N; else the whole source, as a volume with its file system
// recognised for a quick scan, as a disk otherwise. A quick scan of a disk
// with a partition table and no --volume is refused with a list of its volumes.
// On failure `exitStatus` (if given) tells why: kExitCannotStart for a
// source that cannot be opened, kExitUnreadable for a partition table none of
// whose copies can be used.
std::unique_ptr<ScanSource> OpenScanSource(const ScanOptions& options, std::string& error,
                                           int* exitStatus = nullptr);
