#!/usr/bin/env bash
# Makes the demo's sounds with sox and oggenc and packs them as GAME_DIR/sounds.kpf (entries
# sound\NAME): a looping background tune (Ogg Vorbis, stereo 44.1 kHz), a short voice (Ogg Vorbis,
# mono 22.05 kHz) and the click of the player's answer (WAVE, 16-bit mono).
# Usage: demo/make-sounds.sh KPFTOOL GAME_DIR
set -euo pipefail
kpftool=$1
game_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/pack/sound" "$work/parts"
out=$work/pack/sound
parts=$work/parts

# The tune: four bars of two-second chords (C, A minor, F, G), each a triad of soft sines with a
# gentle swell, mixed and joined; it loops without a seam because every bar starts and ends quiet.
bar() {
  sox -D -r 44100 -n -r 44100 -c 2 -b 16 "$parts/bar$1.wav" synth 2 sine "$2" sine "$3" sine "$4" \
    remix 1,2,3 1,2,3 fade q 0.4 2 0.6 vol 0.25
}
bar 1 261.63 329.63 392.00
bar 2 220.00 261.63 329.63
bar 3 174.61 220.00 261.63
bar 4 196.00 246.94 293.66
sox "$parts"/bar{1,2,3,4}.wav "$parts/bgm.wav"
oggenc -Q -q 4 -o "$out/bgm.ogg" "$parts/bgm.wav"

# The voice: a rising and falling buzz through a vowel-like band, like a short "hello".
sox -D -r 22050 -n -r 22050 -c 1 -b 16 "$parts/voice.wav" synth 0.7 sawtooth 180-240 \
  bandpass 700 300 bandpass 1200 400 tremolo 6 40 fade q 0.05 0.7 0.15 norm -3
oggenc -Q -q 3 -o "$out/voice.ogg" "$parts/voice.wav"

# The click: a few milliseconds of a falling tone.
sox -D -r 44100 -n -r 44100 -c 1 -b 16 "$out/click.wav" synth 0.03 sine 2400-800 fade q 0 0.03 0.02 \
  vol 0.5

"$kpftool" create "$game_dir/sounds.kpf" "$work/pack" --force >/dev/null
