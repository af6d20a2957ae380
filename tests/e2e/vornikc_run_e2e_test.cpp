// Projects compiled by vornikc and run by the engine: the engine starts the installed link
// program from the game folder, runs what it hands over, and the scripts write what they
// computed to a file (utility op=15) for the test to read.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include "support/image_tools.h"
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
void InstallCompiler(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir / "system" / "DEZez");
  std::filesystem::create_symlink(VORNIKC_BIN, dir / "system" / "DEZez" / "DEZez");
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
    InstallCompiler(dir.path());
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
  InstallCompiler(dir.path());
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

// A return inside loop and while blocks computes its values where it stands: the callee's own
// loop_counter, an expression over the callee's loop state and texts, of every value kind.
TEST(VornikcRun, AReturnInsideBlocksHandsBackWhatItComputedThere) {
  ScratchDir dir;
  dir.Write("main.vks", R"(int n
float f
string t
string out
int acc

*SYSTEM_START
  loop 2
    call counter -> n
    out += str(n) + ","
  end
  call loop_local -> n
  out += str(n) + ","
  call nested_text -> t
  out += t + ","
  call every_kind -> n, f, t
  out += str(n) + "/" + str(f * 10) + "/" + t
  utility op=15 t1="result.txt" t2=out
  quit

*counter
  loop 5
    if loop_counter == 3
      return loop_counter
    end
  end
  return 0

*loop_local
  acc = 0
  while acc < 100
    loop
      acc += 7
      if loop_counter == 2
        return acc * 10 + loop_counter
      end
    end
  end
  return -1

*nested_text
  loop 2
    while 1
      loop 3
        if loop_counter == 2
          return "depth" + str(loop_counter)
        end
      end
    end
  end
  return "none"

*every_kind
  while 1
    loop 4
      if loop_counter == 2
        return loop_counter, loop_counter * 1.5, "x" + str(loop_counter)
      end
    end
  end
)");
  InstallCompiler(dir.path());
  ProgramRun run = RunGame(dir.path(), 20);
  ASSERT_EQ(run.status, 0) << run.err;
  // counter returns its own third iteration both times the caller's loop calls it (and the
  // caller's loop still runs twice); loop_local returns 14 * 10 + 2 in the inner loop's second
  // iteration; the text and every_kind's three kinds see the innermost loop's 2.
  EXPECT_EQ(vmtest::ReadFileText(dir.path() / "result.txt"), "3,3,142,depth2,2/30/x2\r\n");
}

// The rules the language document states for authors, each checked by what a program computes:
// message lines, local labels, conversions and defaults, floating compound assignments and when
// new threads first run.
TEST(VornikcRun, TheDocumentedRulesHold) {
  ScratchDir dir;
  dir.Write("main.vks", R"(string out
string seen
string order
int i
int runs
int found
float f
message_handler keep

*SYSTEM_START
  > one
  >  two  
  // a comment-only line ends the message
  > three
  out += "msg=" + seen
  i = 3.9
  out += " trunc=" + str(i)
  i = -3.9
  out += "," + str(i)
  f = num("-3.5")
  i = f * 10
  out += " num=" + str(i)
  f = num("-3.5") + 0.0
  i = f * 10
  out += "," + str(i)
  loop 0
    runs += 1
  end
  i = -1
  loop i
    runs += 10
    if loop_counter == 3
      break
    end
  end
  i = -5
  loop i
    runs += 100
  end
  out += " loops=" + str(runs)
  call take
  out += " bare=" + str(runs)
  found = 7
  label_exists "take.local" out=found
  out += " exists=" + str(found)
  label_exists "take.local" out=found enable=0
  out += "," + str(found)
  call take.local
  call other.b
  out += " local=" + str(runs)
  f = 7.5 % 2
  i = f * 10
  out += " rem=" + str(i)
  f = 7.5
  f %= 2
  i = f * 10
  out += "," + str(i)
  f |= 4
  i = f * 10
  out += "," + str(i)
  thread "low" note(1) priority=10
  thread "lower" note(2) priority=5
  thread "high" note(3) priority=200
  wait 1
  out += " threads=" + order
  wait 1
  out += "," + order
  i = frame_count
  thread "p" note(4) priority=50
  thread "q" note(5) run_now
  wait 1
  out += "," + order + "/" + str(frame_count - i)
  wait 1
  out += "," + order
  utility op=15 t1="result.txt" t2=out
  quit

*keep
  seen += message_text + "|"
  return

*take(int n, string s)
  runs = n + given(n) + given(s)
  return
*.local
  runs += 5
  return

*other
  return
*.a
  return
*.b
  runs += 1000
  return

*note(int n)
  order += str(n)
  return
)");
  InstallCompiler(dir.path());
  ProgramRun run = RunGame(dir.path(), 20);
  ASSERT_EQ(run.status, 0) << run.err;
  // One space after '>' is dropped, the second kept, trailing ones dropped, lines joined by a
  // line feed; the comment line ends the first message. Truncation toward zero; num in integer
  // arithmetic unless a floating value takes part; loop 0 never, -1 until the break (3 times),
  // -5 once; a bare call passes nothing; label_exists answers only with enable; .b belongs to
  // other, not other.a; % in an expression keeps 7.5, %= truncates to 1, |= 4 gives 5. Of the
  // threads SYSTEM starts below itself only the lowest runs in that frame; high runs first in
  // the next one, before SYSTEM; run_now adds a pass to the frame in which SYSTEM's wait ends
  // and p runs after it.
  EXPECT_EQ(vmtest::ReadFileText(dir.path() / "result.txt"),
            "msg=one\n two|three| trunc=3,-3 num=-30,-35 loops=130 bare=0 exists=7,1 local=1005 "
            "rem=75,10,50 threads=23,231,2315/0,23154\r\n");
}

TEST(VornikcRun, TheDemoRunsToItsEnd) {
  ScratchDir dir;
  std::filesystem::copy(std::filesystem::path(VORNIK_SOURCE_DIR) / "demo", dir.path(),
                        std::filesystem::copy_options::recursive);
  InstallCompiler(dir.path());
  // Unattended, every message waits 120 frames: the demo ends well within 4000 frames, in its
  // last scene, the clock thread having run beside the story all along.
  TracedRun run = RunTraced(dir.path(), 4000);
  EXPECT_EQ(run.status, 0) << run.other;
  // Everything the demo uses is built: nothing goes to standard error (its text draws on the
  // tests' fonts without a missing glyph).
  EXPECT_EQ(run.other, "");
  ASSERT_TRUE(EndedWithQuit(run)) << (run.trace.empty() ? "" : run.trace.back());
  EXPECT_EQ(run.trace.back().rfind("scenes\\day.vks:", 0), 0u) << run.trace.back();
  auto count = [&](const std::string& command) {
    return std::count_if(run.trace.begin(), run.trace.end(), [&](const std::string& line) {
      return line.size() > command.size() &&
             line.compare(line.size() - command.size(), command.size(), command) == 0;
    });
  };
  // Ten messages, counted by hand: one in the morning, two from the meeting (the narrator's and
  // Aoi's), two at noon (the kind branch), three bells and two closing lines in the evening.
  // Each waits 120 frames and the title 90, and the clock thread waits beside the story in
  // every one of those frames.
  EXPECT_EQ(count(" message_end"), 10);
  EXPECT_GT(count(" wait"), 2 * (10 * 120 + 90) - 20);
}

TEST(VornikcRun, ANewProjectRuns) {
  ScratchDir dir;
  std::filesystem::path game = dir.path() / "game";
  ProgramRun made = RunProgram({VORNIKC_BIN, "new", game.string()});
  ASSERT_EQ(made.status, 0) << made.err;
  std::filesystem::create_directories(game / "system" / "DEZez");
  std::filesystem::create_symlink(VORNIKC_BIN, game / "system" / "DEZez" / "DEZez");
  ProgramRun run = RunGame(game, 300);
  EXPECT_EQ(run.status, 0) << run.err;
  // Everything the template uses is built: nothing goes to standard error.
  EXPECT_EQ(run.err, "");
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
    InstallCompiler(dir.path());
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
  InstallCompiler(dir.path());
  ProgramRun run = RunGame(dir.path(), 10);
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("main.vks:2:8: error: expected a number, not a text"), std::string::npos)
      << run.err;
}

// Every file under root (relative name -> bytes), links as the path they name.
std::map<std::string, std::string> FilesUnder(const std::filesystem::path& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string name = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      files[name] = "-> " + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_regular_file()) {
      files[name] = vmtest::ReadFileText(it->path());
    }
  }
  return files;
}

// Sets an environment variable for the lifetime of the object.
class EnvironmentGuard {
 public:
  EnvironmentGuard(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~EnvironmentGuard() { previous_ ? setenv(name_, previous_->c_str(), 1) : unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> previous_;
};

// Two headless runs of the demo with the same command line and input timeline, each in a fresh
// copy of the same game folder at the same place, leave the same exit status, the same output
// and trace, the same screenshot and the same files, in the game folder and in the user's data
// and configuration folders, byte for byte: once stopped in the gallery's day-to-night
// transition, once played to the demo's end.
TEST(VornikcRun, TheDemoRunTwiceLeavesTheSameBytes) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is not installed";
  ScratchDir dir;
  std::filesystem::path source = dir.path() / "source";
  std::filesystem::copy(std::filesystem::path(VORNIK_SOURCE_DIR) / "demo", source,
                        std::filesystem::copy_options::recursive);
  ProgramRun images = RunProgram(
      {std::string(VORNIK_SOURCE_DIR) + "/demo/make-images.sh", KPFTOOL_BIN, source.string()});
  ASSERT_EQ(images.status, 0) << images.err;
  InstallCompiler(source);
  // Clicks and Enter while the title and the first messages wait, a click nobody awaits.
  dir.Write("input.txt",
            "40 move 0 320 240\n41 down left\n42 up left\n300 key-down 13\n301 key-up 13\n"
            "500 key-down 13\n502 key-up 13\n700 down right\n703 up right\n");

  std::filesystem::path game = dir.path() / "game";
  std::filesystem::path home = dir.path() / "home";
  EnvironmentGuard data("XDG_DATA_HOME", (home / "data").string());
  EnvironmentGuard config("XDG_CONFIG_HOME", (home / "config").string());
  // What one run leaves: its status and output, and every file by name ("~/" under home).
  auto run_once = [&](const std::string& frames) {
    std::filesystem::remove_all(game);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    std::filesystem::copy(
        source, game,
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    ProgramRun run =
        RunProgram({VORNIK_BIN, "--headless", "--frames", frames, "--trace", "--input",
                    (dir.path() / "input.txt").string(), "--screenshot",
                    (home / "shot.png").string(), "--date", "2031-05-17T08:09:10", game.string()});
    std::map<std::string, std::string> files = FilesUnder(game);
    for (const auto& [name, bytes] : FilesUnder(home)) files["~/" + name] = bytes;
    return std::make_pair(run, files);
  };
  for (const char* frames : {"200", "4000"}) {
    auto [first, first_files] = run_once(frames);
    auto [second, second_files] = run_once(frames);
    ASSERT_EQ(first.status, 0) << first.err.substr(first.err.size() - 2000);
    EXPECT_NE(first.err.find("trace: scenes\\gallery.vks:"), std::string::npos) << frames;
    ASSERT_TRUE(first_files.count("~/shot.png")) << frames;
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.out, first.out);
    EXPECT_TRUE(second.err == first.err) << frames << " frames: the traces differ";
    std::vector<std::string> names, second_names;
    for (const auto& [name, bytes] : first_files) names.push_back(name);
    for (const auto& [name, bytes] : second_files) second_names.push_back(name);
    EXPECT_EQ(second_names, names);
    for (const auto& [name, bytes] : first_files) {
      EXPECT_TRUE(second_files[name] == bytes) << frames << " frames: " << name << " differs";
    }
  }
}

// --date sets the calendar a headless run starts at, and the date values move on with the
// virtual clock: three seconds after 23:59:58 on the last day of 2031 it is 00:00:01 on a
// Thursday in 2032, while the values kept at start-up stay. The debug log's banner has the date.
TEST(VornikcRun, DateSetsTheCalendarScriptsRead) {
  struct Case {
    std::vector<std::string> options;
    const char* dates;
    const char* banner;
  };
  const Case cases[] = {
      {{"--date", "2031-12-31T23:59:58"},
       "2031 12 31 3 23 59 58 2031 12 31 3 23 59 58 |2032 1 1 4 0 0 1 2031 12 31 3 23 59 58 |",
       "31/12/31 time=23:59:58"},
      {{},  // a Saturday
       "2000 1 1 6 0 0 0 2000 1 1 6 0 0 0 |2000 1 1 6 0 0 3 2000 1 1 6 0 0 0 |",
       "00/01/01 time=00:00:00"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.Write("main.vks", R"(string out
*SYSTEM_START
  utility op=52 t1="started"
  call stamp
  wait ms=3000
  call stamp
  utility op=15 t1="dates.txt" t2=out
  quit

// Elements 0-6 (now: year, month, day, weekday, hour, minute, second) and 8-14 (the same at
// start-up).
*stamp
  loop 15
    if loop_counter != 8
      out += str(date[loop_counter - 1]) + " "
    end
  end
  out += "|"
  return
)");
    InstallCompiler(dir.path());
    ProgramRun run = RunGame(dir.path(), 400, c.options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(vmtest::ReadFileText(dir.path() / "dates.txt"), std::string(c.dates) + "\r\n");
    std::string log = vmtest::ReadFileText(dir.path() / "debuglog.txt");
    EXPECT_NE(log.find(c.banner), std::string::npos) << log;
  }
}

}  // namespace
