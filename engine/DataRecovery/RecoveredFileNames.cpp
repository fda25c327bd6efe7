#include "RecoveredFileNames.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <utility>

#include "Utf8Cut.h"

namespace fs = std::filesystem;

namespace {

// Enough for any real recovery; a folder full of taken names ends here.
constexpr int kMostCandidates = 100000;
// Longer tails after the last dot are taken for part of the name.
constexpr size_t kMostExtensionBytes = 32;

// "photo.jpg" gives "photo" and ".jpg"; a leading dot starts no extension.
std::pair<std::string, std::string> SplitExtension(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name.size() - dot > kMostExtensionBytes)
        return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// stem + suffix + extension, the stem shortened so that the whole fits a name.
std::string FitName(const std::string& stem, const std::string& suffix,
                    const std::string& extension) {
    const size_t room = kMostNameBytes - suffix.size() - extension.size();
    return CutUtf8(stem, room) + suffix + extension;
}

}  // namespace

bool PathTaken(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::string SingleComponentName(const char* name) {
    std::string safe = name != nullptr ? name : "";
    std::replace(safe.begin(), safe.end(), '/', '_');
    if (safe.empty() || safe == "." || safe == "..") {
        std::string prefixed(1, '_');
        prefixed += safe;
        safe = std::move(prefixed);
    }
    return safe;
}

std::string SafeFileName(const char* name) {
    std::string safe = SingleComponentName(name);
    if (safe.size() > kMostNameBytes) {
        const auto [stem, extension] = SplitExtension(safe);
        safe = FitName(stem, {}, extension);
    }
    return safe;
}

fs::path FreeFileName(const fs::path& target) {
    if (!PathTaken(target))
        return target;
    const auto [stem, extension] = SplitExtension(target.filename().string());
    for (int k = 1; k < kMostCandidates; ++k) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "_%04d", k);
        const fs::path candidate = target.parent_path() / FitName(stem, suffix, extension);
        if (!PathTaken(candidate))
            return candidate;
    }
    return {};
}
