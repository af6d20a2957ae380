// Entry and start-up on the headless backend: the command line, single instance, the appended
// archive trailer, screen-saver switches, and the failures that end start-up with their messages.
#include <gtest/gtest.h>

#include "core/bytes.h"
#include "core/cli.h"
#include "core/engine.h"
#include "core/entry.h"
#include "platform/headless/headless.h"
#include "support/project_files.h"

namespace {

// ParseCommandLine fills one LaunchOptions from an argv whose first element is the program name.
// The first word that is not an option becomes game_dir. Later words go to args in order, and
// every word after "--" is passed through as an argument even when it looks like an option. The
// hex script key is read regardless of letter case.
TEST(CommandLine, OptionsFolderAndArguments) {
  LaunchOptions o;
  std::string error;
  bool help = false;
  ASSERT_TRUE(ParseCommandLine(
      {"vornik",         "--headless",          "--frames", "60",           "--script-key",
       "0xA1b2",         "--dialog-answer",     "7",        "--trace",      "--screenshot",
       "s.png",          "--audio-out",         "a.wav",    "--audio-fail", "busy",
       "--date",         "2031-05-17T08:09:10", "game",     "/info",        "--",
       "--not-an-option"},
      o, error, help))
      << error;
  EXPECT_TRUE(o.headless);
  EXPECT_EQ(o.frames, 60);
  EXPECT_TRUE(o.has_script_key);
  EXPECT_EQ(o.script_key, 0xa1b2u);
  EXPECT_EQ(o.dialog_answer, 7);
  EXPECT_TRUE(o.trace);
  EXPECT_EQ(o.screenshot, "s.png");
  EXPECT_EQ(o.audio_out, "a.wav");
  // The audio failure is kept as a name and mapped to a device result only by AudioFailureByName,
  // while the "loud" case below shows that an unknown name is already refused while parsing.
  EXPECT_EQ(AudioFailureByName(o.audio_fail), AudioDeviceResult::kAllocated);
  EXPECT_TRUE(o.has_date);
  EXPECT_EQ(o.date_ms, 1936771750000);
  EXPECT_EQ(o.game_dir, "game");
  EXPECT_EQ(o.args, (std::vector<std::string>{"/info", "--not-an-option"}));
  // Each vector must make ParseCommandLine return false on its own. The same o and error are
  // reused across calls, so only the return value is checked here and not what the failed parse
  // left in o. The last three --date cases refuse a day the month lacks, a space in place of the
  // T, and a one-digit field.
  const std::vector<std::vector<std::string>> bad = {
      {"vornik", "--frames"},
      {"vornik", "--frames", "-1"},
      {"vornik", "--script-key", "123456789"},
      {"vornik", "--script-key", "0xg"},
      {"vornik", "--bogus"},
      {"vornik", "--input", "t.txt"},      // a timeline needs the headless backend
      {"vornik", "--audio-out", "a.wav"},  // and so does the sound output
      {"vornik", "--headless", "--audio-fail", "loud"},
      {"vornik", "--date", "2031-05-17T08:09:10"},  // windowed runs read the system clock
      {"vornik", "--headless", "--date", "2031-02-29T08:09:10"},
      {"vornik", "--headless", "--date", "2031-05-17 08:09:10"},
      {"vornik", "--headless", "--date", "2031-5-17T08:09:10"},
  };
  for (const auto& argv : bad) EXPECT_FALSE(ParseCommandLine(argv, o, error, help)) << argv.back();
}

// Writes an executable image: body bytes, then optionally a marker record and the trailer.
std::vector<uint8_t> Executable(size_t body, bool marker, uint32_t screensaver,
                                int64_t size_field) {
  // The body is filled with 0x90 so it cannot be mistaken for the tag bytes. When marker is set, a
  // 12-byte record follows: four tag bytes, the little-endian length 12, then the screensaver
  // flag, and after it 64 filler bytes.
  std::vector<uint8_t> image(body, 0x90);
  if (marker) {
    uint8_t record[12] = {'K', 'Q', 'E', 'R'};
    StoreLe32(record + 4, 12);
    StoreLe32(record + 8, screensaver);
    image.insert(image.end(), record, record + 12);
    image.resize(image.size() + 64, 0xee);  // the pack itself
  }
  // A negative size_field leaves the 16-byte trailer out entirely. Otherwise the trailer holds tag
  // bytes, then size_field as a little-endian 32-bit value at byte 8, with its last four bytes
  // zero.
  if (size_field >= 0) {
    uint8_t trailer[16] = {'K', 'Q', '_', 'R', 'E', 'S', 0, 0};
    StoreLe32(trailer + 8, static_cast<uint32_t>(size_field));
    image.insert(image.end(), trailer, trailer + 16);
  }
  return image;
}

// Worked sizes for a 100-byte body: with no marker the file is 116 bytes, so "own size" points at
// its full length. Size 100 points where the marker record would start; with a marker present this
// gives kAppended at offset 100. Size 50 lands in the body filler, and 5000 lies past the end, so
// both give kPlain. A 3-byte file is shorter than any trailer. Note that size 0 gives
// kMissingResource, whereas no trailer gives kPlain.
TEST(AppendedArchive, TrailerDecidesTheMode) {
  using K = AppendedArchive::Kind;
  struct Case {
    const char* what;
    std::vector<uint8_t> image;
    K kind;
    uint32_t screensaver;
  };
  const Case cases[] = {
      {"no trailer", Executable(100, false, 0, -1), K::kPlain, 0},
      {"size 0", Executable(100, false, 0, 0), K::kMissingResource, 0},
      {"own size", Executable(100, false, 0, 116), K::kNothingAppended, 0},
      {"size without trailer", Executable(100, false, 0, 100), K::kNothingAppended, 0},
      {"marker", Executable(100, true, 0, 100), K::kAppended, 0},
      {"screen saver", Executable(100, true, 1, 100), K::kAppended, 1},
      {"no marker there", Executable(100, true, 0, 50), K::kPlain, 0},
      {"beyond the file", Executable(100, false, 0, 5000), K::kPlain, 0},
      {"tiny file", std::vector<uint8_t>(3, 0), K::kPlain, 0},
  };
  // One scratch file is rewritten for every case, so each detection reads only that case's bytes.
  ScratchDir dir;
  for (const Case& c : cases) {
    dir.Write("exe", c.image);
    AppendedArchive a = DetectAppendedArchive((dir.path() / "exe").string());
    EXPECT_EQ(a.kind, c.kind) << c.what;
    EXPECT_EQ(a.screensaver, c.screensaver) << c.what;
    // The offset is checked only for kAppended, where it equals the body length, the place the
    // marker record begins.
    if (c.kind == K::kAppended) {
      EXPECT_EQ(a.offset, 100u) << c.what;
    }
  }
}

TEST(Paths, EngineFormsOfTheGameFolder) {
  HeadlessPlatform platform;
  Engine engine(platform);
  // Only the file name of the executable is kept and placed in the game folder. The folder is
  // turned into backslash form, base_folder is lower-cased with a trailing separator, and the two
  // lock names use ':' in place of every separator.
  ComputePaths(engine, "/opt/vornik/bin/vornik", "/Games/My Game");
  const CorePaths& p = engine.core.paths;
  EXPECT_EQ(p.executable, "\\Games\\My Game\\vornik");
  EXPECT_EQ(p.base_folder, "\\games\\my game\\");
  EXPECT_EQ(p.instance_name, ":Games:My Game:vornik");
  EXPECT_EQ(p.folder_name, ":Games:My Game:");
}

// One headless run of the whole program in a scratch game folder.
class RunTest : public ::testing::Test {
 protected:
  // Each test starts with a 64-byte executable carrying neither marker nor trailer, so detection
  // gives kPlain unless a test rewrites it.
  RunTest() { dir_.Write("vornik", Executable(64, false, 0, -1)); }

  // Every call builds a fresh platform and engine, so platform_, engine_ and Dialogs() always
  // describe the latest run only. The guard puts the working directory back to what it was before
  // the run.
  int Run(std::vector<std::string> args, HeadlessOptions options = {}) {
    options.executable_host = Exe();
    platform_ = std::make_unique<HeadlessPlatform>(options);
    engine_ = std::make_unique<Engine>(*platform_);
    CurrentDirGuard keep(std::filesystem::current_path());
    LaunchOptions launch;
    launch.headless = true;
    launch.frames = 60;
    launch.game_dir = dir_.path().string();
    launch.args = std::move(args);
    // The launch is always headless, runs 60 frames and uses the scratch folder. The final argv
    // holds only the program name.
    return RunVornik(*engine_, launch, {"vornik"});
  }

  std::string Exe() const { return (dir_.path() / "vornik").string(); }

  // The lock names of this game folder.
  CorePaths Names() {
    // A throwaway engine computes the lock names from the same executable and folder, so the test
    // names exactly the locks the run under test tries to take.
    HeadlessPlatform platform;
    Engine engine(platform);
    ComputePaths(engine, Exe(), dir_.path().string());
    return engine.core.paths;
  }

  const std::vector<HeadlessPlatform::ShownDialog>& Dialogs() const {
    return platform_->shown_dialogs();
  }

  ScratchDir dir_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(RunTest, AnotherInstanceStartingOrRunning) {
  // A lock named "vornik1" held elsewhere ends the run with 0, without an activation request or a
  // dialog.
  HeadlessOptions starting;
  starting.locks_held_elsewhere = {"vornik1"};
  EXPECT_EQ(Run({}, starting), 0);
  EXPECT_TRUE(platform_->activation_requests().empty());
  EXPECT_TRUE(Dialogs().empty());

  HeadlessOptions running;
  // When the instance lock is held elsewhere, the run asks for activation by that same name and
  // opens no window.
  running.locks_held_elsewhere = {Names().instance_name};
  EXPECT_EQ(Run({}, running), 0);
  EXPECT_EQ(platform_->activation_requests(), (std::vector<std::string>{Names().instance_name}));
  EXPECT_TRUE(Dialogs().empty());
  EXPECT_TRUE(platform_->windows().empty());

  // Same folder, another program: the folder lock finds the first instance.
  WriteMinimalProject(dir_);
  HeadlessOptions same_folder;
  same_folder.locks_held_elsewhere = {Names().folder_name};
  EXPECT_EQ(Run({}, same_folder), 0);
  EXPECT_EQ(platform_->activation_requests(), (std::vector<std::string>{Names().folder_name}));
  EXPECT_TRUE(platform_->windows().empty());
  // After the run no lock is left held: the list is either empty or holds only empty names.
  EXPECT_TRUE(platform_->held_locks().empty() ||
              std::all_of(platform_->held_locks().begin(), platform_->held_locks().end(),
                          [](const std::string& s) { return s.empty(); }))
      << "every lock is released";
}

TEST_F(RunTest, OldSystemRefused) {
  HeadlessOptions options;
  // Code 13 is refused before anything else with one error dialog, and the run returns 1.
  options.os_code = 13;
  EXPECT_EQ(Run({}, options), 1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].caption, Utf8ToSjis("エラー"));
  EXPECT_EQ(Dialogs()[0].text, Utf8ToSjis("Windows95/NT3.5/NT4 では起動できません。"));
  options.os_code = 20;  // the first accepted code; it fails later, for want of a compiler
  EXPECT_EQ(Run({}, options), 1);
  EXPECT_EQ(Dialogs()[0].caption, "License Information");
}

TEST_F(RunTest, SettingsProgramAndLicenceArguments) {
  // Both spellings give the same result, so the switch is matched without regard to case; the run
  // returns 0 with no dialog and no window.
  for (const char* arg : {"/kqcfg", "/KQCFG"}) {
    EXPECT_EQ(Run({arg}), 0) << arg;
    EXPECT_TRUE(Dialogs().empty()) << arg;
    EXPECT_TRUE(platform_->windows().empty()) << arg;
  }
  // This switch returns 1 after one licence dialog whose text begins with the heading below. The
  // arguments keep the program name at index 0 and the switch at index 1.
  EXPECT_EQ(Run({"/info"}), 1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].caption, "License Information");
  EXPECT_EQ(Dialogs()[0].text.rfind(Utf8ToSjis("■ライセンスについて"), 0), 0u);
  EXPECT_EQ(engine_->core.arguments.size(), 2u);
  EXPECT_EQ(engine_->core.arguments[1], "/info");
}

TEST_F(RunTest, UnpackedProjectWithoutCompilerShowsTheLicence) {
  WriteMinimalProject(dir_);
  // The run still fails with the licence dialog, yet the graphics flags and worker count already
  // carry the file's fields, so this file is read before that failure.
  dir_.Write("kqcfg.dat", FieldsImage({{2, 0}, {3, 1}, {4, 0}}));
  EXPECT_EQ(Run({}), 1);
  // The user configuration was read first and reached the kernels and the worker pool.
  EXPECT_FALSE(engine_->gfx.allow_sse);
  EXPECT_TRUE(engine_->gfx.allow_sse2);
  EXPECT_TRUE(engine_->gfx.single_processor);
  EXPECT_EQ(engine_->core.system.worker_count, 1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].caption, "License Information");
  EXPECT_EQ(engine_->core.error.last_code, 100000);
  EXPECT_TRUE(platform_->windows().empty());
}

TEST_F(RunTest, BrokenSettingsFileStopsTheRun) {
  // The message names the file, the line and the key whose value was refused, and the run returns
  // 1.
  dir_.Write("vornik.cfg", "pack_name_key = 0x1ff\n");
  EXPECT_EQ(Run({}), 1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "vornik.cfg line 1: bad value for pack_name_key");
}

TEST_F(RunTest, MissingResourceTrailer) {
  // A trailer whose size field is 0 gives kMissingResource, and the run ends with 1 and a single
  // short dialog.
  dir_.Write("vornik", Executable(64, false, 0, 0));
  EXPECT_EQ(Run({}), 1);
  ASSERT_EQ(Dialogs().size(), 1u);
  EXPECT_EQ(Dialogs()[0].text, "FS");
}

TEST_F(RunTest, ScreenSaverSwitches) {
  // Size 64 points at the marker record right after the 64-byte body, and its flag of 1 marks the
  // screen saver.
  dir_.Write("vornik", Executable(64, true, 1, 64));
  const std::string about = Utf8ToSjis("スクリーンセーバー\n\nVersion 1.00");
  // No switch, "/c", and "-C:1234" (another prefix, upper case and a suffix) each show the about
  // box once and return 0.
  for (std::vector<std::string> args : {std::vector<std::string>{}, {"/c"}, {"-C:1234"}}) {
    EXPECT_EQ(Run(args), 0);
    ASSERT_EQ(Dialogs().size(), 1u);
    EXPECT_EQ(Dialogs()[0].caption, Utf8ToSjis("情報"));
    EXPECT_EQ(Dialogs()[0].text, about);
  }
  // These two switches, each with a following argument, return 0 and show nothing.
  for (const char* arg : {"/a", "/p"}) {
    EXPECT_EQ(Run({arg, "123"}), 0);
    EXPECT_TRUE(Dialogs().empty()) << arg;
  }
  // Any other switch runs the game.
  Run({"/s"});
  for (const auto& d : Dialogs()) EXPECT_NE(d.text, about);
  EXPECT_TRUE(engine_->storage.files.appended_archive);
  EXPECT_EQ(engine_->storage.files.appended_offset, 64u);
}

}  // namespace
