#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game: in a window when a display is
# available, otherwise headless with a screenshot whose path is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vornik vornikc
# The demo runs from its sources (demo/): a fresh copy with the compiler installed as its link
# program, which compiles the scripts at every start.
demo_dir=build/demo-game
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
cp -R demo/. "$demo_dir"/
build/tools/vornikc/vornikc --install-link "$demo_dir"
if [ -n "${DISPLAY:-}" ]; then
  exec build/vornik "$demo_dir"
fi
shot="$(pwd)/build/demo-screenshot.png"
build/vornik --headless --frames 180 --screenshot "$shot" "$demo_dir"
echo "demo screenshot: $shot"
