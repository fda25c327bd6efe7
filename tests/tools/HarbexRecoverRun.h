#pragma once

// Runs harbex-scan --recover as a user would and lists what it wrote.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace harbex::test {

struct RecoverRun {
    int status = -1;
    std::string err;
};

// harbex-scan with `options` recovering every file of `image` into `out`, with
// `prefix` before the tool on the shell's command line.
inline RecoverRun RecoverAll(const std::filesystem::path& image, const std::filesystem::path& out,
                             const std::string& options, const std::string& prefix = "") {
    TempDir dir;
    const std::string command = "trap '' XFSZ; " + prefix + ShellQuoted(ToolPath("harbex-scan")) +
                                " " + options + " --all --recover " + ShellQuoted(out.string()) +
                                " " + ShellQuoted(image.string()) + " >/dev/null 2>" +
                                ShellQuoted((dir / "err").string());
    const CommandResult result = RunCommand(command);
    const std::vector<uint8_t> err = ReadFile(dir / "err");
    return {result.status, std::string(err.begin(), err.end())};
}

struct RecoveryTotals {
    int whole = -1;
    int partly = -1;
    int failed = -1;
};

// The counts of harbex-scan's totals line, all -1 when there is none.
inline RecoveryTotals ParseTotals(const std::string& output) {
    RecoveryTotals totals;
    const size_t at = output.find("recovered ");
    if (at != std::string::npos) {
        std::sscanf(output.c_str() + at, "recovered %d whole, %d partly, %d not at all",
                    &totals.whole, &totals.partly, &totals.failed);
    }
    return totals;
}

// The regular files below `folder` by their path inside it.
inline std::map<std::string, std::filesystem::path> FilesBelow(
    const std::filesystem::path& folder) {
    std::map<std::string, std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().filename() != "filler")
            files[std::filesystem::relative(entry.path(), folder).string()] = entry.path();
    }
    return files;
}

}  // namespace harbex::test
