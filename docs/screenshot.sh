#!/usr/bin/env bash
# Takes docs/screenshot.png: converts the bundled Freedoom level
# (examples/e1m1.wad) with LUMPORT.MAP and -s, starts it in Chocolate Doom on
# DOOM 2's first slot in a window on a private Xvfb display, and grabs the
# screen once the level is up.
#
# usage: docs/screenshot.sh [LUMPORT_BINARY [OUTPUT.png]]
#   defaults: build/lumport, docs/screenshot.png
#   IWAD=... picks another DOOM 2 IWAD (default: Freedoom: Phase 2)
#   WAIT=... seconds between start and grab (default 6)
# Debian packages: chocolate-doom freedoom xvfb imagemagick
set -euo pipefail
cd "$(dirname "$0")/.."

lumport=${1:-build/lumport}
out=${2:-docs/screenshot.png}
iwad=${IWAD:-/usr/share/games/doom/freedoom2.wad}
wait_seconds=${WAIT:-6}
doom=$(command -v chocolate-doom || echo /usr/games/chocolate-doom)

for need in "$lumport" "$iwad" "$doom" LUMPORT.MAP; do
  [ -e "$need" ] || { echo "missing: $need" >&2; exit 1; }
done
for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian packages xvfb imagemagick)" >&2; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid="" doom_pid=""
cleanup() {
  # Only the two processes started here are stopped.
  for pid in $doom_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $doom_pid $xvfb_pid; do
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

wad=$tmp/e1m1-doom2.wad
"$lumport" examples/e1m1.wad "$wad" LUMPORT.MAP -s </dev/null >"$tmp/lumport.log" ||
  { cat "$tmp/lumport.log"; echo "lumport failed" >&2; exit 1; }

# A home of its own, so no user configuration or saved game leaks in, and a
# windowed 640x480 screen with no sound device and no quit screen.
export HOME=$tmp/home
mkdir -p "$HOME"
cat >"$tmp/default.cfg" <<'EOF'
snd_sfxdevice 0
snd_musicdevice 0
screenblocks 10
usegamma 0
EOF
cat >"$tmp/chocolate-doom.cfg" <<'EOF'
fullscreen 0
window_width 640
window_height 480
aspect_ratio_correct 1
show_endoom 0
grabmouse 0
EOF

# -displayfd lets the server pick a free display and report its number.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { cat "$tmp/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(head -n1 "$tmp/display")

SDL_AUDIODRIVER=dummy "$doom" -iwad "$iwad" -file "$wad" -warp 1 -skill 3 \
  -window -nosound -nomusic -config "$tmp/default.cfg" -extraconfig "$tmp/chocolate-doom.cfg" \
  </dev/null >"$tmp/doom.log" 2>&1 &
doom_pid=$!
sleep "$wait_seconds"
kill -0 "$doom_pid" 2>/dev/null || { cat "$tmp/doom.log" >&2; echo "chocolate-doom exited early" >&2; exit 1; }

import -window root "$tmp/screen.png"
# Strip the time stamps ImageMagick writes, so an unchanged picture stays
# byte-identical.
convert "$tmp/screen.png" -strip -define png:exclude-chunks=date,time "$out"
echo "wrote $out"
