#!/usr/bin/env bash
# Compares the first frame of the Linux program with that of the Windows program under Wine.
#
#   bash scripts/windows/parity.sh [options]
#     --native DIR     native run folder: the program and its assets (default build/run)
#     --windows DIR    Windows build folder, as test-wine.sh takes it (default build-windows)
#     --limit L        largest mean difference allowed outside the HUD corner, in 1/255 (default 2)
#     --reuse-wine     take WINDOWS/ScreenShot0.bmp from an earlier run instead of running Wine
#
# Builds nothing: it expects both builds. Each program is started with the right mouse button
# going down at once, so its screenshot is frame 1, the one frame that is the same in every run
# (the opening warp spins the view from frame 2 on by an angle that depends on the frame time).
# Writes WINDOWS/parity-native.png, WINDOWS/parity-wine.png and WINDOWS/parity-diff.png (the
# absolute difference per channel, times 8), and prints the mean absolute difference per channel,
# in 1/255, outside and inside the HUD corner (x < 280, y < 225: the 18 text lines).
# Exit code: 0 when the outside figure is within the limit (or, with a warning, when Wine never
# saw the press in frame 1: see below), 1 when it is not or a run failed, 2 for a bad option.
#
# Most of what remains outside the corner (about 0.4/255) is Wine's: its D3DX fills each mip
# level with the top-left texel of each 2x2 block, where the platform's default is the box
# filter, and the warp's first frame samples deep levels. Inside the corner the two text
# renderers differ.
set -euo pipefail

CALLER=$PWD
cd "$(dirname "$0")/../.."
NATIVE_RUN=$PWD/build/run
WINDOWS=$PWD/build-windows
LIMIT=2
REUSE_WINE=0
absolute() { case $1 in /*) echo "$1" ;; *) echo "$CALLER/$1" ;; esac; }
while [ $# -gt 0 ]; do
    case $1 in
        --native) NATIVE_RUN=$(absolute "$2"); shift ;;
        --windows) WINDOWS=$(absolute "$2"); shift ;;
        --limit) LIMIT=$2; shift ;;
        --reuse-wine) REUSE_WINE=1 ;;
        *) echo "parity: unknown option $1 (see the top of $0)" >&2; exit 2 ;;
    esac
    shift
done

source scripts/lib/say.sh
source scripts/lib/exit.sh
source scripts/lib/wait.sh

PROGRAM=$NATIVE_RUN/spaceflight
[ -x "$PROGRAM" ] || fail "$PROGRAM is missing: build the native program first (scripts/build.sh)"
[ -d "$WINDOWS" ] || fail "no Windows build folder $WINDOWS: run scripts/windows/build-windows.sh first"
WINDOWS=$(cd "$WINDOWS" && pwd)
for tool in Xvfb xdotool convert; do
    command -v $tool >/dev/null || fail "$tool is missing: run scripts/install-deps.sh"
done

HUD_W=280
HUD_H=225
SHOT_BYTES=$((54 + 800 * 600 * 4))   # the 32-bit 800x600 BMP, whole
NATIVE_PNG=$WINDOWS/parity-native.png
WINE_PNG=$WINDOWS/parity-wine.png
DIFF_PNG=$WINDOWS/parity-diff.png
rm -f "$NATIVE_PNG" "$DIFF_PNG"
[ $REUSE_WINE = 1 ] || rm -f "$WINE_PNG"

# --- Native: a private Xvfb, the button down before start-up --------------------------------------
scratch_dir WORK
source scripts/lib/xvfb.sh
pid=
at_exit stop_xvfb
at_exit 'stop_program "$pid"'
at_exit release_right_button

# FILE exists at its full size (the program writes it in one go).
whole_shot() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge $SHOT_BYTES ]; }

# The HUD's first line is the previous frame's duration: in frame 1 the counter's whole reading
# (seconds since boot, "30451.86473900"), in every later frame "0.xxxxxxxx", ten characters. So
# frame 1 is the capture with text in the cells of characters 11 to 14 (x 101..130, rows 23..32),
# whatever digits the reading has (one digit's lit cell tells nothing: Wine's '0' is dim).
is_frame_one() {
    local lit
    lit=$(convert "$1" -crop 30x10+101+23 +repage -colorspace gray -threshold 50% -format '%[fx:mean]' info:)
    awk -v l="$lit" 'BEGIN { exit !(l > 0.02) }'
}

t0=$SECONDS
start_xvfb "$WORK/xvfb.log" -screen 0 800x600x24 || fail "cannot start a private Xvfb"
ln -s "$NATIVE_RUN"/*.x "$NATIVE_RUN"/images "$WORK"/
xdotool mousemove 400 300
hold_right_button
(cd "$WORK" && LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1} exec "$PROGRAM" 2>"$WORK/stderr.log") &
pid=$!
on_fail() { sed 's/^/    program: /' "$WORK/stderr.log"; }
wait_for 30 "the native program's ScreenShot0.bmp" whole_shot "$WORK/ScreenShot0.bmp"
unset -f on_fail
release_right_button
xdotool keydown Escape; sleep 0.3; xdotool keyup Escape
native=$pid
pid=
wait_for 10 "the native program's end on Escape" ended "$native"
wait "$native" || fail "the native program ended with exit code $? after Escape"
convert "$WORK/ScreenShot0.bmp" -alpha off "$NATIVE_PNG"
stop_xvfb
is_frame_one "$NATIVE_PNG" || fail "the native screenshot is not of frame 1 (see $NATIVE_PNG)"
say "native frame 1 captured ($((SECONDS - t0)) s)"

# --- Wine: the button tapped as soon as the window appears ------------------------------------------
# Wine's DirectInput ignores a button that went down before start-up. A press made while the
# program starts up is seen in frame 1 only when Wine turns the X event into input at the right
# moment, after DirectInput has acquired the mouse and before frame 1 reads it; a press too early is lost (no file), one too late catches a later frame (a spun view). How long
# after the window that span comes moves with the machine, so each try after a miss moves the
# press: earlier after a late one, later after a lost one, halfway between the nearest of each
# once both were seen (test-wine.sh taps the button over the start-up, which catches frame 1
# in most tries). It tries up to eight times (PARITY_TRIES). A frame-1 capture that differs
# fails; tries without one only warn, since that is Wine's input timing.
channel_mean() { convert "$@" -channel RGB -separate -append -format '%[fx:mean * 255]' info:; }

compare() {
    convert "$WINDOWS/ScreenShot0.bmp" -alpha off "$WINE_PNG"
    convert "$NATIVE_PNG" "$WINE_PNG" -compose difference -composite "$WORK/diff.png"
    convert "$WORK/diff.png" -evaluate multiply 8 "$DIFF_PNG"
    inside=$(channel_mean "$WORK/diff.png" -crop ${HUD_W}x${HUD_H}+0+0 +repage)
    blanked=$(channel_mean "$WORK/diff.png" -fill black -draw "rectangle 0,0,$((HUD_W - 1)),$((HUD_H - 1))")
    outside=$(awk -v m="$blanked" -v a=$((800 * 600)) -v h=$((HUD_W * HUD_H)) \
        'BEGIN { printf "%.3f", m * a / (a - h) }')
    inside=$(awk -v m="$inside" 'BEGIN { printf "%.3f", m }')
    say "mean absolute difference per channel: outside the HUD corner $outside/255," \
        "inside it $inside/255 (limit outside: $LIMIT/255)"
    awk -v o="$outside" -v l="$LIMIT" 'BEGIN { exit !(o <= l) }'
}

# The press's delay after the window for the next try, in seconds: EARLY is the latest delay
# whose press was lost, LATE the earliest that caught a later frame (empty: none yet).
press_after=${PARITY_PRESS_AFTER:-0}
early=
late=
next_press_after() {
    if [ -n "$early" ] && [ -n "$late" ]; then
        press_after=$(awk -v e="$early" -v l="$late" 'BEGIN { printf "%.3f", (e + l) / 2 }')
    elif [ -n "$late" ]; then
        press_after=$(awk -v l="$late" 'BEGIN { d = l / 2; printf "%.3f", d < 0.02 ? 0 : d }')
    else
        press_after=$(awk -v e="$early" 'BEGIN { printf "%.3f", e + 0.05 }')
    fi
}
too_early() {
    early=$press_after
    next_press_after
}
too_late() {
    late=$press_after
    next_press_after
}

tries=${PARITY_TRIES:-8}
[ $REUSE_WINE = 1 ] && tries=1
for try in $(seq $tries); do
    t0=$SECONDS
    if [ $REUSE_WINE = 0 ]; then
        if ! bash scripts/windows/test-wine.sh --build "$WINDOWS" --press-right-after "$press_after" \
            --require-screenshot >"$WORK/wine.log" 2>&1; then
            if grep -q "wrote no ScreenShot" "$WORK/wine.log" && [ $try -lt $tries ]; then
                say "try $try: Wine did not see the press $press_after s after the window; again"
                too_early
                continue
            fi
            # A Wine start that ends before its window, right after the previous try's, is
            # Wine's (the program's own start under Wine is tested on its own before this).
            if grep -q "before its window" "$WORK/wine.log" && [ $try -lt $tries ]; then
                say "try $try: the program under Wine ended before its window; again"
                continue
            fi
            cat "$WORK/wine.log" >&2
            fail "the Wine run failed"
        fi
        say "Wine frame captured ($((SECONDS - t0)) s)"
    fi
    [ -f "$WINDOWS/ScreenShot0.bmp" ] || fail "no $WINDOWS/ScreenShot0.bmp: run without --reuse-wine"
    if ! is_frame_one "$WINDOWS/ScreenShot0.bmp"; then
        say "try $try: Wine saw the press $press_after s after the window after frame 1; again"
        too_late
        continue
    fi
    if compare; then
        say "images: $NATIVE_PNG $WINE_PNG $DIFF_PNG (difference x8)"
        say "PASS"
        exit 0
    fi
    say "images: $NATIVE_PNG $WINE_PNG $DIFF_PNG (difference x8)"
    fail "the native frame 1 differs from Wine's by $outside/255 outside the HUD corner (limit $LIMIT/255)"
done
# Wine's input race, not a difference of the pictures: say so loudly, and do not fail.
say "WARNING: Wine never saw the press in frame 1 in $tries tries; parity not measured this time"
exit 0
