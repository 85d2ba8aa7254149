#!/usr/bin/env bash
# A short scripted flight for a machine without a display: the real program in an 800x600x24
# Xvfb of its own, flown with real key and mouse events from xdotool. It takes a screenshot
# during the opening warp, turns with A and S, thrusts on keypad 8, takes one among the clouds,
# starts a new warp, takes a last one and quits with Escape; then it says where the
# screenshots are (each with a PNG beside it) and exits with the program's exit code.
# Usage: scripts/demo.sh RUN_FOLDER [COMMAND ...]
# COMMAND runs in RUN_FOLDER and defaults to ./spaceflight (scripts/fly-wine.sh gives Wine's).
set -euo pipefail
run_dir=$(cd "$1" && pwd)
shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(./spaceflight)

source "$(dirname "$0")/xvfb.sh"
pid=""
log=$(mktemp)
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; stop_xvfb; rm -f "$log"' EXIT
start_xvfb "$log" -screen 0 800x600x24 || { echo "demo: cannot start a private Xvfb (see $log)" >&2; exit 1; }
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"

before=$(ls "$run_dir"/ScreenShot*.bmp 2>/dev/null || true)
(cd "$run_dir" && exec "${command[@]}") &
pid=$!
# Wine takes a few seconds to start: 30 s at most for the window.
for _ in $(seq 1 300); do
  xdotool search --onlyvisible --name "^Our Direct3D Program$" >/dev/null 2>&1 && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
xdotool mousemove 400 300

hold() { xdotool "$1" "$2"; sleep "$3"; xdotool "${1/down/up}" "$2"; }
say() { echo "demo: $*"; }

sleep 1.5; say "screenshot during the opening warp"; hold mousedown 3 0.3
sleep 8;   say "yaw left (A), then pitch up (S)";  hold keydown a 2; hold keydown s 1.5
say "thrust forward (keypad 8)"; hold keydown KP_Up 4
sleep 1;   say "screenshot among the clouds"; hold mousedown 3 0.3
say "a new warp (left button)"; hold mousedown 1 0.3
sleep 2;   say "a last screenshot"; hold mousedown 3 0.3
sleep 1;   say "Escape"; hold keydown Escape 0.3

code=0
wait "$pid" || code=$?
pid=""
say "the program ended with exit code $code"
for shot in "$run_dir"/ScreenShot*.bmp; do
  [ -e "$shot" ] || continue
  echo "$before" | grep -qxF "$shot" && continue
  convert "$shot" "${shot%.bmp}.png" 2>/dev/null || true
  echo "  $shot  (PNG: ${shot%.bmp}.png)"
done
exit "$code"
