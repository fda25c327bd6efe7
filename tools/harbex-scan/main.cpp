// harbex-scan: runs one scan of a device or image and lists what it finds.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "ExitWithoutTeardown.h"
#include "FileTypeLists.h"
#include "FoundFiles.h"
#include "FoundPartitions.h"
#include "HeapPages.h"
#include "RecoveryController.h"
#include "RecoveryFilter.h"
#include "ScanFailure.h"
#include "ScanOptions.h"
#include "ScanSinks.h"
#include "ScanSource.h"
#include "StopSignals.h"
#include "StorageDevice.h"
#include "StorageDeviceData.h"

namespace {

// Bytes this process has read so far, from the kernel's account.
uint64_t BytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return 0;
}

// What a failed scan's code says, in words; the volume's file system as
// recognition found it names what could not be read.
ScanFailure Describe(RESULT_CODE code, IStorageDevice* volume) {
    if (ResultKindOf(code) == kResultQuickScanOfWholeDisk)
        return {ScanFailureKind::kFailed,
                "a quick scan needs a volume, not a whole disk (use --volume N)"};
    const CCollectedVolumeDeviceInfoStruct* record = VolumeRecordOf(volume->GetPrivateData());
    return DescribeScanFailure(code,
                               record != nullptr ? record->fileSystemType : FILE_SYSTEM_UNKNOWN);
}

// What the scan could not read, in words: the sectors the source failed to
// give, else the structures the searchers noted as unread.
std::string DescribeUnread(size_t sectors) {
    if (sectors == 0)
        return "the scan could not read all it looked at (noted above); what that held is unknown";
    return DescribeUnreadableSectors(sectors);
}

constexpr const char* kCompleteScanHint =
    "a complete scan (--complete) searches the whole device for lost volumes and files";

struct ControllerDeleter {
    void operator()(IRecoveryController* controller) const { controller->Release(); }
};

}  // namespace

int main(int argc, char** argv) {
    RunWithHugePageHeap(argv);
    std::string error;
    const std::optional<ScanOptions> options = ParseScanOptions(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "harbex-scan: %s\n%s\n", error.c_str(), kScanUsage);
        return kExitBadArguments;
    }
    if (options->help) {
        std::printf("%s\n\n%s", kScanUsage, kScanHelp);
        return kExitSuccess;
    }
    StopOnSignals();
    // The engine writes its log lines to standard output; keep them off the
    // listing: on standard error with --verbose, else only in the engine log.
    std::FILE* listing = fdopen(dup(STDOUT_FILENO), "w");
    const int engineOutput =
        options->verbose ? STDERR_FILENO : open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (listing == nullptr || engineOutput < 0 || dup2(engineOutput, STDOUT_FILENO) < 0) {
        std::fprintf(stderr, "harbex-scan: cannot set up the output: %s\n", std::strerror(errno));
        return kExitCannotStart;
    }
    // Whole engine lines, so they never split a line of ours on standard error.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    int openFailure = kExitCannotStart;
    std::unique_ptr<ScanSource> source = OpenScanSource(*options, error, &openFailure);
    if (!source) {
        std::fprintf(stderr, "harbex-scan: %s\n", error.c_str());
        if (openFailure == kExitUnreadable)
            std::fprintf(stderr, "harbex-scan: %s\n", kCompleteScanHint);
        return openFailure;
    }
    if (!source->tableNote().empty())
        std::fprintf(stderr, "harbex-scan: %s\n", source->tableNote().c_str());

    SetFileTypeLists();
    IRecoveryFilter* filter = CreateFilter();
    filter->SetFilterTypes(options->types);
    // The trees keep existing files too: without --all the listing leaves
    // them out and says how many it left out.
    filter->SetScanType(SCAN_TYPE_DEEP);
    // No results window waits for the trees, so the builder need not pause.
    std::unique_ptr<IRecoveryController, ControllerDeleter> controller(
        CreateRecoveryController(options->controller, std::chrono::milliseconds::zero()));
    controller->Initialize(filter);

    CollectingTree tree;
    ConsoleProgress progress;
    const uint64_t readBefore = BytesRead();
    const auto started = std::chrono::steady_clock::now();
    const RESULT_CODE result = controller->StartDataRecovery(source->device(), &progress, &tree);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double megabytes = double(BytesRead() - readBefore) / 1e6;
    progress.Close();
    const bool scanStopped = StopRequested();
    // Counted before copying out, whose unreadable sectors cost their files instead.
    const size_t unreadSectors = source->UnreadableSectorCount();
    const std::string sectorsGone = source->DescribeSectorsGone();
    const bool metUnread = unreadSectors > 0 || !sectorsGone.empty() || progress.somethingUnread();
    auto sayUnread = [&] {
        if (!sectorsGone.empty())
            std::fprintf(stderr, "harbex-scan: %s\n", sectorsGone.c_str());
        if (unreadSectors > 0 || (metUnread && sectorsGone.empty()))
            std::fprintf(stderr, "harbex-scan: %s\n", DescribeUnread(unreadSectors).c_str());
    };

    std::vector<FoundEntry> found = ListFound(tree.nodes());
    const int existingHidden = options->all ? 0 : KeepDeletedOnly(found);
    for (const FoundEntry& entry : found)
        std::fprintf(listing, "%s\n", FormatFound(entry).c_str());
    std::fclose(listing);

    const bool quick = options->controller == RECOVERY_CONTROLLER_DELETED;
    auto printTotals = [&] {
        std::fprintf(stderr, "found %s in %.2f s, %.2f MB read, %.1f MB/s\n",
                     FormatCounts(CountFound(found)).c_str(), seconds, megabytes,
                     seconds > 0 ? megabytes / seconds : 0.0);
    };
    for (const std::string& note : progress.notes())
        std::fprintf(stderr, "harbex-scan: %s\n", note.c_str());
    if (IsFailure(result) && !scanStopped) {
        // A volume whose file system nothing recognises, or whose structures
        // could not be read or make no sense, is left to the complete scan.
        const ScanFailure failure = Describe(result, source->device());
        std::fprintf(stderr, "harbex-scan: %s\n", failure.words.c_str());
        if (failure.kind == ScanFailureKind::kFailed)
            return ExitWithoutTeardown(kExitScanFailed);
        if (quick)
            std::fprintf(stderr, "harbex-scan: %s\n", kCompleteScanHint);
        printTotals();
        // The failure's words say what its notes name; only sectors the
        // source failed to give are more to tell.
        if (unreadSectors > 0 || !sectorsGone.empty())
            sayUnread();
        return ExitWithoutTeardown(
            failure.kind == ScanFailureKind::kUnrecognised ? kExitUnrecognised : kExitUnreadable);
    }
    if (quick && progress.somethingUnread()) {
        std::fprintf(stderr, "harbex-scan: the listing leaves out what could not be read; %s\n",
                     kCompleteScanHint);
    }
    for (const std::string& line : ListPartitions(*controller, tree.treeTypes()))
        std::fprintf(stderr, "%s\n", line.c_str());
    if (found.empty())
        std::fprintf(stderr, "harbex-scan: %s\n",
                     existingHidden > 0 ? "no deleted files found" : "nothing found");
    if (existingHidden > 0) {
        std::fprintf(stderr, "harbex-scan: %d existing %s not listed; add --all to list %s too\n",
                     existingHidden, existingHidden == 1 ? "file" : "files",
                     existingHidden == 1 ? "it" : "them");
    }
    printTotals();
    sayUnread();

    if (scanStopped) {
        std::fprintf(stderr, "harbex-scan: the scan was stopped; %s\n",
                     options->recoverTo.empty() ? "the files found until then are listed"
                                                : "the files found until then are listed, "
                                                  "none copied");
        return ExitWithoutTeardown(kExitStopped);
    }

    if (!options->recoverTo.empty()) {
        CopyStop copyStop;
        const RecoveryCounts counts =
            RecoverFound(*controller, found, options->recoverTo, &copyStop);
        std::fprintf(stderr, "recovered %d whole, %d partly, %d not at all\n", counts.whole,
                     counts.partly, counts.failed);
        for (const std::string& line : FormatReasons(counts))
            std::fprintf(stderr, "%s\n", line.c_str());
        for (const std::string& line : FormatFileVerdicts(counts))
            std::fprintf(stderr, "%s\n", line.c_str());
        if (counts.stopped) {
            std::fprintf(stderr, "harbex-scan: the copying was stopped; %d listed %s not copied\n",
                         counts.notCopied, counts.notCopied == 1 ? "file" : "files");
            return ExitWithoutTeardown(kExitStopped);
        }
        if (counts.partly > 0 || counts.failed > 0)
            return ExitWithoutTeardown(kExitNotAllRecovered);
    }
    return ExitWithoutTeardown(metUnread ? kExitUnreadSectors : kExitSuccess);
}
