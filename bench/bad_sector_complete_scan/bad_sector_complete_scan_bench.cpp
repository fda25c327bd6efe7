// A complete scan with every block searcher of the 2 GiB FAT32 disk image the
// FAT complete-scan benchmark walks, read as a failing disk whose 50 scattered
// sectors cannot be read, against the same scan of the sound image. Each run
// opens the device afresh, so no unreadable sector is known before it. The
// image is made once by the FAT benchmark's make_bench_disk.sh (path in
// HARBEX_BENCH_DISK, else a file in /tmp).

#include <benchmark/benchmark.h>

#include <set>
#include <string>

#include "BenchSupport.h"
#include "FailingSectorsDevice.h"

namespace {

using namespace harbex::bench;
using harbex::test::FailingSectorsDevice;

const std::string& DiskPath() {
    static const std::string path = BenchImage(
        "HARBEX_BENCH_DISK", "/tmp/harbex_fat_complete_bench.img",
        std::string(HARBEX_BENCH_SOURCE_DIR) + "/../fat_complete_scan/make_bench_disk.sh");
    return path;
}

// 50 sectors spread over the disk, none on a 4 MiB block's edge.
std::set<int64_t> ScatteredSectors(int64_t total) {
    std::set<int64_t> sectors;
    for (int64_t i = 0; i < 50; ++i)
        sectors.insert(total / 50 * i + 4097 + i * 13);
    return sectors;
}

void Scan(benchmark::State& state, bool failing) {
    CompleteScanOfDevice(state, DiskPath(), [failing] {
        FailingSectorsDevice probe(DiskPath(), 512, {});
        const std::set<int64_t> bad =
            failing ? ScatteredSectors(probe.GetTotalSectors()) : std::set<int64_t>();
        return std::make_unique<FailingSectorsDevice>(DiskPath(), 512, bad);
    });
}

void SoundDisk(benchmark::State& state) {
    Scan(state, false);
}

void FiftyBadSectors(benchmark::State& state) {
    Scan(state, true);
}

}  // namespace

BENCHMARK(SoundDisk)
    ->Name("CompleteScan")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);
BENCHMARK(FiftyBadSectors)
    ->Name("CompleteScanFiftyBadSectors")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

BENCHMARK_MAIN();
