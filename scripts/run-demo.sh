#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo game: in a window when a display is
# available, otherwise headless with a screenshot whose path is printed. The demo runs unpacked:
# vornik starts the compiler through the compiler link (system/DEZez/DEZez in the game folder),
# which compiles demo/ at every start. Its pictures are drawn by demo/make-images.sh and its sounds
# made by demo/make-sounds.sh, each into a pack. Headless, the sound is written to
# build/demo-sound.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vornik vornikc kpftool

demo_dir=build/demo-game
rm -rf "$demo_dir"
mkdir -p "$demo_dir"
cp -r demo/. "$demo_dir"
build/tools/vornikc/vornikc --install-link "$demo_dir"
# The demo's pictures and sounds come from packs beside the scripts.
demo/make-images.sh build/tools/kpftool/kpftool "$demo_dir"
demo/make-sounds.sh build/tools/kpftool/kpftool "$demo_dir"

status=0
if [ -n "${DISPLAY:-}" ]; then
  build/vornik "$demo_dir" || status=$?
else
  shot="$(pwd)/build/demo-screenshot.png"
  rm -f "$shot"
  sound="$(pwd)/build/demo-sound.wav"
  build/vornik --headless --frames 600 --screenshot "$shot" --audio-out "$sound" "$demo_dir" ||
    status=$?
  if [ -f "$shot" ]; then echo "demo screenshot: $shot"; fi
  if [ -f "$sound" ]; then echo "demo sound: $sound"; fi
fi
if [ "$status" -ne 0 ]; then
  echo "run-demo: vornik ended with status $status (its messages are above)" >&2
fi
exit "$status"
