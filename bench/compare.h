// Shared by the benchmark programs: runs the engine's code and its anchor back to back in every
// iteration (this machine's memory slows down after idle gaps, so separate runs mislead) and
// reports both times and their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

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

}  // namespace bench
