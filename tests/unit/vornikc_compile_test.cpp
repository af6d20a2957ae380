// The code generator: statements to block commands with their indices, calls and returns with
// their counts, messages, threads and variables; and the messages with their positions.
#include <gtest/gtest.h>

#include <map>

#include "tools/vornikc/compile.h"
#include "tools/vornikc/listing.h"

namespace vornikc {
namespace {

// Compiles the files (the first is the main file) and returns the listing of each instruction of
// script `script`, without line numbers.
struct Compiled {
  // ok holds CompileProject's result; diags is read both when ok is false, to print why, and when
  // it is true, to inspect warnings.
  bool ok = false;
  CompiledProject project;
  Diagnostics diags;
  // Returns an empty list for a script index past the end, so asking for a script that was never
  // generated gives a mismatch in EXPECT_EQ instead of an out-of-range access.
  std::vector<std::string> Code(size_t script = 0) const {
    std::vector<std::string> out;
    if (script >= project.scripts.size()) return out;
    for (const CompiledInstruction& ins : project.scripts[script].code) {
      out.push_back(InstructionListing(ins));
    }
    return out;
  }
  // Finds the first label with this name and formats it as "script:target", so "0:4" means
  // instruction index 4 of script 0; an absent label gives "missing", which fails the comparison
  // as a plain value.
  std::string Label(const std::string& name) const {
    for (const CompiledLabel& l : project.labels) {
      if (l.name == name) return std::to_string(l.script) + ":" + std::to_string(l.target);
    }
    return "missing";
  }
};

// The reader lambda serves the map as the only file system: an unknown path returns false, which
// is how an include of an absent file becomes the "cannot read the included file" error. The map
// is captured by reference, and CompileProject finishes before this returns.
Compiled CompileFiles(const std::map<std::string, std::string>& files) {
  Compiled out;
  SourceReader read = [&files](const std::string& path, std::string* text) {
    auto it = files.find(path);
    if (it == files.end()) return false;
    *text = it->second;
    return true;
  };
  // Compilation always starts at "main.vks", so every map handed in must hold that key.
  out.ok = CompileProject("main.vks", read, out.diags, &out.project);
  return out;
}

Compiled CompileMain(const std::string& text) {
  return CompileFiles({{"main.vks", text}});
}

using Lines = std::vector<std::string>;

// The @N targets are indices into the script's own code list: next=@3 is the elif's cond_else at
// index 3, next=@6 the plain cond_else at 6, and exit=@8 the single cond_end shared by all three
// branches.
TEST(VornikcCompile, IfBranchesPointAtTheNextBranchAndTheEnd) {
  Compiled c = CompileMain(
      "int x\n"
      "*SYSTEM_START\n"
      "  if x == 1\n"
      "    x = 2\n"
      "  elif x == 2\n"
      "    x = 3\n"
      "  else\n"
      "    x = 4\n"
      "  end\n"
      "  quit\n");
  // ASSERT rather than EXPECT, so the listing is not compared after a failed compile; the
  // diagnostics are printed instead.
  ASSERT_TRUE(c.ok) << c.diags.Format();
  EXPECT_EQ(c.Code(), (Lines{
                          "if condition=(H$1000 B1 =):1 next=@3 exit=@8",
                          "assign target=(H$1000):1 value=(B2):1",
                          "cond_exit",
                          "cond_else condition=(H$1000 B2 =):1 next=@6",
                          "assign target=(H$1000):1 value=(B3):1",
                          "cond_exit",
                          "cond_else",
                          "assign target=(H$1000):1 value=(B4):1",
                          "cond_end",
                          "quit",
                      }));
}

TEST(VornikcCompile, BreakAndContinueCountTheBlocksOfTheirKind) {
  // break 2 leaves the while and the loop: a loop break counting loops only (1). continue
  // inside an if inside the while re-tests the while: a block continue over the if and the
  // while (2).
  Compiled c = CompileMain(
      "int x\n"
      "*SYSTEM_START\n"
      "  loop 3\n"
      "    while x < 5\n"
      "      if x == 2\n"
      "        break 2\n"
      "      end\n"
      "      if x == 3\n"
      "        continue\n"
      "      end\n"
      "      x += 1\n"
      "    end\n"
      "  end\n"
      "  loop\n"
      "    break\n"
      "  end\n"
      "  quit\n");
  // exit=@11 is the outer loop_end; the while compiles to an if whose exit=@10 is its cond_end,
  // with a cond_continue at 9 that re-tests it; a loop without a count gets the count -1, and its
  // exit=@14 is its loop_end.
  ASSERT_TRUE(c.ok) << c.diags.Format();
  EXPECT_EQ(c.Code(), (Lines{
                          "loop count=(B3):1 exit=@11",
                          "if condition=(H$1000 B5 <):1 next=@0 exit=@10",
                          "if condition=(H$1000 B2 =):1 next=@0 exit=@4",
                          "loop_break",
                          "cond_end",
                          "if condition=(H$1000 B3 =):1 next=@0 exit=@7",
                          "cond_continue count=(B2):1",
                          "cond_end",
                          "assign target+=(H$1000):1 value=(B1):1",
                          "cond_continue",
                          "cond_end",
                          "loop_end",
                          "loop count=(B-1):1 exit=@14",
                          "loop_break",
                          "loop_end",
                          "quit",
                      }));
}

// Returns that sit inside a block store their values in hidden holders and jump to a shared label,
// so every return statement that hands back values stands outside all blocks.
TEST(VornikcCompile, CallsPassTypedParametersAndReturnsLeaveBlocksThroughAJump) {
  Compiled c = CompileMain(
      "int r\n"
      "string t\n"
      "*SYSTEM_START\n"
      "  call f(2, \"a\", 1.5) -> r, t\n"
      "  quit\n"
      "*f(int n, string s, float g)\n"
      "  if n > 1\n"
      "    return n * 2, s + \"!\"\n"
      "  end\n"
      "  return 0\n");
  ASSERT_TRUE(c.ok) << c.diags.Format();
  // Word: 1 integer (bits 3-7) = 8, 1 string (bits 9-13) = 512, 1 floating (count % 4 in bits
  // 14-15) = 16384.
  EXPECT_EQ(c.Code(), (Lines{
                          "call word=16904 label=(M\"f\"):3 i1=(B2):1 f1=(F1.5):2 s1=(M\"a\"):3",
                          "assign target=(H$1000):1 value=(V$60 B1 )):1",
                          "assign target=(H$1001):3 value=(V$62 B1 )):3",
                          "quit",
                          "if condition=(V$53 B1 ) B1 >):1 next=@0 exit=@8",
                          // Inside the block the values are computed into the hidden holders
                          // (one array per type, after the project's variables) ...
                          "assign target=(V$1002 B0 )):1 value=(V$53 B1 ) B2 *):1",
                          "assign target=(V$1003 B0 )):3 value=(V$55 B1 ) M\"!\" +):3",
                          "jump label=(M\"@0.0\"):3",
                          "cond_end",
                          "return word=8 i1=(B0):1",
                          // ... and handed back outside the blocks.
                          "return word=520 i1=(V$1002 B0 )):1 s1=(V$1003 B0 )):3",
                      }));
  // f starts at index 4, right after the four instructions of SYSTEM_START; the hidden label @0.0
  // is index 10, the final return that the jump inside the if reaches.
  EXPECT_EQ(c.Label("f"), "0:4");
  EXPECT_EQ(c.Label("@0.0"), "0:10");
  // The holders are declared like variables: 16 elements, kept, in no class.
  std::vector<std::string> holders;
  // The holders are picked out by number: r and t take 1000 and 1001, so anything from 1002 up is
  // a holder.
  for (const CompiledVariable& v : c.project.variables) {
    if (v.number < 1002) continue;
    holders.push_back(std::to_string(v.number) + " type " + std::to_string(v.type) + " [" +
                      std::to_string(v.dims.at(0)) + "] scope " + std::to_string(v.scope) +
                      " class " + std::to_string(v.var_class));
  }
  // One holder array per returned type: type 1 (integer) for n * 2 at 1002, type 3 (text) for s +
  // "!" at 1003.
  EXPECT_EQ(holders,
            (Lines{"1002 type 1 [16] scope 3 class 0", "1003 type 3 [16] scope 3 class 0"}));
  // highest_variable counts the hidden holders as well as the declared variables.
  EXPECT_EQ(c.project.highest_variable, 1003);
  // An explicit SYSTEM_START on the first code line is still index 0 of script 0.
  EXPECT_EQ(c.Label("SYSTEM_START"), "0:0");
}

// Consecutive "> " lines join with a line feed into one message; {n} splits the text around a
// message_value, {{ and }} give literal braces, and the blank line ends the message. Each message
// calls the handler before its message_end.
TEST(VornikcCompile, TextLinesFormOneMessageThroughTheHandler) {
  Compiled c = CompileMain(
      "int n = 3\n"
      "message_handler show\n"
      "*SYSTEM_START\n"
      "  > You have {n} coins.\n"
      "  > Next {{line}}\n"
      "\n"
      "  「二つ目」\n"
      "  quit\n"
      "*show\n"
      "  return\n");
  ASSERT_TRUE(c.ok) << c.diags.Format();
  EXPECT_EQ(c.Code(), (Lines{
                          "message_text text='You have '",
                          "message_value value=(H$1000):1",
                          "message_text text=' coins.\nNext {line}'",
                          "call label=(M\"show\"):3",
                          "message_end marker=()",
                          "message_text text='「二つ目」'",
                          "call label=(M\"show\"):3",
                          "message_end marker=()",
                          "quit",
                          "return",
                      }));
}

TEST(VornikcCompile, ThreadParametersReachTheLabelThroughAHiddenCall) {
  Compiled c = CompileMain(
      "*SYSTEM_START\n"
      "  thread \"t\" worker(4, 2.5) priority=5\n"
      "  thread \"u\" idle\n"
      "  quit\n"
      "*worker(int a, float b)\n"
      "  return\n"
      "*idle\n"
      "  return\n");
  ASSERT_TRUE(c.ok) << c.diags.Format();
  EXPECT_EQ(c.Code(), (Lines{
                          "thread_start name=(M\"t\"):3 priority=(B5):1 i1=(B4):1 f1=(F2.5):2 "
                          "label=(M\"@0.0\"):3",
                          "thread_start name=(M\"u\"):3 label=(M\"idle\"):3",
                          "quit",
                          "return",
                          "return",
                          "call word=16392 label=(M\"worker\"):3 i1=(V$67 B1 )):1 f1=(V$68 B1 )):2",
                          "return",
                      }));
  // @0.0 is index 5: after the three main instructions and the two returns of worker and idle.
  EXPECT_EQ(c.Label("@0.0"), "0:5");
}

TEST(VornikcCompile, FilesRunOffTheirEndAndStartImplicitly) {
  // Without a SYSTEM_START label the main file starts at its first line; it ends the game when it
  // runs off its end, an included file returns.
  Compiled c = CompileFiles({{"main.vks", "include \"lib/more.vks\"\n> Hi\ncall more\n"},
                             {"lib/more.vks", "*more\n  wait 1\n"}});
  ASSERT_TRUE(c.ok) << c.diags.Format();
  // quit is appended to the main script's end and return to the included one's, following the rule
  // stated above.
  EXPECT_EQ(c.Code(0), (Lines{"message_text text='Hi'", "message_end marker=()",
                              "call label=(M\"more\"):3", "quit"}));
  EXPECT_EQ(c.Code(1), (Lines{"wait frames=(B1):1", "return"}));
  // The script name is stored with a backslash separator although the include wrote a forward
  // slash.
  EXPECT_EQ(c.project.scripts[1].name, "lib\\more.vks");
  // With no SYSTEM_START written, the label still exists and points at the main file's first
  // instruction.
  EXPECT_EQ(c.Label("SYSTEM_START"), "0:0");
}

TEST(VornikcCompile, VariablesAndRedim) {
  Compiled c = CompileMain(
      "const N = 8\n"
      "int a[4] = N - 7\n"
      "local float b = 2\n"
      "keep class 3 string c = \"x\" + \"y\"\n"
      "*SYSTEM_START\n"
      "  redim a[N] = 5\n"
      "  a = 0\n"
      "  c += \"!\"\n"
      "  quit\n");
  // Declarations compile to no instructions; only redim does, as declare_int carrying the new size
  // 8 and the fill value 5.
  ASSERT_TRUE(c.ok) << c.diags.Format();
  EXPECT_EQ(c.Code(), (Lines{
                          "declare_int target=(V$1000 B8 )):1 value=(B5):1",
                          "assign target=(v$1000):1 value=(B0):1",
                          "assign target+=(H$1002):3 value=(M\"!\"):3",
                          "quit",
                      }));
  std::string listing = ProjectListing(c.project);
  // Initial values are folded at compile time: N - 7 = 8 - 7 = 1 and "x" + "y" = "xy". A plain
  // declaration gets scope 1, local gives 2 and keep gives 3; class defaults to 1, and class 3 is
  // kept as written.
  EXPECT_NE(listing.find("var 1000 type 1 scope 1 class 1 [4] = 1\n"), std::string::npos);
  EXPECT_NE(listing.find("var 1001 type 2 scope 2 class 1 = 2\n"), std::string::npos);
  EXPECT_NE(listing.find("var 1002 type 3 scope 3 class 3 = (M\"xy\")\n"), std::string::npos);
  // The constant N takes no variable number, so a, b and c are 1000 to 1002.
  EXPECT_EQ(c.project.highest_variable, 1002);
}

// A backslash at the end of a line continues the statement, and // starts a comment in statements
// but is kept as text in a "> " line.
TEST(VornikcCompile, ContinuationLinesCommentsAndTextLines) {
  Compiled c = CompileMain(
      "int x = 1 + \\\n"
      "        2 // a comment\n"
      "*SYSTEM_START\n"
      "  layer \"bg\" \\\n"
      "    x=x  // the continued command\n"
      "  > see http://example // not a comment\n"
      "  quit\n");
  ASSERT_TRUE(c.ok) << c.diags.Format();
  EXPECT_EQ(c.Code(), (Lines{
                          "layer name=(M\"bg\"):3 x=(H$1000):1",
                          "message_text text='see http://example // not a comment'",
                          "message_end marker=()",
                          "quit",
                      }));
  EXPECT_EQ(c.project.scripts[0].code[0].line, 4);  // a continued statement keeps its first line
  // 1 + 2 across the continued line folds to the initial value 3.
  EXPECT_NE(ProjectListing(c.project).find("var 1000 type 1 scope 1 class 1 = 3"),
            std::string::npos);
}

TEST(VornikcCompile, ErrorsNameFileLineAndColumn) {
  struct Case {
    std::map<std::string, std::string> files;
    const char* message;
  };
  // Each message is "file:line:column" with 1-based lines and columns; the constant cycle has no
  // position, so only its "error: ..." text is matched.
  const Case cases[] = {
      {{{"main.vks", "*SYSTEM_START\n  x = 1\n"}}, "main.vks:2:3: error: unknown name 'x'"},
      {{{"main.vks", "*SYSTEM_START\n  wiat 3\n"}}, "main.vks:2:3: error: unknown command 'wiat'"},
      {{{"main.vks", "*SYSTEM_START\n  jump nowhere\n"}},
       "main.vks:2:8: error: unknown label 'nowhere'"},
      {{{"main.vks", "*SYSTEM_START\n  end\n"}}, "main.vks:2:3: error: end without an open block"},
      {{{"main.vks", "*SYSTEM_START\n  if 1\n    wait 1\n"}},
       "main.vks:2:3: error: block without its end"},
      {{{"main.vks", "*SYSTEM_START\n  break\n"}},
       "main.vks:2:3: error: break outside a loop or while"},
      {{{"main.vks", "int a\n*S\n  a = \"text\n"}},
       "main.vks:3:7: error: text literal without its closing \""},
      {{{"main.vks", "string s\n*S\n  s = s + 1\n"}},
       "main.vks:3:9: error: '+' between a text and a number"},
      {{{"main.vks", "*S\n  wait 1\n*S\n"}}, "main.vks:3:1: error: label 'S' is already defined"},
      {{{"main.vks", "include \"gone.vks\"\n"}},
       "main.vks:1:1: error: cannot read the included file 'gone.vks'"},
      {{{"main.vks", "include \"b.vks\"\n"}, {"b.vks", "*B\n  wait \"x\" + \n"}},
       "b.vks:2:14: error: expected a value at the end of the line"},
      {{{"main.vks", "*S\n  > 😀\n"}},
       "main.vks:2:5: error: text holds a character that Shift-JIS cannot represent"},
      {{{"main.vks", "*S\n  call f(1, 2)\n*f(int a)\n  return\n"}},
       "main.vks:2:3: error: 'f' takes 1 parameter, not 2"},
      {{{"main.vks", "*S\n  if 1\n*L\n  end\n"}},
       "main.vks:3:1: error: a label cannot be inside a block"},
      {{{"main.vks", "int if\n"}}, "main.vks:1:5: error: 'if' is a reserved name"},
      {{{"main.vks", "int a[0]\n"}}, "main.vks:1:7: error: a dimension must be an integer from 1"},
      {{{"main.vks", "*S\n  message_text text=\"a\"\n"}},
       "main.vks:2:3: error: 'message_text' is not a command"},
      {{{"main.vks", "*S\n  pi = 3\n"}}, "main.vks:2:3: error: this value cannot be assigned"},
      {{{"main.vks", "const A = B\nconst B = A\n"}}, "error: constant 'A' depends on itself"},
      // Errors about a whole statement name the statement's first column.
      {{{"main.vks", "string s\n*S\n  s -= \"a\"\n"}},
       "main.vks:3:3: error: a text takes only = and +="},
      {{{"main.vks", "int a[2]\n*S\n  redim a[2, 2]\n"}},
       "main.vks:3:3: error: redim keeps the number of dimensions (1)"},
      {{{"main.vks", "*S\n  thread \"t\" f\n*f(string s)\n  return\n"}},
       "main.vks:2:3: error: a thread cannot be started at a label with a text parameter"},
      // No shift operators: the message says so rather than pointing at a stray '<'.
      {{{"main.vks", "int a\n*S\n  a <<= 1\n"}},
       "main.vks:3:5: error: there is no '<<=' operator: multiply or divide by a power of 2"},
      {{{"main.vks", "int a\n*S\n  a = a >> 1\n"}},
       "main.vks:3:9: error: there is no '>>' operator: multiply or divide by a power of 2"},
  };
  // Every case runs even after one fails, and the match is a substring of the formatted
  // diagnostics, so other messages may surround it.
  for (const Case& c : cases) {
    Compiled out = CompileFiles(c.files);
    EXPECT_FALSE(out.ok) << c.message;
    EXPECT_NE(out.diags.Format().find(c.message), std::string::npos)
        << "want: " << c.message << "\ngot:  " << out.diags.Format();
  }
}

TEST(VornikcCompile, WarningsForUnknownParametersAndUnreachableCode) {
  Compiled c = CompileMain(
      "*SYSTEM_START\n"
      "  wait frames=1 colour=3\n"
      "  jump done\n"
      "  wait 2\n"
      "  wait 3\n"
      "*done\n"
      "  loop\n"
      "    wait 1\n"
      "  end\n"
      "  quit\n"
      "*floating\n"
      "  float f\n"
      "  f %= 2\n"
      "  quit\n");
  // Warnings leave ok true, so the program still compiles.
  ASSERT_TRUE(c.ok) << c.diags.Format();
  std::string text = c.diags.Format();
  // Column 17 is the 'c' of colour: two spaces, "wait " (5) and "frames=1 " (9) fill columns 1 to
  // 16.
  EXPECT_NE(text.find("main.vks:2:17: warning: unknown parameter 'colour' of 'wait'"),
            std::string::npos)
      << text;
  // One warning per unreachable stretch, at its first statement.
  EXPECT_NE(text.find("main.vks:4:3: warning: unreachable code"), std::string::npos) << text;
  EXPECT_EQ(text.find("main.vks:5:3"), std::string::npos) << text;
  // A loop without a count and without a break never falls through, so the quit after it is
  // unreachable; the label *floating on the next line makes code reachable again.
  EXPECT_NE(text.find("main.vks:10:3: warning: unreachable code"), std::string::npos) << text;
  // An assignment's warning names the statement's first column, not the operator's.
  EXPECT_NE(text.find("main.vks:13:3: warning: %=, &=, |= and ^= on a floating variable truncate "
                      "both sides to whole numbers"),
            std::string::npos)
      << text;
  // The unknown parameter is dropped from the instruction: wait keeps only frames.
  EXPECT_EQ(c.Code()[0], "wait frames=(B1):1");
}

}  // namespace
}  // namespace vornikc
