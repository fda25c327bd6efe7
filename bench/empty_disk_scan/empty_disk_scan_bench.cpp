// A complete scan with every block searcher, as the program runs it, of a
// 16 GiB disk image that is zeros but for five small volumes far apart (made
// once by make_bench_image.sh; path in HARBEX_BENCH_EMPTY_DISK, else a file
// in /tmp), against a plain sequential read of the same image. The image is
// sparse, so its zeros never come from a disk: there is only the warm case.

#include <benchmark/benchmark.h>

#include <string>

#include "BenchSupport.h"

namespace {

using namespace harbex::bench;

const std::string& DiskPath() {
    static const std::string path =
        BenchImage("HARBEX_BENCH_EMPTY_DISK", "/tmp/harbex_empty_disk_bench.img",
                   std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_bench_image.sh");
    return path;
}

void DiskRead(benchmark::State& state) {
    SequentialRead(state, DiskPath());
}

void AllSearchers(benchmark::State& state) {
    CompleteScanAllSearchers(state, DiskPath(), {.allTypes = true});
}

}  // namespace

BENCHMARK(DiskRead)
    ->Name("SequentialRead")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(AllSearchers)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

BENCHMARK_MAIN();
