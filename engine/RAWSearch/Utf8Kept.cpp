#include "Utf8Kept.h"

void Utf8Kept::Feed(uint8_t c, int64_t at) {
    if (broken_ >= 0) {
        if (c == '\n' && wholeLineAfter_ == 0 && ++lineFeedsAfter_ == 2)
            wholeLineAfter_ = at + 1;
        return;
    }
    bool breaks = false;
    if (left_ > 0) {
        breaks = c < low_ || c > high_;
        --left_;
        low_ = 0x80;
        high_ = 0xBF;
    } else if (c >= 0x80) {
        sequence_ = at;
        // Leads as RFC 3629 allows them, with the ranges that keep out
        // overlong forms, surrogates and code points past U+10FFFF.
        left_ = c >= 0xC2 && c <= 0xDF   ? 1
                : c >= 0xE0 && c <= 0xEF ? 2
                : c >= 0xF0 && c <= 0xF4 ? 3
                                         : 0;
        breaks = left_ == 0;
        low_ = c == 0xE0 ? 0xA0 : c == 0xF0 ? 0x90 : 0x80;
        high_ = c == 0xED ? 0x9F : c == 0xF4 ? 0x8F : 0xBF;
    }
    if (breaks) {
        broken_ = sequence_;
        lineEndBefore_ = lineEnd_;
        lineFeedsAfter_ = c == '\n' ? 1 : 0;
        return;
    }
    if (c == '\n')
        lineEnd_ = at + 1;
}

int64_t Utf8Kept::Kept(int64_t end) const {
    if (broken_ < 0 || end <= broken_ || (wholeLineAfter_ != 0 && end >= wholeLineAfter_))
        return end;
    return lineEndBefore_;
}
