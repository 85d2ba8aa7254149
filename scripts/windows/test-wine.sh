#!/usr/bin/env bash
# Runs the Windows build under Wine on a private 800x600 Xvfb screen and checks that it starts,
# takes the full screen, and ends with exit code 0 when Escape is held.
#
#   bash scripts/windows/test-wine.sh [options]
#     --build DIR            Windows build folder (default build-windows)
#     --run DIR              folder of spaceflight.exe and its assets (default BUILD/run)
#     --run-seconds S        how long the program runs after its window appears (default 2)
#     --hold-right           hold the right mouse button from before start-up until Escape
#                            (Wine's DirectInput does not report a button that went down
#                            before the mouse was acquired: to get a screenshot, use the next)
#     --press-right-after S  S seconds after the window appears, tap the right mouse button
#                            for a while, then hold it until Escape (1 s is enough for a press
#                            to be seen; 0 taps while the program still loads, so frame 1
#                            mostly sees it)
#     --click-right-when-drawn
#                            once the program has drawn its first frames, click the right
#                            mouse button (held 0.5 s): the reliable way to get a screenshot
#     --require-screenshot   fail unless the program wrote at least one ScreenShot*.bmp, an
#                            800x600 BMP
#
# Leaves BUILD/wine-shot.png (the X screen just before Escape), BUILD/wine-stderr.log (the
# program's stderr) and any ScreenShot*.bmp the program wrote, copied into BUILD.
# The Wine prefix BUILD/wineprefix is made on the first run and reused afterwards.
set -euo pipefail

CALLER=$PWD
cd "$(dirname "$0")/../.."
source scripts/lib/wine.sh
BUILD=build-windows
RUN=
RUN_SECONDS=2
HOLD_RIGHT=0
PRESS_RIGHT_AFTER=
REQUIRE_SHOT=0
CLICK_WHEN_DRAWN=0
while [ $# -gt 0 ]; do
    case $1 in
        --build) BUILD=$(from_caller "$2"); shift ;;
        --run) RUN=$(from_caller "$2"); shift ;;
        --run-seconds) RUN_SECONDS=$2; shift ;;
        --hold-right) HOLD_RIGHT=1 ;;
        --press-right-after) PRESS_RIGHT_AFTER=$2; shift ;;
        --require-screenshot) REQUIRE_SHOT=1 ;;
        --click-right-when-drawn) CLICK_WHEN_DRAWN=1 ;;
        *) echo "test-wine: unknown option $1 (see the top of $0)" >&2; exit 2 ;;
    esac
    shift
done

WINDOW_TIMEOUT=20   # Wine start-up alone takes about 4 s
EXIT_TIMEOUT=20
source scripts/lib/xvfb.sh
at_exit stop_xvfb
t0=$SECONDS
wine_begin wine-stderr.log
SHOT=$BUILD/wine-shot.png
say "packages ready ($((SECONDS - t0)) s)"

# --- A private X screen of exactly 800x600 --------------------------------------------------------
# White root: anything the program does not cover stays white, so a screen that shows no white
# proves the full-screen device drew over all of it.
start_xvfb "$BUILD/xvfb.log" -screen 0 800x600x24 -wr || fail "cannot start a private Xvfb (see $BUILD/xvfb.log)"
say "Xvfb on $DISPLAY ($(xdotool getdisplaygeometry))"

# --- The Wine prefix, made once ---------------------------------------------------------------
t0=$SECONDS
wine_prefix "$BUILD" || fail "no Wine prefix (see above)"
say "prefix ready ($((SECONDS - t0)) s)"

# --- Run ---------------------------------------------------------------------------------------
rm -f "$RUN"/ScreenShot*.bmp "$BUILD"/ScreenShot*.bmp "$SHOT" "$LOG"
xdotool mousemove 400 300
if [ $HOLD_RIGHT = 1 ]; then
    hold_right_button
fi

t0=$SECONDS
( cd "$RUN" && exec "$WINE" "$EXE" ) 2>"$LOG" >"$BUILD/wine-stdout.log" &
pid=$!

# Looked for often: a press timed from the window's appearance lands within a few ms of it.
window=
for i in $(seq $((WINDOW_TIMEOUT * 50))); do
    window=$(xdotool search --name "^$TITLE\$" 2>/dev/null | head -1) || true
    [ -n "$window" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.02
done
if [ -z "$window" ]; then
    if ! kill -0 $pid 2>/dev/null; then
        wait $pid && code=0 || code=$?
        pid=
        fail "the program ended (exit code $code) before its window \"$TITLE\" appeared"
    fi
    fail "no window \"$TITLE\" within $WINDOW_TIMEOUT s"
fi
say "window \"$TITLE\" appeared after $((SECONDS - t0)) s"

# Taps, not one press: Wine's DirectInput catches the button down in frame 1 only from an event
# it took in at the right moment of the start-up, which moves from run to run. A train of taps
# over the start-up gave frame 1 in seven tries of eight, a single press in one of eight.
if [ -n "$PRESS_RIGHT_AFTER" ]; then
    sleep "$PRESS_RIGHT_AFTER"
    for tap in $(seq 40); do
        hold_right_button && sleep 0.02 && release_right_button && sleep 0.02 || break
    done
    hold_right_button
fi
sleep "$RUN_SECONDS"

if ! kill -0 $pid 2>/dev/null; then
    wait $pid && code=0 || code=$?
    pid=
    fail "the program ended by itself (exit code $code) before Escape: the device or start-up failed"
fi
grep -q "cannot create" "$LOG" 2>/dev/null && fail "the program reported a start-up failure"

geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
[ "$geometry" = 800x600 ] || fail "the window is $geometry, not the 800x600 of the full-screen device"

# Start-up (Wine's texture loading above all) takes a while on a loaded machine: wait until the
# program has drawn over the white root window, 60 s at most.
for i in $(seq 60); do
    import -window root "$SHOT" || fail "cannot take the X screenshot $SHOT"
    white_share=$(convert "$SHOT" -fill black +opaque white -format '%[fx:mean]' info:)
    awk -v w="$white_share" 'BEGIN { exit !(w < 0.2) }' && break
    kill -0 $pid 2>/dev/null || break
    sleep 1
done
read -r size mean <<<"$(convert "$SHOT" -format '%wx%h %[fx:mean]' info:)"
say "screen $size, mean level $mean, white share $white_share after $((SECONDS - t0)) s (saved $SHOT)"
[ "$size" = 800x600 ] || fail "the screen is $size, not 800x600"
awk -v w="$white_share" 'BEGIN { exit !(w < 0.2) }' \
    || fail "the program did not draw over the screen ($white_share of it still shows the white root)"

if [ $CLICK_WHEN_DRAWN = 1 ]; then
    hold_right_button
    sleep 0.5
    release_right_button
    for i in $(seq 50); do
        ls "$RUN"/ScreenShot*.bmp >/dev/null 2>&1 && break
        sleep 0.1
    done
fi

# --- Escape ------------------------------------------------------------------------------------
xdotool keydown Escape
sleep 0.3
xdotool keyup Escape
release_right_button

ended=0
for i in $(seq $((EXIT_TIMEOUT * 10))); do
    if ! kill -0 $pid 2>/dev/null; then ended=1; break; fi
    sleep 0.1
done
[ $ended = 1 ] || fail "the program did not end within $EXIT_TIMEOUT s of Escape"
wait $pid && code=0 || code=$?
pid=
[ $code = 0 ] || fail "the program ended with exit code $code after Escape, not 0"
say "ended with exit code 0 on Escape (run took $((SECONDS - t0)) s)"

shots=$(cd "$RUN" && ls ScreenShot*.bmp 2>/dev/null || true)
for f in $shots; do cp -p "$RUN/$f" "$BUILD/$f"; done
if [ -n "$shots" ]; then
    say "screenshots copied to $BUILD: $(echo $shots)"
elif [ $REQUIRE_SHOT = 1 ]; then
    fail "the program wrote no ScreenShot*.bmp into $RUN"
fi
if [ $REQUIRE_SHOT = 1 ]; then
    first=$(echo $shots | cut -d' ' -f1)
    identify -format '%m %w %h' "$RUN/$first" 2>/dev/null | grep -qx "BMP[0-9]* 800 600" \
        || fail "$first is not an 800x600 BMP"
fi
say "PASS"
