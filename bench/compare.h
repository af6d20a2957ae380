// Shared by the benchmark programs: runs the engine's code and its anchor back to back in every
// iteration (this machine's memory slows down after idle gaps, so separate runs mislead) and
// reports both times and their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

template <typename Ours, typename Anchor>
void Compare(benchmark::State& state, Ours ours, Anchor anchor) {
  double ours_total = 0, anchor_total = 0;
  for (auto _ : state) {
    Clock::time_point t0 = Clock::now();
    ours();
    Clock::time_point t1 = Clock::now();
    anchor();
    Clock::time_point t2 = Clock::now();
    ours_total += Seconds(t1 - t0);
    anchor_total += Seconds(t2 - t1);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = ours_total / n * 1e3;
  state.counters["anchor_ms"] = anchor_total / n * 1e3;
  state.counters["ratio"] = ours_total / anchor_total;
}

// Prints, after the usual table, the ratio of every run that Compare measured (and its
// size_ratio counter where it has one), one line each.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto ratio = run.counters.find("ratio");
      if (ratio == run.counters.end()) continue;
      std::string line = run.benchmark_name() + ": time " + std::to_string(ratio->second.value);
      auto size = run.counters.find("size_ratio");
      if (size != run.counters.end()) line += ", size " + std::to_string(size->second.value);
      lines_.push_back(line);
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string& line : lines_) std::printf("ratio %s\n", line.c_str());
  }

 private:
  std::vector<std::string> lines_;
};

}  // namespace bench
