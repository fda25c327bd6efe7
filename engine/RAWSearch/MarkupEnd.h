#pragma once

// Where a markup text (HTML, SVG, GPX, property lists and other XML) ends:
// after the tag that closes its root element and the white space after it.
// Fed the text's bytes in order, piece by piece.

#include <cstdint>
#include <string>

#include "Utf8Kept.h"

class MarkupEnd {
public:
    enum class Result {
        kMore,     // still inside the text
        kEnd,      // the root element closed: the text ends End() bytes in
        kStopped,  // a byte no text holds, or another document, at Stopped()
    };

    // `root` is the root element's name in lower case ("svg", "html", ...).
    explicit MarkupEnd(std::string root) : root_(std::move(root)) {}

    Result Feed(const uint8_t* bytes, int64_t length);
    // After kEnd: the closing tag's end and the white space after it, up to
    // its last line break where zeros or the device's end follow, up to its
    // first line end where other bytes do.
    int64_t End() const { return end_; }
    // Whether the root element closed: the text's end is known, though more
    // of its white space may follow.
    bool Closed() const { return state_ == State::kClosed; }
    // After kStopped: where the text stopped being one, and whether a zero
    // byte (the slack after a file) stopped it.
    int64_t Stopped() const { return position_; }
    bool StoppedAtZero() const { return stoppedAtZero_; }
    // Just after the last line break or tag end read: the text walked up to
    // a place a writer could have stopped at.
    int64_t LastBreak() const { return lastBreak_; }
    // `end` (LastBreak() or Stopped()), or the last line end before bytes
    // that broke the UTF-8 the text kept to, where the text took them in
    // its last line (Utf8Kept.h).
    int64_t Kept(int64_t end) const { return kept_.Kept(end); }

private:
    enum class State { kText, kTagStart, kName, kInTag, kComment, kCData, kClosed };

    bool ClosesTag(uint8_t c);
    Result Stop(bool atZero = false) {
        stopped_ = true;
        stoppedAtZero_ = atZero;
        return Result::kStopped;
    }

    std::string root_;
    State state_ = State::kText;
    int64_t position_ = 0;  // bytes read
    int64_t lastBreak_ = 0;
    int64_t end_ = 0;
    int64_t depth_ = 0;     // root elements open
    bool opened_ = false;   // the root element was opened
    bool closing_ = false;  // the tag being read is a closing one
    uint8_t quote_ = 0;     // the quote of the attribute value being read
    uint8_t previous_ = 0;  // the tag's byte before this one
    std::string name_;      // of the tag being read, in lower case
    std::string marks_;     // the last bytes of a comment or section, to find its end
    Utf8Kept kept_;
    bool stopped_ = false;
    bool stoppedAtZero_ = false;

    // After the closing tag: where its first line end ends (0 while none),
    // and whether that is a CR, which an LF may join.
    int64_t firstLineEnd_ = 0;
    bool crEnded_ = false;
};
