/*
 * Counts the processors in this process's affinity mask, falling back to hardware_concurrency and
 * then to 1.
 */
#include "UsableProcessors.h"

#include <sched.h>

#include <thread>

size_t UsableProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0)
            return static_cast<size_t>(count);
    }
    const unsigned online = std::thread::hardware_concurrency();
    return online > 0 ? online : 1;
}
