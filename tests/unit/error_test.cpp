// The error reporter: catalogue rules, built-in texts, position prefix, safe formatting.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/engine.h"
#include "core/entry.h"
#include "platform/headless/headless.h"
#include "support/project_files.h"
#include "support/test_engine.h"

namespace {

// A code listed twice keeps its first text, so 500 gives "first %d" and never "second". Code
// 104060 has a built-in text that overrides the catalogue's, and an unknown code such as 777 gets
// the built-in internal-error text.
TEST(ErrorCatalogue, FirstEntryWinsAndBuiltInTextsWin) {
  HeadlessPlatform platform;
  Engine engine(platform);
  ASSERT_TRUE(ParseErrorCatalogue(
      engine.core.error.catalogue,
      CatalogueImage({{500, "first %d"}, {500, "second"}, {104060, "catalogue text"}})));
  EXPECT_EQ(LookupErrorText(engine, 500), "first %d");
  EXPECT_EQ(LookupErrorText(engine, 104060), Utf8ToSjis("[%s]ファイルが\n存在しません。"));
  EXPECT_EQ(
      LookupErrorText(engine, 777),
      Utf8ToSjis("[内部エラー]"
                 "\n\nエラー文字列の指定ミスです。\nシステム開発者までお問い合わせください。"));
}

TEST(ErrorCatalogue, TruncatedImageKeepsEarlierEntries) {
  ErrorCatalogue catalogue;
  std::vector<uint8_t> image = CatalogueImage({{1, "one"}, {2, "two"}});
  // Dropping the final byte leaves the second text unterminated. Parsing then fails but keeps what
  // it read before that point, so only code 1 with "one" remains.
  image.pop_back();  // the last text loses its NUL
  EXPECT_FALSE(ParseErrorCatalogue(catalogue, image));
  ASSERT_EQ(catalogue.codes.size(), 1u);
  EXPECT_EQ(catalogue.texts[0], "one");
}

// The first report (end value 0) formats "bad %s at %d" with its arguments and opens the one
// dialog. The second call still overwrites end_request with 1 but shows nothing more.
TEST(ErrorReport, OnlyFirstReportShownButEveryEndValueStored) {
  HeadlessPlatform platform;
  Engine engine(platform);
  ParseErrorCatalogue(engine.core.error.catalogue, CatalogueImage({{500, "bad %s at %d"}}));
  ReportError(engine, 500, 0, {"x", 7});
  EXPECT_EQ(engine.core.error.end_request, 0);
  EXPECT_EQ(engine.core.error.last_text, "bad x at 7");
  ReportErrorAt(engine, 500, 1, {"y", 8});
  EXPECT_EQ(engine.core.error.end_request, 1);
  ASSERT_EQ(platform.shown_dialogs().size(), 1u);
  EXPECT_EQ(platform.shown_dialogs()[0].text, "bad x at 7");
  EXPECT_EQ(platform.shown_dialogs()[0].caption, "VORNIK Debug Info.");
}

TEST(ErrorReport, LicenceNoticeHasItsTitle) {
  HeadlessPlatform platform;
  Engine engine(platform);
  // Code 100000 brings its own caption and a text that begins with a fixed heading; rfind at
  // position 0 is used as a prefix test.
  ReportError(engine, 100000, 1);
  ASSERT_EQ(platform.shown_dialogs().size(), 1u);
  EXPECT_EQ(platform.shown_dialogs()[0].caption, "License Information");
  EXPECT_EQ(platform.shown_dialogs()[0].text.rfind(Utf8ToSjis("■ライセンスについて"), 0), 0u);
}

// Specifiers without a matching argument stay as written ("a and %s"), and %% collapses to %.
// Width and left-justification are applied. %X of -1 gives the 32-bit FFFFFFFF, while %llx of a
// 64-bit -1 gives sixteen f's. %u of -1 wraps to 4294967295. An argument is printed by its own
// type whatever the specifier says, and %n and %p are copied unchanged.
TEST(FormatSafe, SubstitutesOnlyWhatItHas) {
  struct Case {
    std::string format;
    std::vector<ErrorArg> args;
    std::string expected;
  };
  const Case cases[] = {
      {"%d items", {ErrorArg(int64_t{42})}, "42 items"},
      {"%s and %s", {ErrorArg("a")}, "a and %s"},
      {"%d%%", {ErrorArg(5)}, "5%"},
      {"%5d|%-3s|", {ErrorArg(12), ErrorArg("ab")}, "   12|ab |"},
      {"%x %X", {ErrorArg(255), ErrorArg(-1)}, "ff FFFFFFFF"},
      {"%llx", {ErrorArg(int64_t{-1})}, "ffffffffffffffff"},
      {"%I64d", {ErrorArg(int64_t{1} << 40)}, "1099511627776"},
      {"%ld", {ErrorArg(-3)}, "-3"},
      {"%u", {ErrorArg(-1)}, "4294967295"},
      {"%d", {ErrorArg("text")}, "text"},  // printed by its real type
      {"%s", {ErrorArg(9)}, "9"},
      {"%c", {ErrorArg(65)}, "A"},
      {"100%", {}, "100%"},
      {"%n %p", {ErrorArg(1)}, "%n %p"},
  };
  for (const Case& c : cases) {
    std::string result;
    // Passes the case's arguments as a brace list of the same length; no case has more than two.
    switch (c.args.size()) {
      case 0:
        result = FormatSafe(c.format, {}, 1024);
        break;
      case 1:
        result = FormatSafe(c.format, {c.args[0]}, 1024);
        break;
      default:
        result = FormatSafe(c.format, {c.args[0], c.args[1]}, 1024);
        break;
    }
    EXPECT_EQ(result, c.expected) << c.format;
  }
  // A 2000-character format with a limit of 1024 comes back as 1023 characters, one under the
  // limit.
  EXPECT_EQ(FormatSafe(std::string(2000, 'a'), {}, 1024).size(), 1023u);
}

// The editor is recognised from the file name of its path, whatever the folder or letter case. One
// editor takes the line after the file as -Y=, another takes it before the file as /jl=, and an
// unknown program gets only the file.
TEST(EditorArguments, KnownEditorsGetTheirLineOptions) {
  EXPECT_EQ(EditorArguments("C:\\tools\\sakura.exe", "p.txt", 12),
            (std::vector<std::string>{"p.txt", "-Y=12"}));
  EXPECT_EQ(EditorArguments("/usr/bin/TERAPAD.EXE", "p.txt", 3),
            (std::vector<std::string>{"/jl=3", "p.txt"}));
  EXPECT_EQ(EditorArguments("/usr/bin/gedit", "p.txt", 3), (std::vector<std::string>{"p.txt"}));
}

}  // namespace

namespace {

// Records what the Edit button asks of the platform.
class EditorPlatform : public HeadlessPlatform {
 public:
  // Records the path it is asked about and answers with a program whose name is a recognised
  // editor, so the started arguments include a line option.
  std::string AssociatedProgram(const std::string& host_path) override {
    asked = host_path;
    return "/opt/editors/sakura.exe";
  }
  // Records the launch instead of running anything and reports success.
  bool StartProcess(const std::string& program, const std::vector<std::string>& args) override {
    started_program = program;
    started_args = args;
    return true;
  }
  std::string asked;
  std::string started_program;
  std::vector<std::string> started_args;
};

TEST(ErrorDialog, EditOpensTheScriptWhereItReallyIs) {
  ScratchDir dir;
  dir.Write("Scripts/Main.vks", "script");
  EditorPlatform platform;
  Engine engine(platform);
  ComputePaths(engine, "/usr/games/vornik", dir.path().string());
  // The base folder is lower-cased and the script list names the file in its own case.
  engine.core.error.position_file = "scripts\\MAIN.vks";
  engine.core.error.position_line = 12;
  OpenErrorPositionInEditor(&engine);
  std::string real = (dir.path() / "Scripts" / "Main.vks").string();
  EXPECT_EQ(platform.asked, real);
  EXPECT_EQ(platform.started_program, "/opt/editors/sakura.exe");
  EXPECT_EQ(platform.started_args, (std::vector<std::string>{real, "-Y=12"}));
}

TEST(Shutdown, RestartStartsTheProgramAgain) {
  HeadlessPlatform platform;
  Engine engine(platform);
  engine.core.restart_argv = {"/usr/games/vornik", "game"};
  // Shutdown alone does not restart, even with restart_argv set; a restart is requested only after
  // RequestQuit(engine, true, 1).
  Shutdown(engine);
  EXPECT_FALSE(platform.restart_requested());
  RequestQuit(engine, true, 1);
  Shutdown(engine);
  EXPECT_TRUE(platform.restart_requested());
}

}  // namespace
