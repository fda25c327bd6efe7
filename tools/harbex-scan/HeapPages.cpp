#include "HeapPages.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Set in the started-again program, so that it never starts again.
constexpr const char* kStartedAgain = "HARBEX_SCAN_HEAP_PAGES";
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePageHeap = "glibc.malloc.hugetlb=1";

// Whether the kernel gives huge pages to memory that asks for them.
bool HugePagesOnRequest() {
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(setting, line) && line.find("[never]") == std::string::npos;
}

}  // namespace

void RunWithHugePageHeap(char** argv) {
#if defined(__GLIBC__)
    if (std::getenv(kStartedAgain) != nullptr) {
        unsetenv(kStartedAgain);
        return;
    }
    const char* given = std::getenv(kTunables);
    const std::string tunables = given != nullptr ? given : "";
    if (tunables.find("glibc.malloc.hugetlb") != std::string::npos || !HugePagesOnRequest())
        return;
    const std::string asked = tunables.empty() ? kHugePageHeap : tunables + ":" + kHugePageHeap;
    if (setenv(kTunables, asked.c_str(), 1) != 0 || setenv(kStartedAgain, "1", 1) != 0)
        return;
    execv("/proc/self/exe", argv);
    // Not started again: go on as the program is.
    unsetenv(kStartedAgain);
    if (given != nullptr)
        setenv(kTunables, tunables.c_str(), 1);
    else
        unsetenv(kTunables);
#else
    (void)argv;
#endif
}
