// Saves end to end: a project compiled by vornikc and run by `vornik --headless` saves variables
// of every type, a layer with alpha and grey-alpha pixels, memory slots and a thread's state text,
// changes everything, loads it back, saves again and restores the thread; the saves must match
// byte for byte and the thread must resume where it was. A second implementation of the format
// in Python reads the engine's saves and writes one the engine must load.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "core/sjis.h"
#include "persist/save_format.h"
#include "platform/platform.h"
#include "support/image_tools.h"
#include "support/project_files.h"
#include "support/save_fixture.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGame = R"(int n = 7
float f[2, 3] = 1.5
class 2 int c1 = 11
class 2 int c2 = 12
string texts[4]
int big[2000, 2000]
float eight[2, 1, 2, 1, 2, 1, 1, 2] = 0.25
string state
string name = "日本語のセーブ"
string bname
int marks[4]
int round
int len
string out

*SYSTEM_START
  if args[1] == "python"
    jump from_python
  end
  // Lines of 0, 4096 and 65535 bytes (each ends in a CR), longer than any expression makes.
  text_file_to_array "long.txt" out=texts
  texts[0] = ""
  big[1999, 1999] = 5
  big[0, 7] = -3
  f[1, 2] = -2.5
  eight[1, 0, 1, 0, 1, 0, 0, 1] = 9.75
  layer "pic" file="pic" order=5
  thread "A" sub_a
  wait 1
  call save_all("a")
  save data=9 layer="pic" file="la"
  save slot=3 data=1 var=n
  save data=1 var=name slot=4
  save slot=99999
  save file="slots"
  // Everything changes...
  n = 0
  f = 0
  texts = "x"
  big = 1
  eight = 0
  c1 = 0
  c2 = 0
  state = ""
  name = ""
  layer "pic" file="" width=2 height=2
  save slot=3 data=1 var=n
  save slot=4 data=1 var=n
  // ...comes back, and is saved again.
  load file="a" data=1 var=n
  load file="a" data=2 var=f
  load file="a" data=3 var=texts
  load file="a" data=4 var=big
  load file="a" data=5 var=eight
  load file="a" data=6
  load file="a" data=7 var=state
  load file="a" data=8 var=name
  load file="la" data=9 layer="pic"
  load file="slots" data=1024
  save slot=99999
  save file="slots2"
  call save_all("b")
  save data=9 layer="pic" file="lb"
  thread "B" idle state=state
  wait 3
  var_info texts[2] out=len length
  out = bname + " " + str(round) + " " + str(marks[0]) + " " + str(len)
  utility op=15 t1="result.txt" t2=out
  quit

*save_all(string file)
  save data=1 var=n
  save data=2 var=f
  save data=3 var=texts
  save data=4 var=big
  save data=5 var=eight
  save data=6 int_class2
  save data=7 var=state
  save data=8 var=name
  save file=file
  return

*sub_a
  call work
  return

*idle
  wait 1
  jump idle

// A ends inside a call, an if and the second round of a loop; B, restored from A's state text,
// goes on from there.
*work
  if 1
    loop 3
      if loop_counter == 2
        thread_query out=state state
        if thread_name == "A"
          thread_end
        end
        bname = thread_name
        marks[0] = loop_counter
      end
      round += 1
    end
  end
  return

*from_python
  load file="py" data=1 var=n
  load file="py" data=2 var=f
  load file="py" data=3 var=texts
  load file="py" data=6
  var_info texts[1] out=len length
  round = f[1, 2] * 100
  out = str(n) + " " + str(round) + " " + texts[0] + " " + str(len) + " " + str(c1) + " " + str(c2)
  utility op=15 t1="result.txt" t2=out
  quit
)";

// The game in a scratch folder, with its text file, its picture (ImageMagick: a half-transparent
// red with one fully transparent pixel) and the compiler as its link program.
bool WriteGameFolder(const ScratchDir& dir) {
  dir.Write("main.vks", std::string(kGame));
  dir.Write("long.txt", "\n" + std::string(4095, 'a') + "\n" + std::string(65534, 'b') + "\nend");
  fs::create_directories(dir.path() / "system" / "DEZez");
  fs::create_symlink(VORNIKC_BIN, dir.path() / "system" / "DEZez" / "DEZez");
  return RunConvert({"-size", "4x3", "xc:rgba(255,0,0,0.5)", "-fill", "rgba(0,0,0,0)", "-draw",
                     "point 0,0", "PNG32:" + (dir.path() / "pic.png").string()});
}

ProgramRun RunGame(const ScratchDir& dir, const std::vector<std::string>& args = {}) {
  std::vector<std::string> argv = {VORNIK_BIN, "--headless", "--frames", "60", dir.path().string()};
  if (!args.empty()) argv.push_back("--");
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

// Writes the game and runs it once: its saves are then in dir/save.
void RunSavingGame(const ScratchDir& dir) {
  ASSERT_TRUE(WriteGameFolder(dir));
  ProgramRun run = RunGame(dir);
  ASSERT_EQ(run.status, 0) << run.err;
}

savetest::Bytes FileBytes(const fs::path& path) {
  return ReadFileBytes(path.string());
}

// The raw image record of a save holding one layer block (data 9).
savetest::Bytes ImageRecordOf(const fs::path& path) {
  savetest::Bytes file = FileBytes(path);
  savetest::Bytes body = savetest::FileBlocks(file).at(0).body;
  savetest::Bytes raw(savetest::GetU32(body, 8));
  uLongf length = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &length, body.data() + kBlockHeaderSize,
                       body.size() - kBlockHeaderSize),
            Z_OK);
  return raw;
}

TEST(SavesEndToEnd, EverythingComesBackAndTheThreadResumes) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(RunSavingGame(dir));
  // B resumed in A's second round: it finished rounds 2 and 3 (A did the first).
  EXPECT_EQ(vmtest::ReadFileText(dir.path() / "result.txt"), "B 3 2 65535\r\n");
  fs::path save = dir.path() / "save";
  EXPECT_EQ(FileBytes(save / "b.sd"), FileBytes(save / "a.sd")) << "every value came back";
  EXPECT_EQ(FileBytes(save / "slots2.sd"), FileBytes(save / "slots.sd")) << "every slot";
  // The layer comes back with its size and pixels; of its description only the size is read.
  savetest::Bytes before = ImageRecordOf(save / "la.sd");
  savetest::Bytes after = ImageRecordOf(save / "lb.sd");
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(savetest::Bytes(after.begin() + kImageRecordHead, after.end()),
            savetest::Bytes(before.begin() + kImageRecordHead, before.end()));
  EXPECT_EQ(savetest::GetU32(after, 8 + kDescriptionWidthOffset), 4u);
  EXPECT_EQ(savetest::GetU32(after, 8 + kDescriptionHeightOffset), 3u);
}

#ifdef PYTHON3_BIN

std::string SaveTool() {
  return (fs::path(VORNIK_SOURCE_DIR) / "tests" / "support" / "save_tool.py").string();
}

// The second implementation's listing of a save: its lines.
std::vector<std::string> PythonRead(const fs::path& file) {
  ProgramRun run = RunProgram({PYTHON3_BIN, SaveTool(), "read", file.string()});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  std::istringstream in(run.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Hex(const std::string& bytes) {
  std::string out;
  char buffer[3];
  for (unsigned char c : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02x", c);
    out += buffer;
  }
  return out;
}

TEST(SavesEndToEnd, APythonReaderAndWriterAgreeWithTheEngine) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(RunSavingGame(dir));
  std::vector<std::string> lines = PythonRead(dir.path() / "save" / "a.sd");
  // The variable each block came from, and the group's variables.
  std::map<int, std::string> vars;
  std::vector<std::string> group;
  for (const std::string& line : lines) {
    int n = 0;
    char var[16] = {};
    if (std::sscanf(line.c_str(), "block %d kind %*d var %15s", &n, var) == 2) vars[n] = var;
    if (std::sscanf(line.c_str(), "inner var %15s", var) == 1) group.push_back(var);
  }
  auto has = [&](const std::string& expected) {
    return std::find(lines.begin(), lines.end(), expected) != lines.end();
  };
  for (const char* expected :
       {"record 2 2x3", "  5 -2.5", "record 3 4", "  1 len=4096 sum=397228",
        "  2 len=65535 sum=6422345", "record 1 2000x2000", "  7 -3", "  3999999 5",
        "record 2 2x1x2x1x2x1x1x2", "  15 9.75", "  0 11", "  0 12"}) {
    EXPECT_TRUE(has(expected)) << expected;
  }
  EXPECT_TRUE(has("  0 " + Hex(Utf8ToSjis("日本語のセーブ")))) << "the Shift-JIS name";
  ASSERT_EQ(group.size(), 2u);
  // The image with its pixels, straight from the decoded PNG.
  std::vector<std::string> image = PythonRead(dir.path() / "save" / "la.sd");
  ASSERT_EQ(image.size(), 2u);
  EXPECT_EQ(image[1].rfind("image 4 3 ", 0), 0u) << image[1];
  std::vector<std::string> slots = PythonRead(dir.path() / "save" / "slots.sd");
  ASSERT_EQ(slots.size(), 3u);
  EXPECT_EQ(slots[1].rfind("  slot 3 raw ", 0), 0u) << slots[1];
  EXPECT_EQ(slots[2].rfind("  slot 4 raw ", 0), 0u) << slots[2];

  // A save written by Python, loaded by the engine.
  dir.Write("py.blocks", "int 1 " + vars[1] + " - 42\n" + "float 2 " + vars[2] +
                             " 2x3 0 0 0 0 0 -7.25\n" + "text 3 " + vars[3] + " 4 7079 " +
                             Hex(std::string(65535, 'z')) + " - -\n" + "group 6\n" + "inner int " +
                             group[0] + " - 21\n" + "inner int " + group[1] + " - 22\n");
  ProgramRun write =
      RunProgram({PYTHON3_BIN, SaveTool(), "write", (dir.path() / "save" / "py.sd").string(),
                  (dir.path() / "py.blocks").string()});
  ASSERT_EQ(write.status, 0) << write.err;
  ProgramRun load = RunGame(dir, {"python"});
  ASSERT_EQ(load.status, 0) << load.err;
  EXPECT_EQ(vmtest::ReadFileText(dir.path() / "result.txt"), "42 -725 py 65535 21 22\r\n");
}

#endif

}  // namespace
