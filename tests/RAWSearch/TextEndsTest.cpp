// Where a carved text ends when other bytes follow it: not past bytes that
// break the UTF-8 it kept to, though a line feed lies among them; past text
// of the same kind, and past text of another code page that goes on.

#include <string>
#include <vector>

#include "RawTestSupport.h"

namespace harbex::test {
namespace {

std::string Lines(const std::string& line, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += line;
    return text;
}

// Texts of each kind that run past their first sector and stop at a line
// end without their format's own end (a markup's root close, an RTF's last
// brace, an EPS's trailer, a DXF's EOF group); a mailbox has none.
const std::string kMailbox = "From a@example.com Thu Dec 10 12:00:00 2026\nSubject: harbor\n\n" +
                             Lines("violet iris harbor\n", 40) + "\n";
const std::string kHtml = "<!DOCTYPE html>\n<html>\n<body>\n" + Lines("<p>delta orchid</p>\n", 40);
const std::string kSvg = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">\n" +
                         Lines("<rect x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>\n", 20);
const std::string kRtf = "{\\rtf1\\ansi\\deff0\n" + Lines("{\\pard cedar\\par}\n", 40);
const std::string kEps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n" +
                         Lines("newpath 10 10 moveto 90 90 lineto stroke\n", 20);
const std::string kDxf = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n" +
                         Lines("  0\r\nLINE\r\n  8\r\n0\r\n 10\r\n1.0\r\n", 25);
// Mail in Latin-1: its 8-bit bytes go on for lines; or they are in its last
// line alone, before the empty line that ends a message.
const std::string kLatinHeader =
    "From b@example.com Fri Dec 11 08:00:00 2026\n"
    "Content-Type: text/plain; charset=iso-8859-1\n\n";
const std::string kLatinMail =
    kLatinHeader + Lines("Gr\xFC\xDF Gott aus K\xF6ln, violet iris\n", 30) + "\n";
const std::string kLatinLastLine =
    kLatinHeader + Lines("violet iris harbor\n", 30) + "J\xFCrgen\n\n";

// What follows the texts: random bytes that followed mailboxes on carving
// corpora (bytes no UTF-8 holds, a line feed among them, then a control
// byte), a line of UTF-8 text, one or two lines of Latin-1 text, each ended
// by a control byte.
const std::string kRandom = "\xA7I\x9Bl&F\xE4\no(\x7F";
const std::string kRandomAfterAscii = "4\xA0;\xB5\n\xFB\x99K\x07";
const std::string kUtf8Line =
    "Gr\xC3\xBC\xC3\x9F Gott aus K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x8C\xB3\n\x01";
const std::string kLatinLine = "Gr\xFC\xDF Gott aus K\xF6ln\n\x01";
const std::string kLatinLines = "Gr\xFC\xDF Gott aus K\xF6ln\nnoch eine Zeile\n\x01";

struct Case {
    const char* what;
    std::string text;
    std::string after;
    size_t size;  // carved
};

std::vector<Case> Cases() {
    const size_t utf8Line = kUtf8Line.size() - 1;
    const size_t latinLines = kLatinLines.size() - 1;
    return {
        {"mailbox, random bytes", kMailbox, kRandom, kMailbox.size()},
        {"mailbox, random bytes after an ASCII one", kMailbox, kRandomAfterAscii, kMailbox.size()},
        {"mailbox, a UTF-8 line", kMailbox, kUtf8Line, kMailbox.size() + utf8Line},
        {"mailbox, a Latin-1 line", kMailbox, kLatinLine, kMailbox.size()},
        {"mailbox, Latin-1 lines", kMailbox, kLatinLines, kMailbox.size() + latinLines},
        {"Latin-1 mail, other data", kLatinMail, "\x01", kLatinMail.size()},
        {"mail whose last line alone is Latin-1, other data", kLatinLastLine, "\x01",
         kLatinLastLine.size()},
        {"Latin-1 mail, zeros", kLatinMail, std::string(1, '\0'), kLatinMail.size()},
        {"HTML, random bytes", kHtml, kRandom, kHtml.size()},
        {"HTML, a UTF-8 line", kHtml, kUtf8Line, kHtml.size() + utf8Line},
        {"HTML, Latin-1 lines", kHtml, kLatinLines, kHtml.size() + latinLines},
        {"SVG, random bytes", kSvg, kRandom, kSvg.size()},
        {"RTF, random bytes", kRtf, kRandom, kRtf.size()},
        {"EPS, random bytes", kEps, kRandom, kEps.size()},
        {"EPS, a UTF-8 line", kEps, kUtf8Line, kEps.size() + utf8Line},
        {"DXF, random bytes", kDxf, kRandom, kDxf.size()},
        {"DXF, Latin-1 lines", kDxf, kLatinLines, kDxf.size() + latinLines},
    };
}

TEST(TextEnds, NotPastBytesThatBreakTheTextsUtf8) {
    constexpr uint32_t kApart = 16;
    const std::vector<Case> cases = Cases();
    std::vector<uint8_t> image(kApart * (cases.size() + 1) * kSector, 0);
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string bytes = cases[i].text + cases[i].after;
        Place(image, (i + 1) * kApart * kSector, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    const auto carved = CarveImage(image, kSector);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        ExpectCarved(carved, int64_t((i + 1) * kApart), int64_t(cases[i].size), true);
    }
}

}  // namespace
}  // namespace harbex::test
