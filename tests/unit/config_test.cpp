// The project configuration (kqcfg.kbn), the project settings (vornik.cfg), the user
// configuration files (kqcfg.dat, kqsfs.dat) and the save-folder rule.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/engine.h"
#include "core/entry.h"
#include "core/project_config.h"
#include "core/settings.h"
#include "platform/headless/headless.h"
#include "support/project_files.h"

namespace {

// Checks the parsing of the binary project configuration, the text project settings, the user
// configuration files in the game folder and the choice of save folder. ProjectConfigImage and
// FieldsImage build the binary inputs from field values, and ParseProjectConfig and
// ParseProjectSettings are called on them directly. UserConfigTest points an Engine at a scratch
// folder through ComputePaths and a current-directory guard, then calls ReadUserConfig,
// ReadSaveFolderSettings and ProbeWriteAccess and reads the results from engine_->persist. The
// range cases fix which error code each refusal gives and that the size check runs before the
// title check.
TEST(ProjectConfig, FieldsAndRangeChecks) {
  struct Case {
    const char* what;
    ProjectConfigFields fields;
    int32_t code;
  };
  // Builds a default field set and applies one change, so each case differs from the defaults only
  // in the fields it names.
  auto with = [](auto change) {
    ProjectConfigFields f;
    change(f);
    return f;
  };
  // Accepted sizes run from 128 x 16 to 8192 x 8192; 0 x 0 means the desktop size, but a single 0
  // is refused. Worker mode 256 is refused as well as 2, so the whole value is checked, not only
  // its low byte. Titles may have up to 128 bytes.
  const Case cases[] = {
      {"defaults", {}, 0},
      {"smallest size", with([](auto& f) { f.width = 128, f.height = 16; }), 0},
      {"largest size", with([](auto& f) { f.width = 8192, f.height = 8192; }), 0},
      {"desktop size", with([](auto& f) { f.width = 0, f.height = 0; }), 0},
      {"narrow", with([](auto& f) { f.width = 127; }), 901020},
      {"wide", with([](auto& f) { f.width = 8193; }), 901020},
      {"low", with([](auto& f) { f.height = 15; }), 901020},
      {"tall", with([](auto& f) { f.height = 8193; }), 901020},
      {"width 0 alone", with([](auto& f) { f.width = 0; }), 901020},
      {"worker mode 2", with([](auto& f) { f.frame_worker_mode = 2; }), 901020},
      {"worker mode 256", with([](auto& f) { f.frame_worker_mode = 256; }), 901020},
      {"title of 128", with([](auto& f) { f.title = std::string(128, 'a'); }), 0},
      {"title of 129", with([](auto& f) { f.title = std::string(129, 'a'); }), 901000},
      {"title past the end", with([](auto& f) { f.title_length = 10; }), 901000},
      {"size checked first", with([](auto& f) { f.width = 1, f.title = std::string(200, 'a'); }),
       901020},
  };
  for (const Case& c : cases) {
    ProjectConfig config;
    // 1920 x 1080 is the desktop size passed in, used only when the configuration asks for size 0
    // x 0.
    EXPECT_EQ(ParseProjectConfig(ProjectConfigImage(c.fields), 1920, 1080, config), c.code)
        << c.what;
  }
  // A valid default image cut to 60 bytes; a short image gets the same code as a bad size, not the
  // title code.
  std::vector<uint8_t> truncated = ProjectConfigImage({});
  truncated.resize(60);
  ProjectConfig config;
  EXPECT_EQ(ParseProjectConfig(truncated, 1920, 1080, config), 901020);
}

TEST(ProjectConfig, KeepsLowBytesTitleAndTextureHints) {
  ProjectConfigFields f;
  f.width = 800;
  f.height = 257;
  // Only the low byte is kept: 0x301 reads as 1, and 0x201 below also reads as 1.
  f.show_at_first_frame = 0x301;
  f.debug_mode = 0x201;
  f.sound_mode = 2;
  f.loose_first_unpacked = 0x100;  // low byte 0
  f.loose_first_packed = 1;
  f.frame_worker_mode = 1;
  f.title = "";
  ProjectConfig c;
  ASSERT_EQ(ParseProjectConfig(ProjectConfigImage(f), 1920, 1080, c), 0);
  EXPECT_EQ(c.width, 800);
  EXPECT_EQ(c.show_at_first_frame, 1);
  EXPECT_EQ(c.debug_mode, 1);
  EXPECT_EQ(c.sound_mode, 2);
  EXPECT_EQ(c.loose_first_unpacked, 0);
  EXPECT_EQ(c.loose_first_packed, 1);
  EXPECT_EQ(c.frame_worker_mode, 1);
  EXPECT_EQ(c.title, " ") << "an empty title becomes a single space";
  EXPECT_EQ(c.extension_prefs[0], 1);
  EXPECT_EQ(c.extension_prefs[8], 2);
  // The texture hints round each side up to a power of two: 800 becomes 1024 and 257 becomes 512.
  EXPECT_EQ(c.texture_hint_width, 1024);  // 800 -> 1024
  EXPECT_EQ(c.texture_hint_height, 512);  // 257 -> 512
  f.width = f.height = 0;
  ProjectConfig desktop;
  // With size 0 x 0 the hints come from the desktop size 5000 x 200: 200 rounds up to 256, but
  // 5000 gives 4096, not 8192.
  ASSERT_EQ(ParseProjectConfig(ProjectConfigImage(f), 5000, 200, desktop), 0);
  EXPECT_EQ(desktop.texture_hint_width, 4096);
  EXPECT_EQ(desktop.texture_hint_height, 256);
}

TEST(ProjectSettings, DefaultsAndKeys) {
  ProjectSettings s;
  // Defaults before any parsing: the permutation swaps 0x09 and 0x0b and leaves 0x0a in place.
  EXPECT_EQ(s.pack_name_key, 0x93);
  EXPECT_EQ(s.pack_length_permutation[0x09], 0x0b);
  EXPECT_EQ(s.pack_length_permutation[0x0b], 0x09);
  EXPECT_EQ(s.pack_length_permutation[0x0a], 0x0a);
  EXPECT_EQ(s.pack_length_permutation[0x5f], 0x53);
  EXPECT_EQ(s.sequence_key[15], 0xa3);
  std::string error;
  // The text covers a comment line, a trailing comment, mixed-case hex with 0x, bare hex ("5a"
  // reads as 0x5a), spaces around "=" or none, and an unknown key that is accepted.
  ASSERT_TRUE(
      ParseProjectSettings("# project\n"
                           "script_key = 0xDEADbeef\n"
                           "pack_name_key=5a   # trailing comment\n"
                           "pack_length_swaps = 01:02 02:03\n"
                           "sequence_key = 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e ff\n"
                           "title = 物語\n"
                           "future_key = anything\n",
                           s, error))
      << error;
  EXPECT_EQ(s.script_key, 0xdeadbeefu);
  EXPECT_EQ(s.pack_name_key, 0x5a);
  // Swaps apply in order: (1 2) then (2 3) sends 1 -> 2 -> 3.
  EXPECT_EQ(s.pack_length_permutation[1], 2);
  EXPECT_EQ(s.pack_length_permutation[2], 3);
  EXPECT_EQ(s.pack_length_permutation[3], 1);
  EXPECT_EQ(s.pack_length_permutation[0x09], 0x09) << "the defaults are replaced, not added to";
  EXPECT_EQ(s.sequence_key[15], 0xff);
  // The title is kept in the form Utf8ToSjis gives, not as the UTF-8 in the text.
  EXPECT_EQ(s.title, Utf8ToSjis("物語"));
  // A key that is not given keeps its default.
  EXPECT_EQ(s.brand, "Tamberlow");
  // A later source fills only the keys still unset.
  ASSERT_TRUE(ParseProjectSettings("script_key = 1\nbrand = Maker\n", s, error));
  EXPECT_EQ(s.script_key, 0xdeadbeefu);
  // brand was still unset after the first text, so the second one fills it, while script_key is
  // not replaced.
  EXPECT_EQ(s.brand, "Maker");
}

TEST(ProjectSettings, CommandLineKeyWinsAndBadValuesNameTheLine) {
  ProjectSettings s;
  s.script_key = 7;
  // Marks the key as given on the command line, so the file's script_key is ignored rather than
  // reported.
  s.script_key_from_command_line = true;
  std::string error;
  ASSERT_TRUE(ParseProjectSettings("script_key = 99", s, error));
  EXPECT_EQ(s.script_key, 7u);
  // In order: nine hex digits overflow 32 bits, 0x100 does not fit a byte, "x" is not a pair, two
  // bytes are too few for the 16-byte key, a brand containing "../" is refused, a title may not be
  // empty, and a line needs "=".
  const char* bad[] = {
      "script_key = 123456789",
      "pack_name_key = 100",
      "pack_length_swaps = 1:2 x",
      "sequence_key = 00 01",
      "brand = ../up",
      "title =",
      "just words",
  };
  for (const char* text : bad) {
    ProjectSettings t;
    std::string message;
    EXPECT_FALSE(ParseProjectSettings(std::string("\n") + text, t, message)) << text;
    EXPECT_NE(message.find("vornik.cfg line 2"), std::string::npos) << message;
  }
}

// kqcfg.dat and kqsfs.dat beside a scratch game folder.
class UserConfigTest : public ::testing::Test {
 protected:
  // guard_ is built after dir_ and moves the current directory into the scratch folder. The host
  // folders must be set before the platform is built from options_, and ComputePaths then takes
  // the program path and the game folder.
  UserConfigTest() : guard_(dir_.path()) {
    options_.app_data_host = "/home/player/.local/share";
    options_.documents_host = "/home/player/Documents";
    platform_ = std::make_unique<HeadlessPlatform>(options_);
    engine_ = std::make_unique<Engine>(*platform_);
    ComputePaths(*engine_, "/usr/games/vornik", dir_.path().string());
  }
  // The declaration order matters: dir_ must exist before guard_ enters it, and guard_ is
  // destroyed, restoring the directory, before dir_ is removed.
  ScratchDir dir_;
  CurrentDirGuard guard_;
  HeadlessOptions options_;
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Engine> engine_;
};

// Neither file exists in the fresh scratch folder; both readers return 0 and leave every default,
// including file_read false.
TEST_F(UserConfigTest, MissingFilesKeepDefaults) {
  EXPECT_EQ(ReadUserConfig(*engine_), 0);
  EXPECT_EQ(ReadSaveFolderSettings(*engine_), 0);
  const UserConfig& c = engine_->persist.config;
  EXPECT_FALSE(c.file_read);
  EXPECT_TRUE(c.allow_sse);
  EXPECT_TRUE(c.allow_sse2);
  EXPECT_FALSE(c.texture_16bit);
  EXPECT_EQ(c.texture_work_a, 0);
  EXPECT_EQ(engine_->persist.save_base, 0);
  // With base 0 the folder is relative and uses backslash separators.
  EXPECT_EQ(engine_->persist.save_folder, "save\\");
}

TEST_F(UserConfigTest, KqcfgFieldsTakeOnlyTheirValues) {
  // Pairs are field index and value. The file is written under an upper-case name and still found.
  dir_.Write("KQCFG.DAT", FieldsImage({{0, 1},
                                       {2, 0},
                                       {3, 7},  // not 0 or 1: unchanged
                                       {4, 0},
                                       {6, 0},
                                       {7, 5},  // out of range: the mode keeps its default
                                       {8, 3},
                                       {13, 1},
                                       {15, 2},
                                       {22, 1}}));
  ReadUserConfig(*engine_);
  const UserConfig& c = engine_->persist.config;
  EXPECT_TRUE(c.file_read);
  EXPECT_EQ(c.frame_switch, 1);
  EXPECT_FALSE(c.allow_sse);
  EXPECT_TRUE(c.allow_sse2);
  EXPECT_TRUE(c.single_processor);
  // Field 6 written as 0 gives 1, so this field is stored inverted.
  EXPECT_EQ(c.fullscreen_display, 1) << "field 6 is inverted";
  EXPECT_EQ(c.fullscreen_mode, UserConfig{}.fullscreen_mode);
  // Field 8 holds 3, and the level is 3 minus the value, so it reads 0.
  EXPECT_EQ(c.drawing_level, 0) << "3 - 3";
  EXPECT_FALSE(c.drawing_switch);
  EXPECT_FALSE(c.direct_drawing);
  EXPECT_TRUE(c.texture_16bit);
  EXPECT_EQ(c.field15_switch, 2);
  EXPECT_EQ(c.version_check_switch, 1);
  // Whatever the file holds, its presence sets the texture work sizes and display switches.
  EXPECT_EQ(c.texture_work_a, 512);
  EXPECT_EQ(c.texture_work_b, 256);
  EXPECT_TRUE(c.display_switch_on_a);
  EXPECT_FALSE(c.display_switch_off_c);
}

TEST_F(UserConfigTest, ModeMappingsAndShortFile) {
  struct Case {
    int32_t mode;
    uint8_t fullscreen_mode;
    int32_t drawing;
    uint8_t level;
    bool direct;
  };
  const Case cases[] = {
      {0, 1, 0, 3, true}, {1, 2, 1, 2, true}, {2, 3, 2, 1, false}, {3, 0, 3, 0, false}};
  for (const Case& c : cases) {
    Engine& e = *engine_;
    // The config is reset on each pass so the results of one case cannot leak into the next.
    e.persist.config = UserConfig{};
    e.persist.config.direct_drawing = true;
    dir_.Write("kqcfg.dat", FieldsImage({{7, c.mode}, {8, c.drawing}}));
    ReadUserConfig(e);
    EXPECT_EQ(e.persist.config.fullscreen_mode, c.fullscreen_mode) << c.mode;
    EXPECT_EQ(e.persist.config.drawing_level, c.level) << c.drawing;
    EXPECT_EQ(e.persist.config.direct_drawing, c.direct) << c.drawing;
  }
  // Eight bytes: fields 0 and 1 only; field 4 reads 0 and caps the processors.
  std::vector<uint8_t> short_file = FieldsImage({{0, 1}, {1, 1}});
  // Each field takes four bytes, so eight bytes hold fields 0 and 1 and nothing else.
  short_file.resize(8);
  dir_.Write("kqcfg.dat", short_file);
  engine_->persist.config = UserConfig{};
  ReadUserConfig(*engine_);
  EXPECT_EQ(engine_->persist.config.tool_switch, 1);
  EXPECT_TRUE(engine_->persist.config.single_processor);
}

TEST_F(UserConfigTest, SaveFolderRule) {
  struct Case {
    int32_t base;
    std::string folder;
  };
  // Bases 1 to 3 place the save folder under a host folder, with its slashes turned to
  // backslashes, followed by the brand and title. Bases 4 and -1 fall back to the relative folder,
  // and the base is stored as 0.
  const Case cases[] = {
      {0, "save\\"},
      {1, "\\home\\player\\.local\\share\\Tamberlow_SaveData\\Mirobel\\save\\"},
      {2, "\\home\\player\\Documents\\Tamberlow_SaveData\\Mirobel\\save\\"},
      {3, "\\home\\player\\Documents\\My Games\\Tamberlow_SaveData\\Mirobel\\save\\"},
      {4, "save\\"},
      {-1, "save\\"},
  };
  for (const Case& c : cases) {
    dir_.Write("kqsfs.dat", FieldsImage({{21, c.base}}));
    ReadSaveFolderSettings(*engine_);
    EXPECT_EQ(engine_->persist.save_folder, c.folder) << c.base;
    EXPECT_EQ(engine_->persist.save_base, c.base >= 0 && c.base <= 3 ? c.base : 0);
  }
  // SaveFolderForBase reads the current brand and title from the settings, so changing them
  // changes the path without reading any file.
  engine_->core.settings.brand = "Maker";
  engine_->core.settings.title = Utf8ToSjis("物語");
  EXPECT_EQ(SaveFolderForBase(*engine_, 1),
            "\\home\\player\\.local\\share\\Maker_SaveData\\" + Utf8ToSjis("物語") + "\\save\\");
}

TEST_F(UserConfigTest, WriteAccessProbe) {
  // Runs in the writable scratch folder; the probe file it creates must be gone afterwards, or
  // is_empty below fails.
  ProbeWriteAccess(*engine_);
  EXPECT_FALSE(engine_->persist.folder_read_only);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "the probe file is removed";
  // Nobody, not even the superuser, creates files in /proc.
  CurrentDirGuard proc("/proc");
  ProbeWriteAccess(*engine_);
  EXPECT_TRUE(engine_->persist.folder_read_only);
}

}  // namespace
