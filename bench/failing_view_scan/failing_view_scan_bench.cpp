// A complete scan with every block searcher of a 448 MiB FAT32 disk image read
// through the FUSE view of a failing disk (tests/tools/failing_view), over 50
// and over 500 scattered sectors that cannot be read, against the same scan
// through the view with none; and the quick scan of its FAT32 volume the same
// way (it reads the tables and folders only, so it meets the sectors that
// fall there). The kernel hands the view each read as it was
// made, so the view counts the requests as a failing drive would see them:
// "requests" is how many reads a scan made, "most_asked" how often the bad
// sector asked most was asked for (at most twice is the aim).
// HARBEX_BENCH_FAILED_READ_DELAY_MS makes each failed read take that long
// first, as a failing drive spends its retries. Mounting needs root (or FUSE
// rights) and fusermount3; without them the runs are skipped. The image is
// made once by the FAT benchmark's make_bench_disk.sh (path in
// HARBEX_BENCH_VIEW_DISK, else a file in /tmp).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "BenchSupport.h"
#include "FATVolume.h"
#include "ScanSource.h"
#include "StorageDevice.h"

namespace {

using namespace harbex::bench;
namespace fs = std::filesystem;

constexpr int kDiskMiB = 448;
constexpr int64_t kSectorBytes = 512;

const std::string& DiskPath() {
    static const std::string path = BenchImage(
        "HARBEX_BENCH_VIEW_DISK", "/tmp/harbex_failing_view_bench.img",
        std::string(HARBEX_BENCH_SOURCE_DIR) + "/../fat_complete_scan/make_bench_disk.sh " +
            std::to_string(kDiskMiB) + " ");
    return path;
}

// `count` sectors spread over the disk, off the edges of the reads the scan makes.
std::string ScatteredSectors(int count) {
    if (count == 0)
        return "none";
    const int64_t total = kDiskMiB * (int64_t{1} << 20) / kSectorBytes;
    std::string list;
    for (int64_t i = 0; i < count; ++i) {
        if (!list.empty())
            list += ',';
        list += std::to_string(total / count * i + 4097 + i * 13);
    }
    return list;
}

// `count` sectors spread over what the quick scan reads: the two FATs from the
// volume's sector 32 on, then the folders, written first, in the next 16 MiB.
std::string SectorsOfTablesAndFolders(int count) {
    if (count == 0)
        return "none";
    const int64_t first = 2048 + 32;
    const int64_t span = (int64_t{16} << 20) / kSectorBytes;
    std::string list;
    for (int64_t i = 0; i < count; ++i) {
        if (!list.empty())
            list += ',';
        list += std::to_string(first + span / count * i + i % 7);
    }
    return list;
}

// What the view was asked: every read, and each failing sector's requests.
struct ViewRequests {
    int64_t reads = 0;
    std::map<int64_t, int64_t> asked;
};

ViewRequests ReadRequests(const fs::path& mount) {
    ViewRequests requests;
    std::ifstream in(mount / "requests");
    std::string word;
    while (in >> word) {
        if (word == "requests") {
            in >> requests.reads;
        } else if (word == "sector") {
            int64_t sector = 0;
            int64_t times = 0;
            in >> sector >> word >> times;
            requests.asked[sector] = times;
        }
    }
    return requests;
}

// The view mounted over the image for one benchmark, unmounted after it.
class MountedView {
public:
    MountedView(const std::string& image, const std::string& badSectors) {
#ifdef HARBEX_FAILING_VIEW
        char pattern[] = "/tmp/harbex-bench-view-XXXXXX";
        if (image.empty() || mkdtemp(pattern) == nullptr)
            return;
        point_ = pattern;
        const char* delay = std::getenv("HARBEX_BENCH_FAILED_READ_DELAY_MS");
        const std::string command =
            std::string("'") + HARBEX_FAILING_VIEW + "'" +
            (delay != nullptr ? std::string(" --failed-read-delay-ms ") + delay : "") + " '" +
            image + "' " + badSectors + " '" + point_.string() + "' >/dev/null 2>&1";
        mounted_ = std::system(command.c_str()) == 0;
#else
        (void)image;
        (void)badSectors;
#endif
    }
    ~MountedView() {
        if (mounted_)
            std::system(("fusermount3 -u '" + point_.string() + "'").c_str());
        if (!point_.empty())
            fs::remove(point_);
    }
    bool mounted() const {
        return mounted_;
    }
    fs::path disk() const {
        return point_ / "disk.img";
    }
    const fs::path& point() const {
        return point_;
    }

private:
    fs::path point_;
    bool mounted_ = false;
};

// Counts what the scan asked of the view: requests per run, and how often the
// bad sector asked most was asked for.
void CountRequests(benchmark::State& state, const MountedView& view, const ViewRequests& before,
                   int badSectors) {
    const ViewRequests after = ReadRequests(view.point());
    const auto runs = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
    int64_t mostAsked = 0;
    for (const auto& [sector, times] : after.asked)
        mostAsked = std::max(mostAsked, times - before.asked.at(sector));
    state.counters["requests"] = static_cast<double>(after.reads - before.reads) / runs;
    state.counters["most_asked"] = static_cast<double>(mostAsked) / runs;
    state.counters["bad_sectors"] = badSectors;
}

void ScanThroughView(benchmark::State& state, int badSectors) {
    MountedView view(DiskPath(), ScatteredSectors(badSectors));
    if (!view.mounted()) {
        state.SkipWithError("the failing view could not be mounted (FUSE and root needed)");
        return;
    }
    const ViewRequests before = ReadRequests(view.point());
    const std::string disk = view.disk().string();
    CompleteScanOfDevice(state, disk, [&disk] {
        std::unique_ptr<IStorageDevice> device(CreateDiskDevice(disk.c_str()));
        device->Open(nullptr);
        return device;
    });
    CountRequests(state, view, before, badSectors);
}

// The quick scan of the disk's one volume, opened as harbex-scan --volume 1 does.
void QuickScanThroughView(benchmark::State& state, int badSectors) {
    MountedView view(DiskPath(), SectorsOfTablesAndFolders(badSectors));
    if (!view.mounted()) {
        state.SkipWithError("the failing view could not be mounted (FUSE and root needed)");
        return;
    }
    const ViewRequests before = ReadRequests(view.point());
    ScanOptions options;
    options.source = view.disk().string();
    options.volume = 1;
    std::string error;
    const std::unique_ptr<ScanSource> source = OpenScanSource(options, error);
    if (!source) {
        state.SkipWithError(error.c_str());
        return;
    }
    QuickScanOfVolume(state, source->device(),
                      [](IStorageDevice* volume) { return CreateFatVolumeAnalyze(volume, 0); });
    CountRequests(state, view, before, badSectors);
}

// A scan through FUSE waits on other processes and is hit hard by other load:
// compare the fastest of several runs (and the medians), not one run.
void Configure(benchmark::internal::Benchmark* bench) {
    bench->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
    ReportFastestOfRepetitions(bench);
}

}  // namespace

BENCHMARK_CAPTURE(ScanThroughView, Clean, 0)->Apply(Configure);
BENCHMARK_CAPTURE(ScanThroughView, FiftyBadSectors, 50)->Apply(Configure);
BENCHMARK_CAPTURE(ScanThroughView, FiveHundredBadSectors, 500)->Apply(Configure);
BENCHMARK_CAPTURE(QuickScanThroughView, Clean, 0)->Apply(Configure);
BENCHMARK_CAPTURE(QuickScanThroughView, FiftyBadSectors, 50)->Apply(Configure);
BENCHMARK_CAPTURE(QuickScanThroughView, FiveHundredBadSectors, 500)->Apply(Configure);

BENCHMARK_MAIN();
