// A complete scan of a 2 GiB disk image (one FAT32 partition, mostly full)
// against a plain sequential read of the same image, and against TestDisk's
// partition search over it. The image is made once by make_bench_disk.sh
// (path in HARBEX_BENCH_DISK, else a file in /tmp). The plain read runs first
// and last, so each side sees the image in the page cache.

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>

#include "BenchSupport.h"
#include "ByteOrder.h"
#include "FATCompleteSearcher.h"
#include "FATTable.h"
#include "StorageDevice.h"

namespace {

using namespace harbex::bench;

const std::string& DiskPath() {
    static const std::string path =
        BenchImage("HARBEX_BENCH_DISK", "/tmp/harbex_fat_complete_bench.img",
                   std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_bench_disk.sh");
    return path;
}

void DiskRead(benchmark::State& state) {
    SequentialRead(state, DiskPath());
}

void FatCompleteScan(benchmark::State& state) {
    CompleteScan(state, DiskPath(), SEARCHER_FAT, [] { return CreateFATSearcher(); });
}

// The walk and the evidence, without listing the partitions found.
void CompleteScanWithoutTrees(benchmark::State& state) {
    CompleteScan(state, DiskPath(), SEARCHER_FAT, [] { return CreateFATSearcher(); },
                 {.build = false});
}

void CacheWalkOnly(benchmark::State& state) {
    CompleteScan(state, DiskPath(), SEARCHER_FAT, [] { return new ReadOnlySearcher(); });
}

void TestDiskSearch(benchmark::State& state) {
    if (DiskPath().empty() || std::system("command -v testdisk >/dev/null") != 0) {
        state.SkipWithError("no benchmark image or no testdisk");
        return;
    }
    RunCommand(state, "testdisk /cmd " + DiskPath() + " analyze,search >/dev/null 2>&1",
               "testdisk failed", DiskPath());
}

// Loading and checking the partition's first FAT, as the end of the scan does
// for each partition it lists.
void FatTableLoad(benchmark::State& state) {
    if (DiskPath().empty()) {
        state.SkipWithError("no benchmark image");
        return;
    }
    std::unique_ptr<IStorageDevice> device(CreateDiskDevice(DiskPath().c_str()));
    device->Open(nullptr);
    constexpr int64_t kPartitionStart = 2048;  // where make_bench_disk.sh puts it
    std::array<uint8_t, 512> boot{};
    device->ReadSector(boot.data(), kPartitionStart, 1);
    const int64_t fat1 = kPartitionStart + ReadLE16(boot.data() + 14);
    const uint32_t sectorsPerFat = ReadLE32(boot.data() + 36);
    for (auto _ : state) {
        std::unique_ptr<IRealFATTable> table(IFATTableFactory::CreateRealFATTable(
            device.get(), FILE_SYSTEM_FAT32, fat1, sectorsPerFat));
        if (!table) {
            state.SkipWithError("the first FAT fails its tests");
            return;
        }
    }
}

// The same read and scan with the image dropped from the page cache first.
void DiskReadCold(benchmark::State& state) {
    SequentialRead(state, DiskPath(), PageCache::kCold);
}

void FatCompleteScanCold(benchmark::State& state) {
    CompleteScan(state, DiskPath(), SEARCHER_FAT, [] { return CreateFATSearcher(); },
                 {.cache = PageCache::kCold});
}

}  // namespace

BENCHMARK(DiskRead)
    ->Name("SequentialRead")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(CacheWalkOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CompleteScanWithoutTrees)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(FatCompleteScan)
    ->Name("CompleteScan")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(FatTableLoad)->Unit(benchmark::kMicrosecond)->Iterations(100)->UseRealTime();
BENCHMARK(TestDiskSearch)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(DiskRead)
    ->Name("SequentialReadAgain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(DiskReadCold)
    ->Name("SequentialReadCold")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();
BENCHMARK(FatCompleteScanCold)
    ->Name("CompleteScanCold")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

BENCHMARK_MAIN();
