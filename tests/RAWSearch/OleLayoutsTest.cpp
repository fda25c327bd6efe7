// Office compound files made by LibreOffice (tests/fixtures/raw/doc_512)
// and xlwt (compound_512) laid out as a damaged disk leaves them, and with one structure of theirs
// damaged in place. Other data written over the middle of one leaves its
// header and, often, its tables in place; what shows it is a stream whose
// records no longer hold what they state.

#include <gtest/gtest.h>

#include <algorithm>

#include "ByteOrder.h"
#include "CorpusLayouts.h"
#include "FileOLEAnalyser.h"
#include "OleContainer.h"
#include "OleStreamChecks.h"
#include "RawFileBuffer.h"

using namespace harbex::test;

namespace {

// Split, a file's directory lies in its other piece, so no file is made of
// its first; overwritten, its main stream's records (or the tables) no longer
// hold. The presentation carries a summary picture of plain pixels, which
// nothing can check: it keeps its length but is never whole.
std::vector<Row> CompoundRows() {
    const char* name = "Bob Stone_Quarterly Report_2024-04-0";
    return {
        {"DOC",
         name,
         {Whole(14336), Whole(14336), Partly(13312), Partly(14336), Partly(7168), None()}},
        {"XLS", name, {Whole(7168), Whole(7168), Partly(6144), Partly(7168), Partly(3584), None()}},
        {"PPT",
         name,
         {Partly(459264), Partly(459264), Partly(458240), Partly(459264), Partly(229376), None()}},
    };
}

struct Damage {
    const char* type;
    const char* what;
    // Changes the file's bytes in place.
    void (*apply)(Bytes& file);
};

void Set32(Bytes& file, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        file[at + i] = uint8_t(value >> (8 * i));
}

size_t DirectoryOffset(const Bytes& file) {
    return (size_t{ReadLE32(file.data() + 48)} + 1) * 512;
}

Bytes FixtureFile(const char* type) {
    const std::vector<CorpusFile> files = LoadCorpusOfType("doc_512", type);
    return files.size() == 1 ? files[0].bytes : Bytes();
}

// The named stream of a compound file in memory.
Bytes StreamOf(const Bytes& file, const char* name) {
    MemoryDevice device(file, kSector);
    RawFileBuffer reader(&device, 0);
    const std::optional<OleContainer> container = OleContainer::Open(reader, file.size());
    Bytes stream;
    const OleContainer::Entry* entry = container ? container->FindStream(name) : nullptr;
    if (entry == nullptr || !container->ReadStream(*entry, stream))
        ADD_FAILURE() << "no stream " << name;
    return stream;
}

}  // namespace

TEST(OleLayouts, WholeOnlyWhereTablesAndMainStreamHold) {
    std::vector<CorpusFile> files;
    for (const char* type : {"DOC", "XLS", "PPT"}) {
        for (CorpusFile& file : LoadCorpusOfType("doc_512", type))
            files.push_back(std::move(file));
    }
    ASSERT_EQ(files.size(), 3u);
    CheckCorpusLayouts(files, CompoundRows());
}

// Workbooks of another writer, whose streams are padded with zeros past
// their last EOF, a small one's up to 4096 bytes. Their tables lie
// at their end, so one cut by the device's end has nothing after its header
// that checks and is no file.
TEST(OleLayouts, AnotherWritersWorkbooks) {
    const std::vector<CorpusFile> books = LoadCorpusOfType("compound_512", "XLS");
    ASSERT_EQ(books.size(), 2u);
    for (const CorpusFile& book : books) {
        const int64_t size = int64_t(book.bytes.size());
        CheckCorpusLayouts(
            {book},
            {{"XLS", "-", {Whole(size), Whole(size), None(), Partly(size), None(), None()}}});
    }
}

// LibreOffice's document and workbook with their streams laid out anew by
// gsf (intact_512), which orders the directory otherwise and puts its tables
// last: whole where intact, by the same walk.
TEST(OleLayouts, GsfWrittenFiles) {
    std::vector<CorpusFile> files = LoadCorpusOfType("intact_512", "DOC");
    for (CorpusFile& book : LoadCorpusOfType("intact_512", "XLS"))
        files.push_back(std::move(book));
    ASSERT_EQ(files.size(), 2u);
    const char* name = "Bob Stone_Quarterly Report_2024-04-0";
    CheckCorpusLayouts(
        files, {{"DOC", name, {Whole(13824), Whole(13824), None(), Partly(13824), None(), None()}},
                {"XLS", name, {Whole(6656), Whole(6656), None(), Partly(6656), None(), None()}}});
}

// A table or directory entry damaged where it lies, the rest of the file
// intact: the file keeps its length and is counted partly.
TEST(OleLayouts, DamagedTableLeavesFilePartly) {
    const Damage damages[] = {
        {"DOC", "a FAT entry points past the file",
         [](Bytes& file) {
             const size_t fat = (size_t{ReadLE32(file.data() + 76)} + 1) * 512;
             Set32(file, fat + 4 * 8, 5000);
         }},
        {"XLS", "a stream is longer than its chain",
         [](Bytes& file) { Set32(file, DirectoryOffset(file) + 128 + 120, 3202 + 640); }},
        {"XLS", "a directory entry of no known type",
         [](Bytes& file) { file[DirectoryOffset(file) + 128 + 66] = 7; }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(std::string(damage.type) + ": " + damage.what);
        Bytes file = FixtureFile(damage.type);
        ASSERT_FALSE(file.empty());
        damage.apply(file);
        Bytes image = RandomImage(kSector, kImageSectors, {}, 5);
        Place(image, kAt * kSector, file);
        const auto carved = CarveImage(image, kSector);
        const auto found = carved.find(kAt);
        ASSERT_NE(found, carved.end());
        EXPECT_EQ(found->second.size, int64_t(file.size()));
        EXPECT_TRUE(found->second.partial);
    }
}

// A workbook whose main stream's first record is damaged in place: its
// tables and directory place its end, found there, but its content does not
// check, which is what the file says, not that its end was not found.
TEST(OleLayouts, AMainStreamThatDoesNotCheckIsFoundToItsEnd) {
    Bytes xls = FixtureFile("XLS");
    ASSERT_FALSE(xls.empty());
    const Bytes workbook = StreamOf(xls, "Workbook");
    ASSERT_GE(workbook.size(), 64u);
    const auto at =
        std::search(xls.begin() + 512, xls.end(), workbook.begin(), workbook.begin() + 64);
    ASSERT_NE(at, xls.end());
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "intact");
        Bytes file = xls;
        if (damaged)
            Set32(file, size_t(at - xls.begin()), 0x00100000);
        MemoryDevice device(file, kSector);
        FileOLEAnalyser analyser;
        CRawFileInfo record;
        record.startSector = 0;
        ASSERT_EQ(analyser.GetRawFileSize(record, &device), 1u);
        EXPECT_EQ(record.size, int64_t(file.size()));
        EXPECT_EQ(record.endProven, !damaged);
        EXPECT_EQ(record.contentFails, damaged);
    }
}

// Each main stream as LibreOffice wrote it holds; one record of it damaged
// in place does not.
TEST(OleLayouts, MainStreamRecordsShowDamage) {
    using namespace ole_streams;
    const Bytes doc = FixtureFile("DOC");
    const Bytes xls = FixtureFile("XLS");
    const Bytes ppt = FixtureFile("PPT");
    const Bytes word = StreamOf(doc, "WordDocument");
    const Bytes table = StreamOf(doc, "1Table");
    const Bytes workbook = StreamOf(xls, "Workbook");
    const Bytes presentation = StreamOf(ppt, "PowerPoint Document");
    const Bytes user = StreamOf(ppt, "Current User");
    ASSERT_TRUE(WordDocumentHolds(word, {}, table));
    ASSERT_TRUE(WorkbookHolds(workbook));
    ASSERT_TRUE(PresentationHolds(presentation, user));

    const auto damaged = [](Bytes bytes, size_t at, uint32_t value) {
        Set32(bytes, at, value);
        return bytes;
    };
    const uint32_t firstLength = ReadLE32(presentation.data() + 4);
    const uint32_t clxAt = ReadLE32(word.data() + 154 + 8 * 33);
    struct Case {
        const char* what;
        bool holds;
    };
    const Case cases[] = {
        {"workbook: a record's length past the format's limit",
         WorkbookHolds(damaged(workbook, 0, 0x90000809))},
        {"workbook: the first record is no BOF", WorkbookHolds(damaged(workbook, 0, 0x00100000))},
        {"workbook: the last EOF gone", WorkbookHolds(Bytes(workbook.begin(), workbook.end() - 4))},
        {"presentation: a container longer than the stream",
         PresentationHolds(damaged(presentation, 4, firstLength + 8), user)},
        {"presentation: the current edit not at a record",
         PresentationHolds(presentation, damaged(user, 16, ReadLE32(user.data() + 16) + 2))},
        {"word: the FIB's mark", WordDocumentHolds(damaged(word, 0, 0), {}, table)},
        {"word: the piece table past the table stream",
         WordDocumentHolds(damaged(word, 154 + 8 * 33, uint32_t(table.size())), {}, table)},
        {"word: a piece's text past the document",
         WordDocumentHolds(word, {}, damaged(table, clxAt + 5 + 8 + 2, 0x00FFFFFF))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(c.holds) << c.what;
}
