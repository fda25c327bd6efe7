// Recovering every file of an NTFS image of 50,000 small files with
// harbex-scan (`--all --recover`), against The Sleuth Kit's `tsk_recover -e`
// over the same image: wall time, and the processor time (user and system) of
// the copying process in the counter "cpu_s". The image is made once by
// make_bench_image.sh (path in HARBEX_BENCH_NTFS_RECOVERY_IMAGE, else a file
// in /tmp); the copies go to a folder in /tmp, emptied before each run.
// Pin the run to a few processors (taskset) for figures that compare.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::bench;

const std::string& ImagePath() {
    static const std::string path =
        BenchImage("HARBEX_BENCH_NTFS_RECOVERY_IMAGE", "/tmp/harbex_ntfs_recovery_bench.img",
                   std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_bench_image.sh");
    return path;
}

const fs::path& OutputFolder() {
    static const fs::path folder = fs::temp_directory_path() / "harbex_ntfs_recovery_bench";
    return folder;
}

double ChildrenProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `command`, which copies into the output folder, once per iteration,
// the folder emptied before each.
void RecoverWith(benchmark::State& state, const std::string& command) {
    if (ImagePath().empty()) {
        state.SkipWithError("no benchmark image");
        return;
    }
    double processor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(OutputFolder());
        const double before = ChildrenProcessorSeconds();
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("the recovery failed");
            return;
        }
        state.PauseTiming();
        processor += ChildrenProcessorSeconds() - before;
        state.ResumeTiming();
    }
    state.counters["cpu_s"] = benchmark::Counter(processor, benchmark::Counter::kAvgIterations);
    fs::remove_all(OutputFolder());
}

void HarbexScanRecover(benchmark::State& state) {
    RecoverWith(state, std::string("'") + HARBEX_BENCH_SCAN_TOOL + "' --all --recover '" +
                           OutputFolder().string() + "' '" + ImagePath() + "' >/dev/null 2>&1");
}

void SleuthKitRecover(benchmark::State& state) {
    RecoverWith(state, "tsk_recover -e '" + ImagePath() + "' '" + OutputFolder().string() +
                           "' >/dev/null 2>&1");
}

}  // namespace

BENCHMARK(HarbexScanRecover)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(SleuthKitRecover)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
