#!/usr/bin/env bash
# A short scripted flight for a machine without a display: the real program in an 800x600x24
# Xvfb of its own, flown with real key and mouse events from xdotool. It takes a screenshot
# during the opening warp, waits for the warp to be over, turns with A and S, thrusts on
# keypad 8, takes one among the clouds, starts a new warp, takes a last one inside it and quits
# with Escape; then it says where the screenshots are (each with a PNG beside it) and exits
# with the program's exit code. The thrust is counted in frames, and the demo checks that the
# screenshot among the clouds shows dust clouds (it fails with exit code 1 if not).
# It waits for facts, not for time: the frames the program has begun (the layer's test hook,
# PLATFORM_TEST_KEYBOARD_READS: the opening warp is over at frame 368, when the flight controls
# first act), each screenshot's file, the program's end. The Windows build under Wine has no
# such hook (DEMO_WATCH=screen, as scripts/windows/fly-wine.sh sets): there the warp is over when the
# picture outside the HUD corner stands still but for the clouds' slow spin, as it does once the
# ship rests after the warp.
# Usage: scripts/demo.sh RUN_FOLDER [COMMAND ...]
# COMMAND runs in RUN_FOLDER and defaults to ./spaceflight (scripts/windows/fly-wine.sh gives Wine's).
set -euo pipefail
run_dir=$(cd "$1" && pwd)
shift
command=("$@")
[ ${#command[@]} -gt 0 ] || command=(./spaceflight)
watch=${DEMO_WATCH:-frames}
# Thrust acts per frame, so the burst is counted in frames: at any frame rate 240 of them (4 s
# at 60 frames a second) take the ship some 2,000 units out, well inside the field (24,000 from
# the centre to each face).
thrust_frames=${DEMO_THRUST_FRAMES:-240}

source "$(dirname "$0")/lib/say.sh"
source "$(dirname "$0")/lib/exit.sh"
source "$(dirname "$0")/lib/wait.sh"
source "$(dirname "$0")/lib/input.sh"
source "$(dirname "$0")/lib/xvfb.sh"
pid=""
scratch_dir scratch
log=$scratch/xvfb.log
at_exit stop_xvfb
at_exit '[ -z "$pid" ] || kill "$pid" 2>/dev/null'
start_xvfb "$log" -screen 0 800x600x24 || fail "cannot start a private Xvfb: $(cat "$log")"
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"
export PLATFORM_TEST_KEYBOARD_READS="$scratch/keyboard-reads"
: >"$PLATFORM_TEST_KEYBOARD_READS"

running() { kill -0 "$pid" 2>/dev/null; }
frames() { stat -c %s "$PLATFORM_TEST_KEYBOARD_READS"; }
frames_past() { [ "$(frames)" -ge "$1" ]; }
# seen: with the hook, until two more frames have begun (the second saw what was sent before
# it); without it, a fifth of a second.
seen() {
  if [ "$watch" = frames ]; then wait_for 30 "frame that sees the input" frames_past $(( $(frames) + 2 ))
  else sleep 0.2; fi
}
hold() { press "$1" "$2"; seen; sleep "$3"; release "$1" "$2"; seen; }
# hold_frames INPUT KEY FRAMES: with the hook, holds for that many frames from the first that
# sees it; without it, for FRAMES sixtieths of a second.
hold_frames() {
  if [ "$watch" != frames ]; then hold "$1" "$2" "$(awk -v f="$3" 'BEGIN { print f / 60 }')"; return; fi
  press "$1" "$2"
  seen
  local from
  from=$(frames)
  wait_for 60 "frame $(( from + $3 )) with $2 held" frames_past $(( from + $3 ))
  release "$1" "$2"
  seen
}
shots() {
  local shot count=0
  for shot in "$run_dir"/ScreenShot*.bmp; do [ -e "$shot" ] && count=$((count + 1)); done
  echo "$count"
}
more_shots() { [ "$(shots)" -gt "$1" ]; }
# screenshot: right clicks until the program has written a new file. A click that came before
# the program reads the mouse (Wine's input starts late) is not seen: the next one is.
screenshot() {
  local before tries
  before=$(shots)
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    hold mousedown 3 0.1
    for _ in $(seq 1 40); do more_shots "$before" && return 0; running || fail "the program ended"; sleep 0.05; done
  done
  fail "no screenshot file after ten right clicks"
}
# still: outside the HUD corner, two looks at the screen a third of a second apart differ in
# less than 0.5 % of the pixels. In the warp the whole picture turns and zooms (a fifth of the
# pixels or more change); after it the ship rests and only the clouds' slow spin changes any
# (a hundredth of that, or less).
still() {
  import -window root "$scratch/a.png"
  sleep 0.3
  import -window root "$scratch/b.png"
  awk -v share="$(convert "$scratch/a.png" "$scratch/b.png" -compose difference -composite \
    -fill black -draw "rectangle 0,0 280,225" -alpha off -colorspace gray -threshold 3% -format '%[fx:mean]' info:)" \
    'BEGIN { exit !(share < 0.005) }'
}
# cloud_share FILE: the share of the picture, outside the HUD corner, in the dust clouds' blue
# (blue above red by more than 25 and above 40, of 255). The clouds' texture is tinted blue,
# violet and teal, and drawn additively; the sky behind them is white, yellow and orange stars
# on black and a whitish galaxy, which leave next to nothing there (none in the first frame of
# the warp, which shows no dust). Among the clouds some 1.5 % of the pixels are theirs.
cloud_share() {
  convert "$1" -fill black -draw "rectangle 0,0 280,225" -alpha off \
    -fx '(b - r > 25/255 && b > 40/255) ? 1 : 0' -format '%[fx:mean]' info:
}
newest_shot() { ls -t "$run_dir"/ScreenShot*.bmp | head -n 1; }
warp_over() {
  if [ "$watch" = frames ]; then wait_for 120 "end of the opening warp (frame 368)" frames_past 368
  else wait_for 120 "end of the opening warp (a still picture)" still; fi
}

before=$(ls "$run_dir"/ScreenShot*.bmp 2>/dev/null || true)
(cd "$run_dir" && exec "${command[@]}") &
pid=$!
# Wine takes a few seconds to start: 60 s at most for the window.
shown() { xdotool search --onlyvisible --name "^Our Direct3D Program$" >/dev/null 2>&1; }
wait_for 60 "window" shown
xdotool mousemove 400 300
[ "$watch" != frames ] || wait_for 30 "keyboard focus" grep -qF + "$PLATFORM_TEST_KEYBOARD_READS"

say "screenshot during the opening warp"; screenshot
warp_over
if [ "$watch" = frames ]; then say "the warp is over (frame $(frames)); yaw left (A), then pitch up (S)"
else say "the warp is over (the picture at rest); yaw left (A), then pitch up (S)"; fi; hold keydown a 2; hold keydown s 1.5
if [ "$watch" = frames ]; then burst="$thrust_frames frames"; else burst="$thrust_frames sixtieths of a second"; fi
say "thrust forward (keypad 8) for $burst"; hold_frames keydown KP_Up "$thrust_frames"
say "screenshot among the clouds"; screenshot
share=$(cloud_share "$(newest_shot)")
awk -v s="$share" 'BEGIN { exit !(s > 0.002) }' ||
  fail "$(basename "$(newest_shot)") shows no dust cloud: $(awk -v s="$share" 'BEGIN { printf "%.2f", s * 100 }') % of it in the clouds' blue, not above 0.2 %"
say "$(basename "$(newest_shot)") shows dust clouds ($(awk -v s="$share" 'BEGIN { printf "%.1f", s * 100 }') % of it in their blue)"
say "a new warp (left button)"; hold mousedown 1 0.1
say "a last screenshot, inside the new warp"; screenshot
say "Escape"
press keydown Escape
seen
release keydown Escape

code=0
for _ in $(seq 1 600); do running || break; sleep 0.05; done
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
