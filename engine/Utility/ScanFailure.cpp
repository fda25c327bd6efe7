#include "ScanFailure.h"

#include <cstdio>
#include <string>

#include "EngineTypes.h"

namespace {

// The file system whose searcher reported the failure, as the user knows it;
// empty for a module that reads no file system.
std::string FileSystemOfModule(uint8_t module, uint32_t fileSystemType) {
    if (fileSystemType != FILE_SYSTEM_UNKNOWN)
        return FileSystemName(fileSystemType);
    switch (module) {
        case kModuleFAT:
            return "FAT";
        case kModuleExFat:
            return "exFAT";
        case kModuleHFSPlus:
            return "HFS+";
        case kModuleNTFSQuickSearch:
            return "NTFS";
        default:
            return {};
    }
}

bool IsFileSystemModule(uint8_t module) {
    return module == kModuleFAT || module == kModuleExFat || module == kModuleHFSPlus ||
           module == kModuleNTFSQuickSearch;
}

// "the FAT32 volume", or "the volume" when its file system is not known.
std::string TheVolume(const std::string& fileSystem) {
    return fileSystem.empty() ? "the volume" : "the " + fileSystem + " volume";
}

std::string WithCode(const char* words, RESULT_CODE code) {
    char text[160];
    std::snprintf(text, sizeof(text), "%s (engine code 0x%llx)", words,
                  static_cast<unsigned long long>(code));
    return text;
}

}  // namespace

std::string FileSystemName(uint32_t type) {
    switch (type) {
        case FILE_SYSTEM_FAT12:
            return "FAT12";
        case FILE_SYSTEM_FAT16:
            return "FAT16";
        case FILE_SYSTEM_FAT32:
            return "FAT32";
        case FILE_SYSTEM_NTFS:
            return "NTFS";
        case FILE_SYSTEM_EXFAT:
            return "exFAT";
        case FILE_SYSTEM_HFSPLUS:
            return "HFS+";
        case FILE_SYSTEM_APFS:
            return "APFS";
        case FILE_SYSTEM_UNKNOWN:
            return "unknown";
        default:
            return "unknown(" + std::to_string(type) + ")";
    }
}

ScanFailure DescribeScanFailure(RESULT_CODE code, uint32_t fileSystemType) {
    const uint8_t module = ResultModuleOf(code);
    const std::string volume = TheVolume(FileSystemOfModule(module, fileSystemType));
    using enum ScanFailureKind;
    switch (ResultKindOf(code)) {
        case kResultFileSystemNotSupported:
            if (fileSystemType != FILE_SYSTEM_UNKNOWN)
                return {kUnrecognised, "the volume holds " + FileSystemName(fileSystemType) +
                                           ", which a quick scan does not read"};
            return {kUnrecognised, "no searcher recognises this volume's file system"};
        case kResultNoSearcher:
            return {kUnrecognised, "no searcher is available for this device"};
        case kResultNoFATFileSystem:
            return {kUnrecognised, "the volume has no usable FAT16 or FAT32 boot sector"};
        case kResultNoNTFSBootSector:
            return {kUnrecognised, "the volume has no usable NTFS boot sector"};
        case kResultNotSupported:
            return {kUnrecognised, volume + " is of a kind this scan does not read"};
        case kResultVolumeUnreadable:
            return {kUnreadable, volume + " could not be read"};
        case kResultNoNTFSMft:
            return {kUnreadable, "the NTFS master file table could not be read, nor its mirror"};
        case kResultMalformed:
            return {kUnreadable, "the structures of " + volume + " make no sense"};
        case kResultMissingObject:
            return {kUnreadable, "a structure " + volume + " needs is missing"};
        case kResultSectorTooSmall:
            return {kUnreadable,
                    "the sector size of " + volume + " is not one its file system allows"};
        case kResultHFSJournalInvalid:
            return {kUnreadable, "the HFS+ journal is damaged"};
        case kResultShortRead:
            return {kUnreadable, "a read of the source failed"};
        case kResultFailed:
            // A searcher that gives no more precise kind met a volume whose
            // structures it could not use.
            if (IsFileSystemModule(module))
                return {kUnreadable, "the structures of " + volume + " could not be used"};
            return {kFailed, WithCode("the scan failed", code)};
        case kResultQuickScanOfWholeDisk:
            return {kFailed, "a quick scan needs a volume, not a whole disk"};
        case kResultOutOfMemory:
            return {kFailed, "the scan ran out of memory"};
        case kResultNotInitialised:
            return {kFailed, "the scan could not be set up"};
        case kResultStopped:
            return {kFailed, "the scan was stopped"};
        case kResultCannotCreateDestination:
            return {kFailed, "the destination could not be created"};
        case kResultWriteFailed:
            return {kFailed, "the destination could not be written"};
        default:
            return {kFailed, WithCode("the scan failed", code)};
    }
}

std::string DescribeSectorsGone(int64_t totalSectors, int64_t gone) {
    if (gone <= 0)
        return {};
    return "the source shrank or went away during the scan: its last " + std::to_string(gone) +
           (gone == 1 ? " sector" : " sectors") + " (from sector " +
           std::to_string(totalSectors - gone) +
           " on) could no longer be read; what they held is unknown";
}

std::string DescribeUnreadableSectors(size_t sectors) {
    return "the scan met " + std::to_string(sectors) +
           (sectors == 1 ? " sector it could not read; what it held is unknown"
                         : " sectors it could not read; what they held is unknown");
}
