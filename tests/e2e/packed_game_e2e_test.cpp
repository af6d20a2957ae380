// The vornik program started on packed games made with kpftool: the project files come from a
// pack in the game folder, in pac/, from an update pack, or from the archive appended to the
// executable, and a packed project runs without the compiler link.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/platform.h"
#include "support/project_files.h"

namespace {

namespace fs = std::filesystem;

#ifdef KPFTOOL_BIN

// What a run that found its configuration and catalogue reports next: the command definitions
// are missing (the games here have none).
const std::string kReachedTheMachine = "[kqbin\\kqc.kbn]ファイルが\n存在しません。";

class PackedGameTest : public ::testing::Test {
 protected:
  // Packs the project files in src/ into game/<pack>.
  void Pack(const std::string& pack) {
    fs::create_directories((game_.path() / pack).parent_path());
    ProgramRun run =
        RunProgram({KPFTOOL_BIN, "create", (game_.path() / pack).string(), src_.path().string()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  ProgramRun RunGame(const std::string& program = VORNIK_BIN) {
    return RunProgram({program, "--headless", "--frames", "60", game_.path().string()});
  }
  ScratchDir src_;
  ScratchDir game_;
};

TEST_F(PackedGameTest, RunsFromAPackInTheGameFolderOrInPac) {
  WriteMinimalProject(src_);
  for (std::string pack : {"data.kpf", "pac/data.kpf"}) {
    fs::remove_all(game_.path() / "pac");
    fs::remove(game_.path() / "data.kpf");
    Pack(pack);
    ProgramRun run = RunGame();
    EXPECT_EQ(run.status, 1) << pack;
    // No compiler link was tried (an unpacked project without one shows the licence notice).
    EXPECT_EQ(run.err.find("License Information"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(kReachedTheMachine), std::string::npos) << pack << run.err;
  }
}

TEST_F(PackedGameTest, TheCatalogueComesFromThePackToo) {
  src_.Write("kqbin/kqcfg.kbn", ProjectConfigImage({}));
  Pack("data.kpf");
  ProgramRun run = RunGame();
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("[kqbin\\kqe.kbn]ファイルが\n存在しません。"), std::string::npos)
      << run.err;
}

TEST_F(PackedGameTest, AnUpdatePackReplacesTheConfiguration) {
  WriteMinimalProject(src_);
  Pack("data.kpf");
  ProjectConfigFields bad;
  bad.width = 9000;  // out of range: the start stops on it
  src_.Write("kqbin/kqcfg.kbn", ProjectConfigImage(bad));
  ProgramRun update = RunProgram({KPFTOOL_BIN, "update", (game_.path() / "update1.kpf").string(),
                                  src_.path().string(), (game_.path() / "data.kpf").string()});
  ASSERT_EQ(update.status, 0) << update.err;
  ProgramRun run = RunGame();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.find(kReachedTheMachine), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("[内部エラー]"), std::string::npos) << run.err;
}

TEST_F(PackedGameTest, RunsAsOneExecutable) {
  WriteMinimalProject(src_);
  Pack("data.kpf");
  fs::path game = game_.path() / "game";
  ProgramRun append = RunProgram(
      {KPFTOOL_BIN, "append", VORNIK_BIN, (game_.path() / "data.kpf").string(), game.string()});
  ASSERT_EQ(append.status, 0) << append.err;
  // Only the executable's own archive counts: a pack beside it with a configuration that would
  // stop the start is not searched.
  fs::remove(game_.path() / "data.kpf");
  ProjectConfigFields bad;
  bad.width = 9000;
  src_.Write("kqbin/kqcfg.kbn", ProjectConfigImage(bad));
  Pack("other.kpf");
  ProgramRun run = RunGame(game.string());
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(kReachedTheMachine), std::string::npos) << run.err;
  ProgramRun plain = RunGame();  // the engine without an archive does take that pack
  EXPECT_EQ(plain.status, 1);
  EXPECT_EQ(plain.err.find(kReachedTheMachine), std::string::npos) << plain.err;
}

#endif

}  // namespace
