// A camera card's photos: the JPEG data check on them, in MB/s on one core
// (baseline and progressive photos apart); the whole check of a recovered
// copy of them, read back from its file as a recovery checks it, against the
// JPEG check of the same photos, on one core too; a complete scan of the card
// listing what it finds; and a recovery of every file of the card, half of
// them deleted (so their copies are checked), against the same recovery of
// the card with every photo live. Each is set against a sequential read of
// the card, which runs first and last so that every run finds the card in
// the page cache. The card is made once by make_photo_card.sh (path in
// HARBEX_BENCH_PHOTO_CARD, else a file in /tmp; HARBEX_BENCH_PHOTO_CARD_MIB
// sizes a card made anew, 384 MiB by default, 2048 for a 2 GiB card of 600
// photos); its copy with every photo live lies beside it, ".live" added.
// The camera card (HARBEX_BENCH_CAMERA_CARD, made by make_photo_card.sh
// --camera) holds 12 megapixel photos of 3 to 9 MB on 32 KiB clusters: its
// complete scan, formatted and with photos deleted, on every processor and on
// one, and its recovery against the same recovery with every photo live, each
// set against a sequential read of the same image.
// The mixed image (HARBEX_BENCH_MIXED_IMAGE, made by make_mixed_image.sh:
// a FAT32 photo card, then random bytes with files of some 45 formats to
// carve) is scanned whole on every processor and on one, against a read of it.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "CopiedFileDevice.h"
#include "CopyContentCheck.h"
#include "JpegEntropyCheck.h"

namespace {

using namespace harbex::bench;

const std::string& CardPath() {
    static const std::string path = [] {
        const char* mib = std::getenv("HARBEX_BENCH_PHOTO_CARD_MIB");
        const std::string script = std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_photo_card.sh" +
                                   (mib != nullptr ? std::string(" ") + mib : std::string());
        return BenchImage("HARBEX_BENCH_PHOTO_CARD", "/tmp/harbex_photo_card_bench.img", script);
    }();
    return path;
}

// The camera card with every second photo deleted; ".live" and ".formatted"
// lie beside it.
const std::string& CameraCardPath() {
    static const std::string path =
        BenchImage("HARBEX_BENCH_CAMERA_CARD", "/tmp/harbex_camera_card_bench.img",
                   std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_photo_card.sh --camera");
    return path;
}

const std::string& MixedImagePath() {
    static const std::string path =
        BenchImage("HARBEX_BENCH_MIXED_IMAGE", "/tmp/harbex_mixed_image_bench.img",
                   std::string(HARBEX_BENCH_SOURCE_DIR) + "/make_mixed_image.sh");
    return path;
}

std::string CameraCardPath(const char* suffix) {
    return CameraCardPath().empty() ? std::string() : CameraCardPath() + suffix;
}

std::string LiveCardPath() {
    return CardPath().empty() ? std::string() : CardPath() + ".live";
}

// The card's bytes, mapped read-only.
class MappedImage {
public:
    explicit MappedImage(const std::string& path) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        size_ = static_cast<uint64_t>(lseek(fd, 0, SEEK_END));
        void* mapped = mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
        close(fd);
        if (mapped != MAP_FAILED)
            bytes_ = static_cast<const uint8_t*>(mapped);
    }
    ~MappedImage() {
        if (bytes_ != nullptr)
            munmap(const_cast<uint8_t*>(bytes_), size_);
    }
    MappedImage(const MappedImage&) = delete;
    MappedImage& operator=(const MappedImage&) = delete;

    const uint8_t* bytes() const { return bytes_; }
    uint64_t size() const { return size_; }

private:
    const uint8_t* bytes_ = nullptr;
    uint64_t size_ = 0;
};

struct Photo {
    uint64_t offset = 0;
    uint64_t size = 0;
};

// The checked size of the picture at `offset` of the image.
uint64_t CheckedSize(const MappedImage& image, uint64_t offset) {
    constexpr uint64_t kMostPhotoBytes = 64 << 20;
    const JpegBytes read = [&image, offset](uint64_t at) {
        const uint64_t from = offset + at;
        return from < image.size() ? RawSpan{image.bytes() + from, image.size() - from} : RawSpan{};
    };
    return JpegBytesThatHold(read, std::min(kMostPhotoBytes, image.size() - offset));
}

// Whether the picture's frame is progressive: its segments are walked to the
// first frame header.
bool IsProgressive(const MappedImage& image, uint64_t offset) {
    uint64_t at = offset + 2;
    while (at + 4 <= image.size() && image.bytes()[at] == 0xFF) {
        const uint8_t marker = image.bytes()[at + 1];
        if (marker >= 0xC0 && marker <= 0xC2)
            return marker == 0xC2;
        at += 2 + (uint64_t{image.bytes()[at + 2]} << 8 | image.bytes()[at + 3]);
    }
    return false;
}

// The photos of the live card, found at sector starts and sized by the
// check: baseline ones first, progressive ones second.
const std::array<std::vector<Photo>, 2>& CardPhotos() {
    static const std::array<std::vector<Photo>, 2> found = [] {
        std::array<std::vector<Photo>, 2> kinds;
        const MappedImage image(LiveCardPath());
        for (uint64_t at = 0; image.bytes() != nullptr && at + 4 <= image.size(); at += 512) {
            const uint8_t* p = image.bytes() + at;
            if (p[0] != 0xFF || p[1] != 0xD8 || p[2] != 0xFF)
                continue;
            const uint64_t size = CheckedSize(image, at);
            if (size > 0)
                kinds[IsProgressive(image, at) ? 1 : 0].push_back({at, size});
        }
        return kinds;
    }();
    return found;
}

void CardRead(benchmark::State& state) {
    SequentialRead(state, CardPath());
}

void JpegCheck(benchmark::State& state, bool progressive) {
    const std::vector<Photo>& photos = CardPhotos()[progressive ? 1 : 0];
    if (photos.empty()) {
        state.SkipWithError("no benchmark card or no photos of this kind on it");
        return;
    }
    const MappedImage image(LiveCardPath());
    // Once untimed, so that the timed runs find the photos mapped.
    for (const Photo& photo : photos)
        CheckedSize(image, photo.offset);
    for (auto _ : state) {
        for (const Photo& photo : photos) {
            if (CheckedSize(image, photo.offset) != photo.size)
                state.SkipWithError("a photo checks differently from one run to the next");
        }
        for (const Photo& photo : photos)
            state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(photo.size));
    }
    state.counters["photos"] = static_cast<double>(photos.size());
}

void JpegCheckBaseline(benchmark::State& state) {
    JpegCheck(state, false);
}

void JpegCheckProgressive(benchmark::State& state) {
    JpegCheck(state, true);
}

// Copies of every fifth photo of the card, of each kind, written to files as
// a recovery leaves the copies it checks.
class PhotoCopies {
public:
    static constexpr size_t kOneIn = 5;

    PhotoCopies() : folder_(std::filesystem::temp_directory_path() / "harbex_photo_card_copies") {
        const MappedImage image(LiveCardPath());
        if (image.bytes() == nullptr)
            return;
        std::filesystem::create_directories(folder_);
        for (const std::vector<Photo>& kind : CardPhotos()) {
            for (size_t i = 0; i < kind.size(); i += kOneIn) {
                const Photo& photo = kind[i];
                Copy copy;
                copy.path = (folder_ / (std::to_string(copies_.size()) + ".JPG")).string();
                copy.bytes.assign(image.bytes() + photo.offset,
                                  image.bytes() + photo.offset + photo.size);
                const int fd =
                    open(copy.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                const bool written = fd >= 0 && write(fd, copy.bytes.data(), copy.bytes.size()) ==
                                                    static_cast<ssize_t>(copy.bytes.size());
                if (fd >= 0)
                    close(fd);
                if (written)
                    copies_.push_back(std::move(copy));
            }
        }
    }
    ~PhotoCopies() { std::filesystem::remove_all(folder_); }
    PhotoCopies(const PhotoCopies&) = delete;
    PhotoCopies& operator=(const PhotoCopies&) = delete;

    struct Copy {
        std::string path;
        std::vector<char> bytes;
    };
    const std::vector<Copy>& copies() const { return copies_; }

private:
    std::filesystem::path folder_;
    std::vector<Copy> copies_;
};

// The check of each copy as a recovery judges a deleted photo's copy or, for
// comparison, only the JPEG check of its bytes.
void CopyCheck(benchmark::State& state, bool jpegDataOnly) {
    const PhotoCopies photos;
    if (photos.copies().empty()) {
        state.SkipWithError("no benchmark card or no photos on it");
        return;
    }
    const auto checkAll = [&] {
        for (const PhotoCopies::Copy& copy : photos.copies()) {
            const auto size = static_cast<int64_t>(copy.bytes.size());
            if (jpegDataOnly) {
                const JpegBytes read = [&copy](uint64_t at) {
                    return at < copy.bytes.size()
                               ? RawSpan{reinterpret_cast<const uint8_t*>(copy.bytes.data()) + at,
                                         copy.bytes.size() - at}
                               : RawSpan{};
                };
                if (JpegBytesThatHold(read, copy.bytes.size()) != copy.bytes.size())
                    return false;
                continue;
            }
            CopiedFileDevice device;
            if (!device.OpenCopy(copy.path.c_str(), size) ||
                CheckCopiedContent(device, size, "IMG.JPG").kind != ContentVerdict::kProven)
                return false;
        }
        return true;
    };
    checkAll();  // once untimed, so that the timed runs find the copies cached
    for (auto _ : state) {
        if (!checkAll())
            state.SkipWithError("a photo's copy is not proven whole");
        for (const PhotoCopies::Copy& copy : photos.copies())
            state.SetBytesProcessed(state.bytes_processed() +
                                    static_cast<int64_t>(copy.bytes.size()));
    }
    state.counters["photos"] = static_cast<double>(photos.copies().size());
}

void CopyCheckWhole(benchmark::State& state) {
    CopyCheck(state, false);
}

void CopyCheckJpegDataOnly(benchmark::State& state) {
    CopyCheck(state, true);
}

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// A complete scan of `image`; with `oneProcessor` on the first processor the
// process may use only.
void CompleteScanOf(benchmark::State& state, const std::string& image, bool oneProcessor = false) {
    if (image.empty()) {
        state.SkipWithError("no benchmark card");
        return;
    }
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::string pinned;
    if (oneProcessor && sched_getaffinity(0, sizeof(allowed), &allowed) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &allowed)) {
                pinned = "taskset -c " + std::to_string(cpu) + " ";
                break;
            }
        }
    }
    RunCommand(
        state,
        pinned + HARBEX_SCAN_TOOL + " --complete --all " + Quoted(image) + " >/dev/null 2>&1",
        "harbex-scan failed", image);
}

void CompleteScan(benchmark::State& state) {
    CompleteScanOf(state, CardPath());
}

void CameraCardRead(benchmark::State& state) {
    SequentialRead(state, CameraCardPath(".formatted"));
}

void CameraCompleteScanFormatted(benchmark::State& state) {
    CompleteScanOf(state, CameraCardPath(".formatted"));
}

void CameraCompleteScanFormattedOneProcessor(benchmark::State& state) {
    CompleteScanOf(state, CameraCardPath(".formatted"), true);
}

void CameraCompleteScanDeleted(benchmark::State& state) {
    CompleteScanOf(state, CameraCardPath());
}

void MixedImageRead(benchmark::State& state) {
    SequentialRead(state, MixedImagePath());
}

void MixedCompleteScan(benchmark::State& state) {
    CompleteScanOf(state, MixedImagePath());
}

void MixedCompleteScanOneProcessor(benchmark::State& state) {
    CompleteScanOf(state, MixedImagePath(), true);
}

// Every file of `image` copied out; the copies of the last run are removed
// before the next, outside the timing.
void Recovery(benchmark::State& state, const std::string& image) {
    if (image.empty()) {
        state.SkipWithError("no benchmark card");
        return;
    }
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / "harbex_photo_card_bench_recovery";
    const std::string command = std::string(HARBEX_SCAN_TOOL) + " --quick --all --recover " +
                                Quoted(out.string()) + " " + Quoted(image) + " >/dev/null 2>&1";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("harbex-scan failed");
            break;
        }
        state.SetBytesProcessed(state.bytes_processed() +
                                static_cast<int64_t>(std::filesystem::file_size(image)));
    }
    std::filesystem::remove_all(out);
}

void RecoveryOfDeletedPhotos(benchmark::State& state) {
    Recovery(state, CardPath());
}

void RecoveryOfLivePhotos(benchmark::State& state) {
    Recovery(state, LiveCardPath());
}

void CameraRecoveryOfDeletedPhotos(benchmark::State& state) {
    Recovery(state, CameraCardPath());
}

void CameraRecoveryOfLivePhotos(benchmark::State& state) {
    Recovery(state, CameraCardPath(".live"));
}

}  // namespace

BENCHMARK(CardRead)
    ->Name("SequentialRead")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(JpegCheckBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(JpegCheckProgressive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CopyCheckWhole)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CopyCheckJpegDataOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(CompleteScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RecoveryOfDeletedPhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(RecoveryOfLivePhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CardRead)
    ->Name("SequentialReadAgain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(CameraCardRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CameraCompleteScanFormatted)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CameraCompleteScanFormattedOneProcessor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(CameraCompleteScanDeleted)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CameraRecoveryOfDeletedPhotos)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK(CameraRecoveryOfLivePhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(CameraCardRead)
    ->Name("CameraCardReadAgain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK(MixedImageRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(MixedCompleteScan)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(MixedCompleteScanOneProcessor)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK(MixedImageRead)
    ->Name("MixedImageReadAgain")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

BENCHMARK_MAIN();
