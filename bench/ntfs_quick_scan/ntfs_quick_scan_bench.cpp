// A quick (deleted-file, deep) scan of an NTFS image holding 100,000 files,
// against The Sleuth Kit's `fls -r -d` over the same image. The image is made
// once by make_bench_image.sh (path in HARBEX_BENCH_NTFS_IMAGE, else a file
// in /tmp); both sides read it from the page cache after the first run.
// Then what a user waits for: harbex-scan's quick listing of every file of an
// image of 200,000 small files against `fls -r -p`, wall time and the
// processor time (user and system) in the counter "cpu_s"; that image is made
// once by make_listing_image.sh (path in HARBEX_BENCH_NTFS_LISTING_IMAGE).
// Pin the run to one processor (taskset) for figures that compare.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "DirectoryTreeBuilder.h"
#include "NTFSQuickSearch.h"
#include "NTFSVolumeAnalyze.h"
#include "RecoveryFilter.h"
#include "StorageDevice.h"

namespace {

using namespace harbex::bench;

const std::string& ImagePath() {
    static const std::string path =
        BenchImage("HARBEX_BENCH_NTFS_IMAGE", "/tmp/harbex_ntfs_quick_bench.img",
                   std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_bench_image.sh");
    return path;
}

void NTFSQuickScan(benchmark::State& state) {
    QuickScan(state, ImagePath(),
              [](IStorageDevice* volume) { return CreateNTFSVolumeAnalyze(volume, 0); });
}

// The searcher alone into a tree builder, without the controller.
void QuickSearcher(benchmark::State& state) {
    if (ImagePath().empty()) {
        state.SkipWithError("no benchmark image");
        return;
    }
    uint64_t nodes = 0;
    for (auto _ : state) {
        std::unique_ptr<IStorageDevice> volume(CreateVolumeDevice(ImagePath().c_str()));
        volume->Open(nullptr);
        IRecoveryFilter* filter = CreateFilter();
        filter->SetScanType(SCAN_TYPE_DEEP);
        CountingTree tree;
        IDirecotryTreeBuilder* builder =
            CreateTreeBuilder(false, std::chrono::milliseconds::zero());
        builder->Initialize("volume", &tree, filter);
        std::unique_ptr<IQuickFileSystemSearchController> searcher(CreateNTFSQuickSearcher());
        searcher->SetDirecotryTreeBuilder(builder);
        QuietProgress progress;
        if (IsFailure(searcher->QuickSearchFiles(volume.get(), &progress)))
            state.SkipWithError("the quick search failed");
        nodes = tree.nodes;
        builder->Release();
        filter->Release();
    }
    state.counters["nodes"] = static_cast<double>(nodes);
}

void SleuthKitFls(benchmark::State& state) {
    RunCommand(state, "fls -r -d '" + ImagePath() + "' >/dev/null 2>&1", "fls failed");
}

const std::string& ListingImagePath() {
    static const std::string path =
        BenchImage("HARBEX_BENCH_NTFS_LISTING_IMAGE", "/tmp/harbex_ntfs_listing_bench.img",
                   std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_listing_image.sh");
    return path;
}

double ChildrenProcessorSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `command` over the listing image once per iteration.
void ListWith(benchmark::State& state, const std::string& command) {
    if (ListingImagePath().empty()) {
        state.SkipWithError("no listing image");
        return;
    }
    const double before = ChildrenProcessorSeconds();
    for (auto _ : state) {
        if (std::system((command + " '" + ListingImagePath() + "' >/dev/null 2>&1").c_str()) != 0) {
            state.SkipWithError("the listing failed");
            return;
        }
    }
    state.counters["cpu_s"] =
        benchmark::Counter(ChildrenProcessorSeconds() - before, benchmark::Counter::kAvgIterations);
}

#ifdef HARBEX_BENCH_SCAN_TOOL
void ScanToolListing(benchmark::State& state) {
    ListWith(state, std::string("'") + HARBEX_BENCH_SCAN_TOOL + "' --quick --all");
}
BENCHMARK(ScanToolListing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
#endif

void SleuthKitFlsPaths(benchmark::State& state) {
    ListWith(state, "fls -r -p");
}
BENCHMARK(SleuthKitFlsPaths)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK(NTFSQuickScan)
    ->Name("QuickScan")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(QuickSearcher)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(SleuthKitFls)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

BENCHMARK_MAIN();
