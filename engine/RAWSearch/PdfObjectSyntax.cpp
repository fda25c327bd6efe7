#include "PdfObjectSyntax.h"

namespace {

// How deep dictionaries and arrays may nest, and how long a number or
// keyword may be: real documents stay far below both.
constexpr size_t kMostNesting = 64;
constexpr size_t kLongestToken = 32;

bool IsSpace(uint8_t c) {
    return c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || c == 0;
}

bool IsDelimiter(uint8_t c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

bool IsHexDigit(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A byte a number or keyword may hold.
bool IsPrintable(uint8_t c) {
    return c >= 0x21 && c <= 0x7E;
}

// A byte a name may hold: a name writes others as #xx, but some writers
// leave the bytes of text in another character set as they are.
bool InName(uint8_t c) {
    return c >= 0x21 && c != 0x7F;
}

// An integer or real: a sign, digits and at most one point.
bool IsNumber(const std::string& token) {
    size_t at = token[0] == '+' || token[0] == '-' ? 1 : 0;
    bool digits = false;
    bool point = false;
    for (; at < token.size(); ++at) {
        if (token[at] >= '0' && token[at] <= '9')
            digits = true;
        else if (token[at] == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

}  // namespace

PdfObjectSyntax::Step PdfObjectSyntax::Feed(const uint8_t* bytes, size_t length, size_t& used) {
    used = 0;
    while (used < length && step_ == Step::kOpen) {
        bool taken = true;
        step_ = Byte(bytes[used], taken);
        if (taken)
            ++used;
    }
    return step_;
}

void PdfObjectSyntax::AfterData() {
    step_ = Step::kOpen;
    mode_ = Mode::kBetween;
    tail_ = Tail::kEndstream;
}

void PdfObjectSyntax::AfterEndstream() {
    step_ = Step::kOpen;
    mode_ = Mode::kBetween;
    tail_ = Tail::kEndobj;
}

PdfObjectSyntax::Step PdfObjectSyntax::Byte(uint8_t c, bool& used) {
    switch (mode_) {
        case Mode::kBetween:
            return Delimiter(c) ? Step::kOpen : Step::kFault;
        case Mode::kRegular:
            if (IsSpace(c) || IsDelimiter(c)) {
                mode_ = Mode::kBetween;
                return EndToken(c, used) ? step_ : Step::kFault;
            }
            token_ += static_cast<char>(c);
            if (!IsPrintable(c) || token_.size() > kLongestToken)
                return Step::kFault;
            return token_ == "endobj" && objRead_ && nesting_.empty() && tail_ != Tail::kEndstream
                       ? Step::kEnded
                       : Step::kOpen;
        case Mode::kName:
            if (IsSpace(c) || IsDelimiter(c)) {
                mode_ = Mode::kBetween;
                used = false;
                return Step::kOpen;
            }
            return InName(c) ? Step::kOpen : Step::kFault;
        case Mode::kLiteral:
            if (escaped_)
                escaped_ = false;
            else if (c == '\\')
                escaped_ = true;
            else if (c == '(')
                ++parentheses_;
            else if (c == ')' && --parentheses_ == 0)
                mode_ = Mode::kBetween;
            return Step::kOpen;
        case Mode::kHex:
            if (c == '>')
                mode_ = Mode::kBetween;
            return c == '>' || IsHexDigit(c) || IsSpace(c) ? Step::kOpen : Step::kFault;
        case Mode::kComment:
            if (c == '\r' || c == '\n')
                mode_ = Mode::kBetween;
            return Step::kOpen;
        case Mode::kLess:
            // A lone dictionary opens with its "<<", no hex string.
            if (lone_ && nesting_.empty() && c != '<')
                return Step::kFault;
            if (c == '<') {
                nesting_ += '<';
                mode_ = Mode::kBetween;
                return nesting_.size() > kMostNesting ? Step::kFault : Step::kOpen;
            }
            mode_ = Mode::kHex;
            used = false;
            return c == '>' || IsHexDigit(c) || IsSpace(c) ? Step::kOpen : Step::kFault;
        case Mode::kGreater:
            mode_ = Mode::kBetween;
            if (c != '>' || nesting_.empty() || nesting_.back() != '<')
                return Step::kFault;
            nesting_.pop_back();
            dictionaryClosed_ = true;
            return lone_ && nesting_.empty() ? Step::kEnded : Step::kOpen;
        case Mode::kCr:
            // "stream" ends its line with CR LF, or a lone CR some writers leave.
            used = c == '\n';
            return Step::kStream;
    }
    return Step::kFault;
}

// A byte between tokens: space, or the first of the next token.
bool PdfObjectSyntax::Delimiter(uint8_t c) {
    if (IsSpace(c))
        return true;
    // Between the data and "endstream" only a line end; then "endobj".
    if ((tail_ == Tail::kEndstream || (tail_ == Tail::kEndobj && c != '%')) && IsDelimiter(c))
        return false;
    if (c == '%') {
        mode_ = Mode::kComment;
        return true;
    }
    if (lone_ && nesting_.empty() && c != '<')
        return false;
    afterDictionary_ = dictionaryClosed_;
    dictionaryClosed_ = false;
    switch (c) {
        case '/':
            mode_ = Mode::kName;
            return true;
        case '(':
            mode_ = Mode::kLiteral;
            parentheses_ = 1;
            escaped_ = false;
            return true;
        case '<':
            mode_ = Mode::kLess;
            return true;
        case '>':
            mode_ = Mode::kGreater;
            return true;
        case '[':
            nesting_ += '[';
            return nesting_.size() <= kMostNesting;
        case ']':
            if (nesting_.empty() || nesting_.back() != '[')
                return false;
            nesting_.pop_back();
            return true;
        case ')':
        case '{':
        case '}':
            return false;
        default:
            if (!IsPrintable(c))
                return false;
            mode_ = Mode::kRegular;
            token_.assign(1, static_cast<char>(c));
            return true;
    }
}

// Whether the number or keyword just read, which `c` ends, may stand here;
// sets the step and whether `c` was taken.
bool PdfObjectSyntax::EndToken(uint8_t c, bool& used) {
    used = false;  // the space or delimiter is read as itself
    step_ = Step::kOpen;
    if (tail_ == Tail::kEndstream) {
        tail_ = Tail::kEndobj;
        return token_ == "endstream";
    }
    if (tail_ == Tail::kEndobj)
        return false;
    if (IsNumber(token_) || token_ == "R" || token_ == "true" || token_ == "false" ||
        token_ == "null")
        return true;
    if (token_ == "obj" && !objRead_ && nesting_.empty()) {
        objRead_ = true;
        return true;
    }
    if (token_ != "stream" || !objRead_ || !nesting_.empty() || !afterDictionary_)
        return false;
    // The data starts after the line end.
    used = c == '\r' || c == '\n';
    if (c == '\r')
        mode_ = Mode::kCr;
    else
        step_ = Step::kStream;
    return true;
}
