#!/usr/bin/env bash
# Runs the Windows build under Wine on a private 800x600 Xvfb screen with a window manager
# (openbox) and moves the focus to another program's window and back, as Alt+Tab does, ten times
# in one run. Wine's Direct3D loses the full-screen device when the window loses the focus and
# wants a reset when it comes back. In each round trip, once the ship is at rest:
#   1. a left click starts a warp (the view starts to spin),
#   2. another window gets the focus for 2 s (ours is minimised, the device lost),
#   3. ours gets it back: within 2 s the picture moves again (the warp goes on),
#   4. a right click writes the next ScreenShot%i.bmp: 800x600, the scene and the HUD text in it.
# Then Escape ends the program with exit code 0. Prints, per trip, the time from the return of
# the focus to a moving picture.
#
#   bash scripts/windows/test-wine-focus.sh [options]
#     --build DIR     Windows build folder (default build-windows)
#     --run DIR       folder of spaceflight.exe and its assets (default BUILD/run)
#     --trips N       round trips (default 10)
#
# Waits are for facts seen on the X screen, each with its own time limit: "moving" is a mean
# change of more than 0.005 from each of three X screenshots about 0.15 s apart to the next
# (outside the HUD corner, whose frame time changes every frame); "at rest" is less than 0.002
# between two (only the dust drifts). A warp spins the view by far more than that.
# Leaves BUILD/wine-focus-stderr.log and the screenshots, moved into BUILD/wine-focus-shots/.
set -euo pipefail

CALLER=$PWD
cd "$(dirname "$0")/../.."
source scripts/lib/wine.sh
source scripts/lib/wait.sh
source scripts/lib/wm.sh
BUILD=build-windows
RUN=
TRIPS=10
while [ $# -gt 0 ]; do
    case $1 in
        --build) BUILD=$(from_caller "$2"); shift ;;
        --run) RUN=$(from_caller "$2"); shift ;;
        --trips) TRIPS=$2; shift ;;
        *) echo "test-wine-focus: unknown option $1 (see the top of $0)" >&2; exit 2 ;;
    esac
    shift
done

for tool in openbox xmessage xdotool xprop import convert; do
    command -v $tool >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done
scratch_dir WORK
source scripts/lib/xvfb.sh
at_exit stop_xvfb
wine_begin wine-focus-stderr.log
OTHER_PID=
at_exit '[ -z "$OTHER_PID" ] || kill "$OTHER_PID" 2>/dev/null'

start_xvfb "$BUILD/xvfb-focus.log" -screen 0 800x600x24 || fail "cannot start a private Xvfb (see $BUILD/xvfb-focus.log)"
wine_prefix "$BUILD" || fail "no Wine prefix (see above)"
start_window_manager

alive() { kill -0 "$pid" 2>/dev/null || fail "the program ended ($1)"; }
wait_for 15 "openbox managing the screen" wm_running

# The change between X screenshots $1 and $2 outside the HUD corner, whose frame time changes
# every frame.
difference() {
    convert "$WORK/$1.png" "$WORK/$2.png" -compose difference -composite -fill black \
        -draw "rectangle 0,0 280,225" -alpha off -colorspace gray -format '%[fx:mean]' info:
}
look() { import -window root "$WORK/$1.png"; }
# Moving: three X screenshots about 0.15 s apart, each different from the one before (a window
# being mapped changes the screen once; only a program that draws changes it twice).
# looked_at: when the last look began.
looked_at=0
moving() {
    looked_at=$(now_ms)
    look a; sleep 0.15; look b; sleep 0.15; look c
    awk -v p="$(difference a b)" -v q="$(difference b c)" 'BEGIN { exit !(p > 0.005 && q > 0.005) }'
}
at_rest() { look a; sleep 0.2; look b; awk -v c="$(difference a b)" 'BEGIN { exit !(c < 0.002) }'; }

# A button held long enough for a DirectInput read to see it.
click() { xdotool mousedown "$1"; sleep 0.4; xdotool mouseup "$1"; }

# --- The other program, then ours -------------------------------------------------------------
xmessage -geometry 300x100+250+250 "another program" >/dev/null 2>&1 &
OTHER_PID=$!
other_window() { other=$(xdotool search --name '^xmessage$' 2>/dev/null | head -1); [ -n "$other" ]; }
wait_for 15 "the other program's window" other_window

SHOTS=$BUILD/wine-focus-shots
rm -rf "$RUN"/ScreenShot*.bmp "$SHOTS" "$LOG"
xdotool mousemove 400 300
t0=$SECONDS
( cd "$RUN" && exec "$WINE" "$EXE" ) 2>"$LOG" >/dev/null &
pid=$!
our_window() { window=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for 30 "the window \"$TITLE\"" our_window
say "window \"$TITLE\" appeared after $((SECONDS - t0)) s"

for trip in $(seq 1 "$TRIPS"); do
    # The opening warp, or the last trip's, is over.
    wait_for 60 "trip $trip: the ship at rest" at_rest
    click 1
    wait_for 3 "trip $trip: a warp after the left click" moving

    xdotool windowactivate "$other"
    wait_for 5 "trip $trip: the other window active" active "$other"
    wait_for 5 "trip $trip: our window minimised" iconic "$window"
    sleep 2
    alive "trip $trip, while the other window had the focus"

    start=$(now_ms)
    xdotool windowactivate "$window"
    wait_for 2 "trip $trip: a moving picture after the focus came back" moving
    back=$(( looked_at - start ))

    shot="$RUN/ScreenShot$(( trip - 1 )).bmp"
    click 3
    wait_for 10 "trip $trip: $(basename "$shot") after the right click" test -s "$shot"
    identify -format "%m %w %h" "$shot" 2>/dev/null | grep -qx "BMP[0-9]* 800 600" ||
        fail "trip $trip: $(basename "$shot") is not an 800x600 BMP"
    scene=$(convert "$shot" -fill black -draw "rectangle 0,0 280,225" -alpha off -format '%[fx:mean]' info:)
    text=$(convert "$shot" -crop 240x190+18+22 +repage -threshold 60% -format '%[fx:mean]' info:)
    awk -v m="$scene" -v t="$text" 'BEGIN { exit !(m > 0.004 && t > 0.008) }' ||
        fail "trip $trip: $(basename "$shot") shows no scene or no HUD text (mean $scene, text $text)"
    say "trip $trip: warp started, focus away 2 s, seen moving $back ms after the focus came back, $(basename "$shot") written"
done

# --- Escape ------------------------------------------------------------------------------------
xdotool keydown Escape
sleep 0.3
xdotool keyup Escape
program=$pid
pid=
wait_for 20 "the end of the program after Escape" ended "$program"
wait "$program" && code=0 || code=$?
[ $code = 0 ] || fail "the program ended with exit code $code after Escape, not 0"
mkdir -p "$SHOTS"
mv "$RUN"/ScreenShot*.bmp "$SHOTS"/
say "PASS: $TRIPS focus round trips, each recovered; ended with exit code 0 ($((SECONDS - t0)) s)"
