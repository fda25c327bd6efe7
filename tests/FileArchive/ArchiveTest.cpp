/*
 * Exercises the CRSData archive format and the CRC and file helpers under it. The bytes checked
 * here lay out a 132-byte header: signature, version at 16, CRC-16 at 20, status at 24,
 * description length at 28 and text from 32. Frames follow, each a 36-byte header of signature,
 * 16-byte type and 32-bit length, then its body. A writer calls StartRS and WriteFileHeader, then
 * OpenFrame, WriteCurFrame and CloseFrame per frame, then EndRS. A reader opens frames by type and
 * reads them in pieces. Misuse and damage raise CRSException codes, which ErrorOf turns into plain
 * values.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ByteOrder.h"
#include "CRC.h"
#include "CRSData.h"
#include "TestSupport.h"

namespace {

using harbex::test::ReadFile;
using harbex::test::TempDir;
using harbex::test::WriteFile;

// The two types differ in every byte, so a search by type cannot mistake one for the other.
constexpr tagGUIDSIGN kTypeA{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
constexpr tagGUIDSIGN kTypeB{{16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}};

// Returns the code of a CRSException that action throws, or RS_ERROR_NONE when it returns
// normally; any other exception reaches the test.
uint32_t ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CRSException& e) {
        return e.GetErrorcode();
    }
    return RS_ERROR_NONE;
}

// Little-endian store; bytes must hold at least offset + 4 bytes.
void PutLE32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Rewrites the header checksum so that a deliberately changed field passes it.
void Reseal(std::vector<uint8_t>& bytes) {
    // The checksum field is zeroed before the CRC runs over the whole 132-byte header, so the old
    // value never feeds into the new one. The CRC-16 fills only the low half of the 32-bit field.
    PutLE32(bytes, 20, 0);
    CCRC crc;
    PutLE32(bytes, 20, crc.RunCRC16(bytes.data(), FILEHEADER::kSize, 0x8005));
}

// A header with status 1 and the given description, then the frames in order.
void WriteArchive(const std::filesystem::path& path,
                  const std::vector<std::pair<tagGUIDSIGN, std::string>>& frames,
                  const char* description = "") {
    CRSData archive(RS_MODE_WRITE);
    ASSERT_TRUE(archive.StartRS(path.c_str(), 1));
    FILEHEADER header;
    header.status = FILE_STATUS_SAVED;
    ASSERT_TRUE(archive.WriteFileHeader(header));
    ASSERT_TRUE(archive.SetFileDescription(description));
    // Each frame is opened, written in one call and closed before the next, so frames land in list
    // order.
    for (const auto& [type, body] : frames) {
        archive.OpenFrame(type);
        ASSERT_TRUE(archive.WriteCurFrame(body.data(), static_cast<uint32_t>(body.size())));
        archive.CloseFrame();
    }
    archive.EndRS();
}

// Sizes the string from the frame's stored length and reads it in one call, then closes the frame
// so no frame is left open.
std::string ReadWholeFrame(CRSData& archive, const tagGUIDSIGN& type) {
    archive.OpenFrame(type);
    std::string body(archive.GetFrameSize(), '\0');
    archive.ReadCurFrame(body.data(), static_cast<uint32_t>(body.size()));
    archive.CloseFrame();
    return body;
}

TEST(CRC, PublishedCheckValues) {
    CCRC crc;
    const char* check = "123456789";
    // The same object asked for different polynomials in turn.
    EXPECT_EQ(crc.RunCRC16(check, 9, 0x8005), 0xFEE8);  // CRC-16/UMTS
    EXPECT_EQ(crc.RunCRC16(check, 9, 0x1021), 0x31C3);  // CRC-16/XMODEM
    EXPECT_EQ(crc.RunCRC16(check, 9, 0x8005), 0xFEE8);
    // CRC-32 (0x04C11DB7), MSB first, init 0 and no final inversion: the
    // complement of the published CKSUM check value 0x765E7680.
    EXPECT_EQ(crc.RunCRC32(check, 9, 0x04C11DB7), 0x89A1897Fu);
    // Fed in two pieces from the initial value 0xFFFFFFFF: CRC-32/MPEG-2.
    const uint32_t head = crc.RunCRC32(check, 4, 0x04C11DB7, 0xFFFFFFFF);
    EXPECT_EQ(crc.RunCRC32(check + 4, 5, 0x04C11DB7, head), 0x0376E6E7u);
    // With zero bytes the initial value is returned unchanged, 0 by default.
    EXPECT_EQ(crc.RunCRC16(check, 0, 0x8005), 0);
}

TEST(Archive, HeaderIsWrittenFieldByFieldLittleEndian) {
    TempDir dir;
    WriteArchive(dir / "a.rsf", {}, "saved scan");
    std::vector<uint8_t> bytes = ReadFile(dir / "a.rsf");
    // A header with no frames is exactly FILEHEADER::kSize, 132 bytes.
    ASSERT_EQ(bytes.size(), FILEHEADER::kSize);
    EXPECT_EQ(std::memcmp(bytes.data(), _frSignPub.bytes, 16), 0);
    // Version 5800, status 1 and description length 10 for "saved scan", each stored as a 32-bit
    // little-endian word.
    EXPECT_EQ(ReadLE32(&bytes[16]), 5800u);
    EXPECT_EQ(ReadLE32(&bytes[24]), 1u);
    EXPECT_EQ(ReadLE32(&bytes[28]), 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[32]), 10), "saved scan");
    uint32_t stored = ReadLE32(&bytes[20]);
    EXPECT_EQ(stored >> 16, 0u);
    // Recomputing over the unchanged bytes gives the stored value back, so Reseal computes the
    // checksum the same way the writer does.
    Reseal(bytes);
    EXPECT_EQ(ReadLE32(&bytes[20]), stored);

    CRSData archive(RS_MODE_READ);
    ASSERT_TRUE(archive.StartRS((dir / "a.rsf").c_str(), 0));
    EXPECT_TRUE(archive.CheckFile());
    FILEHEADER header;
    EXPECT_TRUE(archive.ReadFileHeader(header));
    EXPECT_EQ(archive.GetStatus(), 1u);
    char text[64];
    ASSERT_TRUE(archive.GetFileDescription(text, sizeof text));
    EXPECT_STREQ(text, "saved scan");
    // A one-byte buffer gets only the terminator: the description is cut to fit, not written past
    // the buffer.
    ASSERT_TRUE(archive.GetFileDescription(text, 1));
    EXPECT_STREQ(text, "");
}

TEST(Archive, DamagedHeaders) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool headerReads;
        bool fileChecks;
        uint32_t statusError;  // raised by GetStatus, or 0 when it answers
        uint32_t status;
    };
    // As these rows show, ReadFileHeader rejects a changed description byte, set high checksum
    // bits and version 5799, but accepts a resealed bad status or signature. CheckFile fails on
    // those two and passes the others. GetStatus raises 2 for status 5 and answers 0 for status 0.
    // A file one byte shorter than the header fails both checks.
    const Case cases[] = {
        {"description byte", [](auto& b) { b[40] ^= 1; }, false, true, 0, 1},
        {"checksum high bits", [](auto& b) { b[23] = 1; }, false, true, 0, 1},
        {"version 5799", [](auto& b) { PutLE32(b, 16, 5799), Reseal(b); }, false, true, 0, 1},
        {"status 0", [](auto& b) { PutLE32(b, 24, 0), Reseal(b); }, true, false, 0, 0},
        {"status 5", [](auto& b) { PutLE32(b, 24, 5), Reseal(b); }, true, false, 2, 0},
        {"signature", [](auto& b) { b[3] ^= 0x80, Reseal(b); }, true, false, 0, 1},
        {"cut to 131 bytes", [](auto& b) { b.resize(131); }, false, false, 0, 0},
    };
    TempDir dir;
    WriteArchive(dir / "good.rsf", {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = ReadFile(dir / "good.rsf");
        // Each case starts again from the good bytes, so damage never carries over from one case
        // to the next.
        c.damage(bytes);
        WriteFile(dir / "bad.rsf", bytes);
        CRSData archive(RS_MODE_READ);
        ASSERT_TRUE(archive.StartRS((dir / "bad.rsf").c_str(), 0));
        EXPECT_EQ(archive.CheckFile(), c.fileChecks);
        FILEHEADER header;
        EXPECT_EQ(archive.ReadFileHeader(header), c.headerReads);
        uint32_t status = 0;
        // status is compared only when GetStatus returned, since a throw leaves it at 0.
        EXPECT_EQ(ErrorOf([&] { status = archive.GetStatus(); }), c.statusError);
        if (c.statusError == 0) {
            EXPECT_EQ(status, c.status);
        }
    }
}

// The header leaves 132 − 32 = 100 bytes for the description, so a length of 101 is out of range
// even though the resealed checksum passes.
TEST(Archive, DescriptionLongerThanItsFieldIsRefused) {
    TempDir dir;
    WriteArchive(dir / "a.rsf", {});
    std::vector<uint8_t> bytes = ReadFile(dir / "a.rsf");
    PutLE32(bytes, 28, 101);
    Reseal(bytes);
    WriteFile(dir / "a.rsf", bytes);
    CRSData archive(RS_MODE_READ);
    ASSERT_TRUE(archive.StartRS((dir / "a.rsf").c_str(), 0));
    char text[200];
    EXPECT_EQ(ErrorOf([&] { archive.GetFileDescription(text, sizeof text); }),
              RS_ERROR_HEADER_RANGE);
}

TEST(Archive, FramesFollowEachOtherAndAreFoundByType) {
    TempDir dir;
    // The body is larger than the archive's buffer, so writing and reading it must pass through
    // the buffer more than once.
    const std::string big(CRSData::kBufferSize + 1000, 'x');
    WriteArchive(dir / "a.rsf", {{kTypeB, "first B"}, {kTypeA, big}, {kTypeB, "second B"}});

    std::vector<uint8_t> bytes = ReadFile(dir / "a.rsf");
    // 132 header bytes, three 36-byte frame headers, and bodies of 7, kBufferSize + 1000 and 8
    // bytes.
    ASSERT_EQ(bytes.size(), 132 + 3 * 36 + 7 + big.size() + 8);
    // Each frame repeats the file's public signature, then its type and length: the first length,
    // 7, sits at 132 + 32 = 164.
    EXPECT_EQ(std::memcmp(&bytes[132], _frSignPub.bytes, 16), 0);
    EXPECT_EQ(std::memcmp(&bytes[148], kTypeB.bytes, 16), 0);
    EXPECT_EQ(ReadLE32(&bytes[164]), 7u);
    // The second frame starts at 132 + 36 + 7 = 175, so its length word is at 207.
    EXPECT_EQ(ReadLE32(&bytes[132 + 36 + 7 + 32]), big.size());

    CRSData archive(RS_MODE_READ);
    ASSERT_TRUE(archive.StartRS((dir / "a.rsf").c_str(), 0));
    // Type A is the second frame; asking for B after it still yields the first B frame, not the
    // one after A.
    EXPECT_EQ(ReadWholeFrame(archive, kTypeA), big);
    EXPECT_EQ(ReadWholeFrame(archive, kTypeB), "first B");

    // A read past the end of the body is cut there; the next one reads nothing.
    archive.OpenFrame(kTypeB);
    // Trace: the read of 4 gives "firs". The read of 8 finds only "t B" left and writes those 3
    // bytes, leaving part[3] as 's'. The third read copies nothing, so both checks see "t Bs".
    char part[8] = "-------";
    EXPECT_TRUE(archive.ReadCurFrame(part, 4));
    EXPECT_TRUE(archive.ReadCurFrame(part, 8));
    EXPECT_EQ(std::string(part, 4), "t Bs");
    EXPECT_TRUE(archive.ReadCurFrame(part, 8));
    EXPECT_EQ(std::string(part, 4), "t Bs");
}

TEST(Archive, MisuseRaisesItsCodeAndLeavesTheArchiveUsable) {
    TempDir dir;
    WriteArchive(dir / "a.rsf", {{kTypeA, "body"}});
    CRSData reader(RS_MODE_READ);
    ASSERT_TRUE(reader.StartRS((dir / "a.rsf").c_str(), 0));
    CRSData writer(RS_MODE_WRITE);
    ASSERT_TRUE(writer.StartRS((dir / "b.rsf").c_str(), 1));
    char byte = 0;
    struct Case {
        const char* what;
        std::function<void()> action;
        uint32_t code;
    };
    // Wrong-mode calls are refused whether or not a frame is open. Writing or sizing with no frame
    // open and asking for an absent type each raise their own code.
    const Case cases[] = {
        {"write on a reader", [&] { reader.WriteCurFrame("x", 1); }, RS_ERROR_WRONG_MODE},
        {"write on a reader's open frame",
         [&] { reader.OpenFrame(kTypeA), reader.WriteCurFrame("x", 1); }, RS_ERROR_WRONG_MODE},
        {"read on a writer", [&] { writer.ReadCurFrame(&byte, 1); }, RS_ERROR_WRONG_MODE},
        {"status of a writer", [&] { writer.GetStatus(); }, RS_ERROR_WRONG_MODE},
        {"status set on a reader", [&] { reader.SetStatus(FILE_STATUS_SAVED); },
         RS_ERROR_WRONG_MODE},
        {"write with no frame", [&] { writer.WriteCurFrame("x", 1); }, RS_ERROR_NO_FRAME_OPEN},
        {"size with no frame", [&] { reader.CloseFrame(), reader.GetFrameSize(); },
         RS_ERROR_NO_FRAME_OPEN},
        {"missing frame", [&] { reader.OpenFrame(kTypeB); }, RS_ERROR_NO_SUCH_FRAME},
    };
    // Every case runs on the same two archives; the checks below show the throws left both usable.
    for (const Case& c : cases)
        EXPECT_EQ(ErrorOf(c.action), c.code) << c.what;

    EXPECT_EQ(ReadWholeFrame(reader, kTypeA), "body");
    // Writing a header through a reader returns false rather than throwing.
    EXPECT_FALSE(reader.WriteFileHeader(FILEHEADER{}));
    writer.OpenFrame(kTypeA);
    EXPECT_TRUE(writer.WriteCurFrame("x", 1));
    EXPECT_TRUE(writer.CloseFrame());
}

TEST(Archive, FrameLengthsThatOverrunTheFileFailCleanly) {
    TempDir dir;
    WriteArchive(dir / "a.rsf", {{kTypeA, "first"}, {kTypeB, "second"}});
    const std::vector<uint8_t> good = ReadFile(dir / "a.rsf");
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
        tagGUIDSIGN wanted;
        uint32_t code;
    };
    // The good file is 132 + 36 + 5 + 36 + 6 = 215 bytes, with the first length word at 164 and
    // the second frame's signature at 173. A length of 100 ends the first body at 268, past 215.
    // Cutting to 193 leaves the second frame 20 of its 36 header bytes, so it is not found.
    // Cutting 2 bytes leaves its 6-byte body at 4: found, but damaged.
    const Case cases[] = {
        // Skipping a frame by a huge length ends the search instead of wrapping around.
        {"huge length before", [](auto& b) { PutLE32(b, 164, 0xFFFFFFF0); }, kTypeB,
         RS_ERROR_NO_SUCH_FRAME},
        {"length past the end", [](auto& b) { PutLE32(b, 164, 100); }, kTypeA,
         RS_ERROR_FRAME_DAMAGED},
        {"body cut short", [](auto& b) { b.resize(b.size() - 2); }, kTypeB, RS_ERROR_FRAME_DAMAGED},
        {"frame header cut short", [](auto& b) { b.resize(132 + 36 + 5 + 20); }, kTypeB,
         RS_ERROR_NO_SUCH_FRAME},
        {"signature damaged", [](auto& b) { b[132 + 36 + 5] ^= 1; }, kTypeB,
         RS_ERROR_NO_SUCH_FRAME},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        c.damage(bytes);
        WriteFile(dir / "bad.rsf", bytes);
        CRSData archive(RS_MODE_READ);
        ASSERT_TRUE(archive.StartRS((dir / "bad.rsf").c_str(), 0));
        EXPECT_EQ(ErrorOf([&] { archive.OpenFrame(c.wanted); }), c.code);
    }
}

TEST(Archive, FileThatShrinksUnderAnOpenFrameGivesAShortRead) {
    TempDir dir;
    WriteArchive(dir / "a.rsf", {{kTypeA, std::string(64, 'y')}});
    CRSData archive(RS_MODE_READ);
    ASSERT_TRUE(archive.StartRS((dir / "a.rsf").c_str(), 0));
    archive.OpenFrame(kTypeA);
    // Keeps 132 + 36 + 10 bytes, so only 10 of the 64 bytes the open frame expects remain and the
    // read comes up short.
    ASSERT_EQ(::truncate((dir / "a.rsf").c_str(), 132 + 36 + 10), 0);
    char body[64];
    EXPECT_EQ(ErrorOf([&] { archive.ReadCurFrame(body, 64); }), RS_ERROR_SHORT_READ);
}

// Offsets are 32-bit: the archive refuses to grow past 4 GiB and to read a
// file above it. Sparse files keep this cheap.
TEST(Archive, RefusesToPassFourGiB) {
    TempDir dir;
    const auto path = dir / "big.rsf";
    WriteArchive(path, {});
    // The file is set 40 bytes short of 0xFFFFFFFF. If the frame is appended there, its 36-byte
    // header and 4 body bytes end exactly at 0xFFFFFFFF: the first write fits and no further byte
    // does.
    ASSERT_EQ(::truncate(path.c_str(), 0xFFFFFFFFll - 40), 0);
    CRSData writer(RS_MODE_WRITE);
    ASSERT_TRUE(writer.StartRS(path.c_str(), 0));
    writer.OpenFrame(kTypeA);
    EXPECT_TRUE(writer.WriteCurFrame("1234", 4));
    // Refused writes return false, while closing or opening a frame past the limit throws
    // RS_ERROR_TOO_LARGE.
    EXPECT_FALSE(writer.WriteCurFrame("1234", 4));
    EXPECT_FALSE(writer.WriteCurFrame("1", 1));
    EXPECT_EQ(ErrorOf([&] { writer.CloseFrame(); }), RS_ERROR_TOO_LARGE);
    EXPECT_EQ(ErrorOf([&] { writer.OpenFrame(kTypeB); }), RS_ERROR_TOO_LARGE);
    writer.EndRS();

    // Exactly 4 GiB, one byte past what a 32-bit offset reaches, is refused at open.
    ASSERT_EQ(::truncate(path.c_str(), 0x100000000ll), 0);
    CRSData reader(RS_MODE_READ);
    EXPECT_FALSE(reader.StartRS(path.c_str(), 0));
}

TEST(StdFile, OpenModesAndSeeks) {
    TempDir dir;
    const auto path = dir / "f";
    CStdFile file;
    EXPECT_FALSE(file.Open(path.c_str(), 0));  // missing, read-only
    EXPECT_FALSE(file.Open(path.c_str(), 5));
    ASSERT_TRUE(file.Open(path.c_str(), CStdFile::kReadWriteTruncate));
    EXPECT_TRUE(file.Write("abcdef", 6));
    EXPECT_TRUE(file.SeekToBegin());
    char text[8] = {};
    // Asking for 8 returns the 6 bytes there are; the zeroed buffer supplies the terminator.
    EXPECT_EQ(file.Read(text, 8), 6u);
    EXPECT_STREQ(text, "abcdef");
    int64_t length = 0;
    EXPECT_TRUE(file.GetFileLength(&length));
    EXPECT_EQ(length, 6);
    file.Close();
    // A closed file reads 0 bytes and refuses writes instead of throwing.
    EXPECT_EQ(file.Read(text, 1), 0u);
    EXPECT_FALSE(file.Write("x", 1));
}

// A saved result lists the names on a disk: it gets the user's umask like
// any other file, and a file written over keeps the mode it had.
TEST(Archive, FileModeFollowsTheUmask) {
    TempDir dir;
    // A new file gets 0666 with the umask bits cleared: 022 gives 0644, 077 gives 0600 and 002
    // gives 0664. With umask 000 a new file would be 0666, so the 0640 row shows that a file
    // written over keeps its existing mode.
    const struct {
        mode_t umask;
        std::filesystem::perms existing;  // none: a new file
        std::filesystem::perms expected;
    } cases[] = {
        {022, std::filesystem::perms::none, std::filesystem::perms(0644)},
        {077, std::filesystem::perms::none, std::filesystem::perms(0600)},
        {002, std::filesystem::perms::none, std::filesystem::perms(0664)},
        {000, std::filesystem::perms(0640), std::filesystem::perms(0640)},
    };
    int index = 0;
    for (const auto& c : cases) {
        const auto path = dir / ("result" + std::to_string(index++));
        if (c.existing != std::filesystem::perms::none) {
            WriteFile(path, {1, 2, 3});
            std::filesystem::permissions(path, c.existing);
        }
        // The umask is changed only around StartRS, which creates the file, and restored before
        // the ASSERT, so a failure cannot leave the changed umask for later tests.
        const mode_t previous = ::umask(c.umask);
        CRSData archive(RS_MODE_WRITE);
        const bool started = archive.StartRS(path.c_str(), 1);
        ::umask(previous);
        ASSERT_TRUE(started);
        archive.EndRS();
        // Only permission bits are compared; std::oct prints the umask in octal on failure.
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  c.expected)
            << std::oct << c.umask;
    }
}

}  // namespace
