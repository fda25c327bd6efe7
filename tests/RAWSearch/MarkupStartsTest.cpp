// Markup texts are typed by the root element they open with, not by a word
// their first bytes happen to hold.

#include <gtest/gtest.h>

#include <string>

#include "RawTestSupport.h"

using namespace harbex::test;

// Each typed root element is paired with a near-miss text that names the same word or namespace
// only in a later element or attribute, so typing by bytes alone would type both alike.
TEST(MarkupStarts, ATextIsTypedByItsRootElement) {
    struct Case {
        const char* what;
        std::string start;
        RAW_FILE_TYPE type;  // 0: none
    };
    const std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    const Case cases[] = {
        {"a drawing", xml + "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\">", 91},
        {"no drawing", xml + "<doc width=\"1\">", 0},
        {"a style", xml + "<style xmlns=\"http://purl.org/net/xbiblio/csl\" class=\"in-text\">",
         19},
        {"a text naming the style schema", xml + "<links><a href=\"xbiblio/csl\"/>", 0},
        {"a notebook", xml + "<en-export application=\"Evernote\" version=\"10\">", 139},
        {"a text naming the notebook program", xml + "<notes><app name=\"Evernote\"/>", 0},
    };
    CRawFileAnalyserListSingle::CreateInstance()->ReinitAnalyzeList(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> sector(c.start.begin(), c.start.end());
        // Each start is padded with spaces to a 1024-byte sector, so every case is recognised from
        // a full sector whatever its text's length.
        sector.resize(1024, ' ');
        CRawFileInfo info;
        const IRawFileAnalyser* analyser = Recognise(sector.data(), info);
        // A null analyser reads as type 0, the value the near-miss cases expect; info.fileType
        // counts only when some analyser claimed the sector.
        EXPECT_EQ(analyser != nullptr ? info.fileType : 0, c.type);
    }
}
