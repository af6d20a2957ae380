// The language server's diagnostics after a one-line change in a 94 KB project, against a full
// `vornikc --check` of the same project (BuildProject, as the command line runs it). The server
// reparses and regenerates only the changed file while the declarations stay the same, so the
// ratio shows whether that incremental work pays (target: 0.5 or less).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench/compare.h"
#include "tools/vornikc/lsp.h"
#include "tools/vornikc/project.h"

namespace {

constexpr int kFiles = 12;
constexpr int kRoutinesPerFile = 26;

// One scene file: subroutines with parameters, loops, conditions, messages and commands.
std::string SceneSource(int file) {
  std::string s = "int scene" + std::to_string(file) + "_count\n";
  for (int r = 0; r < kRoutinesPerFile; ++r) {
    std::string name = "scene" + std::to_string(file) + "_r" + std::to_string(r);
    s += "*" + name +
         "(int a, int b)\n"
         "  loop b\n"
         "    if a % 3 == 0 && total < 100000\n"
         "      total += a * 2 + loop_counter\n"
         "    elif a > 7\n"
         "      log = log + \"x\" + str(a)\n"
         "    else\n"
         "      total -= (a + b) / 2\n"
         "    end\n"
         "  end\n"
         "  layer \"bg\" x=a y=b opacity=200\n"
         "  > Scene " +
         std::to_string(file) + " says {total} and {log}.\n" + "  scene" + std::to_string(file) +
         "_count += 1\n" + "  return total + a\n";
  }
  return s;
}

std::string MainSource(const std::string& extra_line) {
  std::string s = "int total\nstring log\n";
  for (int f = 0; f < kFiles; ++f) s += "include \"scene" + std::to_string(f) + ".vks\"\n";
  s += "*SYSTEM_START\n" + extra_line + "\n";
  for (int f = 0; f < kFiles; ++f) s += "  call scene" + std::to_string(f) + "_r0(1, 2)\n";
  return s + "  quit\n";
}

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string DidChange(const std::string& uri, const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '\n') {
      escaped += "\\n";
    } else if (c == '"' || c == '\\') {
      escaped += '\\';
      escaped += c;
    } else {
      escaped += c;
    }
  }
  return R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":")" +
         uri + R"("},"contentChanges":[{"text":")" + escaped + R"("}]}})";
}

void BM_LspChangeAgainstFullCheck(benchmark::State& state) {
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vornik-bench-lsp-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  size_t bytes = 0;
  for (int f = 0; f < kFiles; ++f) {
    std::string text = SceneSource(f);
    bytes += text.size();
    WriteText(dir / ("scene" + std::to_string(f) + ".vks"), text);
  }
  WriteText(dir / "main.vks", MainSource(""));
  bytes += MainSource("").size();
  state.counters["project_kb"] = static_cast<double>(bytes) / 1024;

  vornikc::LanguageServer server;
  std::string uri = "file://" + (dir / "main.vks").string();
  vornikc::HandleMessage(
      server, R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file://)" +
                  dir.string() + R"("}})");
  vornikc::HandleMessage(server, DidChange(uri, MainSource("")));
  // The change alternates between two texts of the main file, one line apart.
  const std::string texts[2] = {MainSource("  total = 1"), MainSource("  total = 2")};
  int turn = 0;
  bench::Compare(
      state,
      [&] {
        auto out = vornikc::HandleMessage(server, DidChange(uri, texts[turn++ & 1]));
        benchmark::DoNotOptimize(out);
      },
      [&] {
        vornikc::Diagnostics diags;
        kbn::ProjectFiles files;
        bool ok = vornikc::BuildProject(dir, {}, diags, &files);
        benchmark::DoNotOptimize(ok);
      });
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LspChangeAgainstFullCheck)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
