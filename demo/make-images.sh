#!/usr/bin/env bash
# Draws the demo's pictures with ImageMagick and packs them as GAME_DIR/images.kpf (entries
# cg\NAME): two backgrounds (a JPEG day and a PNG night), two characters and a light with alpha,
# and the grey rule picture of the day-to-night transition.
# Usage: demo/make-images.sh KPFTOOL GAME_DIR
set -euo pipefail
kpftool=$1
game_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/cg"
cg=$work/cg

# Day: a sky fading to the horizon over two green hills and a sun (JPEG: no alpha).
convert -size 640x480 gradient:'#5aa8f0'-'#fff0c8' \
  -fill '#fff6a0' -draw 'circle 520,90 520,50' \
  -fill '#4f9a45' -draw 'ellipse 150,520 330,190 0,360' \
  -fill '#3d7f38' -draw 'ellipse 520,540 300,200 0,360' \
  -quality 90 "$cg/bg_day.jpg"

# Night: the same hills under a dark sky with stars (PNG without alpha).
convert -size 640x480 gradient:'#080c28'-'#2c2f60' \
  -fill '#f4f4ff' -draw 'point 40,40 point 120,90 point 210,30 point 300,70 point 380,25' \
  -draw 'point 450,110 point 560,40 point 610,95 point 80,150 point 260,140 point 500,170' \
  -fill '#e8e8c0' -draw 'circle 520,90 520,60' -fill '#1a1d44' -draw 'circle 505,82 505,55' \
  -fill '#1d3320' -draw 'ellipse 150,520 330,190 0,360' \
  -fill '#15291a' -draw 'ellipse 520,540 300,200 0,360' \
  -alpha off -depth 8 "$cg/bg_night.png"

# Characters: simple figures on a clear background (PNG with alpha).
character() {
  convert -size 200x320 xc:none \
    -fill "$2" -draw 'roundrectangle 40,130 160,320 40,40' \
    -fill '#f6d7b8' -draw 'circle 100,80 100,28' \
    -fill "$3" -draw 'ellipse 100,52 58,30 180,360' \
    -fill '#202020' -draw 'circle 82,84 82,90' -draw 'circle 118,84 118,90' \
    -depth 8 "$cg/$1.png"
}
character chara_ren '#c0504a' '#3a2a20'
character chara_mio '#4a70c0' '#d8b040'

# A soft light for the additive blend.
convert -size 240x240 radial-gradient:'#fff0b0'-'#00000000' -depth 8 "$cg/glow.png"

# The rule: its grey levels say when each pixel switches over, a wipe across the picture with a
# wavy edge: a ramp across plus a wave down, each worked out for one line and stretched (an
# expression over every pixel takes seconds).
convert -size 640x1 xc: -fx 'i/w*0.85' -scale '640x480!' \
  \( -size 1x480 xc: -fx '0.075*(1+sin(j/14))' -scale '640x480!' \) \
  -compose plus -composite -colorspace gray -alpha off -depth 8 "$cg/rule.png"

"$kpftool" create "$game_dir/images.kpf" "$work" --force >/dev/null
