#pragma once

// harbex-scan's listing read back: the files it lists of one searcher type,
// and a scan that copies out what it lists.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace harbex::test {

struct Listed {
    int64_t size = 0;
    bool deleted = false;
    bool directory = false;
    std::string modified;
};

// A time as the listing shows it.
inline std::string IsoTime(int64_t seconds) {
    const std::time_t t = seconds;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The listing's lines of searcher type `type` by path below the top folder;
// `top` gets the top folder's name.
inline std::map<std::string, Listed> ParseListing(const std::string& output,
                                                  const std::string& type, std::string& top) {
    std::map<std::string, Listed> listed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        for (std::string field; std::getline(fields, field, '\t');)
            f.push_back(field);
        if (f.size() != 7 || f[0] != type)
            continue;
        const size_t slash = f[1].find('/');
        if (slash == std::string::npos)
            continue;
        top = f[1].substr(0, slash);
        listed[f[1].substr(slash)] = {std::stoll(f[2]), f[3] == "1", f[4] == "1", f[5]};
    }
    return listed;
}

// harbex-scan with `options` over `source`, every listed file copied out: the
// files of searcher type `type` it lists, and where each one's copy lies.
struct RecoveredScan {
    RecoveredScan(const std::string& type, const std::string& options, const std::string& source) {
        const CommandResult result =
            RunCommand("TZ=UTC " + ShellQuoted(ToolPath("harbex-scan").string()) + " " + options +
                       " --recover " + ShellQuoted(recovered.path().string()) + " " +
                       ShellQuoted(source) + " 2>&1");
        status = result.status;
        output = result.output;
        listed = ParseListing(output, type, top);
    }

    std::filesystem::path CopyOf(const std::string& path) const {
        return recovered.path() / top / path.substr(1);
    }
    // Whether the copy of `path` is there and holds the bytes with checksum `sha256`.
    bool CopyIs(const std::string& path, const std::string& sha256) const {
        const auto copy = CopyOf(path);
        return std::filesystem::exists(copy) && Sha256OfFile(copy) == sha256;
    }

    TempDir recovered;
    int status = -1;
    std::string output;  // the listing, then the totals
    std::string top;
    std::map<std::string, Listed> listed;
};

}  // namespace harbex::test
