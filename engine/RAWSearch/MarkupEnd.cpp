#include "MarkupEnd.h"

namespace {

// Longest tag name looked at; longer names are no root's.
constexpr size_t kLongestName = 32;

// Text: printable bytes, the bytes of other code pages, tabs, line and page
// breaks. Zeros and other control bytes are no text's.
bool IsText(uint8_t c) {
    return c >= 0x20 ? c != 0x7F : c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameChar(uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.' || c == '!' || c == '?' || c == '[';
}

char Lower(uint8_t c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

}  // namespace

MarkupEnd::Result MarkupEnd::Feed(const uint8_t* bytes, int64_t length) {
    if (stopped_)
        return Result::kStopped;
    for (int64_t i = 0; i < length; ++i, ++position_) {
        const uint8_t c = bytes[i];
        if (state_ == State::kClosed) {
            // White space after the closing tag is the text's up to its last
            // line break where zeros follow it (the slack after a file), but
            // only up to its first line end (LF, CR or CR LF), as writers end
            // a text, where other bytes do: those may begin with a line end.
            if (c == '\n' || c == '\r') {
                const bool joinsCr = c == '\n' && firstLineEnd_ == position_ && crEnded_;
                if (firstLineEnd_ == 0 || joinsCr) {
                    firstLineEnd_ = position_ + 1;
                    crEnded_ = c == '\r';
                }
                end_ = position_ + 1;
            }
            if (IsSpace(c))
                continue;
            if (c != 0 && firstLineEnd_ != 0)
                end_ = firstLineEnd_;
            return Result::kEnd;
        }
        kept_.Feed(c, position_);
        if (!IsText(c))
            return Stop(c == 0);
        if (c == '\n')
            lastBreak_ = position_ + 1;
        switch (state_) {
            case State::kText:
                if (c == '<') {
                    state_ = State::kTagStart;
                    name_.clear();
                    closing_ = false;
                }
                break;
            case State::kTagStart:
                if (c == '/' && !closing_) {
                    closing_ = true;
                    break;
                }
                state_ = State::kName;
                [[fallthrough]];
            case State::kName:
                if (IsNameChar(c) && name_.size() < kLongestName) {
                    name_.push_back(Lower(c));
                    if (name_ == "!--") {
                        state_ = State::kComment;
                        marks_.clear();
                    } else if (name_ == "![cdata[") {
                        state_ = State::kCData;
                        marks_.clear();
                    }
                    break;
                }
                // A declaration once the root is open begins another document.
                if (opened_ && (name_ == "?xml" || name_ == "!doctype"))
                    return Stop();
                if (name_ == root_ && closing_) {
                    --depth_;
                } else if (name_ == root_) {
                    ++depth_;
                    opened_ = true;
                }
                state_ = State::kInTag;
                quote_ = 0;
                [[fallthrough]];
            case State::kInTag:
                if (!ClosesTag(c))
                    break;
                lastBreak_ = position_ + 1;
                state_ = opened_ && depth_ <= 0 ? State::kClosed : State::kText;
                end_ = lastBreak_;
                break;
            case State::kComment:
            case State::kCData: {
                const char* close = state_ == State::kComment ? "--" : "]]";
                if (c == '>' && marks_ == close)
                    state_ = State::kText;
                marks_ =
                    marks_.substr(marks_.empty() ? 0 : marks_.size() - 1) + static_cast<char>(c);
                break;
            }
            case State::kClosed:
                break;
        }
    }
    return Result::kMore;
}

// Whether `c` ends the tag being read: a '>' outside quoted values. A root
// element that closes itself ("<svg/>") opened nothing.
bool MarkupEnd::ClosesTag(uint8_t c) {
    if (quote_ != 0) {
        if (c == quote_)
            quote_ = 0;
        previous_ = c;
        return false;
    }
    if (c == '"' || c == '\'') {
        quote_ = c;
        previous_ = c;
        return false;
    }
    const bool selfClosing = c == '>' && previous_ == '/' && name_ == root_ && !closing_;
    previous_ = c;
    if (c != '>')
        return false;
    if (selfClosing)
        --depth_;
    return true;
}
