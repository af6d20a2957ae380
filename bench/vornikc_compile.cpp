// Compile speed of vornikc against Lua's compiler (luaL_loadbuffer: parse and generate bytecode,
// no run) on the same generated program: subroutines with parameters, loops, conditions,
// arithmetic, text joins and calls. Report the ratio of the two times.
#include <benchmark/benchmark.h>

#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "tools/vornikc/compile.h"

namespace {

// Sets the size of both generated programs, one routine in each language per step, so raising it
// grows the VORNIK and Lua sources together and keeps their compile times comparable.
constexpr int kRoutines = 400;

// The program as VORNIK source and as Lua source, routine for routine.
std::string VornikSource() {
  // The entry section holds a call to every routine and then quit; the routine definitions come
  // after it.
  std::string s = "int total\nstring log\n*SYSTEM_START\n";
  for (int i = 0; i < kRoutines; ++i)
    s += "  call r" + std::to_string(i) + "(" + std::to_string(i) + ", 3)\n";
  s += "  quit\n";
  for (int i = 0; i < kRoutines; ++i) {
    std::string n = std::to_string(i);
    // Each routine's elif compares a with that routine's own number, so no two routines have the
    // same text; routine 7, for example, gets "elif a > 7".
    s += "*r" + n +
         "(int a, int b)\n"
         "  loop b\n"
         "    if a % 3 == 0 && total < 100000\n"
         "      total += a * 2 + loop_counter\n"
         "    elif a > " +
         n +
         "\n"
         "      log = log + \"x\" + str(a)\n"
         "    else\n"
         "      total -= (a + b) / 2\n"
         "    end\n"
         "  end\n"
         "  return total + a\n";
  }
  return s;
}

std::string LuaSource() {
  // The Lua program mirrors the VORNIK one: total and log are locals, the routines are entries of
  // table r, and every definition comes before the calls at the end.
  std::string s = "local total = 0\nlocal log = ''\nlocal r = {}\n";
  for (int i = 0; i < kRoutines; ++i) {
    std::string n = std::to_string(i);
    s += "r[" + n +
         "] = function(a, b)\n"
         "  for counter = 1, b do\n"
         "    if a % 3 == 0 and total < 100000 then\n"
         "      total = total + a * 2 + counter\n"
         "    elseif a > " +
         n +
         " then\n"
         "      log = log .. 'x' .. tostring(a)\n"
         "    else\n"
         "      total = total - (a + b) // 2\n"
         "    end\n"
         "  end\n"
         "  return total + a\n"
         "end\n";
  }
  for (int i = 0; i < kRoutines; ++i)
    s += "r[" + std::to_string(i) + "](" + std::to_string(i) + ", 3)\n";
  return s;
}

void BM_VornikcCompile(benchmark::State& state) {
  std::string source = VornikSource();
  for (auto _ : state) {
    vornikc::Diagnostics diags;
    vornikc::CompiledProject project;
    // A fresh Diagnostics and CompiledProject each pass keeps one pass's output from carrying into
    // the next; a failed compile stops the benchmark with the formatted diagnostics.
    bool ok = vornikc::CompileText(source, diags, &project);
    benchmark::DoNotOptimize(ok);
    if (!ok) state.SkipWithError(diags.Format().c_str());
  }
  // Reports throughput as iterations times the source length in bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_VornikcCompile)->Unit(benchmark::kMillisecond);

void BM_LuaCompileAnchor(benchmark::State& state) {
  std::string source = LuaSource();
  // One Lua state serves every iteration, so its creation is not part of the timed work.
  lua_State* L = luaL_newstate();
  for (auto _ : state) {
    // On success luaL_loadbuffer leaves the compiled chunk on the stack; on failure it leaves the
    // error message there, which lua_tostring reads at index -1.
    int r = luaL_loadbuffer(L, source.data(), source.size(), "bench");
    benchmark::DoNotOptimize(r);
    if (r != LUA_OK) state.SkipWithError(lua_tostring(L, -1));
    // Clearing the stack after each load keeps chunks or messages from piling up across
    // iterations.
    lua_settop(L, 0);
  }
  lua_close(L);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
}
BENCHMARK(BM_LuaCompileAnchor)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
