// The text-style command and its query run by scripts whose definitions carry no range checks:
// font numbers at and past the ends of the table (in full 64 bits), face names, the record that
// mirrors slot 0, the slot image_op leaves current, slots and values outside their ranges.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/layer_cmd.h"
#include "graphics/text.h"
#include "support/test_engine.h"
#include "support/vm_project.h"

using namespace vmtest;

namespace {

// These are the variable numbers the queries write into. Each case compares them only when it
// expects no error.
constexpr uint16_t kOut = 1000;   // integer
constexpr uint16_t kText = 1001;  // string

// N makes an integer slot of type 1 with an optional operator, and T makes a type-3 string slot
// holding the Shift-JIS form of its text. The two Out helpers bind slot 18 to an output variable.
Slot N(uint8_t slot, int64_t value, uint8_t op = 0) {
  return Slot{slot, I(value), 1, op};
}
Slot T(uint8_t slot, const std::string& utf8) {
  return Slot{slot, S(Utf8ToSjis(utf8)), 3};
}
Slot OutNumber() {
  return Slot{18, V(kOut)};
}
Slot OutText() {
  return Slot{18, V(kText)};
}

struct Case {
  const char* what;
  std::function<void(ScriptWriter&)> script;
  int32_t error;                         // the last error (0 = none)
  int64_t number;                        // kOut afterwards
  std::string text;                      // kText afterwards (UTF-8)
  // When check is given, it runs after the frame whether or not an error was expected.
  std::function<void(Engine&)> check{};  // more to check, when given
};

TEST(TextStyleCommands, SetQueryAndRefuseAsTheTableSays) {
  FontService fonts;
  const std::vector<FontEntry>& table = fonts.Table();
  const auto count = static_cast<int64_t>(table.size());
  // At least three entries are needed because the cases below read face(3).
  ASSERT_GE(count, 3);
  auto face = [&](int64_t number) {
    return SjisToUtf8(table[static_cast<size_t>(number - 1)].face);
  };
  int64_t gothic = 0;
  while (SjisToUtf8(table[static_cast<size_t>(gothic)].face) != "ＭＳ ゴシック") ++gothic;
  // The scan gives a 0-based index, so this increment makes it the 1-based font number that
  // scripts use.
  ++gothic;  // 1-based

  // style makes a script with a single style command, and then appends one query command after any
  // script.
  auto style = [](std::vector<Slot> args) {
    return [args](ScriptWriter& s) { s.Cmd(kTextStyle, args); };
  };
  auto then = [](std::function<void(ScriptWriter&)> a, std::vector<Slot> query) {
    return [a, query](ScriptWriter& s) {
      a(s);
      s.Cmd(kTextStyleQuery, query);
    };
  };
  // Font numbers are 1-based, so 1 and count are accepted while 0 and count + 1 are refused with
  // different codes. 2^32 + 1 is refused with the past-the-table code, which shows the number is
  // not cut to its low 32 bits (that would give 1).
  const Case cases[] = {
      {"font 1 is the first entry", then(style({N(1, 1)}), {N(1, 1), OutText()}), 0, 0, face(1)},
      {"the font count is the last entry", then(style({N(1, count)}), {N(1, 1), OutText()}), 0, 0,
       face(count)},
      {"one more is refused", style({N(1, count + 1)}), 101240, 0, ""},
      {"0 is refused", style({N(1, 0)}), 101010, 0, ""},
      {"2^32 + 1 is refused, not read as 1", style({N(1, (int64_t{1} << 32) + 1)}), 101240, 0, ""},
      {"the current font's name equals the name by number",
       then(style({N(1, 3)}), {N(0, 3), N(1, 1), OutText()}), 0, 0, face(3)},
      {"a face name selects its first entry", then(style({T(2, "IPA明朝")}), {N(1, 1), OutText()}),
       0, 0, "IPA明朝"},
      {"an unknown face leaves the font", then(style({T(2, "nothing")}), {N(1, 1), OutText()}), 0,
       0, "ＭＳ ゴシック"},
      {"a query of a font number past the table",
       then(style({}), {N(0, count + 1), N(1, 1), OutText()}), 101240, 0, ""},
      {"the Japanese flag", then(style({}), {N(0, gothic), N(13, 1), OutNumber()}), 0, 0, ""},
      {"the font count", then(style({}), {N(11, 1), OutNumber()}), 0, count, ""},
      {"font_count other than 1 answers nothing", then(style({}), {N(11, 2), OutNumber()}), 0, 0,
       ""},
      {"colour2 starts at -1 in the record", then(style({}), {N(4, 1), OutNumber()}), 0, -1, ""},
      {"colour2 -1 is taken", then(style({N(5, 0x10), N(5, -1)}), {N(4, 1), OutNumber()}), 0, -1,
       ""},
      {"the record mirrors slot 0 only",
       then(
           [](ScriptWriter& s) {
             // Writing a colour to slot 2 after slot 0 leaves the query's answer at slot 0's
             // value.
             s.Cmd(kTextStyle, {N(0, 0), N(4, 0x123456)});
             s.Cmd(kTextStyle, {N(0, 2), N(4, 0x654321)});
           },
           {N(3, 1), OutNumber()}),
       0, 0x123456, ""},
      {"size: add is lowered to 256",
       then(
           [](ScriptWriter& s) {
             // 250 plus 10 is 260, which the add lowers to 256. A plain set of 300 is refused
             // instead.
             s.Cmd(kTextStyle, {N(9, 250)});
             s.Cmd(kTextStyle, {N(9, 10, kOpAdd)});
           },
           {N(8, 1), OutNumber()}),
       0, 256, ""},
      {"size: a set past 256 is refused", style({N(9, 300)}), 101000, 0, ""},
      {"gradient 9 is refused", style({N(6, 9)}), 101000, 0, ""},
      {"smooth keeps its low byte", then(style({N(3, 0x101)}), {N(2, 1), OutNumber()}), 0, 1, ""},
      {"slot 8 is refused", style({N(0, 8), N(9, 30)}), 101000, 0, "",
       [](Engine& e) {
         // Every slot still has size 20, the starting size, so the refused command changed no slot
         // at all.
         for (const TextSlot& slot : e.gfx.text.slots) EXPECT_EQ(slot.size, 20);
       }},
      {"image_op's slot 8 is refused",
       [](ScriptWriter& s) {
         s.Cmd(kLayerImageOp, {Slot{0, S("t"), 3}, N(63, 8), N(64, 1), Slot{11, S("A"), 3}});
       },
       101000, 0, ""},
      {"image_op's slot stays current for the next style command",
       then(
           [](ScriptWriter& s) {
             // image_op leaves slot 3 current, so this size lands in slot 3 while slot 0 keeps 20.
             // The query answers 20, and by the end current_slot is 0 again.
             s.Cmd(kLayerImageOp, {Slot{0, S("t"), 3}, N(63, 3), N(64, 1), Slot{11, S("A"), 3}});
             s.Cmd(kTextStyle, {N(9, 30)});
           },
           {N(8, 1), OutNumber()}),
       0, 20, "",
       [](Engine& e) {
         EXPECT_EQ(e.gfx.text.slots[3].size, 30);
         EXPECT_EQ(e.gfx.text.slots[0].size, 20);
         EXPECT_EQ(e.gfx.text.current_slot, 0);
       }},
      {"image_op without an operation sets the slot back to 0",
       [](ScriptWriter& s) {
         // With no operation given, the selected slot does not stay current.
         s.Cmd(kLayerImageOp, {Slot{0, S("t"), 3}, N(63, 3)});
       },
       0, 0, "", [](Engine& e) { EXPECT_EQ(e.gfx.text.current_slot, 0); }},
      {"no selector answers 0", then(style({N(4, 5)}), {OutNumber()}), 0, 0, ""},
      {"a fixed-pitch one-byte character advances by half the size",
       then(style({}), {N(14, 1), T(17, "A"), OutNumber()}), 0, 10, ""},
      {"... and a two-byte character by the size",
       then(style({}), {N(14, 1), T(17, "あ"), OutNumber()}), 0, 20, ""},
      {"a fixed-pitch height is the cell height",
       then(style({N(10, 24)}), {N(15, 1), T(17, "A"), OutNumber()}), 0, 24, ""},
  };
  // Each case builds a fresh project with a 40-by-40 layer, runs the case's script and a one-frame
  // wait on a 64-by-64 display, then checks after a single frame.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestProject p;
    p.Int(kOut, 0);
    p.String(kText);
    ScriptWriter& s = p.Script(0).Label("SYSTEM_START");
    s.Cmd(kLayer, {Slot{0, S("t"), 3}, N(6, 1), Slot{46, S(""), 3}, N(9, 40), N(10, 40)});
    c.script(s);
    s.Wait(1);
    VmRun run(p);
    ASSERT_TRUE(StartDisplay(run.engine(), 64, 64, "text"));
    ASSERT_TRUE(run.Start());
    run.Frames(1);
    // The error is always compared, but the outputs are compared only when no error is expected.
    EXPECT_EQ(run.last_error(), c.error) << run.ErrorText();
    if (c.error == 0) {
      EXPECT_EQ(run.Int(kOut), c.number);
      EXPECT_EQ(SjisToUtf8(run.Text(kText)), c.text);
    }
    if (c.check) c.check(run.engine());
  }
}

}  // namespace
