#pragma once

// Serves an image file through FUSE with chosen sectors failing, so that
// harbex-scan meets real EIO from the kernel, as on a failing disk.

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace harbex::test {

// Unmounts on leaving the scope, whichever way the test leaves it. A loop
// device over the view lets go of it only once whatever probed the new device
// has closed it, so where the view is still busy it is unmounted lazily: it
// leaves the folder at once and its server ends when the last user lets go.
struct Mount {
    std::filesystem::path point;
    ~Mount() {
        const std::string quoted = ShellQuoted(point.string());
        if (RunCommand("fusermount3 -u " + quoted + " 2>&1").status != 0)
            RunCommand("fusermount3 -u -z " + quoted + " 2>&1");
    }
};

// The program that serves an image with chosen sectors failing, where this
// build has one.
#ifdef HARBEX_FAILING_VIEW
inline constexpr const char* kFailingView = HARBEX_FAILING_VIEW;
#else
inline constexpr const char* kFailingView = nullptr;
#endif

// Why no failing view can be mounted here, or null where one can.
inline const char* WhyTheViewCannotMount() {
    if (kFailingView == nullptr)
        return "built without FUSE";
    if (!IsRoot())
        return "mounting needs root";
    if (!std::filesystem::exists("/dev/fuse"))
        return "no /dev/fuse";
    return nullptr;
}

// Serves `image` at the mount's point as disk.img with `sectors` failing;
// false (with why in `output`) when it cannot be mounted.
inline bool MountFailingView(const std::filesystem::path& image, const std::string& sectors,
                             const Mount& mount, std::string& output) {
    std::filesystem::create_directory(mount.point);
    const CommandResult mounted =
        RunCommand(ShellQuoted(kFailingView) + " " + ShellQuoted(image.string()) + " " + sectors +
                   " " + ShellQuoted(mount.point.string()) + " 2>&1");
    output = mounted.output;
    return mounted.status == 0;
}

// How often the view was asked for `sector`, from its /requests file.
inline int TimesAsked(const std::filesystem::path& view, size_t sector) {
    const std::vector<uint8_t> bytes = ReadFile(view / "requests");
    const std::string text(bytes.begin(), bytes.end());
    const std::string key = "sector " + std::to_string(sector) + " asked ";
    const size_t at = text.find(key);
    return at == std::string::npos ? -1 : std::stoi(text.substr(at + key.size()));
}

}  // namespace harbex::test
