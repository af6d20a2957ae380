// Test projects for the virtual machine.
#include "support/vm_project.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/platform.h"
#include "storage/files.h"
#include "support/project_files.h"
#include "vm/system_values.h"
#include "vm/vm.h"

namespace vmtest {

namespace {

// Names of the command codes (the engine uses them only in messages).
std::string CommandNameOf(CommandCode code) {
  // Built once on first call; codes absent from the map fall back to a generic name below.
  static const std::map<CommandCode, std::string> kNames = {
      {kNoOp, "NoOp"},
      {kCondElse, "CondElse"},
      {kQuit, "Quit"},
      {kCommandSwitches, "Switches"},
      {kCheck, "Check"},
      {kDeclareFloat, "DimFloat"},
      {kFrameRate, "FrameRate"},
      {kJump, "Jump"},
      {kCall, "Call"},
      {kCondBegin, "If"},
      {kCondExit, "CondExit"},
      {kCondBreak, "CondBreak"},
      {kCondContinue, "CondContinue"},
      {kCondEnd, "EndIf"},
      {kDeclareInt, "DimInt"},
      {kLabelExists, "LabelExists"},
      {kAssign, "Assign"},
      {kLoopBegin, "Loop"},
      {kLoopBreak, "Break"},
      {kLoopContinue, "Continue"},
      {kLoopEnd, "EndLoop"},
      {kMath, "Math"},
      {kArrayCalc, "ArrayCalc"},
      {kReturn, "Return"},
      {kMessageEnd, "MessageEnd"},
      {kDeclareString, "DimString"},
      {kSystemSettings, "SystemSettings"},
      {kScriptInfo, "ScriptInfo"},
      {kThreadStart, "ThreadStart"},
      {kThreadEnd, "ThreadEnd"},
      {kThreadQuery, "ThreadQuery"},
      {kTextFileToArray, "TextFileToArray"},
      {kVarOp, "VarOp"},
      {kVarInfo, "VarInfo"},
      {kWait, "Wait"},
      {kMessageAppendRaw, "MessageRaw"},
      {kMessageAppend, "Message"},
      {kDebugConsole, "Console"},
      {kLoad, "Load"},
      {kSave, "Save"},
      {kSaveDiscard, "SaveDiscard"},
  };
  auto it = kNames.find(code);
  // For example, a code whose index is 40 and that the map lacks is named "cmd40".
  return it != kNames.end() ? it->second : "cmd" + std::to_string(CodeIndex(code));
}

// Value kind of a command's slot, as the command table gives it (numeric where it lists none).
ValueKind KindOf(CommandCode code, int slot) {
  // FindParamBySlot yields null for slots the table does not list, and those slots default to
  // numeric.
  const ParamRow* param = FindParamBySlot(RowOf(code), slot);
  return param != nullptr ? ValueKindOf(param->kind) : ValueKind::kNumber;
}

// Definitions per code: every slot the table lists and at least 32, so that tests may pass
// arguments the table does not name.
int ParamCount(CommandCode code) {
  switch (code) {
    case kCommandSwitches:
      // Code 1 sits at slot 3 and code 121 at slot 123, so slots 0 through 123 make 124
      // definitions.
      return 124;  // a switch for each code 1-121 from slot 3
    case kCheck:
      // One slot per check kind, so StandardCommands can give slot k check kind k.
      return kCheckKindCount;
    default:
      // For example, a row listing 5 slots still gets 32 definitions, so slots 5 to 31 are numeric
      // with no checks.
      return std::max(32, SlotCount(RowOf(code)));
  }
}

// Copies the slot number, evaluation type, operator and expression; raw stays at its default,
// unlike RawArg.
kbn::Argument Arg(const Slot& s) {
  kbn::Argument a;
  a.slot = s.slot;
  a.eval_type = s.eval_type;
  a.op = s.op;
  a.expr = s.expr;
  return a;
}

// A slot of the command table as the writers take it.
consteval uint8_t SlotIn(CommandCode code, std::string_view name) {
  // consteval forces SlotOf to run at compile time, so results can initialise constexpr values as
  // in ThreadStateRoundTrip.
  return static_cast<uint8_t>(SlotOf(code, name));
}

// The items of a call or return from their first slots: integers, floating values, texts.
void AddItems(std::vector<Slot>& slots, const std::vector<kbn::Expr>& ints,
              const std::vector<kbn::Expr>& floats, const std::vector<kbn::Expr>& strings,
              uint8_t int_slot, uint8_t float_slot, uint8_t string_slot) {
  // Items take consecutive slots from each first slot: two integers with int_slot 4 go to slots 4
  // and 5, with evaluation type 1 by default, floats 2, strings 3.
  for (size_t i = 0; i < ints.size(); ++i) slots.push_back({uint8_t(int_slot + i), ints[i]});
  for (size_t i = 0; i < floats.size(); ++i)
    slots.push_back({uint8_t(float_slot + i), floats[i], 2});
  for (size_t i = 0; i < strings.size(); ++i) {
    slots.push_back({uint8_t(string_slot + i), strings[i], 3});
  }
}

// A raw argument holds a number in raw_length instead of an expression; If and Loop write 0 here
// and SetLength patches it once the target index is known.
kbn::Argument RawArg(uint8_t slot, int32_t value) {
  kbn::Argument a;
  a.slot = slot;
  a.raw = true;
  a.raw_length = value;
  return a;
}

}  // namespace

kbn::CommandFile StandardCommands() {
  kbn::CommandFile file;
  // One definition per command table row, in table order, each with ParamCount(code) parameters
  // named "p0", "p1" and so on.
  for (const CommandRow& row : CommandTable()) {
    CommandCode code = row.code;
    kbn::CommandDef def;
    def.name = CommandNameOf(code);
    for (int slot = 0; slot < ParamCount(code); ++slot) {
      kbn::ParamDef param;
      param.name = "p" + std::to_string(slot);
      param.value_kind = KindOf(code, slot);
      // Only kCheck maps slot k to check kind k; every other command gets no range check.
      param.check_kind = code == kCheck ? static_cast<CheckKind>(slot) : CheckKind::kAny;
      def.params.push_back(param);
    }
    file.commands.push_back(def);
  }
  for (size_t i = 0; i < file.sys_errors.size(); ++i) {
    // Each system error text is "errno <index>", so a test can tell which entry the engine picked.
    file.sys_errors[i] = "errno " + std::to_string(i);
  }
  // An identity key map: byte i maps to i.
  for (size_t i = 0; i < file.key_map.size(); ++i) file.key_map[i] = static_cast<uint8_t>(i);
  return file;
}

std::vector<kbn::ErrorText> StandardErrors() {
  // Pairs of engine error code and the number of arguments the engine passes with it.
  static const std::vector<std::pair<int32_t, int>> kArgs = {
      {101000, 5}, {101010, 4}, {101020, 3}, {101030, 3}, {101220, 3}, {101210, 4}, {900050, 1},
      {105000, 1}, {901030, 1}, {101100, 1}, {101110, 0}, {101140, 1}, {101150, 1}, {108200, 1},
      {108220, 1}, {108230, 2}, {108210, 1}, {120010, 1}, {120020, 1}, {120110, 1}, {120120, 1},
      {101450, 2}, {900070, 1}, {900030, 1}, {108010, 1}, {107010, 3}, {107020, 3}, {160010, 0},
      {101293, 2}, {101400, 2}, {101420, 1}, {108180, 1}, {102130, 2}, {900000, 0}, {101600, 3},
      {101300, 3}, {108120, 0}, {102000, 0}, {102030, 0}, {101250, 2}, {100010, 0}, {102100, 3},
      {102110, 2}, {102120, 2}, {102140, 4}, {102150, 1}, {102160, 1}, {102170, 3}, {108030, 0},
      {108040, 0}, {108050, 0}, {108070, 0}, {108080, 0}, {108090, 0}, {108100, 0}, {108110, 0},
  };
  std::vector<kbn::ErrorText> errors;
  for (const auto& [code, count] : kArgs) {
    std::string text = "E" + std::to_string(code);
    // For example, {101010, 4} yields "E101010 %s %s %s %s", so a report shows every argument it
    // received.
    for (int i = 0; i < count; ++i) text += " %s";
    errors.push_back({code, text});
  }
  return errors;
}

kbn::Expr I(int64_t v) {
  return kbn::IntExpr(v);
}
kbn::Expr F(double v) {
  return kbn::FloatExpr(v);
}
kbn::Expr S(std::string_view text) {
  return kbn::StrExpr(text);
}
kbn::Expr V(uint16_t number) {
  return kbn::VarExpr(number);
}
kbn::Expr Elem(uint16_t number, kbn::Expr sub) {
  // Open and Close bracket the subscript after the variable number; Elem2 below appends two
  // subscripts the same way.
  return kbn::Expr().Open(number).Append(sub).Close();
}
kbn::Expr Elem2(uint16_t number, kbn::Expr a, kbn::Expr b) {
  return kbn::Expr().Open(number).Append(a).Append(b).Close();
}
kbn::Expr Whole(uint16_t number) {
  // Target marks the variable as a whole rather than one element.
  return kbn::Expr().Target(number);
}
kbn::Expr Bin(kbn::Expr a, kbn::Expr b, ExprOp op) {
  // Operands come first and the operator after: a's terms, then b's, then op.
  return a.Append(b).Op(op);
}

// --- script writer ---------------------------------------------------------------------------

ScriptWriter& ScriptWriter::Label(const std::string& name) {
  // here() is the index the next instruction will take, so the label points at it; the script
  // number and the current if and loop depths are stored with it, narrowed to int8_t.
  labels_.push_back(
      {name, here(), script_, static_cast<int8_t>(cond_depth_), static_cast<int8_t>(loop_depth_)});
  return *this;
}

ScriptWriter& ScriptWriter::Raw(kbn::Instruction instruction) {
  instruction.line = here() + 1;
  body_.instructions.push_back(std::move(instruction));
  return *this;
}

ScriptWriter& ScriptWriter::Cmd(CommandCode code, std::vector<Slot> slots, uint16_t word) {
  kbn::Instruction instruction;
  // The command code is stored as its table index narrowed to a byte.
  instruction.code = static_cast<uint8_t>(CodeIndex(code));
  instruction.word = word;
  for (const Slot& s : slots) instruction.args.push_back(Arg(s));
  return Raw(std::move(instruction));
}

void ScriptWriter::SetLength(int32_t instruction, size_t arg, int32_t value) {
  // Patches an instruction that has already been written; both the instruction index and the
  // argument index must exist, since operator[] does not check them.
  body_.instructions[static_cast<size_t>(instruction)].args[arg].raw_length = value;
}

ScriptWriter& ScriptWriter::Assign(kbn::Expr target, kbn::Expr value, uint8_t op,
                                   uint8_t value_type, uint8_t target_type) {
  // The target slot carries the assignment operator and the target's type; the value slot carries
  // the value's evaluation type.
  return Cmd(kAssign, {{SlotIn(kAssign, "target"), std::move(target), target_type, op},
                       {SlotIn(kAssign, "value"), std::move(value), value_type}});
}

ScriptWriter& ScriptWriter::DeclareInt(kbn::Expr target, kbn::Expr value) {
  return Cmd(kDeclareInt, {{SlotIn(kDeclareInt, "target"), std::move(target)},
                           {SlotIn(kDeclareInt, "value"), std::move(value)}});
}
ScriptWriter& ScriptWriter::DeclareFloat(kbn::Expr target, kbn::Expr value) {
  // Floating values evaluate with type 2, and DeclareString's values with type 3.
  return Cmd(kDeclareFloat, {{SlotIn(kDeclareFloat, "target"), std::move(target)},
                             {SlotIn(kDeclareFloat, "value"), std::move(value), 2}});
}
ScriptWriter& ScriptWriter::DeclareString(kbn::Expr target, kbn::Expr value) {
  return Cmd(kDeclareString, {{SlotIn(kDeclareString, "target"), std::move(target)},
                              {SlotIn(kDeclareString, "value"), std::move(value), 3}});
}

ScriptWriter& ScriptWriter::If(kbn::Expr condition, uint8_t type) {
  // The If is written at index at with "next" as argument 1 and "exit" as argument 2, both 0 until
  // a later branch or EndIf fills them.
  int32_t at = here();
  kbn::Instruction begin;
  begin.code = static_cast<uint8_t>(CodeIndex(kCondBegin));
  begin.args = {Arg({SlotIn(kCondBegin, "condition"), std::move(condition), type}),
                RawArg(SlotIn(kCondBegin, "next"), 0), RawArg(SlotIn(kCondBegin, "exit"), 0)};
  Raw(std::move(begin));
  // pending_branch starts at the If itself, so the first ElseIf or Else fills the If's "next"
  // field.
  blocks_.push_back({false, at, at, {}});
  ++cond_depth_;
  return *this;
}

ScriptWriter& ScriptWriter::ElseIf(kbn::Expr condition, uint8_t type) {
  Block& block = blocks_.back();
  // A CondExit closes the previous branch first, so here() afterwards is the index of the new
  // CondElse. With the If at 0 and one body instruction at 1, CondExit goes to 2 and the If's next
  // becomes 3.
  Cmd(kCondExit);
  int32_t at = here();
  SetLength(block.pending_branch, 1, at);
  kbn::Instruction branch;
  branch.code = static_cast<uint8_t>(CodeIndex(kCondElse));
  branch.args = {Arg({SlotIn(kCondElse, "condition"), std::move(condition), type}),
                 RawArg(SlotIn(kCondElse, "next"), 0)};
  Raw(std::move(branch));
  // The new branch's own "next" now waits for the following ElseIf or Else.
  block.pending_branch = at;
  return *this;
}

ScriptWriter& ScriptWriter::Else() {
  Block& block = blocks_.back();
  Cmd(kCondExit);
  // The pending "next" points at the plain CondElse about to be written; -1 then marks that no
  // branch waits.
  SetLength(block.pending_branch, 1, here());
  block.pending_branch = -1;
  return Cmd(kCondElse);
}

ScriptWriter& ScriptWriter::EndIf() {
  // The block is copied before pop_back, because a reference would dangle once the element is
  // removed.
  Block block = blocks_.back();
  blocks_.pop_back();
  // The If's "exit" (argument 2) gets the index of the CondEnd written next. With the If at 0 and
  // the CondEnd at 6, exit is 6.
  SetLength(block.begin, 2, here());
  --cond_depth_;
  return Cmd(kCondEnd);
}

ScriptWriter& ScriptWriter::CondBreak(int64_t n) {
  return Cmd(kCondBreak, {{SlotIn(kCondBreak, "count"), I(n)}});
}
ScriptWriter& ScriptWriter::CondContinue(int64_t n) {
  return Cmd(kCondContinue, {{SlotIn(kCondContinue, "count"), I(n)}});
}

ScriptWriter& ScriptWriter::Loop(kbn::Expr count, uint8_t type) {
  int32_t at = here();
  kbn::Instruction begin;
  begin.code = static_cast<uint8_t>(CodeIndex(kLoopBegin));
  // The Loop keeps its count in argument 0 and its exit in argument 1, patched by EndLoop.
  begin.args = {Arg({SlotIn(kLoopBegin, "count"), std::move(count), type}),
                RawArg(SlotIn(kLoopBegin, "exit"), 0)};
  Raw(std::move(begin));
  // Loops have no branches, so pending_branch is -1.
  blocks_.push_back({true, at, -1, {}});
  ++loop_depth_;
  return *this;
}

ScriptWriter& ScriptWriter::EndLoop() {
  Block block = blocks_.back();
  blocks_.pop_back();
  // Exit points at the LoopEnd about to be written. A Loop at 5 with a body at 6 and 7 gets exit
  // 8.
  SetLength(block.begin, 1, here());
  --loop_depth_;
  return Cmd(kLoopEnd);
}

ScriptWriter& ScriptWriter::Break(int64_t n) {
  return Cmd(kLoopBreak, {{SlotIn(kLoopBreak, "count"), I(n)}});
}
ScriptWriter& ScriptWriter::Continue(int64_t n) {
  return Cmd(kLoopContinue, {{SlotIn(kLoopContinue, "count"), I(n)}});
}

ScriptWriter& ScriptWriter::Jump(kbn::Expr label) {
  // The label is evaluated at run time as a string expression (type 3), so a computed text can
  // choose the target.
  return Cmd(kJump, {{SlotIn(kJump, "label"), std::move(label), 3}});
}

ScriptWriter& ScriptWriter::Call(const std::string& label, std::vector<kbn::Expr> ints,
                                 std::vector<kbn::Expr> floats, std::vector<kbn::Expr> strings) {
  // The label goes in as a text, followed by the items in their slots.
  std::vector<Slot> slots = {{SlotIn(kCall, "label"), S(label), 3}};
  AddItems(slots, ints, floats, strings, SlotIn(kCall, "i1"), SlotIn(kCall, "f1"),
           SlotIn(kCall, "s1"));
  // The instruction word is built by CallWord from the three item counts; Return below builds it
  // the same way.
  return Cmd(kCall, slots,
             kqt_body::CallWord(static_cast<int>(ints.size()), static_cast<int>(floats.size()),
                                static_cast<int>(strings.size())));
}

ScriptWriter& ScriptWriter::Return(std::vector<kbn::Expr> ints, std::vector<kbn::Expr> floats,
                                   std::vector<kbn::Expr> strings) {
  std::vector<Slot> slots;
  AddItems(slots, ints, floats, strings, SlotIn(kReturn, "i1"), SlotIn(kReturn, "f1"),
           SlotIn(kReturn, "s1"));
  return Cmd(kReturn, slots,
             kqt_body::CallWord(static_cast<int>(ints.size()), static_cast<int>(floats.size()),
                                static_cast<int>(strings.size())));
}

ScriptWriter& ScriptWriter::Log(kbn::Expr text) {
  // Operation code 52 in the op slot and the text as a string in t1.
  return Cmd(kDebugConsole, {{SlotIn(kDebugConsole, "op"), I(52)},
                             {SlotIn(kDebugConsole, "t1"), std::move(text), 3}});
}

ScriptWriter& ScriptWriter::WriteFile(const std::string& name, kbn::Expr text) {
  // Operation 15 takes the file name in t1 and the content in t2, both as strings.
  return Cmd(kDebugConsole, {{SlotIn(kDebugConsole, "op"), I(15)},
                             {SlotIn(kDebugConsole, "t1"), S(name), 3},
                             {SlotIn(kDebugConsole, "t2"), std::move(text), 3}});
}

ScriptWriter& ScriptWriter::Wait(int64_t frames) {
  return Cmd(kWait, {{SlotIn(kWait, "frames"), I(frames)}});
}

ScriptWriter& ScriptWriter::Quit() {
  return Cmd(kQuit);
}

// --- projects ----------------------------------------------------------------------------------

TestProject::TestProject() {
  // A system value with size greater than 0 becomes a one-dimensional array of that size,
  // otherwise a scalar; types other than integer, float and string declare nothing.
  ForEachSystemValue([this](int32_t n, const SystemValueRow& row) {
    std::vector<int32_t> dims;
    if (row.size > 0) dims.push_back(row.size);
    uint16_t number = static_cast<uint16_t>(n);
    if (row.type == VarType::kInt) Int(number, 0, dims);
    if (row.type == VarType::kFloat) Float(number, 0, dims);
    if (row.type == VarType::kString) String(number, "", dims);
  });
}

ScriptWriter& TestProject::Script(uint16_t number) {
  while (scripts.size() <= number) scripts.emplace_back(static_cast<uint16_t>(scripts.size()));
  return scripts[number];
}

void TestProject::Int(uint16_t number, int64_t value, std::vector<int32_t> dims) {
  kbn::VariableRecord r;
  r.number = number;
  r.type = VarType::kInt;
  r.int_value = value;
  r.dims = std::move(dims);
  // No check for duplicates: declaring the same number twice adds two records. Float and String
  // below behave the same way.
  variables.push_back(r);
}

void TestProject::Float(uint16_t number, double value, std::vector<int32_t> dims) {
  kbn::VariableRecord r;
  r.number = number;
  r.type = VarType::kFloat;
  r.float_value = value;
  r.dims = std::move(dims);
  variables.push_back(r);
}

void TestProject::String(uint16_t number, std::string_view value, std::vector<int32_t> dims) {
  kbn::VariableRecord r;
  r.number = number;
  r.type = VarType::kString;
  r.string_expr = S(value);
  r.dims = std::move(dims);
  variables.push_back(r);
}

kbn::ProjectFiles TestProject::Build() const {
  kbn::ProjectFiles files;
  files.Add(kqc::kFileName, kbn::WriteCommandFile(commands));
  files.Add(kqe::kFileName, kbn::WriteErrorCatalogue(errors));
  kbn::ProjectHeader h = header;
  for (const kbn::VariableRecord& r : variables) {
    // highest_variable is only ever raised, to the largest declared number, never lowered below
    // the header's own value.
    h.highest_variable = std::max<int32_t>(h.highest_variable, r.number);
  }
  files.Add(kqt::kFileName, kbn::WriteProjectHeader(h));
  std::vector<kbn::ScriptListEntry> list;
  std::vector<kbn::Label> labels;
  for (size_t i = 0; i < scripts.size(); ++i) {
    // script_names and file_values may be shorter than scripts; missing entries fall back to
    // "script<i>.txt" and 0.
    std::string name =
        i < script_names.size() ? script_names[i] : "script" + std::to_string(i) + ".txt";
    int32_t value = i < file_values.size() ? file_values[i] : 0;
    list.push_back({static_cast<int32_t>(i), name, value});
    files.Add(kbn::ScriptBodyName(static_cast<int32_t>(i)),
              kbn::WriteScriptBody(scripts[i].Finish(), script_key));
    // The labels of every script go into one label file, and each label keeps the script number
    // Label stored with it.
    labels.insert(labels.end(), scripts[i].labels().begin(), scripts[i].labels().end());
  }
  files.Add(kqt_list::kFileName, kbn::WriteScriptList(list));
  files.Add(kqv::kFileName, kbn::WriteVariableFile(variables));
  files.Add(kql::kFileName, kbn::WriteLabelFile(labels));
  return files;
}

void ThreadStateRoundTrip(TestProject& p, uint16_t out, uint16_t state, uint16_t texts,
                          const std::function<void(ScriptWriter&)>& end_system,
                          const std::function<void(ScriptWriter&)>& before_restore) {
  auto out_at = [out](int i) { return Elem(out, I(i)); };
  constexpr uint8_t kName = SlotIn(kThreadStart, "name");
  constexpr uint8_t kLabel = SlotIn(kThreadStart, "label");
  constexpr uint8_t kState = SlotIn(kThreadStart, "state");
  constexpr uint8_t kQueryName = SlotIn(kThreadQuery, "name");
  constexpr uint8_t kQueryOut = SlotIn(kThreadQuery, "out");
  std::vector<Slot> a = {{kName, S("A"), 3}, {kLabel, S("ta"), 3}};
  std::vector<Slot> b = {{kName, S("B"), 3}, {kLabel, S("idle"), 3}, {kState, V(state), 3}};
  // The Wait(1) puts A's start a frame before B's, as the header describes.
  ScriptWriter& s = p.Script(0).Cmd(kThreadStart, a).Wait(1);
  if (before_restore) before_restore(s);
  s.Cmd(kThreadStart, b)
      .Cmd(kThreadQuery, {{kQueryName, S("B"), 3},
                          {kQueryOut, Elem(texts, I(0))},
                          {SlotIn(kThreadQuery, "state"), I(1)}})
      .Wait(10);
  end_system(s);
  // Script(0) returns the same writer again, so these labels follow the system thread's
  // instructions in the same body.
  ScriptWriter& ta = p.Script(0).Label("ta").Call("sub").Label("idle").Wait(1).Jump("idle");
  ta.Label("sub")
      .If(I(1))
      .Loop(I(3))
      .If(Bin(V(48), I(2), ExprOp::kEqual))
      .Cmd(kThreadQuery, {{kQueryOut, out_at(0)}, {SlotIn(kThreadQuery, "cond_depth"), I(1)}})
      .Cmd(kThreadQuery, {{kQueryOut, out_at(1)}, {SlotIn(kThreadQuery, "call_depth"), I(1)}})
      .Cmd(kThreadQuery, {{kQueryOut, out_at(2)}, {SlotIn(kThreadQuery, "loop_depth"), I(1)}})
      .Cmd(kThreadQuery, {{kQueryOut, V(state)}, {SlotIn(kThreadQuery, "state"), I(1)}})
      .If(Bin(V(125), S("A"), ExprOp::kEqual))
      .Cmd(kThreadEnd)
      .EndIf();
  // Restored into B, execution goes on here.
  ta.Assign(Elem(texts, I(1)), V(125), 0, 3)
      .Assign(out_at(3), V(48))
      .EndIf()
      .Assign(out_at(4), I(1), 1)  // the rest of the loop: the third round only
      .EndLoop()
      .EndIf()
      .Return();
}

void WriteGame(const ScratchDir& dir, const TestProject& project) {
  // Build's files plus a default project configuration go to the folder; the link stub then gets
  // "result 1\n".
  kbn::ProjectFiles files = project.Build();
  files.Add(kqcfg::kFileName, kbn::WriteProjectConfig(kbn::ProjectConfigFile{}));
  files.WriteTo(dir.path());
  InstallLinkStub(dir, "result 1\n");
}

std::string ReadFileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file leaves the stream failed, so the iterator range is empty and the result is "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// --- running ------------------------------------------------------------------------------------

VmRun::VmRun(const TestProject& project, std::unique_ptr<HeadlessPlatform> platform)
    : platform_(platform ? std::move(platform) : std::make_unique<HeadlessPlatform>()),
      engine_(std::make_unique<Engine>(*platform_)) {
  engine_->core.settings.script_key = project.script_key;
  // Build() runs once for the loop; each file goes to the engine under its normalised name as a
  // compiler-supplied file.
  for (const auto& [name, bytes] : project.Build().files) {
    engine_->storage.files.compiler_files.push_back({NormaliseName(name), kKindOther, bytes});
  }
}

bool VmRun::Start() {
  Engine& e = *engine_;
  BuildExpressionTables(e);
  SeedRandomGenerators(e);
  // A failing thread root stops start-up before the timers and the machine start.
  if (CreateThreadRoot(e) != 0) return false;
  StartPlayTimers(e);
  return StartVirtualMachine(e) == 0;
}

int VmRun::Frames(int count) {
  int frames = 0;
  // The frame count is checked after each frame: an end request during the third frame of
  // Frames(5) returns 3.
  for (; frames < count && !ended(); ++frames) {
    do {
      ++engine_->core.timing.pass_count;
      RunSchedulerPass(*engine_);
    } while (!ended() && TakeRerunRequest(*engine_));
    // Each frame advances the virtual clock by 16 ms, after all its passes.
    platform_->AdvanceClock(16);
  }
  return frames;
}

int64_t VmRun::Int(uint16_t number, int64_t index) {
  const Variable& var = engine_->vm.vars.vars.at(number);
  // Float variables are truncated toward zero by static_cast; at() throws std::out_of_range for an
  // unknown number or an index outside the array, and a negative index converts to a huge size_t
  // and throws.
  if (var.type == kTypeFloat) return static_cast<int64_t>(var.floats.at(index));
  return var.ints.at(static_cast<size_t>(index));
}

double VmRun::Float(uint16_t number, int64_t index) {
  return engine_->vm.vars.vars.at(number).floats.at(static_cast<size_t>(index));
}

std::string VmRun::Text(uint16_t number, int64_t index) {
  return engine_->vm.vars.vars.at(number).strings.at(static_cast<size_t>(index));
}

std::string VmRun::ErrorText() const {
  const std::string& text = engine_->core.error.last_text;
  // The marker is converted with Utf8ToSjis before searching, so it matches the stored report's
  // encoding.
  std::string marker = Utf8ToSjis("[内容]\n\n");
  size_t at = text.rfind(marker);
  // Everything after the last marker is returned; with no marker the whole report comes back.
  return at == std::string::npos ? text : text.substr(at + marker.size());
}

}  // namespace vmtest
