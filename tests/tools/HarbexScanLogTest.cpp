#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace harbex::test;

// The engine's log goes to the user's state folder: a scan and a recovery
// leave nothing beside the program, wherever it is installed.
TEST(HarbexScanLog, NothingIsWrittenBesideTheProgram) {
    TempDir dir;
    const fs::path program = dir / "bin" / "harbex-scan";
    fs::create_directories(program.parent_path());
    fs::copy_file(ToolPath("harbex-scan"), program);
    const fs::path image = dir / "fat16.img";
    ASSERT_TRUE(DecompressXz(FixturePath("fat/fat16_512.img.xz"), image));
    const fs::path state = dir / "state";
    const CommandResult run =
        RunCommand("XDG_STATE_HOME=" + ShellQuoted(state.string()) + " " +
                   ShellQuoted(program.string()) + " --all --recover " +
                   ShellQuoted((dir / "out").string()) + " " + ShellQuoted(image.string()) +
                   " 2>/dev/null");
    // Not every file is copied: the fixture's deleted F.BIN lost its cluster to a newer file.
    EXPECT_EQ(run.status, 4);
    EXPECT_FALSE(fs::is_empty(dir / "out"));
    size_t besideProgram = 0;
    for (const auto& entry : fs::directory_iterator(program.parent_path()))
        besideProgram += entry.path() != program ? 1 : 0;
    EXPECT_EQ(besideProgram, 0u);
    EXPECT_GT(fs::file_size(state / "harbex" / "sMAC_Harbex.log"), 0u);
}

}  // namespace
