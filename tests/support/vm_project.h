// Test projects for the virtual machine: command definitions for every command code, an error
// catalogue whose texts show their arguments, and a script writer that lays out blocks, loops,
// labels and calls the way the compiler does. Projects run in-process on a headless engine or
// are written to a game folder for the vornik program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/engine.h"
#include "platform/headless/headless.h"
#include "support/test_engine.h"
#include "tools/kbnwrite/kbnwrite.h"
#include "vm/command_table.h"

namespace vmtest {

using enum CommandCode;
// Binds only: its slots carry the range checks under test.
constexpr CommandCode kCheck = CommandCode::kReserved15;

// The definitions of every code as the tests' compiler would write them: parameters named
// "p<slot>" with the value kinds of the command table and no range checks, except kCheck, whose
// slot k has check kind k.
kbn::CommandFile StandardCommands();

// A catalogue entry per engine error code: "E<code>" followed by one "%s" per argument the engine
// passes (every argument prints by its real type).
std::vector<kbn::ErrorText> StandardErrors();

// Expressions, briefly.
kbn::Expr I(int64_t v);
kbn::Expr F(double v);
kbn::Expr S(std::string_view text);
kbn::Expr V(uint16_t number);                    // element 0's value
kbn::Expr Elem(uint16_t number, kbn::Expr sub);  // number[sub]
kbn::Expr Elem2(uint16_t number, kbn::Expr a, kbn::Expr b);
kbn::Expr Whole(uint16_t number);  // `v`: the whole variable
kbn::Expr Bin(kbn::Expr a, kbn::Expr b, ExprOp op);

// An argument in a slot.
struct Slot {
  uint8_t slot;
  kbn::Expr expr;
  uint8_t eval_type = 1;
  uint8_t op = 0;
};

// Writes one script body, resolving block indices and recording labels with their depths.
class ScriptWriter {
 public:
  explicit ScriptWriter(uint16_t script_number) : script_(script_number) {}

  int32_t here() const { return static_cast<int32_t>(body_.instructions.size()); }

  // A label at the next instruction, with the current block depths.
  ScriptWriter& Label(const std::string& name);
  // Any command with arguments in slots.
  ScriptWriter& Cmd(CommandCode code, std::vector<Slot> slots = {}, uint16_t word = 0);
  ScriptWriter& Raw(kbn::Instruction instruction);

  // target op= value (type 1 integer expressions, 2 floating, 3 string, by the caller).
  ScriptWriter& Assign(kbn::Expr target, kbn::Expr value, uint8_t op = 0, uint8_t value_type = 1,
                       uint8_t target_type = 1);
  ScriptWriter& DeclareInt(kbn::Expr target, kbn::Expr value);
  ScriptWriter& DeclareFloat(kbn::Expr target, kbn::Expr value);
  ScriptWriter& DeclareString(kbn::Expr target, kbn::Expr value);

  ScriptWriter& If(kbn::Expr condition, uint8_t type = 1);
  ScriptWriter& ElseIf(kbn::Expr condition, uint8_t type = 1);
  ScriptWriter& Else();
  ScriptWriter& EndIf();
  ScriptWriter& CondBreak(int64_t n = 1);
  ScriptWriter& CondContinue(int64_t n = 1);

  ScriptWriter& Loop(kbn::Expr count, uint8_t type = 1);
  ScriptWriter& EndLoop();
  ScriptWriter& Break(int64_t n = 1);
  ScriptWriter& Continue(int64_t n = 1);

  ScriptWriter& Jump(kbn::Expr label);
  ScriptWriter& Jump(const std::string& label) { return Jump(kbn::StrExpr(label)); }
  // A call with integer, floating and string parameters.
  ScriptWriter& Call(const std::string& label, std::vector<kbn::Expr> ints = {},
                     std::vector<kbn::Expr> floats = {}, std::vector<kbn::Expr> strings = {});
  ScriptWriter& Return(std::vector<kbn::Expr> ints = {}, std::vector<kbn::Expr> floats = {},
                       std::vector<kbn::Expr> strings = {});

  // Utility command operations: 52 appends a text to the debug log, 15 writes a file.
  ScriptWriter& Log(kbn::Expr text);
  ScriptWriter& WriteFile(const std::string& name, kbn::Expr text);
  ScriptWriter& Wait(int64_t frames);
  ScriptWriter& Quit();

  kbn::ScriptBody Finish() const { return body_; }
  const std::vector<kbn::Label>& labels() const { return labels_; }

 private:
  struct Block {
    bool loop;
    int32_t begin;                // index of the opening instruction
    int32_t pending_branch = -1;  // the branch whose "next" field waits for the next branch
    std::vector<int32_t> exits;   // instructions whose exit field waits for the end
  };
  void SetLength(int32_t instruction, size_t arg, int32_t value);

  uint16_t script_;
  kbn::ScriptBody body_;
  std::vector<kbn::Label> labels_;
  std::vector<Block> blocks_;
  int cond_depth_ = 0;
  int loop_depth_ = 0;
};

// A whole project.
struct TestProject {
  kbn::CommandFile commands = StandardCommands();
  std::vector<kbn::ErrorText> errors = StandardErrors();
  kbn::ProjectHeader header;
  std::vector<kbn::VariableRecord> variables;
  std::vector<ScriptWriter> scripts;
  std::vector<std::string> script_names;  // default "script<N>.txt"
  std::vector<int32_t> file_values;
  uint32_t script_key = 0;

  // Declares the system values with their types and dimensions, as the compiler does.
  TestProject();
  ScriptWriter& Script(uint16_t number);  // made on first use
  void Int(uint16_t number, int64_t value = 0, std::vector<int32_t> dims = {});
  void Float(uint16_t number, double value = 0, std::vector<int32_t> dims = {});
  void String(uint16_t number, std::string_view value = "", std::vector<int32_t> dims = {});
  kbn::ProjectFiles Build() const;
};

// The thread-state round trip, run in-process and by the program. Script 0, standing at the
// system thread's start, starts A at "ta" and, a frame later, B at "idle" with the state text held
// in `state`, copies B's own state text into texts[0] and waits 10 frames; `end_system` writes the
// rest of the system thread. A calls "sub", where inside an if block and in the second round of a
// three-round loop it writes its open blocks, call levels and loops to out[0], out[1] and out[2],
// its state text to `state`, and ends. B, restored there, copies its name to texts[1] and the loop
// counter to out[3]; each round it finishes adds 1 to out[4]. `before_restore`, when given, writes
// what the system thread does with `state` between A's end and B's start.
void ThreadStateRoundTrip(TestProject& p, uint16_t out, uint16_t state, uint16_t texts,
                          const std::function<void(ScriptWriter&)>& end_system,
                          const std::function<void(ScriptWriter&)>& before_restore = {});

// Writes the project into a game folder as loose kqbin files (with a 640 x 480 configuration and
// the stand-in compiler link that hands nothing over), ready for the vornik program.
void WriteGame(const ScratchDir& dir, const TestProject& project);

// The whole content of a file a run wrote (empty when there is none).
std::string ReadFileText(const std::filesystem::path& path);

// A headless engine running a project from memory (compiler-supplied files), with its current
// folder in a scratch folder of the caller.
class VmRun {
 public:
  // platform: a headless platform of the test's own (for example one that reacts to sleeping);
  // a plain one when null.
  explicit VmRun(const TestProject& project, std::unique_ptr<HeadlessPlatform> platform = nullptr);
  Engine& engine() { return *engine_; }
  HeadlessPlatform& platform() { return *platform_; }
  // Starts the machine: false when start-up reported an error.
  bool Start();
  // Runs frames (passes repeated while a re-run is requested; 16 ms of virtual time each) until
  // the end request or the count. Returns the frames run.
  int Frames(int count);

  int64_t Int(uint16_t number, int64_t index = 0);
  double Float(uint16_t number, int64_t index = 0);
  std::string Text(uint16_t number, int64_t index = 0);
  int32_t last_error() const { return engine_->core.error.last_code; }
  // The last report without its script-position prefix.
  std::string ErrorText() const;
  bool ended() const { return engine_->core.error.end_request != 0; }

 private:
  std::unique_ptr<HeadlessPlatform> platform_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace vmtest
