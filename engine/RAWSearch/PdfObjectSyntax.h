#pragma once

// Reads an object's bytes outside its stream's data as PDF syntax, byte by
// byte in the pieces a reader hands: its header ("12 0 obj"), the value
// (dictionaries, arrays, names, numbers, strings, references, keywords,
// comments), then "endobj", or for a stream object the dictionary up to
// "stream" and, after the data, "endstream" and "endobj". Bytes that read as
// none of these (other data written over the object) end the walk. A
// trailer's dictionary is read alone, as a value without header or
// "endobj": it ends where it closes.

#include <cstddef>
#include <cstdint>
#include <string>

class PdfObjectSyntax {
public:
    enum class Step {
        kOpen,    // wants more bytes
        kStream,  // "stream" and its line end read: the data starts
        kEnded,   // "endobj" read, or a lone dictionary closed
        kFault,   // bytes that are no PDF syntax here
    };
    enum class What { kObject, kDictionary };

    explicit PdfObjectSyntax(What what = What::kObject) : lone_(what == What::kDictionary) {}

    // Reads up to `length` bytes, stopping where the step changes; `used`
    // tells how many it took.
    Step Feed(const uint8_t* bytes, size_t length, size_t& used);
    // The stream's data is behind: what follows must be "endstream", then "endobj".
    void AfterData();
    // Reads as if "endstream" was just read.
    void AfterEndstream();
    Step Last() const { return step_; }

private:
    enum class Mode { kBetween, kRegular, kName, kLiteral, kHex, kComment, kLess, kGreater, kCr };
    enum class Tail { kNone, kEndstream, kEndobj };

    Step Byte(uint8_t c, bool& used);
    bool Delimiter(uint8_t c);
    bool EndToken(uint8_t c, bool& used);

    Step step_ = Step::kOpen;
    Mode mode_ = Mode::kBetween;
    Tail tail_ = Tail::kNone;
    std::string nesting_;       // '<' for each dictionary open, '[' for each array
    std::string token_;         // the regular token being read
    uint64_t parentheses_ = 0;  // open in the literal string being read
    bool escaped_ = false;
    bool lone_ = false;  // a lone dictionary, no object
    bool objRead_ = false;
    bool dictionaryClosed_ = false;  // the last token closed a dictionary
    bool afterDictionary_ = false;   // the token being read follows a dictionary
};
