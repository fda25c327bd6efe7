#include "SectorRunWords.h"

#include <array>
#include <cctype>
#include <string_view>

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

namespace {

// The digits from `at` on (at most 18, so that they fit), or none.
size_t DigitsAt(std::string_view text, size_t at) {
    size_t end = at;
    while (end < text.size() && end - at < 18 &&
           std::isdigit(static_cast<unsigned char>(text[end])))
        ++end;
    return end - at;
}

}  // namespace

std::string WithSectorsFrom(const std::string& note, int64_t origin) {
    if (origin == 0)
        return note;
    constexpr std::string_view kWord = "sector";
    constexpr std::array<std::string_view, 3> kJoins = {", ", " to ", " and "};
    const std::string_view text = note;
    std::string moved;
    size_t from = 0;
    for (size_t word = text.find(kWord); word != std::string_view::npos;
         word = text.find(kWord, from)) {
        size_t at = word + kWord.size();
        if (at < text.size() && text[at] == 's')
            ++at;
        if (at >= text.size() || text[at] != ' ' || DigitsAt(text, at + 1) == 0) {
            moved += text.substr(from, at - from);
            from = at;
            continue;
        }
        ++at;
        moved += text.substr(from, at - from);
        std::string_view join;
        for (;;) {
            const size_t digits = DigitsAt(text, at);
            const std::string_view number = text.substr(at, digits);
            at += digits;
            // "and 2 more" counts sectors; it names none.
            if (join == " and " && text.substr(at).starts_with(" more"))
                moved += number;
            else
                moved += std::to_string(std::stoll(std::string(number)) + origin);
            join = {};
            for (std::string_view next : kJoins) {
                if (text.substr(at).starts_with(next) && DigitsAt(text, at + next.size()) > 0)
                    join = next;
            }
            if (join.empty())
                break;
            moved += join;
            at += join.size();
        }
        from = at;
    }
    moved += text.substr(from);
    return moved;
}
