// The save, load and discard commands run by scripts on a headless engine: names and ranges,
// pending blocks, append and replacement, memory slots and the archive, every error and message
// box of a load, a round trip of everything that can be saved, and that a failed load or save
// changes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/sjis.h"
#include "display/display.h"
#include "graphics/graphics.h"
#include "persist/persist.h"
#include "persist/save_format.h"
#include "platform/platform.h"
#include "storage/storage.h"
#include "support/save_fixture.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

using namespace vmtest;
using namespace savetest;
using kbn::Expr;

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kInt = 1000;         // integer scalar
constexpr uint16_t kFloats = 1001;      // floating [3]
constexpr uint16_t kTexts = 1002;       // string [6]
constexpr uint16_t kGrid = 1003;        // integer [2, 3]
constexpr uint16_t kLine = 1004;        // integer [6]
constexpr uint16_t kText = 1005;        // string scalar
constexpr uint16_t kClass2 = 1010;      // integers of class 2: 1010-1014
constexpr uint16_t kState = 1020;       // the thread state text
constexpr uint16_t kOut = 1021;         // integer [32]
constexpr uint16_t kThreadText = 1022;  // string [8]

// Arguments of the save command; the load command's slots for them are the same.
Slot File(const std::string& name) {
  // The 3 is the type number these tests pass for text arguments, as in Var(V(kText), 3).
  return {SlotOf(kSave, "file"), S(name), 3};
}
Slot Memory(int64_t n) {
  return {SlotOf(kSave, "slot"), I(n)};
}
Slot Data(int64_t n) {
  return {SlotOf(kSave, "data"), I(n)};
}
// type defaults to 1 for integers; this file passes 2 for floats and 3 for texts.
Slot Var(Expr e, uint8_t type = 1) {
  return {SlotOf(kSave, "var"), std::move(e), type};
}
Slot Layer(const std::string& name) {
  return {SlotOf(kSave, "layer"), S(name), 3};
}

// Every project variable is numbered from 1000 up, which is where RunLoadCases starts its
// comparison.
TestProject Project() {
  TestProject p;
  p.Int(kInt, 7);
  p.Float(kFloats, 1.5, {3});
  p.String(kTexts, "t", {6});
  p.Int(kGrid, 4, {2, 3});
  p.Int(kLine, 6, {6});
  p.String(kText, "x");
  for (uint16_t n = kClass2; n < kClass2 + 5; ++n) {
    // Each class-2 integer starts at its own number, so 1010 holds 1010.
    p.Int(n, n);
    // back() is the variable just added, so each of the five gets class 2.
    p.variables.back().var_class = 2;
  }
  p.String(kState);
  p.Int(kOut, 0, {32});
  p.String(kThreadText, "", {8});
  return p;
}

// A headless engine for p with a layer tree, the save folder "save\" in a scratch game folder and
// the linked compression libraries.
class SaveRun {
 public:
  explicit SaveRun(const TestProject& p, const HeadlessOptions& options = {})
      : guard_(dir_.path()), run_(p, std::make_unique<HeadlessPlatform>(options)) {
    Engine& e = run_.engine();
    BindCompressionLibraries(e);
    // A relative folder in the engine's backslash form; SavePath shows it resolving to save/
    // inside the scratch folder.
    e.persist.save_folder = "save\\";
    // Fails if the run does not start or if the 64 x 64 layer root cannot be made.
    started_ = run_.Start() && CreateLayerRoot(e, 64, 64) != nullptr;
  }
  bool started() const { return started_; }
  VmRun& run() { return run_; }
  Engine& engine() { return run_.engine(); }
  const ScratchDir& dir() const { return dir_; }
  fs::path SavePath(const std::string& name) const { return dir_.path() / "save" / name; }
  // A missing save reads as no bytes.
  Bytes SaveBytes(const std::string& name) const {
    std::ifstream in(SavePath(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  void PutSave(const std::string& name, const Bytes& bytes) const {
    dir_.Write("save/" + name, bytes);
  }
  // at() throws for a number outside the variable table.
  Variable& Var(uint16_t number) { return engine().vm.vars.vars.at(number); }
  // A plain layer below W0 filled with pixel (bytes b, g, r, a repeated).
  LayerRecord* AddLayer(const std::string& name, int32_t width, int32_t height, uint32_t pixel) {
    Engine& e = engine();
    // Layers hang below W0, and LayerNode finds them by the same "W0/" path.
    TreeNode* node = CreateNode(e, e.gfx.layers.root, ("W0/" + name).c_str(), false, 5);
    LayerRecord* record = node != nullptr ? AttachNewRecord(e, node) : nullptr;
    // ResizeLayerBuffer returns 0 on success; any failure returns null before a pixel is written.
    if (record == nullptr || ResizeLayerBuffer(e, *record, width, height) != 0) return nullptr;
    // memcpy lays the pixel value down in the host's byte order, four bytes per pixel.
    for (int32_t i = 0; i < width * height; ++i) std::memcpy(record->pixels + 4 * i, &pixel, 4);
    return record;
  }
  TreeNode* LayerNode(const std::string& name) {
    return FindNode(engine().gfx.layers.root, "W0/" + name, NodeKind::kPlain);
  }
  // The message boxes shown (they have no caption, unlike the error dialog), as UTF-8.
  std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    for (const auto& d : run_.platform().shown_dialogs()) {
      // Dialogs that have a caption are the error dialog and are skipped.
      if (d.caption.empty()) boxes.push_back(SjisToUtf8(d.text));
    }
    return boxes;
  }

 private:
  ScratchDir dir_;
  // Members are built in declaration order, so this guard switches to the scratch folder before
  // run_ builds the engine, and the relative save folder resolves inside it.
  CurrentDirGuard guard_;
  VmRun run_;
  bool started_ = false;
};

// The data numbers of a file's blocks in file order.
std::vector<int32_t> Order(const Bytes& file) {
  std::vector<int32_t> numbers;
  // Only each block's data number is kept, in the order FileBlocks returns the blocks.
  for (const FileBlock& b : FileBlocks(file)) numbers.push_back(b.number);
  return numbers;
}

// Runs script (after SYSTEM_START) then quits; returns the error text ("" for none).
std::string RunScript(SaveRun& r, int frames = 1) {
  r.run().Frames(frames);
  // last_error 0 means the frames ran without an error.
  return r.run().last_error() == 0 ? "" : r.run().ErrorText();
}

TEST(SaveCommands, NamesAreLowerCasedAndEndInSd) {
  TestProject p = Project();
  const std::string table_name = Utf8ToSjis("表");  // its second byte is "\"
  // Slot1 is written as slot1.sd, and "SLOT1.SD" finds it again, so the load puts back 7 over the
  // 0 that was assigned.
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kSave, {File("Slot1"), Data(1), Var(V(kInt))})
      .Cmd(kSave, {File(table_name), Data(1), Var(V(kInt))})
      .Assign(V(kInt), I(0))
      .Cmd(kLoad, {File("SLOT1.SD"), Data(1), Var(V(kInt))})
      .Quit();
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  EXPECT_EQ(RunScript(r), "");
  EXPECT_TRUE(fs::exists(r.SavePath("slot1.sd")));
  // 表 is written under its UTF-8 host name, so its trailing "\" byte was not taken as a folder
  // separator.
  EXPECT_TRUE(fs::exists(r.SavePath("表.sd"))) << "converted to the host's characters";
  EXPECT_EQ(r.run().Int(kInt), 7);

  struct Case {
    std::string name;
    std::string error;
  };
  // "a/b" and "a\\b" both fail and show the name as a\b; 33 characters are refused while 32 pass.
  const Case cases[] = {
      {"a/b", "E102150 a\\b"},
      {"a\\\\b", "E102150 a\\b"},  // "\\" is the expression's escape of "\"
      {std::string(33, 'n'), "E102160 " + std::string(33, 'n')},
      {std::string(32, 'n'), ""},
  };
  for (const Case& c : cases) {
    TestProject q = Project();
    q.Script(0).Label("SYSTEM_START").Cmd(kSave, {File(c.name), Data(2), Var(V(kInt))}).Quit();
    SaveRun s(q);
    ASSERT_TRUE(s.started());
    EXPECT_EQ(RunScript(s), c.error) << c.name;
    // The save folder exists only if the save succeeded, so a refused name creates nothing.
    EXPECT_EQ(fs::exists(s.dir().path() / "save"), c.error.empty()) << c.name;
  }
}

TEST(SaveCommands, RangesAreRefusedBeforeAnythingChanges) {
  struct Case {
    CommandCode code;
    std::vector<Slot> slots;
    std::string error;
  };
  // 2^32 + 1 is 4294967297. Its low 32 bits are 1, a valid data number, so the refusal and the
  // full value in the report show that all 64 bits are checked.
  const int64_t wrapped = (int64_t{1} << 32) + 1;  // low 32 bits in range
  // Each report gives the command, the argument (p2 for slot, p3 for data), the value and the
  // bounds. Saves take slots 0-499 and data 1-1023, loads take data up to 1024, a load refuses the
  // archive slot, and a load with no data reports 0.
  const Case cases[] = {
      {kSave, {Memory(-1), Data(1), Var(V(kInt))}, "E101000 Save p2 -1 0 499"},
      {kSave, {Memory(500), Data(1), Var(V(kInt))}, "E101000 Save p2 500 0 499"},
      {kSave, {Memory(99998)}, "E101000 Save p2 99998 0 499"},
      {kLoad, {Memory(kArchiveSlotNumber), Data(1), Var(V(kInt))}, "E101000 Load p2 99999 0 499"},
      {kSave, {File("a"), Data(0), Var(V(kInt))}, "E101000 Save p3 0 1 1023"},
      {kSave, {File("a"), Data(kArchiveDataNumber), Var(V(kInt))}, "E101000 Save p3 1024 1 1023"},
      {kSave,
       {File("a"), Data(wrapped), Var(V(kInt))},
       "E101000 Save p3 " + std::to_string(wrapped) + " 1 1023"},
      {kLoad, {File("a"), Data(1025), Var(V(kInt))}, "E101000 Load p3 1025 1 1024"},
      {kLoad, {File("a"), Var(V(kInt))}, "E101000 Load p3 0 1 1024"},
  };
  for (const Case& c : cases) {
    TestProject p = Project();
    p.Script(0).Label("SYSTEM_START").Cmd(c.code, c.slots).Quit();
    SaveRun r(p);
    ASSERT_TRUE(r.started());
    EXPECT_EQ(RunScript(r), c.error);
    // A refused command creates no folder and leaves every pending block empty.
    EXPECT_FALSE(fs::exists(r.dir().path() / "save")) << c.error;
    for (const auto& block : r.engine().persist.pending) EXPECT_TRUE(block.empty()) << c.error;
  }
}

TEST(SaveCommands, PendingBlocksWaitForATargetOrADiscard) {
  TestProject p = Project();
  // pending is indexed by data number minus one, so pending[4] below is data 5.
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kSave, {Data(5), Var(V(kInt))})
      .Cmd(kSaveDiscard)
      .Cmd(kSave, {Data(5), Var(V(kInt))})
      .Cmd(kSave, {File("a")})  // writes 5 and discards it
      .Cmd(kSave, {Data(5), Var(V(kText), 3)})
      .Cmd(kSave, {Data(5), Var(V(kInt))})  // 5 is waiting again
      .Quit();
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  // The last save meets the text block still waiting as data 5 and is refused; only the integer
  // block written by File("a") reached the file.
  EXPECT_EQ(RunScript(r), "E102170 Save p3 5");
  EXPECT_EQ(Order(r.SaveBytes("a.sd")), std::vector<int32_t>{5});
  EXPECT_FALSE(r.engine().persist.pending[4].empty()) << "the text block still waits";
}

TEST(SaveCommands, ExistingFilesGetNewBlocksAppendedAndOldOnesReplacedInPlace) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // Data 3 waits and is written together with data 1 by the File("a") save.
  s.Cmd(kSave, {Data(3), Var(V(kInt))}).Cmd(kSave, {File("a"), Data(1), Var(V(kText), 3)});
  s.Cmd(kSave, {File("a"), Data(2), Var(Whole(kLine))});                    // appended
  s.Assign(V(kInt), I(70)).Cmd(kSave, {File("a"), Data(3), Var(V(kInt))});  // replaced
  s.Assign(V(kInt), I(0)).Cmd(kLoad, {File("a"), Data(3), Var(V(kInt))}).Quit();
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  EXPECT_EQ(RunScript(r), "");
  Bytes file = r.SaveBytes("a.sd");
  // Block 2 is appended after 1 and 3, while the new block 3 takes the old one's place instead of
  // moving to the end.
  EXPECT_EQ(Order(file), (std::vector<int32_t>{1, 3, 2}));
  // The 32-bit value at byte 8 equals the block count, three.
  EXPECT_EQ(GetU32(file, 8), 3u);
  // FileBlocks(file)[1] is block 3, which now holds 70.
  EXPECT_EQ(FileBlocks(file)[1].body, VariableBody(kInt, IntRecord({}, {70})));
  EXPECT_EQ(r.run().Int(kInt), 70);
}

TEST(SaveCommands, AFileAndASlotTogetherAndTheMemoryArchive) {
  TestProject p = Project();
  ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
  // 1022 and 1023 wait until the save that names both a file and slot 4.
  s.Cmd(kSave, {Data(1022), Var(V(kInt))});
  s.Cmd(kSave, {Data(1023), Var(V(kText), 3)});
  s.Cmd(kSave, {File("both"), Memory(4)});
  s.Cmd(kSave, {Data(9), Var(Whole(kLine))}).Cmd(kSave, {Memory(499)});
  // With the archive slot, the command only gathers the memory slots; the file name and data 3 are
  // ignored.
  s.Cmd(kSave,
        {Memory(kArchiveSlotNumber), File("ignored"), Data(3), Var(V(kInt))});  // only gathers
  s.Cmd(kSave, {File("slots")});
  // The loads below run in the next frame, after the checks and changes that follow RunScript.
  s.Wait(1);
  s.Cmd(kLoad, {File("slots"), Data(kArchiveDataNumber)});
  s.Cmd(kLoad, {Memory(4), Data(1022), Var(V(kInt))});
  s.Quit();
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  EXPECT_EQ(RunScript(r), "");
  PersistState& persist = r.engine().persist;
  EXPECT_EQ(Order(r.SaveBytes("both.sd")), (std::vector<int32_t>{1022, 1023}));
  EXPECT_EQ(Order(persist.slots[4]), std::vector<int32_t>{1022}) << "a slot holds 1-1022";
  EXPECT_EQ(Order(persist.slots[499]), std::vector<int32_t>{9});
  EXPECT_FALSE(fs::exists(r.SavePath("ignored.sd")));
  EXPECT_TRUE(persist.pending[2].empty()) << "the archive call builds nothing else";
  std::vector<FileBlock> archive = FileBlocks(r.SaveBytes("slots.sd"));
  ASSERT_EQ(Order(r.SaveBytes("slots.sd")), std::vector<int32_t>{kArchiveDataNumber});
  EXPECT_EQ(archive[0].body, ArchiveBody(persist.slots));

  // The slots are overwritten with junk and kInt is zeroed, so the next frame's loads must bring
  // both back.
  std::vector<std::vector<uint8_t>> saved = persist.slots;
  for (auto& slot : persist.slots) slot.assign(3, 0xaa);
  r.Var(kInt).ints[0] = 0;
  // The archive load restores every slot; then data 1022 from slot 4 puts 7 back into kInt.
  r.run().Frames(1);
  EXPECT_EQ(r.run().last_error(), 0) << r.run().ErrorText();
  EXPECT_EQ(persist.slots, saved);
  EXPECT_EQ(r.run().Int(kInt), 7);
}

// --- save files on disk ---------------------------------------------------------------------

Bytes OneBlock(const Bytes& body, int32_t number = 1) {
  return SaveFile({{number, body}});
}

Bytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A host folder as the engine writes it: Shift-JIS with "\\".
std::string EngineForm(const std::string& host) {
  // Converts a host path to Shift-JIS and turns "/" into "\", the form the engine keeps its paths
  // in.
  return SjisReplaceByte(Utf8ToSjis(host), '/', '\\');
}

TEST(SaveFiles, AFailedWriteKeepsTheOldFileAndThePendingBlocks) {
  using Kind = FileWriteFault::Kind;
  struct Case {
    FileWriteFault fault;
    std::string error;
  };
  const Case cases[] = {
      {{Kind::kFailAfterBytes, 100, ENOSPC}, "E102140 Save save\\a.sd 28 errno 28"},
      {{Kind::kFailAfterBytes, 4120, EIO}, "E102140 Save save\\a.sd 5 errno 5"},  // in a block
      {{Kind::kFailFlush, 0, EIO}, "E102140 Save save\\a.sd 5 errno 5"},
      // Numbers beyond the catalogue's texts are explained by the host.
      {{Kind::kFailRename, 0, EDQUOT},
       "E102140 Save save\\a.sd 122 " + Utf8ToSjis(std::strerror(EDQUOT))},
  };
  for (const Case& c : cases) {
    TestProject p = Project();
    // Frame 1 writes a.sd with block 1 and waits. Frame 2 hits the fault on data 2. The frames
    // after that reach the bare File("a") save.
    p.Script(0)
        .Label("SYSTEM_START")
        .Cmd(kSave, {File("a"), Data(1), Var(V(kInt))})
        .Wait(1)
        .Cmd(kSave, {File("a"), Data(2), Var(Whole(kLine))})
        .Wait(1)
        .Cmd(kSave, {File("a")})  // the block that waited, written at last
        .Quit();
    SaveRun r(p);
    ASSERT_TRUE(r.started());
    EXPECT_EQ(RunScript(r), "");
    Bytes old = r.SaveBytes("a.sd");
    r.run().platform().set_write_fault(c.fault);
    EXPECT_EQ(RunScript(r), c.error);
    EXPECT_EQ(r.SaveBytes("a.sd"), old);
    // pending[1] is data 2, kept after the failed write.
    EXPECT_FALSE(r.engine().persist.pending[1].empty()) << c.error;
    // The reported error left an end request and its code; clearing both lets the following frames
    // run.
    r.engine().core.error.end_request = 0;
    r.engine().core.error.last_code = 0;
    r.run().platform().set_write_fault({});
    EXPECT_EQ(RunScript(r, 3), "") << c.error;
    // Block 2, still waiting, is written by the later save after block 1.
    EXPECT_EQ(Order(r.SaveBytes("a.sd")), (std::vector<int32_t>{1, 2})) << c.error;
  }
}

TEST(SaveFiles, OldFilesAreCheckedWholeBeforeAWrite) {
  Bytes body = VariableBody(kInt, IntRecord({}, {1}));
  Bytes wrong_number = SaveFile({{1, body}, {3, body}});
  // Skips the first block's number and body to reach the second block's number. It is stored low
  // byte first, so 0x07d0 reads as 2000.
  const size_t second = kSaveBlocksStart + kBlockNumberSize + body.size();
  wrong_number[second] = 0xd0;  // block 3 says 2000
  wrong_number[second + 1] = 0x07;
  Bytes short_block = SaveFile({{1, body}});
  // Dropping the last byte leaves the block running past the end of the file.
  short_block.pop_back();
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
    std::string box;
  };
  const Case cases[] = {
      {"a wrong data number", wrong_number, "", "( DNO = 2000 ) 不正なDNO番号を検出しました。"},
      {"a block past the end", short_block, "E900000", ""},
      {"not a save", Bytes(100, 1), "E108030", ""},
  };
  for (const Case& c : cases) {
    TestProject p = Project();
    p.Script(0).Label("SYSTEM_START").Cmd(kSave, {File("x"), Data(1), Var(V(kInt))}).Quit();
    SaveRun r(p);
    ASSERT_TRUE(r.started());
    r.PutSave("x.sd", c.file);
    // The old file is checked before any write: a bad data number shows a box without a report,
    // other damage reports an error, and the file stays as it was.
    EXPECT_EQ(RunScript(r), c.error) << c.what;
    std::vector<std::string> boxes = r.Boxes();
    EXPECT_EQ(boxes.empty() ? "" : boxes.back(), c.box) << c.what;
    EXPECT_EQ(r.SaveBytes("x.sd"), c.file) << c.what;
  }
}

TEST(SaveFiles, SavesAreFoundIgnoringCaseInEveryFolder) {
  ScratchDir home;
  HeadlessOptions options;
  options.app_data_host = (home.path() / "data").string();
  options.documents_host = (home.path() / "docs").string();
  struct Case {
    int32_t base;
    fs::path folder;  // relative to home, or to the game folder for base 0
  };
  // Base 0 uses the game folder; bases 1-3 lie under the data or documents folder set in options.
  const Case cases[] = {
      {0, "save"},
      {1, "data/Tamberlow_SaveData/Mirobel/save"},
      {2, "docs/Tamberlow_SaveData/Mirobel/save"},
      {3, "docs/My Games/Tamberlow_SaveData/Mirobel/save"},
  };
  for (const Case& c : cases) {
    TestProject p = Project();
    p.Script(0)
        .Label("SYSTEM_START")
        .Cmd(kSave, {File("new"), Data(1), Var(V(kInt))})
        .Cmd(kLoad, {File("old"), Data(1), Var(V(kText), 3)})
        .Cmd(kSave, {File("old"), Data(1), Var(V(kInt))})
        .Quit();
    SaveRun r(p, options);
    ASSERT_TRUE(r.started());
    Engine& e = r.engine();
    // The engine takes these paths in its own Shift-JIS, backslash form.
    e.core.paths.app_data = EngineForm(options.app_data_host);
    e.core.paths.documents = EngineForm(options.documents_host);
    e.persist.save_folder = SaveFolderForBase(e, c.base);
    fs::path folder = (c.base == 0 ? r.dir().path() : home.path()) / c.folder;
    // A save copied from another system, its folder and name in capitals.
    fs::path upper = folder.parent_path() / "SAVE";
    WriteBytes(upper / "OLD.SD", OneBlock(VariableBody(kText, TextRecord({}, {"found"}))));
    EXPECT_EQ(RunScript(r), "") << c.base;
    EXPECT_EQ(r.run().Text(kText), "found") << c.base;
    // new.sd goes into the existing capital SAVE folder, not into a new lower-case one.
    EXPECT_TRUE(fs::exists(upper / "new.sd")) << c.base << ": written into the folder found";
    EXPECT_EQ(ReadBytes(upper / "OLD.SD"), OneBlock(VariableBody(kInt, IntRecord({}, {7}))))
        << c.base << ": replaced under its own name";
    // Only OLD.SD and new.sd are there; no lower-case copy of the old save appears.
    EXPECT_EQ(std::distance(fs::directory_iterator(upper), fs::directory_iterator()), 2) << c.base;
    // Removes the folder so the next base starts without it.
    fs::remove_all(upper);
  }
}

TEST(SaveFiles, AGameInAReadOnlyFolderSavesUnderTheUsersDataFolder) {
  ScratchDir home;
  HeadlessOptions options;
  options.app_data_host = (home.path() / "data").string();
  TestProject p = Project();
  // The first load reads block 1 from the shipped save, the save adds block 2, and the last load
  // reads block 2 back.
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kLoad, {File("shipped"), Data(1), Var(V(kText), 3)})
      .Cmd(kSave, {File("shipped"), Data(2), Var(V(kInt))})
      .Assign(V(kInt), I(0))
      .Cmd(kLoad, {File("shipped"), Data(2), Var(V(kInt))})
      .Quit();
  SaveRun r(p, options);
  ASSERT_TRUE(r.started());
  Engine& e = r.engine();
  e.core.paths.app_data = EngineForm(options.app_data_host);
  Bytes shipped = OneBlock(VariableBody(kText, TextRecord({}, {"shipped"})));
  r.PutSave("shipped.sd", shipped);
  {
    CurrentDirGuard proc("/proc");  // a folder nobody can write to
    // With /proc as the current folder the write probe fails, which moves the save folder to the
    // user's data folder.
    ProbeWriteAccess(e);
  }
  EXPECT_TRUE(e.persist.folder_read_only) << "system value 9 still tells";
  // The new folder is built from app_data in the engine's backslash form.
  EXPECT_EQ(e.persist.save_folder, e.core.paths.app_data + "\\Tamberlow\\Mirobel\\save\\");
  EXPECT_EQ(RunScript(r), "");
  EXPECT_EQ(r.run().Text(kText), "shipped") << "found in the game's own folder";
  EXPECT_EQ(r.run().Int(kInt), 7) << "read back from the user's folder first";
  EXPECT_EQ(r.SaveBytes("shipped.sd"), shipped) << "the game's copy is left alone";
  // The user's copy holds the shipped block 1 followed by the new block 2.
  Bytes written = ReadBytes(home.path() / "data" / "Tamberlow" / "Mirobel" / "save" / "shipped.sd");
  EXPECT_EQ(Order(written), (std::vector<int32_t>{1, 2})) << "the shipped blocks come along";
}

// --- loads of damaged and unsuitable saves ---------------------------------------------------

struct LoadCase {
  const char* what;
  Bytes file;  // save/x.sd
  // The arguments after File("x"), which RunLoadCases puts first.
  std::vector<Slot> slots;
  std::string error;     // the report, "" for none
  std::string box = "";  // the message box, "" for none
};

// Runs each case: a load of x.sd that must leave every variable as it was (unless it succeeds).
void RunLoadCases(const std::vector<LoadCase>& cases) {
  for (const LoadCase& c : cases) {
    TestProject p = Project();
    std::vector<Slot> slots = c.slots;
    slots.insert(slots.begin(), File("x"));
    p.Script(0).Label("SYSTEM_START").Cmd(kLoad, slots).Quit();
    SaveRun r(p);
    ASSERT_TRUE(r.started());
    // A 2 x 2 layer gives layer loads a target, and its width shows whether a failed load changed
    // it.
    r.AddLayer("pic", 2, 2, 0x11223344);
    // An empty file leaves x.sd absent, which is the "no file" case.
    if (!c.file.empty()) r.PutSave("x.sd", c.file);
    std::vector<Variable> before = r.engine().vm.vars.vars;
    EXPECT_EQ(RunScript(r), c.error) << c.what;
    std::vector<std::string> boxes = r.Boxes();
    EXPECT_EQ(boxes.empty() ? "" : boxes.back(), c.box) << c.what;
    // Only failed loads are checked for changes they should not have made.
    if (c.error.empty() && c.box.empty()) continue;
    const std::vector<Variable>& after = r.engine().vm.vars.vars;
    for (size_t n = 1000; n < after.size(); ++n) {
      EXPECT_EQ(after[n].ints, before[n].ints) << c.what << ": " << n;
      EXPECT_EQ(after[n].floats, before[n].floats) << c.what << ": " << n;
      EXPECT_EQ(after[n].strings, before[n].strings) << c.what << ": " << n;
    }
    EXPECT_EQ(LayerOf(r.LayerNode("pic"))->width, 2) << c.what;
  }
}

TEST(SaveCommands, LoadErrorsOfTheFileAndItsTable) {
  Bytes good = OneBlock(VariableBody(kInt, IntRecord({}, {5})));
  // Writes v as four bytes, low byte first, from offset at; patched(12, 1000) puts e8 03 00 00 at
  // bytes 12-15.
  auto patched = [&](size_t at, uint32_t v) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  Bytes cut = good;
  cut.resize(cut.size() - 1);
  // A 10-byte header is refused like a wrong magic, a version change reports E108040, and every
  // table or offset fault reports E900000.
  RunLoadCases({
      {"good", good, {Data(1), Var(V(kInt))}, ""},
      {"no file", {}, {Data(1), Var(V(kInt))}, "E102100 Load p1 x.sd"},
      {"short header", Bytes(good.begin(), good.begin() + 10), {Data(1), Var(V(kInt))}, "E108030"},
      {"other magic", patched(0, 0x21212121), {Data(1), Var(V(kInt))}, "E108030"},
      {"other version", patched(4, 481), {Data(1), Var(V(kInt))}, "E108040"},
      {"1000 table entries", patched(12, 1000), {Data(1), Var(V(kInt))}, "E900000"},
      {"no such block", good, {Data(2), Var(V(kInt))}, "E102110 Load p3"},
      {"offset into the table", patched(kSaveHeaderSize, 4000), {Data(1), Var(V(kInt))}, "E900000"},
      {"offset past the end",
       patched(kSaveHeaderSize, 1u << 30),
       {Data(1), Var(V(kInt))},
       "E900000"},
      {"stored length overruns", cut, {Data(1), Var(V(kInt))}, "E900000"},
      {"kind 5", OneBlock(Body(5, 0, Bytes(4), 4)), {Data(1), Var(V(kInt))}, "E900000"},
  });
}

TEST(SaveCommands, LoadErrorsOfVariableRecords) {
  // Wraps a record as the body of kInt's block 1.
  auto block = [](const Bytes& record) { return OneBlock(VariableBody(kInt, record)); };
  // snappy_garbage carries eight 0xff bytes where a Snappy stream belongs; raw_mismatch carries a
  // valid stream whose stated length disagrees with what it expands to.
  Bytes snappy_garbage = OneBlock(Body(0, kInt, Bytes(8, 0xff), 20));
  Bytes raw_mismatch = OneBlock(Body(0, kInt, Snappy(IntRecord({}, {5})), 21));
  // Type mismatches report E102120 with the target's kind. Another element count, or an array into
  // an element, gives E108080; the same count in another shape gives E108090. Six integers need 48
  // bytes, so 40 is refused, and a Snappy failure shows a box instead of a report.
  RunLoadCases({
      {"integer into a text",
       block(IntRecord({}, {5})),
       {Data(1), Var(V(kText), 3)},
       "E102120 Load DimString"},
      {"text into an integer",
       block(TextRecord({}, {"a"})),
       {Data(1), Var(V(kInt))},
       "E102120 Load DimInt"},
      {"type 7", block(RawRecord(7, {}, 8, Bytes(8))), {Data(1), Var(V(kInt))}, "E900000"},
      {"nine dimensions",
       block(RawRecord(1, std::vector<uint32_t>(9, 1), 8, Bytes(8))),
       {Data(1), Var(V(kInt))},
       "E900000"},
      {"2 x 3 into [6]",
       block(IntRecord({2, 3}, {1, 2, 3, 4, 5, 6})),
       {Data(1), Var(Whole(kLine))},
       "E108080"},
      {"3 x 2 into 2 x 3",
       block(IntRecord({3, 2}, {1, 2, 3, 4, 5, 6})),
       {Data(1), Var(Whole(kGrid))},
       "E108090"},
      {"an array into an element",
       block(IntRecord({6}, {1, 2, 3, 4, 5, 6})),
       {Data(1), Var(Elem(kLine, I(2)))},
       "E108080"},
      {"data not 8 x elements",
       block(RawRecord(1, {6}, 40, Bytes(40))),
       {Data(1), Var(Whole(kLine))},
       "E900000"},
      {"data above 40 000 000",
       block(RawRecord(1, {}, 40000008, {})),
       {Data(1), Var(V(kInt))},
       "E108070"},
      {"expanded length differs", raw_mismatch, {Data(1), Var(V(kInt))}, "E900000"},
      {"not a Snappy stream", snappy_garbage, {Data(1), Var(V(kInt))}, "", "Snp Uncompress Error."},
      {"a variable into a layer", block(IntRecord({}, {5})), {Data(1), Layer("pic")}, "E108100"},
      {"unknown layer", block(IntRecord({}, {5})), {Data(1), Layer("nope")}, "E101250 Load nope"},
  });
}

TEST(SaveCommands, SavedTextsUpTo65535BytesLoad) {
  // The box text names the file as the engine writes it, save\x.sd.
  const std::string invalid_save =
      "※不正セーブファイルの可能性※\r\n\r\n[save\\x.sd]\r\n\r\nこのままこのセーブファイルを"
      "読み込むと、予期せぬ動作をおこなう恐れがあります。\r\n読み込みを強制的に中断します。";
  // texts(n) makes six texts whose third is n bytes long.
  auto texts = [](size_t third) {
    return OneBlock(
        VariableBody(kTexts, TextRecord({6}, {"a", "b", std::string(third, 'c'), "d", "e", "f"})));
  };
  // 65535 bytes load; 65536 shows the box and leaves every variable as it was.
  RunLoadCases({
      {"4097 bytes", texts(4097), {Data(1), Var(Whole(kTexts), 3)}, ""},
      {"65535 bytes", texts(65535), {Data(1), Var(Whole(kTexts), 3)}, ""},
      {"65536 bytes", texts(65536), {Data(1), Var(Whole(kTexts), 3)}, "", invalid_save},
      {"five texts for six",
       OneBlock(VariableBody(kTexts, TextRecord({6}, {"a", "b", "c", "d", "e"}))),
       {Data(1), Var(Whole(kTexts), 3)},
       "E900000"},
  });
}

TEST(SaveCommands, LoadErrorsOfImagesGroupsAndTheArchive) {
  Bytes pixels(4 * 3 * 2, 0x40);
  Bytes image = OneBlock(ImageBody(ImageRecord(3, 2, pixels)));
  Bytes record_1679 = ImageRecord(3, 2, pixels);
  // Changes the first byte of the record so its description size no longer reads 1680.
  record_1679[0] = 0x8f;
  // The record states 3 x 3 but carries 3 x 2 pixels.
  Bytes sizes_disagree = ImageRecord(3, 3, pixels);
  Bytes zlib_garbage =
      OneBlock(Body(static_cast<uint8_t>(BlockKind::kImage), 0, Bytes(8, 0xff), 1712));
  // Five class-2 integers, the fifth stored as a text.
  std::vector<Bytes> inner;
  // 1010-1013 hold their negated numbers. RunLoadCases would see them changed if any were written,
  // so the group is checked as a whole before the first variable changes.
  for (uint16_t n = kClass2; n < kClass2 + 4; ++n)
    inner.push_back(VariableBody(n, IntRecord({}, {-n})));
  inner.push_back(VariableBody(kClass2 + 4, TextRecord({}, {"no"})));
  // 60000 lies outside the project's variable table.
  Bytes outside = OneBlock(GroupBody({VariableBody(60000, IntRecord({}, {1}))}));
  Bytes archive_damaged = ArchiveBody({{1, 2, 3}});
  // Flips one byte inside the archive body, which makes it fail to load.
  archive_damaged[kBlockHeaderSize + 8 + 2] ^= 0xff;
  // A width above 8192 reports an out-of-memory text and shows a box with both sizes.
  RunLoadCases({
      {"an image into a variable", image, {Data(1), Var(V(kInt))}, "E108050"},
      {"an image into its layer", image, {Data(1), Layer("pic")}, ""},
      {"description not 1680",
       OneBlock(ImageBody(record_1679)),
       {Data(1), Layer("pic")},
       "E108110"},
      {"pixel count and size disagree",
       OneBlock(ImageBody(sizes_disagree)),
       {Data(1), Layer("pic")},
       "E108110"},
      {"wider than 8192",
       OneBlock(ImageBody(ImageRecord(9000, 0, {}))),
       {Data(1), Layer("pic")},
       Utf8ToSjis("メモリ不足です。"),
       "ＣＧサイズが大きすぎます。X=9000, Y=0"},  // 100010
      {"not a zlib stream", zlib_garbage, {Data(1), Layer("pic")}, "", "Uncompress Error."},
      {"the fifth of a group has another type",
       OneBlock(GroupBody(inner)),
       {Data(1)},
       "E102120 Load DimInt"},
      {"a group names a variable outside the table", outside, {Data(1)}, "E900000"},
      {"a damaged archive",
       OneBlock(archive_damaged, kArchiveDataNumber),
       {Data(kArchiveDataNumber)},
       "",
       "Load Error."},
  });
}

TEST(SaveCommands, ALayerSetAWindowShowsStaysShownWhenLoaded) {
  TestProject p = Project();
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kSave, {File("w"), Data(1), Layer(":W0/")})
      .Cmd(kLoad, {File("w"), Data(1), Layer(":W0/")})
      .Quit();
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  Engine& e = r.engine();
  TreeNode* w0 = FindNode(e.gfx.layers.root, "W0", NodeKind::kSet);
  // Shows W0 in display 0, so the set is a display target before the round trip.
  DisplayLayerSet(e, 0, w0);
  const LayerRecord* before = LayerOf(w0);
  EXPECT_EQ(RunScript(r), "");
  // The load builds a new record, yet it stays 64 wide, a display target and first in the
  // compositor's view.
  EXPECT_NE(LayerOf(w0), before) << "a fresh record";
  EXPECT_EQ(LayerOf(w0)->width, 64);
  EXPECT_EQ(LayerOf(w0)->is_display_target, 1);
  EXPECT_EQ(CompositorView(e)[0].set, w0);
}

// zlib as the engine's slot when it fails with every result it has.
int FailingDeflate(uint8_t*, size_t*, const uint8_t*, size_t, int level) {
  return level == 9 ? -5 : -4;  // buffer error for images, out of memory for the archive
}

TEST(SaveCommands, EveryCompressionFailureIsReportedAndNothingWaits) {
  TestProject p = Project();
  p.Script(0)
      .Label("SYSTEM_START")
      .Cmd(kSave, {Data(1), Layer("pic")})
      .Cmd(kSave, {Memory(kArchiveSlotNumber)})
      .Cmd(kSave, {File("never")})
      .Quit();
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  // The 2 x 2 layer gives the image save something to compress.
  r.AddLayer("pic", 2, 2, 0xff000000);
  // Slot 3 has content, so the archive has something to compress.
  r.engine().persist.slots[3] = {1, 2, 3};
  // Every deflate the engine calls now fails.
  r.engine().storage.compression.functions.deflate = FailingDeflate;
  r.run().Frames(3);
  // One box for the image and one for the archive. Neither leaves a pending block, so never.sd is
  // written with no blocks at all.
  EXPECT_EQ(r.Boxes(), (std::vector<std::string>{"圧縮エラー.", "圧縮エラー."}));
  for (const auto& block : r.engine().persist.pending) EXPECT_TRUE(block.empty());
  EXPECT_EQ(Order(r.SaveBytes("never.sd")), std::vector<int32_t>{}) << "an empty save";
}

TEST(SaveCommands, AnElementLoadWritesTheNamedElement) {
  TestProject p = Project();
  // Element 2 of kTexts and element 1 of kLine are set and saved, then loaded into elements 4 and
  // 5.
  p.Script(0)
      .Label("SYSTEM_START")
      .Assign(Elem(kTexts, I(2)), S("second"), 0, 3)
      .Assign(Elem(kLine, I(1)), I(11))
      .Cmd(kSave, {Data(1), Var(Elem(kTexts, I(2)), 3)})
      .Cmd(kSave, {File("e"), Data(2), Var(Elem(kLine, I(1)))})
      .Cmd(kLoad, {File("e"), Data(1), Var(Elem(kTexts, I(4)), 3)})
      .Cmd(kLoad, {File("e"), Data(2), Var(Elem(kLine, I(5)))})
      .Quit();
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  EXPECT_EQ(RunScript(r), "");
  EXPECT_EQ(r.Var(kTexts).strings,
            (std::vector<std::string>{"t", "t", "second", "t", "second", "t"}));
  // Elements 1 and 5 hold 11; the rest keep the initial 6.
  EXPECT_EQ(r.Var(kLine).ints, (std::vector<int64_t>{6, 11, 6, 6, 6, 11}));
  // An element record is the record of a scalar.
  EXPECT_EQ(FileBlocks(r.SaveBytes("e.sd"))[0].body,
            VariableBody(kTexts, TextRecord({}, {"second"})));
}

// --- everything, there and back ----------------------------------------------------------------

TEST(SaveCommands, EverythingSavedLoadsBackByteForByte) {
  // 2 * 1 * 3 * 1 * 2 * 1 * 1 * 2 = 24 floats, filled below.
  constexpr uint16_t kEight = 1030;  // floating, eight dimensions
  // 2000 x 2000 = 4,000,000 integers. At 8 bytes each that is 32,000,000 bytes, below the
  // 40,000,000 refused in LoadErrorsOfVariableRecords.
  constexpr uint16_t kBig = 1031;    // integer 2000 x 2000
  TestProject p = Project();
  p.Float(kEight, 0, {2, 1, 3, 1, 2, 1, 1, 2});
  p.Int(kBig, 0, {2000, 2000});
  // Each block, its data number and where it loads back to.
  struct Target {
    int32_t data;
    std::vector<Slot> what;
  };
  // The same slots serve both the save and the load; Data, and File for the loads, are added
  // below.
  const std::vector<Target> targets = {
      {1, {Var(V(kInt))}},
      {2, {Var(Whole(kFloats), 2)}},
      {3, {Var(Whole(kTexts), 3)}},
      {4, {Var(Whole(kEight), 2)}},
      {5, {Var(Whole(kBig))}},
      {6, {{SlotOf(kSave, "int_class2"), I(1)}}},
      {7, {Var(V(kState), 3)}},
      {8, {Layer("alpha")}},
      {9, {Layer("grey"), {SlotOf(kSave, "layer_index"), I(2)}}},
  };
  p.Script(0).Label("SYSTEM_START");
  // The system thread saves while thread A's state text waits in kState, the engine changes
  // everything between two frames, and the loads bring it back before B is restored from it.
  ThreadStateRoundTrip(
      p, kOut, kState, kThreadText, [](ScriptWriter& s) { s.Quit(); },
      [&](ScriptWriter& s) {
        for (const Target& t : targets) {
          std::vector<Slot> slots = t.what;
          slots.push_back(Data(t.data));
          s.Cmd(kSave, slots);
        }
        // Writing to all.sd and slot 0 clears the waiting blocks, so data 1 can be built again as
        // a text for slot 1. The archive then gathers the slots, and all.sd gains the archive
        // block.
        s.Cmd(kSave, {File("all"), Memory(0)})
            .Cmd(kSave, {Data(1), Var(V(kText), 3)})
            .Cmd(kSave, {Memory(1)})
            .Cmd(kSave, {Memory(kArchiveSlotNumber)})
            .Cmd(kSave, {File("all")})
            .Wait(1);
        for (const Target& t : targets) {
          std::vector<Slot> slots = t.what;
          slots.push_back(Data(t.data));
          slots.push_back(File("all"));
          s.Cmd(kLoad, slots);
        }
        // The archive load brings back every slot; then slot 1's text restores kText.
        s.Cmd(kLoad, {File("all"), Data(kArchiveDataNumber)})
            .Cmd(kLoad, {Memory(1), Data(1), Var(V(kText), 3)});
      });
  SaveRun r(p);
  ASSERT_TRUE(r.started());
  Engine& e = r.engine();
  // The texts include an empty one, the 65535-byte maximum, Shift-JIS text and control bytes.
  r.Var(kTexts).strings = {"",
                           std::string(4096, 'a'),
                           std::string(65535, 'b'),
                           Utf8ToSjis("日本語のテキスト"),
                           "\x01\x02",
                           "x"};
  r.Var(kText).strings[0] = Utf8ToSjis("表示");
  // The floats step by 0.25 from -2.
  for (size_t i = 0; i < 24; ++i) r.Var(kEight).floats[i] = 0.25 * static_cast<double>(i) - 2;
  for (size_t i = 0; i < r.Var(kBig).ints.size(); ++i) {
    // i % 977 times -3 runs from 0 down to -2928 and repeats, so neighbouring rows differ.
    r.Var(kBig).ints[i] = static_cast<int64_t>(i % 977) * -3;
  }
  LayerRecord* alpha = r.AddLayer("alpha", 5, 3, 0);
  LayerRecord* grey = r.AddLayer("grey.2", 2, 4, 0x00808080);  // grey with alpha 0
  ASSERT_TRUE(alpha != nullptr && grey != nullptr);
  // Alpha steps 0, 17, ..., 238 over the 15 pixels.
  for (int i = 0; i < 15; ++i) alpha->pixels[4 * i + 3] = static_cast<uint8_t>(i * 17);
  e.persist.slots[7] = {1, 2, 3};

  r.run().Frames(2);  // A writes its state; the saves
  ASSERT_EQ(r.run().last_error(), 0) << r.run().ErrorText();
  const std::vector<Variable> saved_vars = e.vm.vars.vars;
  const std::vector<std::vector<uint8_t>> saved_slots = e.persist.slots;
  auto pixels_of = [&](const char* name) {
    const LayerRecord* l = LayerOf(r.LayerNode(name));
    return std::make_tuple(l->width, l->height,
                           Bytes(l->pixels, l->pixels + 4 * l->width * l->height));
  };
  auto saved_alpha = pixels_of("alpha");
  auto saved_grey = pixels_of("grey.2");
  // Everything changes.
  for (uint16_t n :
       {kInt, kFloats, kTexts, kEight, kBig, kText, kState, kClass2, uint16_t{kClass2 + 4}}) {
    Variable& v = r.Var(n);
    for (int64_t& x : v.ints) x = 99;
    for (double& x : v.floats) x = 99.0;
    for (std::string& x : v.strings) x = "changed";
  }
  // The slots are emptied and the layers shrunk to 1 x 1, so the loads must restore both contents
  // and size.
  for (auto& slot : e.persist.slots) slot.clear();
  for (const char* name : {"alpha", "grey.2"}) {
    ASSERT_EQ(ResizeLayerBuffer(e, *LayerOf(r.LayerNode(name)), 1, 1), 0);
  }
  // Kept to show that the load reuses this node.
  TreeNode* alpha_node = r.LayerNode("alpha");

  r.run().Frames(14);  // the loads, B restored and run to the end
  EXPECT_EQ(r.run().last_error(), 0) << r.run().ErrorText();
  for (uint16_t n : {kInt, kFloats, kTexts, kEight, kBig, kText}) {
    const Variable& now = r.Var(n);
    const Variable& then = saved_vars[n];
    EXPECT_EQ(now.ints, then.ints) << n;
    EXPECT_EQ(now.strings, then.strings) << n;
    // Comparing bit patterns holds the floats to an exact round trip, -0.0 apart from 0.0.
    auto same_bits = [](double a, double b) {
      return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    };
    EXPECT_TRUE(std::equal(now.floats.begin(), now.floats.end(), then.floats.begin(),
                           then.floats.end(), same_bits))
        << n;
  }
  // All five come back from the group block, data 6.
  for (uint16_t n = kClass2; n < kClass2 + 5; ++n) EXPECT_EQ(r.Var(n).ints, saved_vars[n].ints);
  EXPECT_EQ(pixels_of("alpha"), saved_alpha);
  EXPECT_EQ(pixels_of("grey.2"), saved_grey);
  EXPECT_EQ(r.LayerNode("alpha"), alpha_node) << "the node keeps its place";
  EXPECT_EQ(e.persist.slots, saved_slots);
  // The thread restored from the loaded state text resumed where A was (as without a save).
  EXPECT_EQ(r.run().Text(kThreadText, 1), "B");
  EXPECT_EQ(r.run().Int(kOut, 3), 2);
  EXPECT_EQ(r.run().Int(kOut, 4), 3);
  EXPECT_EQ(r.run().Text(kThreadText, 0), saved_vars[kState].strings[0]);
}

}  // namespace
