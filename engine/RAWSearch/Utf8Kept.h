#pragma once

// Whether a text kept to UTF-8 (plain ASCII being part of it), to tell how
// far its end may go. Random bytes after a text break UTF-8 within a few
// bytes, and a line feed among them would take the end past them: a text
// that kept to UTF-8 up to bytes that break it ends at the line end before
// them, unless a whole line follows theirs. Then those bytes are text of
// another code page (Latin-1 mail) and the end stays where it was placed.

#include <cstdint>

class Utf8Kept {
public:
    // Feeds the text's next byte, `at` bytes into it.
    void Feed(uint8_t c, int64_t at);
    // `end`, a place the text could end at; or, where `end` lies past bytes
    // that broke UTF-8 and no whole line follows their line before it, the
    // last line end before them.
    int64_t Kept(int64_t end) const;

private:
    int64_t lineEnd_ = 0;   // after the last line feed fed
    int64_t sequence_ = 0;  // where the sequence being read began
    int left_ = 0;          // its continuation bytes still to come
    uint8_t low_ = 0x80;    // the range of the next one
    uint8_t high_ = 0xBF;
    int64_t broken_ = -1;         // where the first sequence that broke UTF-8 began
    int64_t lineEndBefore_ = 0;   // the last line end before it
    int lineFeedsAfter_ = 0;      // line feeds from it on, up to two
    int64_t wholeLineAfter_ = 0;  // after the line that follows its line; 0 while none
};
