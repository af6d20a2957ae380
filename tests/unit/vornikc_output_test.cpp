// vornikc's outputs: the command definitions file, the error catalogue, the project
// configuration, the compiler-link data block and the project file.
#include <gtest/gtest.h>

#include <set>

#include "core/bytes.h"
#include "tools/vornikc/catalogue.h"
#include "tools/vornikc/commands.h"
#include "tools/vornikc/compile.h"
#include "tools/vornikc/link.h"
#include "tools/vornikc/output.h"
#include "tools/vornikc/settings.h"

namespace vornikc {
namespace {

struct ReadParam {
  std::string name;
  uint8_t kind, check;
};
struct ReadCommand {
  std::string name;
  std::vector<ReadParam> params;
};

// Reads kqc.kbn the way the engine's loader does.
bool ReadCommandFile(const std::vector<uint8_t>& bytes, std::vector<ReadCommand>* commands,
                     std::vector<std::string>* errors, std::vector<uint8_t>* key_map) {
  ByteReader r(bytes);
  int32_t n;
  // The command count is the little-endian 32-bit value at offset 8, and the commands start at
  // offset 16, so bytes 12 to 15 are skipped unread. Any short read returns false at once, leaving
  // the output vectors partly filled.
  if (!r.Seek(8) || !r.I32(n) || !r.Seek(16)) return false;
  // Each command is a NUL-ended name and a one-byte slot count, so it can have at most 255 slots.
  // Each slot is a name, a kind byte and a check byte. A count of 0 leaves params empty.
  for (int32_t k = 0; k < n; ++k) {
    ReadCommand c;
    std::string_view name;
    uint8_t count;
    if (!r.CString(name) || !r.U8(count)) return false;
    c.name = name;
    for (int j = 0; j < count; ++j) {
      ReadParam p;
      if (!r.CString(name) || !r.U8(p.kind) || !r.U8(p.check)) return false;
      p.name = name;
      c.params.push_back(p);
    }
    commands->push_back(std::move(c));
  }
  // After the commands come exactly 37 error texts and a 256-byte key map. at_end turns any
  // trailing byte into a failure, so the writer's layout must match this reader's to the byte.
  for (int i = 0; i < 37; ++i) {
    std::string_view text;
    if (!r.CString(text)) return false;
    errors->emplace_back(text);
  }
  std::span<const uint8_t> map;
  if (!r.Bytes(256, map)) return false;
  key_map->assign(map.begin(), map.end());
  return r.at_end();
}

// Writes the definitions and reads them back through ReadCommandFile, so the test holds the writer
// to the loader's layout rather than to fixed bytes.
TEST(VornikcOutput, CommandDefinitionsListEverySlotInOrder) {
  std::vector<ReadCommand> commands;
  std::vector<std::string> errors;
  std::vector<uint8_t> key_map;
  ASSERT_TRUE(ReadCommandFile(kbn::WriteCommandFile(CommandDefinitions(false)), &commands, &errors,
                              &key_map));
  // Unused slots keep their places, so an index into commands is a slot number and a parameter's
  // index is its slot number.
  ASSERT_EQ(commands.size(), 121u);
  // wait: slot 0 frames, slot 1 milliseconds, both numbers of at least 0 (check kind 1).
  ASSERT_EQ(commands[104].name, "wait");
  ASSERT_EQ(commands[104].params.size(), 2u);
  EXPECT_EQ(commands[104].params[0].name, "frames");
  EXPECT_EQ(commands[104].params[0].kind, 0);
  EXPECT_EQ(commands[104].params[0].check, 1);
  EXPECT_EQ(commands[104].params[1].name, "ms");
  // layer: slots 0-57; the unused slot 11 has an empty definition; opacity (slot 3) is checked
  // 0-256 (kind 12); the file (slot 46) is a text.
  ASSERT_EQ(commands[1].params.size(), 58u);
  EXPECT_EQ(commands[1].params[11].name, "");
  EXPECT_EQ(commands[1].params[3].name, "opacity");
  EXPECT_EQ(commands[1].params[3].check, 12);
  EXPECT_EQ(commands[1].params[46].kind, 1);
  // The call's floating parameters are deferred (kind 2), evaluated by the call itself.
  EXPECT_EQ(commands[43].params[17].kind, 2);
  EXPECT_EQ(commands[43].params[33].name, "s1");
  // Slot 16 is one of the codes without a command in CommandTableIsConsistent, yet it still has a
  // place here, with no parameters.
  EXPECT_TRUE(commands[16].params.empty());
  EXPECT_EQ(errors[2], "No such file or directory");
  // Key map: place 1 the left mouse button (key 1), place 10 Enter (virtual key 13), unused
  // places 0.
  EXPECT_EQ(key_map[1], 1);
  EXPECT_EQ(key_map[10], 13);
  EXPECT_EQ(key_map[200], 0);
}

TEST(VornikcOutput, CommandTableIsConsistent) {
  std::set<std::string_view> names;
  for (const CommandRow& c : CommandTable()) {
    // insert's second member is false for a name already seen, so each duplicate fails with the
    // command's name printed.
    EXPECT_TRUE(names.insert(c.name).second) << c.name;
    std::set<std::string_view> params;
    for (const ParamRow& p : c.params) {
      EXPECT_TRUE(params.insert(p.name).second) << c.name << " " << p.name;
    }
    if (!c.primary.empty()) {
      // A command's primary parameter, when it names one, must be one of its own parameters.
      EXPECT_NE(FindParam(c, c.primary), nullptr) << c.name;
    }
  }
  // The codes without a command.
  std::set<int> undefined;
  for (const CommandRow& c : CommandTable()) {
    if (c.use == CommandUse::kUndefined) undefined.insert(CodeIndex(c.code));
  }
  std::set<int> expected = {16, 17, 18, 19, 59, 85, 113, 114, 115, 117, 118, 119, 120};
  // With codes 29 to 41 the expected set holds 26 codes: the 13 listed above and these 13.
  for (int code = 29; code <= 41; ++code) expected.insert(code);
  EXPECT_EQ(undefined, expected);
}

TEST(VornikcOutput, CatalogueHasATextForEveryCodeTheEngineRaises) {
  // Every code the engine reports, by area.
  const int32_t codes[] = {
      100010, 100030, 100070, 100080, 100090, 100091, 100092, 100200, 100210, 100215, 100220,
      100230, 100240, 100242, 100243, 100260, 100310, 101000, 101010, 101020, 101030, 101100,
      101110, 101140, 101150, 101210, 101220, 101230, 101240, 101250, 101280, 101281, 101282,
      101283, 101284, 101291, 101292, 101293, 101295, 101296, 101297, 101298, 101300, 101310,
      101320, 101330, 101400, 101420, 101450, 101510, 101520, 101600, 102000, 102030, 102040,
      102100, 102110, 102120, 102130, 102140, 102150, 102160, 102170, 104010, 104030, 104060,
      104100, 104110, 104111, 104120, 104130, 104140, 104150, 105000, 105210, 106010, 107010,
      107020, 108010, 108030, 108040, 108050, 108070, 108080, 108090, 108100, 108110, 108120,
      108180, 108200, 108210, 108220, 108230, 110010, 110200, 120010, 120020, 120110, 120120,
      160010, 900000, 900020, 900030, 900040, 900050, 900070, 901000, 901020, 901030, 901040,
  };
  std::set<int32_t> have;
  for (const CatalogueEntry& e : ErrorCatalogue()) {
    // A code that appears twice fails even when both entries carry the same texts.
    EXPECT_TRUE(have.insert(e.code).second) << "twice: " << e.code;
  }
  for (int32_t code : codes) EXPECT_TRUE(have.count(code)) << "missing: " << code;
  EXPECT_LE(have.size(), 256u);  // the engine's catalogue holds 256 entries
  // Both languages convert to Shift-JIS whole, with the same conversions in the same order.
  for (bool japanese : {true, false}) {
    for (const kbn::ErrorText& t : ErrorTexts(japanese)) {
      // A '?' fails the check whether the conversion put it there or the text held it already, so
      // no catalogue text may contain '?'.
      EXPECT_EQ(t.text.find('?'), std::string::npos) << t.code;
    }
  }
  for (const CatalogueEntry& e : ErrorCatalogue()) {
    // Collects each conversion's letter in order, skipping any 'l' length marks. For example,
    // "file %s line %ld" gives "sd". A '%' that is the last character, or that is followed by
    // another letter, adds nothing. Two languages with the same conversions in a different order
    // therefore fail.
    auto conversions = [](std::string_view text) {
      std::string out;
      for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        while (j < text.size() && (text[j] == 'l' || text[j] == 'd' || text[j] == 's')) {
          if (text[j] != 'l') {
            out += text[j];
            break;
          }
          ++j;
        }
      }
      return out;
    };
    EXPECT_EQ(conversions(e.japanese), conversions(e.english)) << e.code;
  }
}

TEST(VornikcOutput, ProjectConfigurationAndHeader) {
  Diagnostics diags;
  CompiledProject project;
  ASSERT_TRUE(CompileText("int a\nint b\n> x\n", diags, &project)) << diags.Format();
  ProjectSettings settings;
  settings.width = 800;
  settings.height = 600;
  settings.title = "T";
  settings.extension_prefs = {6, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0};
  settings.developer = 1;
  kbn::ProjectFiles files = ProjectOutput(project, settings, 0x01020304, true);
  for (const char* name :
       {"kqbin\\kqc.kbn", "kqbin\\kqt.kbn", "kqbin\\kqt_list.kbn", "kqbin\\kqt00000.kbn",
        "kqbin\\kqv.kbn", "kqbin\\kql.kbn", "kqbin\\kqe.kbn", "kqbin\\kqcfg.kbn"}) {
    EXPECT_TRUE(files.files.count(name)) << name;
  }
  const std::vector<uint8_t>& cfg = files.files["kqbin\\kqcfg.kbn"];
  // The title's 16-bit length sits at 76 and its text starts at 78, so a one-character title needs
  // at least 79 bytes.
  ASSERT_GE(cfg.size(), 79u);
  EXPECT_EQ(LoadLe32(&cfg[16]), 800u);
  EXPECT_EQ(LoadLe32(&cfg[20]), 600u);
  // extension_prefs is stored from offset 28 in order, so entry 7 lands at 28 + 7 = 35.
  EXPECT_EQ(cfg[28], 6);  // webp first
  EXPECT_EQ(cfg[29], 1);
  EXPECT_EQ(cfg[35], 2);  // wav first
  EXPECT_EQ(LoadLe32(&cfg[44]), 1u);
  EXPECT_EQ(LoadLe16(&cfg[76]), 1);
  EXPECT_EQ(cfg[78], 'T');
  const std::vector<uint8_t>& kqt = files.files["kqbin\\kqt.kbn"];
  EXPECT_EQ(LoadLe32(&kqt[4]), 555u);
  EXPECT_EQ(LoadLe32(&kqt[8]), 1001u);  // two variables: 1000 and 1001
  // The body's instruction area is scrambled with the key bytes 01 02 03 04: the first
  // instruction (message text, code 108, one argument) starts with 108 ^ 1 and 1 ^ 2.
  const std::vector<uint8_t>& body = files.files["kqbin\\kqt00000.kbn"];
  // Only the first two key bytes are checked, against the instruction's first two bytes, each
  // XORed with the key byte in the same position.
  EXPECT_EQ(body[32], 108 ^ 0x01);
  EXPECT_EQ(body[33], 1 ^ 0x02);
}

TEST(VornikcOutput, LinkDataBlockHoldsNamedFilesBackToBack) {
  kbn::ProjectFiles files;
  files.Add("kqbin\\a.kbn", {7, 8});
  std::vector<uint8_t> block = LinkDataBlock(files);
  // Each file is its name's 32-bit length counting the NUL, the name and the NUL, then its data's
  // 32-bit length and the data. Here that makes 4 + 12 + 4 + 2 = 22 bytes, with no file count or
  // separator.
  std::vector<uint8_t> want = {12, 0, 0, 0};  // 11 characters and the NUL
  for (char c : std::string("kqbin\\a.kbn")) want.push_back(static_cast<uint8_t>(c));
  want.insert(want.end(), {0, 2, 0, 0, 0, 7, 8});
  EXPECT_EQ(block, want);
}

TEST(VornikcOutput, ProjectFileSettingsAndTheirErrors) {
  Diagnostics diags;
  int file = diags.AddFile("project.cfg");
  ProjectSettings s;
  ASSERT_TRUE(
      ParseProjectSettings("title = ゲーム\n# comment\nwidth = 1024 # wide\nheight=768\n"
                           "image_extensions = webp png\nlanguage = en\nmain = start.vks\n",
                           file, diags, &s))
      << diags.Format();
  // The title is stored in Shift-JIS, not in the UTF-8 it was written in.
  EXPECT_EQ(s.title, "\x83\x51\x81\x5B\x83\x80");  // ゲーム in Shift-JIS
  EXPECT_EQ(s.width, 1024);
  EXPECT_EQ(s.height, 768);
  // The image entries change; the sound entries keep the default.
  EXPECT_EQ(s.extension_prefs, (std::array<uint8_t, 12>{6, 1, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0}));
  EXPECT_FALSE(s.japanese);
  EXPECT_EQ(s.main, "start.vks");

  struct Bad {
    const char* text;
    const char* message;
  };
  // Columns count from 1 and point at the value. In "width = 99999" the value starts at column 9,
  // and in "colour = 3" at column 10. The size case is reported on the width's line. Each message
  // is matched as a substring, so its tail may say more.
  const Bad bad[] = {
      {"width = 99999\n", "project.cfg:1:9: error: width must be a number from 0 to 8192"},
      {"width = 100\nheight = 100\n", "project.cfg:1:9: error: the window must be at least"},
      {"\nsound_extensions = mp3\n", "project.cfg:2:20: error: unknown extension 'mp3'"},
      {"oops\n", "project.cfg:1:1: error: expected key = value"},
      {"colour = 3\n", "project.cfg:1:10: warning: unknown setting 'colour'"},
  };
  for (const Bad& b : bad) {
    Diagnostics d;
    int f = d.AddFile("project.cfg");
    ProjectSettings settings;
    // The result is ignored, so a warning-only text passes as long as its message appears.
    ParseProjectSettings(b.text, f, d, &settings);
    EXPECT_NE(d.Format().find(b.message), std::string::npos) << d.Format();
  }
  // The key starts at 7 so that a successful parse is seen to overwrite it. Lines other than
  // script_key are passed over, and hex digits may be in either case.
  uint32_t key = 7;
  EXPECT_TRUE(ParseScriptKey("brand = x\nscript_key = 0xdeadBEEF\n", &key));
  EXPECT_EQ(key, 0xdeadbeefu);
  // Nine hex digits do not fit in 32 bits, so the parse fails.
  EXPECT_FALSE(ParseScriptKey("script_key = 0x123456789\n", &key));
  // The engine settings text from NewEngineSettingsText must parse back to the same key.
  EXPECT_TRUE(ParseScriptKey(NewEngineSettingsText(0x00c0ffee, "g"), &key));
  EXPECT_EQ(key, 0x00c0ffeeu);
}

}  // namespace
}  // namespace vornikc
