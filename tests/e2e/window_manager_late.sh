#!/usr/bin/env bash
# A window manager that takes the program's map request and never maps the window (as one that
# is still starting may) does not stop start-up: the program flies unseen, and its window
# appears once a window manager that maps windows (openbox) runs; SIGTERM then ends it with
# code 0.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

need_window_manager
[ -x "$probe" ] || fail "no x11_probe given (third argument)"
holder=""
at_exit stop_xvfb
at_exit '[ -z "$holder" ] || kill "$holder" 2>/dev/null'
start_xvfb "$work/xvfb.log" || fail "cannot start a private Xvfb"

"$probe" hold-maps >"$work/holder.out" 2>&1 &
holder=$!
for _ in $(seq 1 100); do grep -q '^ready$' "$work/holder.out" && break; sleep 0.1; done
grep -q '^ready$' "$work/holder.out" || fail "x11_probe hold-maps did not start: $(cat "$work/holder.out")"

start_program
wait_frames 10 "frames while the window manager holds the map"
[ -z "$(xdotool search --onlyvisible --name "^Our Direct3D Program$" 2>/dev/null)" ] ||
  fail "the window is shown although no window manager mapped it"
echo "start-up went on without the map: $(frames_begun) frames begun, the window not shown"

kill "$holder"
wait "$holder" 2>/dev/null || true
holder=""
start_window_manager
window=$(wait_window)
eval "$(xdotool getwindowgeometry --shell "$window")"
screen=$(xdotool getdisplaygeometry)
[ "$WIDTH $HEIGHT" = "$screen" ] || fail "the late window is ${WIDTH}x$HEIGHT, not the screen's $screen"
echo "once openbox runs the window is shown: ${WIDTH}x$HEIGHT at $X,$Y"
kill "$pid"
wait_exit 15
[ "$exit_code" = 0 ] || fail "exit code $exit_code after SIGTERM"
