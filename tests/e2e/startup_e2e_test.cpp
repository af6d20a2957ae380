// The vornik program started on game folders: unpacked projects with and without a compiler
// (the stand-in link program), the compiler link's failure paths and its hand-over, and an
// executable whose appended-archive trailer is damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/entry.h"
#include "platform/headless/headless.h"
#include "support/project_files.h"

namespace {

#ifdef LINKSTUB_BIN

// Builds the command line from the binary, headless mode with a 60-frame limit, any extra flags
// and then the game folder; the folder always comes last, so extra flags must be options.
ProgramRun RunVornikProgram(const ScratchDir& dir, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {VORNIK_BIN, "--headless", "--frames", "60"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back(dir.path().string());
  return RunProgram(argv);
}

TEST(UnpackedProject, WithoutCompilerShowsTheLicenceNotice) {
  ScratchDir dir;
  WriteMinimalProject(dir);
  ProgramRun run = RunVornikProgram(dir);
  // rfind at position 0 only matches at the very start, so the error output must begin with the
  // notice's title and heading rather than merely contain them.
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("[License Information]\n■ライセンスについて", 0), 0u) << run.err;
}

TEST(UnpackedProject, CompiledWithoutFilesReachesTheVirtualMachine) {
  ScratchDir dir;
  WriteMinimalProject(dir);
  // The stub reports a successful compile but hands over no files, so startup carries on into the
  // virtual machine, which then cannot find its compiled script file.
  InstallLinkStub(dir, "result 1\n");
  ProgramRun run = RunVornikProgram(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("[VORNIK Debug Info.]\n[kqbin\\kqc.kbn]ファイルが\n存在しません。"),
            std::string::npos)
      << run.err;
}

TEST(UnpackedProject, HandedOverConfigurationIsChecked) {
  // The compiler's kqcfg.kbn comes before the loose one; its width is out of range, reported
  // before the catalogue exists (so with the default text).
  ScratchDir dir;
  WriteMinimalProject(dir);
  ProjectConfigFields bad;
  bad.width = 9000;
  dir.Write("build/kqcfg.kbn", ProjectConfigImage(bad));
  // The stub maps the name kqbin\kqcfg.kbn to the bad build file, so this handed-over
  // configuration is read ahead of the loose one that WriteMinimalProject wrote.
  InstallLinkStub(dir, "file kqbin\\kqcfg.kbn build/kqcfg.kbn\n");
  ProgramRun run = RunVornikProgram(dir);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("[内部エラー]\n\nエラー文字列の指定ミスです。"), std::string::npos)
      << run.err;
}

// The link run inside this process, on the headless backend.
class LinkTest : public ::testing::Test {
 protected:
  LinkTest() : guard_(dir_.path()), engine_(platform_) {
    ComputePaths(engine_, VORNIK_BIN, dir_.path().string());
  }
  // Declaration order matters: dir_ exists before guard_ enters it and platform_ before engine_
  // takes it, and destruction in reverse leaves the folder only after the engine is gone.
  ScratchDir dir_;
  CurrentDirGuard guard_;
  HeadlessPlatform platform_;
  Engine engine_;
};

TEST_F(LinkTest, HandedOverCatalogueIsTheOneUsed) {
  std::vector<std::pair<int32_t, std::string>> loose = {{500000, "loose text"}};
  WriteMinimalProject(dir_, {}, loose);
  dir_.Write("out/kqe.kbn",
             CatalogueImage({{500000, Utf8ToSjis("コンパイラの %s")}, {104060, "ignored"}}));
  dir_.Write("out/a.png", "picture");
  // The handed-over names are given in mixed case with a slash; the expected stored name is
  // lowercased with a backslash, and the file is classed as PNG.
  InstallLinkStub(dir_, "file kqbin\\KQE.kbn out/kqe.kbn\nfile cg/A.png out/a.png\n");
  ASSERT_EQ(EstablishCompilerLink(engine_), 0);
  ASSERT_EQ(engine_.storage.files.compiler_files.size(), 2u);
  EXPECT_EQ(engine_.storage.files.compiler_files[1].name, "cg\\a.png");
  EXPECT_EQ(engine_.storage.files.compiler_files[1].kind, kKindPng);
  EXPECT_TRUE(engine_.core.startup_tables_built) << "tables are built while the compiler works";
  // The catalogue also lists 104060, yet the lookup below still yields the built-in text, so that
  // code does not come from the handed-over catalogue.
  ASSERT_EQ(LoadErrorCatalogue(engine_), 0);
  // Putting "x" into the catalogue's %s pattern gives the expected last_text.
  ReportError(engine_, 500000, 0, {"x"});
  EXPECT_EQ(engine_.core.error.last_text, Utf8ToSjis("コンパイラの x"));
  EXPECT_EQ(LookupErrorText(engine_, 104060), Utf8ToSjis("[%s]ファイルが\n存在しません。"));
}

TEST_F(LinkTest, FailurePaths) {
  struct Case {
    const char* what;
    const char* config;  // nullptr: no link program at all
    int result;
    const char* message;  // UTF-8; nullptr: no dialog
  };
  const Case cases[] = {
      {"no compiler", nullptr, 1, nullptr},  // the licence notice (a report, not a message box)
      {"failed compile", "result 0\n", 1, nullptr},
      {"ends before ready", "end-before-ready\n", 1, nullptr},
      {"compiled, no files", "result 1\n", 0, nullptr},
  };
  // Each case gets a fresh platform and engine so dialogs and errors do not carry over; removing
  // system first deletes any stub from the case before, so the nullptr case really has no link
  // program.
  for (const Case& c : cases) {
    HeadlessPlatform platform;
    Engine engine(platform);
    ComputePaths(engine, VORNIK_BIN, dir_.path().string());
    std::filesystem::remove_all(dir_.path() / "system");
    if (c.config != nullptr) InstallLinkStub(dir_, c.config);
    // Of these cases, only a successful compile with no files returns 0; none of them leaves
    // compiler files behind.
    EXPECT_EQ(EstablishCompilerLink(engine), c.result) << c.what;
    EXPECT_TRUE(engine.storage.files.compiler_files.empty()) << c.what;
    if (c.config == nullptr) {
      EXPECT_EQ(engine.core.error.last_code, 100000);
      EXPECT_EQ(engine.core.error.title, "License Information");
    } else {
      EXPECT_TRUE(platform.shown_dialogs().empty()) << c.what;
    }
  }
  // A file that cannot be started: the message, and the end.
  dir_.Write("system/DEZez/DEZez", "not a program");
  // Read-only permission removes execute rights, so starting the file fails; unlike the cases
  // above, this shows exactly one dialog.
  std::filesystem::permissions(dir_.path() / "system/DEZez/DEZez",
                               std::filesystem::perms::owner_read);
  HeadlessPlatform platform;
  Engine engine(platform);
  ComputePaths(engine, VORNIK_BIN, dir_.path().string());
  EXPECT_EQ(EstablishCompilerLink(engine), 1);
  ASSERT_EQ(platform.shown_dialogs().size(), 1u);
  EXPECT_EQ(platform.shown_dialogs()[0].text,
            Utf8ToSjis("VORNIKコンパイラを起動できませんでした。"));
}

TEST_F(LinkTest, CompilerChoosesTheCurrentFolder) {
  std::filesystem::create_directories(dir_.path() / "Work" / "Here");
  // The stub names the folder in lower case while the folder on disk is mixed-case, so the link
  // has to match it ignoring case before changing the current directory.
  InstallLinkStub(dir_, "folder " + (dir_.path() / "work" / "here").string() + "\n");
  ASSERT_EQ(EstablishCompilerLink(engine_), 0);
  EXPECT_EQ(std::filesystem::current_path(), dir_.path() / "Work" / "Here")
      << "the folder is found ignoring case";
}

TEST(LinkData, MalformedRecordsAreRefused) {
  HeadlessPlatform platform;
  Engine engine(platform);
  std::vector<uint8_t> block(16, 0);
  // StoreLe32 writes a little-endian 32-bit length; 200 is more than the 16-byte block holds, so
  // the parse fails and no file is kept.
  StoreLe32(block.data(), 200);  // a name longer than the block
  EXPECT_FALSE(TakeCompiledFiles(engine, block.data(), static_cast<uint32_t>(block.size()), 1));
  EXPECT_TRUE(engine.storage.files.compiler_files.empty());
  // Eleven bytes: a 4-byte length 2 with the name bytes 'a' and 0, then a 4-byte length 1 with the
  // byte 'z'; one record fits exactly, so a count of 2 runs out of bytes.
  std::vector<uint8_t> one = {2, 0, 0, 0, 'a', 0, 1, 0, 0, 0, 'z'};
  EXPECT_TRUE(TakeCompiledFiles(engine, one.data(), static_cast<uint32_t>(one.size()), 1));
  EXPECT_FALSE(TakeCompiledFiles(engine, one.data(), static_cast<uint32_t>(one.size()), 2))
      << "the count promises more than the block holds";
}

#endif  // LINKSTUB_BIN

TEST(Executable, DamagedTrailerShowsFs) {
  ScratchDir dir;
  WriteMinimalProject(dir);
  std::filesystem::copy_file(VORNIK_BIN, dir.path() / "game");
  // A marker followed by ten zero bytes; appended to a copy of the binary, it sends startup down
  // the appended-archive path, which rejects it.
  std::vector<uint8_t> trailer = {'K', 'Q', '_', 'R', 'E', 'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  {
    std::ofstream out(dir.path() / "game", std::ios::binary | std::ios::app);
    out.write(reinterpret_cast<const char*>(trailer.data()), trailer.size());
  }
  ProgramRun run = RunProgram({(dir.path() / "game").string(), "--headless"});
  EXPECT_EQ(run.status, 1);
  // The whole error output must be exactly this short text.
  EXPECT_EQ(run.err, "FS\n\n");
}

TEST(Executable, BadUsage) {
  // A frame count that is not a number is a usage error with status 2, unlike the run failures
  // above, which end with 1.
  ProgramRun run = RunProgram({VORNIK_BIN, "--frames", "many"});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage: vornik"), std::string::npos);
  ScratchDir dir;
  // A game folder that does not exist is also refused as bad usage.
  run = RunProgram({VORNIK_BIN, "--headless", (dir.path() / "absent").string()});
  EXPECT_EQ(run.status, 2);
}

}  // namespace
