#pragma once

// Raw samples and pixels no check covers take whatever bytes lie where their
// header says, random ones as well: a header left alone before random bytes
// reads as a file of the size it states. Recorded sound and pictures are
// never like random bytes, whose samples fill their whole range evenly and
// owe nothing to their neighbours; a sector that reads so after one that did
// not is where the file's own data ended.

#include <cstdint>

class RawFileBuffer;

// How raw data lays out its samples: rows of `rowBytes` bytes from `from`
// up to `to` (a recording is one row), each row's first `usedBytes` frames
// of `channels` samples of `sampleBytes` bytes. A sample's most significant
// byte is its `topByte`th; `unsigned` samples centre at 0x80 in it.
struct RawSamples {
    uint64_t from = 0;
    uint64_t to = UINT64_MAX;
    uint64_t rowBytes = 0;
    uint64_t usedBytes = 0;
    uint32_t channels = 0;
    uint32_t sampleBytes = 0;
    uint32_t topByte = 0;
    bool isUnsigned = false;
};

// Whether `samples` describes data this can judge.
bool JudgesSamples(const RawSamples& samples);

// The start of the first sector of the data up to `end` whose samples read
// as random bytes after one that reads clearly as sound or picture, else
// `end`. Data that never read clearly so, such as white noise at full scale,
// are no different from random bytes, and keep their size.
uint64_t EndBeforeRandomSamples(RawFileBuffer& reader, const RawSamples& samples, uint64_t end);

// The end of a copy of `end` bytes whose data from `from` on no check covers:
// where erased space after a lone header begins (see ErasedTail.h), or where
// its samples give way to random bytes, and erased space before them.
uint64_t EndOfUncheckedSamples(RawFileBuffer& reader, uint64_t from, const RawSamples& samples,
                               uint64_t end);
