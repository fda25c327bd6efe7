#include "XmpPacketCheck.h"

#include <string_view>
#include <vector>

namespace {

// Elements open at once: real packets nest a dozen deep.
constexpr size_t kMostDepth = 256;

bool IsWhitespace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// UTF-8 from `at` on, with no control byte. A character cut by the start of
// the bytes (continuation bytes first) or by their end is let pass where
// `cutEnds` is set.
bool ReadsAsUtf8(const uint8_t* p, size_t size, bool cutEnds) {
    size_t at = 0;
    if (cutEnds) {
        while (at < size && at < 3 && (p[at] & 0xC0) == 0x80)
            ++at;
    }
    while (at < size) {
        const uint8_t c = p[at];
        if (c < 0x80) {
            if (c < 0x20 && !IsWhitespace(c))
                return false;
            ++at;
            continue;
        }
        const size_t length = c >= 0xF0 && c <= 0xF4   ? 4
                              : c >= 0xE0              ? (c < 0xF0 ? 3 : 0)
                              : c >= 0xC2 && c <= 0xDF ? 2
                                                       : 0;
        if (length == 0)
            return false;
        for (size_t i = 1; i < length; ++i) {
            if (at + i == size)
                return cutEnds;
            if ((p[at + i] & 0xC0) != 0x80)
                return false;
        }
        at += length;
    }
    return true;
}

class XmlReader {
public:
    XmlReader(const uint8_t* p, size_t size) : text_(reinterpret_cast<const char*>(p), size) {}

    bool Holds() {
        bool rootSeen = false;
        for (size_t at = 0; at < text_.size();) {
            const bool afterRoot = rootSeen && open_.empty();
            if (text_[at] != '<') {
                if (afterRoot && !IsWhitespace(uint8_t(text_[at])))
                    return false;
                ++at;
                continue;
            }
            const bool packetEnd = text_.substr(at).starts_with("<?xpacket end=");
            if (afterRoot && !packetEnd)
                return false;
            const size_t end = Markup(at);
            if (end == std::string_view::npos)
                return false;
            if (packetEnd)
                return afterRoot && OnlyWhitespace(end);
            rootSeen |= text_[at + 1] != '?' && text_[at + 1] != '!';
            at = end;
        }
        return rootSeen && open_.empty();
    }

private:
    // Reads the markup at `at` ('<'), an element's tag opening or closing
    // it; gives where it ends, or npos where it does not read true.
    size_t Markup(size_t at) {
        const std::string_view rest = text_.substr(at);
        if (rest.starts_with("<?"))
            return Until(at, "?>");
        if (rest.starts_with("<!--"))
            return Until(at + 4, "-->");
        if (rest.starts_with("<![CDATA["))
            return Until(at, "]]>");
        if (rest.starts_with("<!"))
            return Until(at, ">");
        const bool closing = rest.starts_with("</");
        const size_t nameAt = at + (closing ? 2 : 1);
        size_t nameEnd = nameAt;
        while (nameEnd < text_.size() && IsNameByte(text_[nameEnd]))
            ++nameEnd;
        if (nameEnd == nameAt)
            return std::string_view::npos;
        const std::string_view name = text_.substr(nameAt, nameEnd - nameAt);
        // The tag's end, past attribute values that may hold '>'.
        char quote = 0;
        size_t end = nameEnd;
        for (; end < text_.size(); ++end) {
            const char c = text_[end];
            if (quote != 0) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '<') {
                return std::string_view::npos;
            } else if (c == '>') {
                break;
            }
        }
        if (end == text_.size())
            return std::string_view::npos;
        if (closing) {
            if (open_.empty() || open_.back() != name)
                return std::string_view::npos;
            open_.pop_back();
        } else if (text_[end - 1] != '/') {
            if (open_.size() == kMostDepth)
                return std::string_view::npos;
            open_.push_back(name);
        }
        return end + 1;
    }

    size_t Until(size_t from, std::string_view close) const {
        const size_t found = text_.find(close, from);
        return found == std::string_view::npos ? found : found + close.size();
    }

    static bool IsNameByte(char c) {
        return !IsWhitespace(uint8_t(c)) && c != '>' && c != '/' && c != '<' && c != '=';
    }

    bool OnlyWhitespace(size_t from) const {
        for (size_t i = from; i < text_.size(); ++i) {
            if (!IsWhitespace(uint8_t(text_[i])))
                return false;
        }
        return true;
    }

    std::string_view text_;
    std::vector<std::string_view> open_;
};

}  // namespace

bool XmpPacketHolds(const uint8_t* p, size_t size) {
    // Some writers end the packet with a NUL.
    while (size > 0 && p[size - 1] == 0)
        --size;
    return ReadsAsUtf8(p, size, false) && XmlReader(p, size).Holds();
}

bool XmpTextPartHolds(const uint8_t* p, size_t size) {
    return ReadsAsUtf8(p, size, true);
}
