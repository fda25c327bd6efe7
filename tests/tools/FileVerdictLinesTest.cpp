// harbex-scan --recover names, after its summary, each file it copied partly
// or not at all, with its path in the destination and its reason; files it
// copied whole are not named.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "HarbexRecoverRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::test;

TEST(FileVerdictLines, EachFileNotCopiedWholeIsNamedOnceWithItsReason) {
    TempDir work;
    const fs::path image = work / "fat16.img";
    ASSERT_TRUE(DecompressXz(FixturePath("fat/fat16_512.img.xz"), image));
    const fs::path out = work / "out";
    const RecoverRun run = RecoverAll(image, out, "--quick");
    EXPECT_EQ(run.status, 4) << run.err;

    // Listed in the order of the listing; the two deleted files copied
    // whole (#LD.TXT and first file.txt) are not named.
    const std::string in = out.string() + "/HARBEX16(FAT_FAT32)/";
    const std::string partly = ": written in part: its content cannot confirm where it lies\n";
    const std::string tail =
        "recovered 14 whole, 4 partly, 1 not at all\n"
        "1 file not written: overwritten by newer data\n"
        "4 files written in part: its content cannot confirm where it lies\n" +
        in + "#ONE.TXT" + partly +                                          //
        in + "Fragments/#.BIN: not written: overwritten by newer data\n" +  //
        in + "Fragments/fragmented deleted.bin" + partly +                  //
        in + "Trash folder/#ECOND.TXT" + partly +                           //
        in + "deleted contiguous file.bin" + partly;
    ASSERT_GE(run.err.size(), tail.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - tail.size()), tail);

    // What the lines say is what lies in the destination: the files written
    // in part are there, the one not written is not.
    const std::map<std::string, fs::path> copied = FilesBelow(out);
    EXPECT_EQ(copied.size(), 18u);
    for (const char* name : {"#ONE.TXT", "Fragments/fragmented deleted.bin",
                             "Trash folder/#ECOND.TXT", "deleted contiguous file.bin"})
        EXPECT_EQ(copied.count(std::string("HARBEX16(FAT_FAT32)/") + name), 1u) << name;
    EXPECT_EQ(copied.count("HARBEX16(FAT_FAT32)/Fragments/#.BIN"), 0u);
}

}  // namespace
