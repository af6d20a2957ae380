// kpftool end to end: packs it writes are read by the engine's pack source (from the game
// folder, from pac/, with update packs, appended to the executable); list, extract, verify and
// repair; refusals and exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/engine.h"
#include "core/sjis.h"
#include "platform/headless/headless.h"
#include "storage/pack_format.h"
#include "storage/storage.h"
#include "support/project_files.h"
#include "support/test_engine.h"

namespace {

namespace fs = std::filesystem;

// Reads the file in binary mode, so the test compares exactly the bytes on disk with no
// line-ending changes; the whole stream buffer is copied into one string.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Deterministic noise: the same n and seed always give the same bytes, so a test can rebuild the
// expected content (Noise(70000, 1) is written at 179 and compared at 243). Such bytes do not
// shrink under zlib, which is why the image is expected as stored.
std::vector<uint8_t> Noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i) {
    // A linear congruential step in uint32_t, which wraps modulo 2^32; only the top 8 bits of the
    // state become the byte.
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(seed >> 24);
  }
  return out;
}

class KpftoolTest : public ::testing::Test {
 protected:
  // Runs kpftool with the arguments in the scratch folder.
  ProgramRun Run(const std::vector<std::string>& args) {
    // Relative paths in args, such as "data.kpf" or "src", resolve against the scratch folder
    // while the guard lives.
    CurrentDirGuard guard(dir.path());
    std::vector<std::string> argv = {KPFTOOL_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv);
  }

  // A small game: project files, an image that does not compress, an empty file, a sub-folder.
  void WriteGame(const std::string& folder) {
    // The files cover the cases the pack writer must choose between: a script of 20000 repeated
    // bytes that compresses, a noise image that is stored, and an empty file that still needs an
    // entry. Title.PNG is mixed case so listings can show the lowered name image\title.png.
    dir.Write(folder + "/kqbin/kqcfg.kbn", "config");
    dir.Write(folder + "/kqbin/kqt.kbn", std::string(20000, 's') + "script");
    dir.Write(folder + "/image/Title.PNG", Noise(70000, 1));
    dir.Write(folder + "/sound/empty.ogg", "");
  }

  // Reads a project file with an engine whose current folder is the scratch folder.
  std::string LoadWith(Engine& engine, std::string_view name) {
    std::vector<uint8_t> out;
    // A failed load becomes "error <code>" so a test can compare one string, e.g. "error 104060"
    // when entry names cannot be decoded.
    if (LoadProjectFile(engine, name, out) != 0) {
      return "error " + std::to_string(engine.core.error.last_code);
    }
    return std::string(out.begin(), out.end());
  }

  // The stored bytes' offset of an entry of a pack file.
  uint64_t EntryOffset(const fs::path& pack, std::string_view name) {
    // Parses only packs written with the default PackNameCodec; a scrambled pack would give no
    // match here.
    std::string bytes = Slurp(pack);
    std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    PackHeader header;
    EXPECT_EQ(ParsePackHeader(image, header), PackHeaderCheck::kPack);
    std::vector<PackEntry> entries;
    // The directory starts right behind the fixed-size header.
    ParsePackDirectory(image.subspan(kPackHeaderSize), header.entry_count, PackNameCodec{},
                       entries);
    for (const PackEntry& entry : entries) {
      if (entry.name == name) return entry.offset;
    }
    // Returns 0 after recording the failure, so the caller goes on with a harmless offset instead
    // of crashing.
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }

  // XORs each byte in [from, to) with 0x5a, which changes every byte. The get and put positions
  // are set before each access because reading and writing the same fstream must be separated by a
  // seek.
  void FlipBytes(const fs::path& path, uint64_t from, uint64_t to) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    for (uint64_t pos = from; pos < to; ++pos) {
      file.seekg(static_cast<std::streamoff>(pos));
      char c = static_cast<char>(file.get());
      file.seekp(static_cast<std::streamoff>(pos));
      file.put(static_cast<char>(c ^ 0x5a));
    }
  }

  ScratchDir dir;
};

TEST_F(KpftoolTest, GameRunsFromItsPackAndFromPac) {
  WriteGame("src");
  ASSERT_EQ(Run({"create", "data.kpf", "src"}).status, 0);
  ProgramRun list = Run({"list", "data.kpf"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("4 entries"), std::string::npos);
  EXPECT_NE(list.out.find("image\\title.png"), std::string::npos);
  EXPECT_NE(list.out.find("zlib"), std::string::npos);   // the script shrinks
  EXPECT_NE(list.out.find("store"), std::string::npos);  // the image does not

  // "game" puts the pack in the game root, "game2/pac" in the pac/ folder below root game2;
  // game_root is the first path component in both cases.
  for (std::string folder : {"game", "game2/pac"}) {
    fs::create_directories(dir.path() / folder);
    fs::copy_file(dir.path() / "data.kpf", dir.path() / folder / "data.kpf");
    fs::path game_root = dir.path() / fs::path(folder).begin()->string();
    CurrentDirGuard cwd(game_root);
    HeadlessPlatform platform;
    Engine engine(platform);
    BindCompressionLibraries(engine);
    ASSERT_EQ(OpenPacks(engine), 0) << folder;
    EXPECT_TRUE(engine.storage.files.packed_project) << folder;
    EXPECT_EQ(LoadWith(engine, "kqbin\\kqcfg.kbn"), "config") << folder;
    // Upper case and forward slashes still find the entry, so lookups ignore case and slash
    // direction.
    EXPECT_EQ(LoadWith(engine, "KQBIN/KQT.KBN"), std::string(20000, 's') + "script") << folder;
    std::vector<uint8_t> image = Noise(70000, 1);
    EXPECT_EQ(LoadWith(engine, "image\\title.png"), std::string(image.begin(), image.end()));
    EXPECT_EQ(LoadWith(engine, "sound\\empty.ogg"), "");
    // LocateImage needs extension preferences to complete "image/title", which has no extension,
    // to the PNG entry.
    engine.core.project.extension_prefs = {1, 2, 3, 4, 5, 6, 0, 1, 2};  // the compiler's default
    FileLocation location;
    ASSERT_EQ(LocateImage(engine, location, "image/title"), kFilePack);
    EXPECT_EQ(location.kind, kKindPng);
  }
}

TEST_F(KpftoolTest, ExtractGivesBackEveryFile) {
  WriteGame("src");
  // The lowest level and no recovery data must still round-trip every file.
  ASSERT_EQ(Run({"create", "data.kpf", "src", "--level", "1", "--no-recovery"}).status, 0);
  ASSERT_EQ(Run({"extract", "data.kpf", "out"}).status, 0);
  EXPECT_EQ(Slurp(dir.path() / "out/kqbin/kqt.kbn"), Slurp(dir.path() / "src/kqbin/kqt.kbn"));
  EXPECT_EQ(Slurp(dir.path() / "out/image/title.png"), Slurp(dir.path() / "src/image/Title.PNG"));
  EXPECT_TRUE(fs::exists(dir.path() / "out/sound/empty.ogg"));
  // Only the named files; an existing file is kept without --force.
  ASSERT_EQ(Run({"extract", "data.kpf", "one", "KQBIN/kqcfg.kbn"}).status, 0);
  EXPECT_EQ(Slurp(dir.path() / "one/kqbin/kqcfg.kbn"), "config");
  EXPECT_FALSE(fs::exists(dir.path() / "one/kqbin/kqt.kbn"));
  // The file from the previous extract exists, so without --force the tool refuses with status 1
  // and names the option.
  ProgramRun again = Run({"extract", "data.kpf", "one", "kqbin/kqcfg.kbn"});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("--force"), std::string::npos);
  EXPECT_EQ(Run({"extract", "data.kpf", "one", "kqbin/kqcfg.kbn", "--force"}).status, 0);
  EXPECT_EQ(Run({"extract", "data.kpf", "one", "missing.txt"}).status, 1);
}

TEST_F(KpftoolTest, VerifyFindsAndRepairsDamage) {
  WriteGame("src");
  ASSERT_EQ(Run({"create", "data.kpf", "src"}).status, 0);
  fs::path pack = dir.path() / "data.kpf";
  // One whole block of the image, and bytes of the compressed script.
  uint64_t image = EntryOffset(pack, "image\\title.png");
  uint64_t script = EntryOffset(pack, "kqbin\\kqt.kbn");
  FlipBytes(pack, image + 2048, image + 3072);
  FlipBytes(pack, script + 10, script + 20);
  ProgramRun found = Run({"verify", "data.kpf"});
  EXPECT_EQ(found.status, 1);
  EXPECT_NE(found.out.find("image\\title.png: damaged, repairable"), std::string::npos);
  EXPECT_NE(found.out.find("kqbin\\kqt.kbn: damaged, repairable"), std::string::npos);
  ProgramRun repaired = Run({"verify", "data.kpf", "--repair"});
  EXPECT_EQ(repaired.status, 0) << repaired.out;
  // Both entries were damaged and both are mended from their recovery records; a later plain
  // verify then finds nothing.
  EXPECT_NE(repaired.out.find("2 damaged, 2 repaired"), std::string::npos);
  EXPECT_EQ(Run({"verify", "data.kpf"}).status, 0);

  // A damaged recovery record is rebuilt from the intact bytes.
  FlipBytes(pack, image + 70000 + 8, image + 70000 + 12);
  ProgramRun record = Run({"verify", "data.kpf", "--repair"});
  EXPECT_EQ(record.status, 0);
  EXPECT_NE(record.out.find("recovery record is damaged - repaired"), std::string::npos);

  // Two blocks damaged at the same position cannot be mended.
  FlipBytes(pack, image + 100, image + 101);
  // 1124 - 100 = 1024, so this is the same position one block further on, which recovery cannot
  // mend together with the first byte.
  FlipBytes(pack, image + 1124, image + 1125);
  ProgramRun lost = Run({"verify", "data.kpf", "--repair"});
  EXPECT_EQ(lost.status, 1);
  EXPECT_NE(lost.out.find("image\\title.png: damaged beyond repair"), std::string::npos);
  // Extraction refuses a pack whose entry cannot be mended.
  EXPECT_EQ(Run({"extract", "data.kpf", "out"}).status, 1);
}

TEST_F(KpftoolTest, UpdatePackHoldsWhatDiffersAndOverrides) {
  WriteGame("v1");
  ASSERT_EQ(Run({"create", "data.kpf", "v1"}).status, 0);
  WriteGame("v2");
  dir.Write("v2/kqbin/kqt.kbn", "new script");
  dir.Write("v2/extra.txt", "extra");
  // The output's name must be an update name: patch.kpf is refused, update1.kpf is accepted.
  EXPECT_EQ(Run({"update", "patch.kpf", "v2", "data.kpf"}).status, 1);  // not an update name
  ASSERT_EQ(Run({"update", "update1.kpf", "v2", "data.kpf"}).status, 0);
  ProgramRun list = Run({"list", "update1.kpf"});
  // Only the changed script and the new extra.txt go into the update; unchanged files are left
  // out.
  EXPECT_NE(list.out.find("2 entries"), std::string::npos);
  EXPECT_NE(list.out.find("kqbin\\kqt.kbn"), std::string::npos);
  EXPECT_NE(list.out.find("extra.txt"), std::string::npos);
  // Nothing differs from base plus update: nothing is written.
  ProgramRun none = Run({"update", "update2.kpf", "v2", "data.kpf", "update1.kpf"});
  EXPECT_EQ(none.status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / "update2.kpf"));

  fs::create_directories(dir.path() / "game/pac");
  fs::copy_file(dir.path() / "data.kpf", dir.path() / "game/data.kpf");
  fs::copy_file(dir.path() / "update1.kpf", dir.path() / "game/pac/update1.kpf");
  CurrentDirGuard cwd(dir.path() / "game");
  HeadlessPlatform platform;
  Engine engine(platform);
  BindCompressionLibraries(engine);
  ASSERT_EQ(OpenPacks(engine), 0);
  // update1.kpf in pac/ replaces the script of data.kpf, while unchanged kqcfg.kbn still comes
  // from the base pack.
  EXPECT_TRUE(engine.storage.packs.override_happened);
  EXPECT_EQ(LoadWith(engine, "kqbin\\kqt.kbn"), "new script");
  EXPECT_EQ(LoadWith(engine, "extra.txt"), "extra");
  EXPECT_EQ(LoadWith(engine, "kqbin\\kqcfg.kbn"), "config");
}

TEST_F(KpftoolTest, AppendedExecutableCarriesTheGame) {
  WriteGame("src");
  ASSERT_EQ(Run({"create", "data.kpf", "src"}).status, 0);
  fs::copy_file(VORNIK_BIN, dir.path() / "engine");
  ASSERT_EQ(Run({"append", "engine", "data.kpf", "game"}).status, 0);
  // The second append fails because the output "game" already exists.
  EXPECT_EQ(Run({"append", "engine", "data.kpf", "game"}).status, 1);              // exists
  EXPECT_EQ(Run({"append", "engine", "src/kqbin/kqcfg.kbn", "game2"}).status, 1);  // not a pack
  // The output takes the engine's permissions, so it stays executable.
  EXPECT_EQ(fs::status(dir.path() / "game").permissions(),
            fs::status(dir.path() / "engine").permissions());
  EXPECT_NE(Run({"list", "game"}).out.find("archive appended"), std::string::npos);
  EXPECT_EQ(Run({"verify", "game"}).status, 0);

  // The trailer names the engine's size; the marker there leads to the pack.
  std::string bytes = Slurp(dir.path() / "game");
  std::span<const uint8_t> image(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  // The trailer at the very end gives the engine's size, which is where the appended pack begins.
  std::optional<uint32_t> engine_size = ParseAppendTrailer(image.last(kAppendTrailerSize));
  ASSERT_TRUE(engine_size);
  EXPECT_EQ(*engine_size, fs::file_size(dir.path() / "engine"));

  CurrentDirGuard cwd(dir.path());
  HeadlessPlatform platform;
  Engine engine(platform);
  BindCompressionLibraries(engine);
  // The engine keeps its executable path with backslashes and the host form separately; both point
  // at the combined file.
  engine.core.paths.executable = SjisReplaceByte((dir.path() / "game").string(), '/', '\\');
  engine.core.paths.executable_host = (dir.path() / "game").string();
  engine.storage.files.appended_archive = true;
  // The pack source reads the pack from this offset inside the executable instead of from a
  // separate file.
  engine.storage.files.appended_offset = *engine_size;
  ASSERT_EQ(OpenPacks(engine), 0);
  EXPECT_EQ(LoadWith(engine, "kqbin\\kqcfg.kbn"), "config");
}

TEST_F(KpftoolTest, NameScramblingFollowsTheGameSettings) {
  dir.Write("src/kqbin/kqcfg.kbn", "config");
  ASSERT_EQ(
      Run({"create", "data.kpf", "src", "--name-key", "21", "--length-swaps", "01:0f"}).status, 0);
  EXPECT_NE(Run({"list", "data.kpf", "--name-key", "0x21", "--length-swaps", "01:0f"})
                .out.find("kqbin\\kqcfg.kbn"),
            std::string::npos);
  CurrentDirGuard cwd(dir.path());
  // An engine without the matching key and swaps cannot decode the entry name and the load fails;
  // with them the file is found.
  for (bool matching : {false, true}) {
    HeadlessPlatform platform;
    Engine engine(platform);
    BindCompressionLibraries(engine);
    if (matching) {
      engine.core.settings.pack_name_key = 0x21;
      ASSERT_TRUE(ParsePackLengthSwaps("01:0f", engine.core.settings.pack_length_permutation));
    }
    // The name table is built from the settings, so it has to be built after they are set and
    // before OpenPacks.
    BuildPackNameTable(engine);
    ASSERT_EQ(OpenPacks(engine), 0);
    EXPECT_EQ(LoadWith(engine, "kqbin\\kqcfg.kbn"), matching ? "config" : "error 104060");
  }

  // The packed folder's vornik.cfg gives the same settings; the command line wins over it.
  dir.Write("cfg/kqbin/kqcfg.kbn", "config");
  dir.Write("cfg/vornik.cfg", "pack_name_key = 0x21\npack_length_swaps = 01:0f\n");
  const std::string name_options[] = {"--name-key", "21", "--length-swaps", "01:0f"};
  struct Case {
    std::vector<std::string> create_options;
    bool listed_with_game_settings;
  };
  for (const Case& c :
       {Case{{}, true}, Case{{"--name-key", "93", "--length-swaps", "01:01"}, false}}) {
    std::vector<std::string> create = {"create", "cfg.kpf", "cfg", "--force"};
    create.insert(create.end(), c.create_options.begin(), c.create_options.end());
    ASSERT_EQ(Run(create).status, 0);
    std::vector<std::string> list = {"list", "cfg.kpf"};
    list.insert(list.end(), std::begin(name_options), std::end(name_options));
    bool listed = Run(list).out.find("kqbin\\kqcfg.kbn") != std::string::npos;
    EXPECT_EQ(listed, c.listed_with_game_settings);
    bool listed_plain = Run({"list", "cfg.kpf"}).out.find("kqbin\\kqcfg.kbn") != std::string::npos;
    EXPECT_EQ(listed_plain, !c.listed_with_game_settings);
  }
  // The tool rejects this value by the setting's name and stops with status 1.
  dir.Write("cfg/vornik.cfg", "pack_name_key = 0x1ff\n");
  ProgramRun bad = Run({"create", "bad.kpf", "cfg"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("bad value for pack_name_key"), std::string::npos) << bad.err;
  // A vornik.cfg that is there but cannot be read is not taken for an absent one.
  fs::remove(dir.path() / "cfg/vornik.cfg");
  // A directory named vornik.cfg exists but cannot be read as a file, and must fail with "cannot
  // read" rather than be ignored.
  fs::create_directory(dir.path() / "cfg/vornik.cfg");
  ProgramRun unreadable = Run({"create", "unreadable.kpf", "cfg"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_NE(unreadable.err.find("cannot read"), std::string::npos) << unreadable.err;
}

TEST_F(KpftoolTest, BadInputGetsAClearMessageAndAStatus) {
  dir.Write("notes.txt", "not a pack");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Usage mistakes end with status 2, failures of the input or files with status 1; each message
  // must appear on standard error.
  const Case cases[] = {
      {{}, 2, "no command"},
      {{"pack"}, 2, "unknown command"},
      {{"list"}, 2, "wrong number of arguments"},
      {{"list", "notes.txt", "--repair"}, 2, "not an option of list"},
      {{"create", "a.kpf", "src", "--level", "12"}, 2, "--level"},
      {{"create", "a.kpf", "src", "--store", "--level", "3"}, 2, "exclude"},
      {{"create", "a.kpf", "nowhere"}, 1, "not a folder"},
      {{"list", "notes.txt"}, 1, "not a pack"},
      {{"list", "missing.kpf"}, 1, "cannot open"},
      {{"verify", "notes.txt"}, 1, "not a pack"},
  };
  for (const Case& c : cases) {
    ProgramRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status) << c.message;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // A damaged directory.
  dir.Write("src/a.txt", "a");
  ASSERT_EQ(Run({"create", "cut.kpf", "src"}).status, 0);
  // Cutting the pack to 40 bytes leaves its directory incomplete, which list reports as a
  // directory error.
  fs::resize_file(dir.path() / "cut.kpf", 40);
  ProgramRun cut = Run({"list", "cut.kpf"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("directory"), std::string::npos);
}

}  // namespace
