#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the normal build (unit, end-to-end and
# windowed tests), a formatting check, the fuzz targets briefly over their corpora, and a second
# build with AddressSanitizer + UndefinedBehaviorSanitizer that runs the tests again, and the sound
# tests under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

scripts/setup.sh

echo "== format check" >&2
mapfile -t sources < <(git ls-files '*.cpp' '*.h' 2>/dev/null || true)
if [ ${#sources[@]} -gt 0 ]; then
  clang-format --dry-run -Werror "${sources[@]}"
fi

echo "== build" >&2
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIK_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
echo "== tests" >&2
(cd build && ctest --output-on-failure -j "$jobs")

if [ -d fuzz ] && ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets" >&2
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORNIK_FUZZ=ON -DVORNIK_BENCH=OFF -DVORNIK_WERROR=ON >/dev/null
  # Only the fuzz programs: the tests and tools are built (and run) twice elsewhere already.
  mapfile -t fuzz_names < <(for src in fuzz/*.cpp; do basename "$src" .cpp; done)
  cmake --build build-fuzz -j "$jobs" --target "${fuzz_names[@]}"
  for name in "${fuzz_names[@]}"; do
    corpus="fuzz/corpus/$name"
    mkdir -p "build-fuzz/work/$name"
    args=("build-fuzz/work/$name")
    [ -d "$corpus" ] && args+=("$corpus")
    "build-fuzz/fuzz/$name" -max_total_time="${VORNIK_FUZZ_SECONDS:-20}" -timeout=10 \
      -rss_limit_mb=2048 "${args[@]}" >"build-fuzz/work/$name.log" 2>&1 ||
      { tail -n 40 "build-fuzz/work/$name.log"; echo "fuzz target $name failed" >&2; exit 1; }
  done
fi

echo "== sanitizer build" >&2
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVORNIK_SANITIZE=ON \
  -DVORNIK_BENCH=OFF -DVORNIK_WERROR=ON >/dev/null
cmake --build build-asan -j "$jobs"
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build-asan && ctest --output-on-failure -j "$jobs")

# The sound engine shares its records between the frame tick, the sound thread and the device's
# pull: its tests run again under ThreadSanitizer (only they are built there).
echo "== thread sanitizer build (sound)" >&2
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIK_TSAN=ON \
  -DVORNIK_BENCH=OFF -DVORNIK_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target vornik_sound_unit
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 tests/vornik_sound_unit)
echo "== all tests passed" >&2
