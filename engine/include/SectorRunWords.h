#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A run of consecutive sectors, first and last included.
struct SectorSpan {
    int64_t first = 0;
    int64_t last = 0;
};

// The runs of consecutive sectors of a sorted list, in order.
std::vector<SectorSpan> SectorSpans(const std::vector<int64_t>& sorted);

// "12" or "12 to 14".
std::string SectorSpanNumbers(const SectorSpan& span);

// "sector 12" or "sectors 12 to 14".
std::string SectorSpanWords(const SectorSpan& span);

// The whole sorted list in one phrase: "sector 12", "sectors 12 to 14",
// "sectors 12 to 14 and 20", "sectors 3, 12 to 14 and 20".
std::string SectorListWords(const std::vector<int64_t>& sorted);

// `note` with every sector it names moved on by `origin`: the numbers of each
// "sector 12" and "sectors 3, 12 to 14 and 20" phrase, not the count of
// "sector 12 and 2 more". Notes of a volume's scan name the sectors of the
// volume; moved on by where the volume starts, they name the device's.
std::string WithSectorsFrom(const std::string& note, int64_t origin);
