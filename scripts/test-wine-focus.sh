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
#   bash scripts/test-wine-focus.sh [options]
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
cd "$(dirname "$0")/.."
BUILD=build-windows
RUN=
TRIPS=10
while [ $# -gt 0 ]; do
    case $1 in
        --build) case $2 in /*) BUILD=$2 ;; *) BUILD=$CALLER/$2 ;; esac; shift ;;
        --run) case $2 in /*) RUN=$2 ;; *) RUN=$CALLER/$2 ;; esac; shift ;;
        --trips) TRIPS=$2; shift ;;
        *) echo "test-wine-focus: unknown option $1 (see the top of $0)" >&2; exit 2 ;;
    esac
    shift
done

[ -d "$BUILD" ] || { echo "test-wine-focus: no build folder $BUILD: run scripts/build-windows.sh first" >&2; exit 1; }
BUILD=$(cd "$BUILD" && pwd)
RUN=${RUN:-$BUILD/run}
EXE=spaceflight.exe
TITLE="Our Direct3D Program"
LOG=$BUILD/wine-focus-stderr.log
WORK=$(mktemp -d)

say() { echo "test-wine-focus: $*"; }
fail() {
    echo "test-wine-focus: FAIL: $*" >&2
    if [ -s "$LOG" ]; then
        echo "test-wine-focus: program stderr ($LOG):" >&2
        sed 's/^/    /' "$LOG" >&2
    fi
    exit 1
}

[ -f "$RUN/$EXE" ] || fail "$RUN/$EXE is missing: run scripts/build-windows.sh first"
for tool in openbox xmessage xdotool xprop import convert; do
    command -v $tool >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

source scripts/wine.sh
wine_setup "$BUILD" || fail "Wine is not ready (see above)"
source scripts/xvfb.sh
PROGRAM_PID=
OTHER_PID=
WM_PID=
cleanup() {
    set +e
    xdotool mouseup 1 mouseup 3 2>/dev/null
    if [ -n "$PROGRAM_PID" ] && kill -0 "$PROGRAM_PID" 2>/dev/null; then kill "$PROGRAM_PID" 2>/dev/null; fi
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
    [ -z "$OTHER_PID" ] || kill "$OTHER_PID" 2>/dev/null
    [ -z "$WM_PID" ] || kill "$WM_PID" 2>/dev/null
    stop_xvfb
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start_xvfb "$BUILD/xvfb-focus.log" -screen 0 800x600x24 || fail "cannot start a private Xvfb (see $BUILD/xvfb-focus.log)"
wine_prefix "$BUILD" || fail "no Wine prefix (see above)"
openbox --sm-disable >/dev/null 2>&1 &
WM_PID=$!

alive() { kill -0 "$PROGRAM_PID" 2>/dev/null || fail "the program ended ($1)"; }
now_ms() { date +%s%3N; }

# wait_until MS WHAT COMMAND...: runs COMMAND until it succeeds; a run that starts later than
# MS milliseconds from now does not count.
wait_until() {
    local limit=$1 what=$2 start
    shift 2
    start=$(now_ms)
    until "$@"; do
        [ -z "$PROGRAM_PID" ] || alive "$what"
        [ $(( $(now_ms) - start )) -lt "$limit" ] || fail "$what: not within $(( limit / 1000 )) s"
        sleep 0.05
    done
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
wait_until 15000 "openbox managing the screen" wm_running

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
iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Iconic"; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

# A button held long enough for a DirectInput read to see it.
click() { xdotool mousedown "$1"; sleep 0.4; xdotool mouseup "$1"; }

# --- The other program, then ours -------------------------------------------------------------
xmessage -geometry 300x100+250+250 "another program" >/dev/null 2>&1 &
OTHER_PID=$!
other_window() { other=$(xdotool search --name '^xmessage$' 2>/dev/null | head -1); [ -n "$other" ]; }
wait_until 15000 "the other program's window" other_window

SHOTS=$BUILD/wine-focus-shots
rm -rf "$RUN"/ScreenShot*.bmp "$SHOTS" "$LOG"
xdotool mousemove 400 300
t0=$SECONDS
( cd "$RUN" && exec "$WINE" "$EXE" ) 2>"$LOG" >/dev/null &
PROGRAM_PID=$!
our_window() { window=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -1); [ -n "$window" ]; }
wait_until 30000 "the window \"$TITLE\"" our_window
say "window \"$TITLE\" appeared after $((SECONDS - t0)) s"

for trip in $(seq 1 "$TRIPS"); do
    # The opening warp, or the last trip's, is over.
    wait_until 60000 "trip $trip: the ship at rest" at_rest
    click 1
    wait_until 3000 "trip $trip: a warp after the left click" moving

    xdotool windowactivate "$other"
    wait_until 5000 "trip $trip: the other window active" active "$other"
    wait_until 5000 "trip $trip: our window minimised" iconic "$window"
    sleep 2
    alive "trip $trip, while the other window had the focus"

    start=$(now_ms)
    xdotool windowactivate "$window"
    wait_until 2000 "trip $trip: a moving picture after the focus came back" moving
    back=$(( looked_at - start ))

    shot="$RUN/ScreenShot$(( trip - 1 )).bmp"
    click 3
    wait_until 10000 "trip $trip: $(basename "$shot") after the right click" test -s "$shot"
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
ended() { ! kill -0 "$PROGRAM_PID" 2>/dev/null; }
pid=$PROGRAM_PID
PROGRAM_PID=
wait_until 20000 "the end of the program after Escape" ended
wait "$pid" && code=0 || code=$?
[ $code = 0 ] || fail "the program ended with exit code $code after Escape, not 0"
mkdir -p "$SHOTS"
mv "$RUN"/ScreenShot*.bmp "$SHOTS"/
say "PASS: $TRIPS focus round trips, each recovered; ended with exit code 0 ($((SECONDS - t0)) s)"
