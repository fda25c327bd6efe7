#include "ExitWithoutTeardown.h"

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HARBEX_FREES_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer) || \
    __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define HARBEX_FREES_AT_EXIT 1
#endif
#endif

int ExitWithoutTeardown(int code) {
#ifndef HARBEX_FREES_AT_EXIT
    std::fflush(nullptr);
    std::exit(code);
#endif
    return code;
}
