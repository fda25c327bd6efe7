// Flash and Matroska videos made by ffmpeg (tests/fixtures/raw/headers_512)
// laid out as a damaged disk leaves them. A Flash video is whole where each
// tag's size is the one the field after it states, the last tag's too; a
// Matroska video where the segment's elements follow one another to its
// stated end and each cluster's blocks fill the cluster. What their frames
// hold only a decoder could judge.

#include <gtest/gtest.h>

#include "CorpusLayouts.h"

using namespace harbex::test;

namespace {

// Split or overwritten, a video is part of one up to where its structures
// stop checking (the Matroska file's one cluster, which holds every frame,
// up to the cluster's start); cut by the device's end, up to there. A
// first sector alone: the Flash tags in it, or no Matroska file.
std::vector<Row> VideoRows() {
    return {
        {"MKV", "", {Whole(9440), Whole(9440), Partly(573), Partly(573), Partly(4608), None()}},
        {"FLV",
         "",
         {Whole(16180), Whole(16180), Partly(8253), Partly(4315), Partly(8192), Partly(618)}},
    };
}

}  // namespace

TEST(MediaLayouts, VideosAreWholeWhereTheirContainersCheckToTheirEnd) {
    std::vector<CorpusFile> videos = LoadCorpus("headers_512");
    std::erase_if(videos, [](const CorpusFile& f) { return f.type != "MKV" && f.type != "FLV"; });
    ASSERT_EQ(videos.size(), 2u);
    CheckCorpusLayouts(videos, VideoRows());
}

namespace {

// A Matroska recording as a live writer leaves it: the segment's and the
// clusters' sizes never written (all ones), each cluster a timestamp and
// blocks of `blockBytes`.
Bytes LiveRecording(int clusters, int blocks, size_t blockBytes) {
    const Bytes unknownSize = {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes file = {0x1A, 0x45, 0xDF, 0xA3, 0x87, 0x42, 0x82, 0x84, 'w', 'e', 'b', 'm'};
    const auto add = [&file](const Bytes& bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
    };
    add({0x18, 0x53, 0x80, 0x67});
    add(unknownSize);
    add({0x15, 0x49, 0xA9, 0x66, 0x83, 0xEC, 0x81, 0x00});  // information: a void
    for (int c = 0; c < clusters; ++c) {
        add({0x1F, 0x43, 0xB6, 0x75});
        add(unknownSize);
        add({0xE7, 0x81, uint8_t(c)});
        for (int b = 0; b < blocks; ++b) {
            add({0xA3, uint8_t(0x40 | blockBytes >> 8), uint8_t(blockBytes)});
            Bytes block = RandomImage(1, uint32_t(blockBytes), {}, uint32_t(c * blocks + b));
            block[0] = 0x81;  // track 1
            add(block);
        }
    }
    return file;
}

}  // namespace

// A live recording states no end: its clusters end where their blocks do,
// and the file where the last cluster's blocks stop, counted partly.
TEST(MediaLayouts, ALiveRecordingIsItsBlocksCountedPartly) {
    const Bytes recording = LiveRecording(3, 4, 300);
    for (const auto layout :
         {harbex::test::Layout::kOldBytesAfter, harbex::test::Layout::kBackToBack}) {
        SCOPED_TRACE(NameOf(layout));
        const auto carved = CarveImage(Lay(recording, layout, 5).image, kSector);
        ExpectCarved(carved, kAt, int64_t(recording.size()), true);
    }
}
