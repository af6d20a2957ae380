// Projects compiled by vornikc and run by the engine: the engine starts the installed link
// program from the game folder, runs what it hands over, and the scripts write what they
// computed to a file (utility op=15) for the test to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "support/project_files.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

namespace {

// Runs the engine headless on dir for at most `frames` frame ticks.
ProgramRun RunGame(const std::filesystem::path& dir, int frames,
                   const std::vector<std::string>& options = {}) {
  std::vector<std::string> args = {VORNIK_BIN, "--headless", "--frames", std::to_string(frames)};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(dir.string());
  return RunProgram(args);
}

// A run with --trace: the instructions it executed ("file:line command", one a line) and the
// rest of its standard error.
struct TracedRun {
  int status = -1;
  std::vector<std::string> trace;
  std::string other;
};

TracedRun RunTraced(const std::filesystem::path& dir, int frames) {
  ProgramRun run = RunGame(dir, frames, {"--trace"});
  TracedRun traced;
  traced.status = run.status;
  std::istringstream lines(run.err);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("trace: ", 0) == 0) {
      traced.trace.push_back(line.substr(7));
    } else {
      traced.other += line + "\n";
    }
  }
  return traced;
}

// Standard error without the lines that say a command or operation is not built yet.
std::string WithoutNotBuilt(const std::string& err) {
  std::istringstream lines(err);
  std::string kept;
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" is not available in this build") == std::string::npos) kept += line + "\n";
  }
  return kept;
}

// True when the last instruction a traced run executed was a quit: the game ended itself, not
// the frame limit.
bool EndedWithQuit(const TracedRun& run) {
  const std::string end = " quit";
  return !run.trace.empty() && run.trace.back().size() > end.size() &&
         run.trace.back().compare(run.trace.back().size() - end.size(), end.size(), end) == 0;
}

// A game folder with the compiler installed as its link program (a link to the built vornikc;
// the test of --install-link copies the real file).
void InstallCompiler(const ScratchDir& dir) {
  std::filesystem::create_directories(dir.path() / "system" / "DEZez");
  std::filesystem::create_symlink(VORNIKC_BIN, dir.path() / "system" / "DEZez" / "DEZez");
}

TEST(VornikcRun, EveryExampleOfTheLanguageDocumentRuns) {
  std::string doc = vmtest::ReadFileText(std::filesystem::path(VORNIK_SOURCE_DIR) / "docs" /
                                         "script-language.md");
  std::regex block("```vks\n([\\s\\S]*?)```");
  int examples = 0;
  for (std::sregex_iterator it(doc.begin(), doc.end(), block), end; it != end; ++it) {
    ++examples;
    ScratchDir dir;
    dir.Write("main.vks", (*it)[1].str());
    InstallCompiler(dir);
    // Every example ends with quit, well before the frame limit.
    TracedRun run = RunTraced(dir.path(), 400);
    EXPECT_EQ(run.status, 0) << "example " << examples << ":\n" << (*it)[1].str() << run.other;
    // Examples may use what this build does not have yet; nothing else may be reported.
    EXPECT_EQ(WithoutNotBuilt(run.other), "") << "example " << examples;
    EXPECT_TRUE(EndedWithQuit(run))
        << "example " << examples << ":\n"
        << (*it)[1].str() << "last: " << (run.trace.empty() ? "" : run.trace.back());
  }
  EXPECT_GE(examples, 10);
}

TEST(VornikcRun, CompiledScriptsComputeWhatTheLanguageSays) {
  ScratchDir dir;
  // Expected values worked by hand from the language rules.
  dir.Write("main.vks", R"(include "lib.vks"
string out
int total
float ratio
string name
int grid[2, 3] = 1
int hits
int r
string seen
message_handler capture

*SYSTEM_START
  call add(3, 4) -> total
  out = "sum=" + str(total)
  call describe(2, 1.5, "Ann") -> total, name, ratio
  out += " describe=" + str(total) + name
  call describe(5) -> total, name
  out += " optional=" + str(total) + name
  ratio = 7 / 2 + 0.5
  out += " float=" + str(ratio * 10)
  // A return from inside blocks leaves the caller's blocks as they were.
  loop 3
    if loop_counter >= 2
      call first_over(10) -> r
      hits += r
    end
  end
  out += " hits=" + str(hits)
  loop 4
    while 1
      if loop_counter == 3
        break 2
      end
      break
    end
    hits += 1
  end
  out += " loops=" + str(hits)
  grid[1, 2] = 9
  redim grid[3, 3] = 2
  grid[2, 2] += 5
  out += " grid=" + str(grid[2, 2]) + "/" + str(grid[0, 0])
  r = &grid
  ref_int[r, 1, 1] = 4
  out += " ref=" + str(grid[1, 1])
  > Hello {name}, {total}.
  out += " msg=" + seen
  thread "worker" count(5, 2.5)
  wait 8
  out += " thread=" + str(shared)
  out += " text=" + "a\\b\"c" + str(num("0x10"))
  jump finish

*finish
  call .write
*.write
  utility op=15 t1="result.txt" t2=out
  quit

*capture
  seen = message_text
  return
)");
  dir.Write("lib.vks", R"(int shared

*add(int a, int b)
  return a + b

*describe(int n, float f, string who)
  if !given(who)
    return n * 100, "?"
  end
  return n + 1, who + "!", f * 2

*first_over(int limit)
  int_scan = 0
  while 1
    int_scan += 4
    if int_scan > limit
      return int_scan
    end
  end

int int_scan

*count(int steps, float unused)
  loop steps
    shared += 1
    wait 1
  end
  return
)");
  InstallCompiler(dir);
  ProgramRun run = RunGame(dir.path(), 200);
  ASSERT_EQ(run.status, 0) << run.err;
  // sum 3 + 4; describe(2, 1.5, "Ann") gives 3, "Ann!" and 3.0 (results by type); describe(5)
  // without who gives 500, "?"; 7 / 2 + 0.5 in floating arithmetic is 4.0, times 10 is 40 (a
  // text computes in integer arithmetic: str() of 40.0 is "40"); first_over(10) returns 12 in
  // iterations 2 and 3; the outer loop adds 1 in iterations 1 and 2, then break 2 leaves in 3;
  // redim refills with 2 before 5 is added; the reference writes grid[1, 1]; the message handler
  // sees the whole text; the worker counts 5 frames.
  EXPECT_EQ(vmtest::ReadFileText(dir.path() / "result.txt"),
            "sum=7 describe=3Ann! optional=500? float=40 hits=24 loops=26 grid=7/2 ref=4 "
            "msg=Hello ?, 500. thread=5 text=a\\b\"c16\r\n");
}

TEST(VornikcRun, TheDemoRunsToItsEnd) {
  ScratchDir dir;
  std::filesystem::copy(std::filesystem::path(VORNIK_SOURCE_DIR) / "demo", dir.path(),
                        std::filesystem::copy_options::recursive);
  InstallCompiler(dir);
  // Unattended, every message waits 120 frames: the demo ends well within 4000 frames, in its
  // last scene, the clock thread having run beside the story all along.
  TracedRun run = RunTraced(dir.path(), 4000);
  EXPECT_EQ(run.status, 0) << run.other;
  // The demo fills its panels and styles and draws its text, which this build cannot do yet:
  // each is said once, and nothing else goes to standard error.
  const std::string not_built = " is not available in this build; it does nothing\n";
  EXPECT_EQ(run.other, "vornik: image_op fill" + not_built + "vornik: text_style" + not_built +
                           "vornik: image_op draw_text" + not_built);
  ASSERT_TRUE(EndedWithQuit(run)) << (run.trace.empty() ? "" : run.trace.back());
  EXPECT_EQ(run.trace.back().rfind("scenes\\day.vks:", 0), 0u) << run.trace.back();
  auto count = [&](const std::string& command) {
    return std::count_if(run.trace.begin(), run.trace.end(), [&](const std::string& line) {
      return line.size() > command.size() &&
             line.compare(line.size() - command.size(), command.size(), command) == 0;
    });
  };
  // Nine messages, counted by hand: one in the morning, one from the meeting, two at noon (the
  // kind branch), three bells and two closing lines in the evening. Each waits 120 frames and
  // the title 90, and the clock thread waits beside the story in every one of those frames.
  EXPECT_EQ(count(" message_end"), 9);
  EXPECT_GT(count(" wait"), 2 * (9 * 120 + 90) - 20);
}

TEST(VornikcRun, ANewProjectRuns) {
  ScratchDir dir;
  std::filesystem::path game = dir.path() / "game";
  ASSERT_EQ(
      std::system((std::string(VORNIKC_BIN) + " new " + game.string() + " >/dev/null").c_str()), 0);
  std::filesystem::create_directories(game / "system" / "DEZez");
  std::filesystem::create_symlink(VORNIKC_BIN, game / "system" / "DEZez" / "DEZez");
  ProgramRun run = RunGame(game, 300);
  EXPECT_EQ(run.status, 0) << run.err;
  // The template fills its panel and draws a text, which this build cannot do yet: said once
  // each, and nothing else.
  const std::string not_built = " is not available in this build; it does nothing\n";
  EXPECT_EQ(run.err, "vornik: image_op fill" + not_built + "vornik: image_op fill_argb" +
                         not_built + "vornik: image_op draw_text" + not_built);
}

TEST(VornikcRun, RuntimeErrorsUseTheCataloguesLanguageAndNameTheSource) {
  struct Case {
    const char* language;
    const char* text;
  };
  const Case cases[] = {
      {"en", "The label [nowhere] was not found."},
      {"ja", "ラベル[nowhere]が見つかりません。"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("project.cfg", std::string("language = ") + c.language + "\n");
    dir.Write("main.vks", "string where = \"nowhere\"\n*SYSTEM_START\n  wait 1\n  jump (where)\n");
    InstallCompiler(dir);
    ProgramRun run = RunGame(dir.path(), 10);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.text), std::string::npos) << run.err;
    // The engine places the error at the script's file and line.
    EXPECT_NE(run.err.find("main.vks\n\n[場所]\n4 行目"), std::string::npos) << run.err;
  }
}

TEST(VornikcRun, ACompileErrorEndsTheStartWithTheCompilersMessage) {
  ScratchDir dir;
  dir.Write("main.vks", "*SYSTEM_START\n  wait \"soon\"\n");
  InstallCompiler(dir);
  ProgramRun run = RunGame(dir.path(), 10);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("main.vks:2:8: error: expected a number, not a text"), std::string::npos)
      << run.err;
}

}  // namespace
