#!/usr/bin/env bash
# Installs every Debian package VORNIK needs to build, run, test and benchmark.
# Idempotent and non-interactive: when everything is present it only runs dpkg-query.
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # repeated builds reuse objects
  ccache
  # platform layer: windows, input, audio device, message boxes
  libsdl2-dev
  # the error dialog's Edit button asks xdg-mime for the program that opens a script
  xdg-utils
  # text drawing and font lookup
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic
  # compression and pack archives
  zlib1g-dev libsnappy-dev
  # image decoders
  libpng-dev libjpeg62-turbo-dev libwebp-dev
  # sound and movies
  libogg-dev libvorbis-dev libsndfile1-dev libtheora-dev
  # sound tests and fixtures: sox measures and converts, oggenc/oggdec encode and decode Ogg
  # Vorbis, ALSA's sample WAVs; the sound benchmark's resampling anchors
  sox vorbis-tools alsa-utils libsamplerate0-dev libsoxr-dev
  # text encoding conversion (Shift-JIS <-> UTF-8) comes with libc; iconv tables:
  libc-bin
  # tests: unit tests, windowed tests under a virtual X display
  libgtest-dev libgmock-dev xvfb x11-apps
  # image decoder tests: ImageMagick writes the files and decodes them independently; it also
  # draws the demo's pictures (demo/make-images.sh)
  imagemagick
  # benchmarks and their anchors
  libbenchmark-dev libpixman-1-dev lua5.4
  # the script compiler's benchmark anchor: Lua's compiler as a library
  liblua5.4-dev
  # fuzz targets (libFuzzer) and sanitizer runtimes
  clang clang-format
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}" >&2
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
