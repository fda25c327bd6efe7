#pragma once

#include <cstddef>

// The processors this process may run on: its affinity mask, which a
// container's cpuset or `taskset` narrows, rather than every processor online.
// At least 1.
size_t UsableProcessors();
