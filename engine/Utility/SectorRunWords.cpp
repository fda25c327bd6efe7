#include "SectorRunWords.h"

std::vector<SectorSpan> SectorSpans(const std::vector<int64_t>& sorted) {
    std::vector<SectorSpan> spans;
    for (const int64_t sector : sorted) {
        if (!spans.empty() && sector == spans.back().last + 1)
            spans.back().last = sector;
        else
            spans.push_back({sector, sector});
    }
    return spans;
}

std::string SectorSpanNumbers(const SectorSpan& span) {
    return span.last == span.first
               ? std::to_string(span.first)
               : std::to_string(span.first) + " to " + std::to_string(span.last);
}

std::string SectorSpanWords(const SectorSpan& span) {
    return (span.last == span.first ? "sector " : "sectors ") + SectorSpanNumbers(span);
}

std::string SectorListWords(const std::vector<int64_t>& sorted) {
    const std::vector<SectorSpan> spans = SectorSpans(sorted);
    std::string text = sorted.size() == 1 ? "sector " : "sectors ";
    for (size_t i = 0; i < spans.size(); ++i) {
        if (i > 0)
            text += i + 1 == spans.size() ? " and " : ", ";
        text += SectorSpanNumbers(spans[i]);
    }
    return text;
}
