#pragma once

#include <cstdint>
#include <unordered_set>

class CFileSet;
class CPartitionBuilder;
class IDirecotryTreeBuilder;

// Counts the files of the entry sets a complete scan's walk reads, as it
// reads them, where an exFAT volume it has met lists them when the scan
// ends: so they count as found long before that. Only what that listing is
// sure to take is counted, each file once, so the count never runs ahead of
// it.
class CExFatExpectedFiles {
public:
    // The file set just handed to `volumes`; each of its files the listing
    // takes is told to `builder`.
    void FileSet(const CFileSet& set, const CPartitionBuilder& volumes,
                 IDirecotryTreeBuilder* builder);

private:
    // The files counted, by volume, first cluster and name: the listing
    // keeps one file of a folder under each.
    std::unordered_set<uint64_t> counted_;
};
