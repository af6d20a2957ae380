// The script virtual machine against Lua 5.4 running the same loops in this process: a counted
// loop of 10 000 000 iterations of x = x + i*2 - i%7 and a text-building loop, with Lua's
// variables local and global; and the instructions per second of a typical script mix. Each
// engine run is a compiled project started and run to its end on the headless backend, as the
// vornik program runs it. The ratios (engine time / Lua time) are printed at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>

#include "core/engine.h"
#include "platform/headless/headless.h"
#include "storage/files.h"
#include "tools/kbnwrite/kbnwrite.h"
#include "vm/command_table.h"
#include "vm/vm.h"

namespace {

constexpr int64_t kCountedIterations = 10000000;
constexpr int64_t kTextIterations = 1000000;
constexpr int64_t kMixIterations = 1000000;

using enum CommandCode;

// Variables of the benchmark projects.
constexpr uint16_t kLoopCounter = kSysLoopCounter;
constexpr uint16_t kParam = kSysParam;
constexpr uint16_t kX = kFirstUserVariable;
constexpr uint16_t kI = 1001;
constexpr uint16_t kText = 1002;
constexpr uint16_t kArray = 1003;
constexpr uint16_t kN = 1004;
constexpr uint16_t kR = 1005;

// Definitions: 48 slots of every command, with the value kinds of the command table.
kbn::CommandFile Commands() {
  kbn::CommandFile file;
  for (const CommandRow& row : CommandTable()) {
    kbn::CommandDef def;
    def.name = std::string(row.name);
    for (int slot = 0; slot < 48; ++slot) {
      const ParamRow* param = FindParamBySlot(row, slot);
      ValueKind kind = param != nullptr ? ValueKindOf(param->kind) : ValueKind::kNumber;
      def.params.push_back({"p" + std::to_string(slot), kind, CheckKind::kAny});
    }
    file.commands.push_back(def);
  }
  return file;
}

kbn::Expr V(uint16_t n) {
  return kbn::VarExpr(n);
}
kbn::Expr I(int64_t v) {
  return kbn::IntExpr(v);
}
kbn::Expr Bin(kbn::Expr a, const kbn::Expr& b, ExprOp op) {
  return a.Append(b).Op(op);
}
kbn::Expr Elem(uint16_t n, const kbn::Expr& sub) {
  return kbn::Expr().Open(n).Append(sub).Close();
}

kbn::Argument Arg(uint8_t slot, kbn::Expr expr, uint8_t type = 1, uint8_t op = 0) {
  kbn::Argument a;
  a.slot = slot;
  a.expr = std::move(expr);
  a.eval_type = type;
  a.op = op;
  return a;
}

kbn::Argument Index(uint8_t slot, int32_t index) {
  kbn::Argument a;
  a.slot = slot;
  a.raw = true;
  a.raw_length = index;
  return a;
}

// A script body under construction, with loop and condition exits patched at their ends.
struct Body {
  kbn::ScriptBody body;
  int32_t Add(CommandCode code, std::vector<kbn::Argument> args = {}, uint16_t word = 0) {
    body.instructions.push_back({static_cast<uint8_t>(CodeIndex(code)), word,
                                 static_cast<int32_t>(body.instructions.size()) + 1,
                                 std::move(args)});
    return static_cast<int32_t>(body.instructions.size()) - 1;
  }
  int32_t Assign(kbn::Expr target, kbn::Expr value, uint8_t op = 0, uint8_t type = 1) {
    return Add(kAssign, {Arg(0, std::move(target), 1, op), Arg(1, std::move(value), type)});
  }
  int32_t Loop(int64_t count) { return Add(kLoopBegin, {Arg(0, I(count)), Index(1, 0)}); }
  void EndLoop(int32_t begin) {
    body.instructions[static_cast<size_t>(begin)].args[1].raw_length = Add(kLoopEnd);
  }
  int32_t size() const { return static_cast<int32_t>(body.instructions.size()); }
};

// Files of a project whose script 0 is body, with the labels given.
kbn::ProjectFiles Project(const Body& body, const std::vector<kbn::Label>& labels) {
  std::vector<kbn::VariableRecord> vars;
  auto add = [&](uint16_t number, VarType type, std::vector<int32_t> dims = {}) {
    kbn::VariableRecord r;
    r.number = number;
    r.type = type;
    r.dims = std::move(dims);
    if (type == VarType::kString) r.string_expr = kbn::StrExpr("");
    vars.push_back(r);
  };
  add(kLoopCounter, VarType::kInt);
  add(kParam, VarType::kInt, {17});
  add(kSysResult, VarType::kInt, {17});
  add(kX, VarType::kInt);
  add(kI, VarType::kInt);
  add(kText, VarType::kString);
  add(kArray, VarType::kInt, {16});
  add(kN, VarType::kInt);
  add(kR, VarType::kInt);
  kbn::ProjectHeader header;
  header.highest_variable = 1100;
  kbn::ProjectFiles files;
  files.Add(kqc::kFileName, kbn::WriteCommandFile(Commands()));
  files.Add(kqe::kFileName, kbn::WriteErrorCatalogue({}));
  files.Add(kqt::kFileName, kbn::WriteProjectHeader(header));
  files.Add(kqt_list::kFileName, kbn::WriteScriptList({{0, "bench.txt", 0}}));
  files.Add(kqv::kFileName, kbn::WriteVariableFile(vars));
  files.Add(kql::kFileName, kbn::WriteLabelFile(labels));
  files.Add(kbn::ScriptBodyName(0), kbn::WriteScriptBody(body.body, 0x2468ACE1));
  return files;
}

// Starts a headless engine on the project and runs frames until the script quits. The variable
// kX is returned so that the work cannot be skipped.
int64_t RunProject(const kbn::ProjectFiles& files) {
  HeadlessPlatform platform;
  auto engine = std::make_unique<Engine>(platform);
  engine->core.settings.script_key = 0x2468ACE1;
  for (const auto& [name, bytes] : files.files) {
    engine->storage.files.compiler_files.push_back({NormaliseName(name), kKindOther, bytes});
  }
  BuildExpressionTables(*engine);
  if (CreateThreadRoot(*engine) != 0 || StartVirtualMachine(*engine) != 0) return -1;
  StartPlayTimers(*engine);
  while (engine->core.error.end_request == 0) {
    do {
      ++engine->core.timing.pass_count;
      RunSchedulerPass(*engine);
    } while (engine->core.error.end_request == 0 && TakeRerunRequest(*engine));
    platform.SleepMs(16);
  }
  if (engine->core.error.last_code != 0) {
    std::fprintf(stderr, "engine error %d\n", engine->core.error.last_code);
    return -1;
  }
  return engine->vm.vars.vars[kX].ints[0];
}

// x = x + i*2 - i%7 for i = 1 ... 10 000 000, i read from the loop counter or kept in a variable.
kbn::ProjectFiles CountedLoop(bool own_counter) {
  Body b;
  kbn::Expr i = own_counter ? V(kI) : V(kLoopCounter);
  int32_t loop = b.Loop(kCountedIterations);
  if (own_counter) b.Assign(V(kI), I(1), 1);
  b.Assign(V(kX), Bin(Bin(V(kX), Bin(i, I(2), ExprOp::kMul), ExprOp::kAdd),
                      Bin(i, I(7), ExprOp::kRem), ExprOp::kSub));
  b.EndLoop(loop);
  b.Add(kQuit);
  return Project(b, {{"SYSTEM_START", 0, 0, 0, 0}});
}

// s = s .. i, emptied every 500 iterations (texts stop at 4095 bytes).
kbn::ProjectFiles TextLoop() {
  Body b;
  int32_t loop = b.Loop(kTextIterations);
  b.Assign(V(kText), kbn::Expr().Var(kLoopCounter).Op(ExprOp::kToText), 1, 3);
  int32_t cond = b.Add(
      kCondBegin, {Arg(0, Bin(Bin(V(kLoopCounter), I(500), ExprOp::kRem), I(0), ExprOp::kEqual)),
                   Index(1, 0), Index(2, 0)});
  b.Assign(V(kText), kbn::StrExpr(""), 0, 3);
  b.body.instructions[static_cast<size_t>(cond)].args[2].raw_length = b.Add(kCondEnd);
  b.EndLoop(loop);
  b.Add(kQuit);
  return Project(b, {{"SYSTEM_START", 0, 0, 0, 0}});
}

// A typical mix: array arithmetic, a branch whose one side builds a text and whose other calls a
// subroutine with a parameter and a result, and a random number. 9 instructions per iteration on
// average (8 on the text side, 10 on the call side, alternating every 8 iterations).
constexpr int64_t kMixInstructionsPerIteration = 9;
kbn::ProjectFiles Mix() {
  Body b;
  int32_t loop = b.Loop(kMixIterations);
  b.Assign(V(kN), Bin(V(kLoopCounter), I(16), ExprOp::kRem));
  b.Assign(Elem(kArray, V(kN)), Bin(Elem(kArray, V(kN)), V(kLoopCounter), ExprOp::kAdd));
  int32_t cond =
      b.Add(kCondBegin, {Arg(0, Bin(V(kN), I(8), ExprOp::kLess)), Index(1, 0), Index(2, 0)});
  b.Assign(V(kText),
           kbn::StrExpr("a").Append(kbn::Expr().Var(kN).Op(ExprOp::kToText)).Op(ExprOp::kAdd), 0,
           3);
  b.Add(kCondExit);
  int32_t other = b.Add(kCondElse);
  b.Add(kCall, {Arg(0, kbn::StrExpr("twice"), 3), Arg(1, V(kN))}, kqt_body::CallWord(1, 0, 0));
  int32_t end = b.Add(kCondEnd);
  b.body.instructions[static_cast<size_t>(cond)].args[1].raw_length = other;
  b.body.instructions[static_cast<size_t>(cond)].args[2].raw_length = end;
  b.Add(kMath, {Arg(SlotOf(kMath, "out"), V(kR)), Arg(SlotOf(kMath, "x"), I(1)),
                Arg(SlotOf(kMath, "y"), I(100)), Arg(SlotOf(kMath, "random"), I(1))});
  b.EndLoop(loop);
  b.Add(kQuit);
  int32_t twice = b.size();
  b.Assign(V(kX), Bin(Elem(kParam, I(1)), I(2), ExprOp::kMul));
  b.Add(kReturn, {Arg(0, V(kX))}, kqt_body::CallWord(1, 0, 0));
  return Project(b, {{"SYSTEM_START", 0, 0, 0, 0}, {"twice", twice, 0, 0, 0}});
}

void RunEngine(benchmark::State& state, const kbn::ProjectFiles& files, int64_t items) {
  for (auto _ : state) benchmark::DoNotOptimize(RunProject(files));
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_EngineCountedLoop(benchmark::State& state) {
  RunEngine(state, CountedLoop(false), kCountedIterations);
}
void BM_EngineCountedLoopOwnCounter(benchmark::State& state) {
  RunEngine(state, CountedLoop(true), kCountedIterations);
}
void BM_EngineTextLoop(benchmark::State& state) {
  RunEngine(state, TextLoop(), kTextIterations);
}
void BM_EngineScriptMix(benchmark::State& state) {
  // Items are executed instructions: items per second is the instruction rate.
  RunEngine(state, Mix(), kMixIterations * kMixInstructionsPerIteration);
}

// --- Lua 5.4 anchors -----------------------------------------------------------------------

const std::string kN10M = std::to_string(kCountedIterations);
const std::string kN1M = std::to_string(kTextIterations);

// The same loops in Lua: x (and, in the global form, the loop variable) local or global.
const std::string kLuaCountedLocal =
    "local x = 0 for i = 1, " + kN10M + " do x = x + i*2 - i%7 end";
const std::string kLuaCountedGlobal =
    "x = 0 i = 1 while i <= " + kN10M + " do x = x + i*2 - i%7 i = i + 1 end";
const std::string kLuaTextLocal =
    "local s = '' for i = 1, " + kN1M + " do s = s .. i if i % 500 == 0 then s = '' end end";
const std::string kLuaTextGlobal = "s = '' i = 1 while i <= " + kN1M +
                                   " do s = s .. i if i % 500 == 0 then s = '' end i = i + 1 end";

bool RunLuaOnce(const std::string& chunk) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  bool ok = luaL_dostring(lua, chunk.c_str()) == LUA_OK;
  lua_close(lua);
  return ok;
}

void RunLua(benchmark::State& state, const std::string& chunk, int64_t items) {
  for (auto _ : state) {
    if (!RunLuaOnce(chunk)) state.SkipWithError("Lua chunk failed");
  }
  state.SetItemsProcessed(state.iterations() * items);
}

void BM_LuaCountedLoopLocal(benchmark::State& state) {
  RunLua(state, kLuaCountedLocal, kCountedIterations);
}
void BM_LuaCountedLoopGlobal(benchmark::State& state) {
  RunLua(state, kLuaCountedGlobal, kCountedIterations);
}
void BM_LuaTextLoopLocal(benchmark::State& state) {
  RunLua(state, kLuaTextLocal, kTextIterations);
}
void BM_LuaTextLoopGlobal(benchmark::State& state) {
  RunLua(state, kLuaTextGlobal, kTextIterations);
}

// --- paired runs ------------------------------------------------------------------------------

// Each round runs the engine and both Lua forms back to back, so that they share the machine's
// load of the moment; the ratios are of the summed processor times of all rounds.
double CpuSeconds(const std::function<void()>& run) {
  std::clock_t start = std::clock();
  run();
  return static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

void PairedRatios(benchmark::State& state, const kbn::ProjectFiles& files, const std::string& local,
                  const std::string& global) {
  double engine = 0, lua_local = 0, lua_global = 0;
  for (auto _ : state) {
    engine += CpuSeconds([&] { benchmark::DoNotOptimize(RunProject(files)); });
    lua_local += CpuSeconds([&] { RunLuaOnce(local); });
    lua_global += CpuSeconds([&] { RunLuaOnce(global); });
  }
  state.counters["vs_lua_local"] = engine / lua_local;
  state.counters["vs_lua_global"] = engine / lua_global;
}

void BM_PairedCountedLoop(benchmark::State& state) {
  PairedRatios(state, CountedLoop(false), kLuaCountedLocal, kLuaCountedGlobal);
}
void BM_PairedTextLoop(benchmark::State& state) {
  PairedRatios(state, TextLoop(), kLuaTextLocal, kLuaTextGlobal);
}

BENCHMARK(BM_PairedCountedLoop)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_PairedTextLoop)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_EngineCountedLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EngineCountedLoopOwnCounter)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LuaCountedLoopLocal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LuaCountedLoopGlobal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EngineTextLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LuaTextLoopLocal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LuaTextLoopGlobal)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_EngineScriptMix)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the paired ratios, the ratios of the separate runs, and the script mix's instruction
// rate after the run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      const std::string& name = run.run_name.function_name;
      // Processor time: the machines this runs on are shared, and waiting is not the loop's.
      times_[name] = run.GetAdjustedCPUTime();
      for (const auto& [counter, value] : run.counters) counters_[name + " " + counter] = value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Print("counted loop, paired: engine / Lua local (target 4)",
          "BM_PairedCountedLoop vs_lua_local");
    Print("counted loop, paired: engine / Lua global (target 2)",
          "BM_PairedCountedLoop vs_lua_global");
    Print("text loop, paired: engine / Lua local", "BM_PairedTextLoop vs_lua_local");
    Print("text loop, paired: engine / Lua global", "BM_PairedTextLoop vs_lua_global");
    Ratio("counted loop: engine / Lua local", "BM_EngineCountedLoop", "BM_LuaCountedLoopLocal");
    Ratio("counted loop: engine / Lua global", "BM_EngineCountedLoop", "BM_LuaCountedLoopGlobal");
    Ratio("counted loop, own counter: engine / Lua global", "BM_EngineCountedLoopOwnCounter",
          "BM_LuaCountedLoopGlobal");
    Ratio("text loop: engine / Lua local", "BM_EngineTextLoop", "BM_LuaTextLoopLocal");
    Ratio("text loop: engine / Lua global", "BM_EngineTextLoop", "BM_LuaTextLoopGlobal");
    auto mix = counters_.find("BM_EngineScriptMix items_per_second");
    if (mix != counters_.end()) {
      std::printf("script mix: %.1f million instructions per second\n", mix->second / 1e6);
    }
  }

 private:
  void Print(const char* what, const std::string& counter) {
    if (counters_.count(counter) != 0) std::printf("ratio %-52s %6.2f\n", what, counters_[counter]);
  }
  void Ratio(const char* what, const std::string& a, const std::string& b) {
    if (times_.count(a) == 0 || times_.count(b) == 0) return;
    std::printf("ratio %-52s %6.2f\n", what, times_[a] / times_[b]);
  }
  std::map<std::string, double> times_;
  std::map<std::string, double> counters_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  return 0;
}
