# Shared steps of the end-to-end tests: run the real program in a scratch folder that holds
# links to its assets, find its window, send real X input, wait for its exit.
# Every script gets the program's path and its run folder as $1 and $2, and the path of
# x11_probe (what an X user sees: focus, cursor; see tests/x11_probe.cpp) as $3.
# Waits are for facts: the window mapped, a file written, the program ended, or a number of
# frames begun, which the layer's test hook reports (PLATFORM_TEST_KEYBOARD_READS, see
# platform/dinput8/dinput8.h: one byte a keyboard read, one read a frame). Each wait has its own budget
# and message, well inside the suite's 120 s a test.
# E2E_LAUNCHER: words put before the program's command line; they must end in an exec of it,
# since the tests signal the process they started. E.g. to fix the dust field's seed with a
# frozen wall clock (time() 1797917053) and the monotonic clock left alone (libfaketime, in
# Debian's faketime package; its `faketime` wrapper itself would stay the parent and be the
# process signalled):
#   E2E_LAUNCHER="env LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
#                 FAKETIME='2026-12-22 05:24:13' DONT_FAKE_MONOTONIC=1"
set -euo pipefail

program=$1
run_dir=$(cd "$2" && pwd)
probe=${3:-}
work=$(mktemp -d)
ln -s "$run_dir"/*.x "$run_dir"/images "$work"/ 2>/dev/null || true
reads="$work/keyboard-reads"
pid=""
held=()
cleanup() {
  local input
  # The server does not reset between tests: nothing may stay held for the next one.
  for input in ${held[@]+"${held[@]}"}; do xdotool $input 2>/dev/null || true; done
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/stderr.log" ] && sed 's/^/  program: /' "$work/stderr.log" >&2
  exit 1
}

# start_program: runs the program in $work in the background.
start_program() {
  : >"$reads"
  # shellcheck disable=SC2086
  (cd "$work" && eval exec ${E2E_LAUNCHER:-} '"$program"' 2>"$work/stderr.log") &
  pid=$!
}
export PLATFORM_TEST_KEYBOARD_READS="$reads"

# frames_begun: how many frames the program has begun (each starts with one keyboard read).
frames_begun() { stat -c %s "$reads" 2>/dev/null || echo 0; }

# wait_frames N WHAT [SECONDS]: waits until the program has begun frame N (30 s at most).
wait_frames() {
  local target=$1 what=$2 budget=${3:-30}
  local deadline=$((SECONDS + budget))
  while [ "$(frames_begun)" -lt "$target" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before $what (frame $(frames_begun) of $target)"
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "no $what: the program began $(frames_begun) of $target frames in $budget s"
    sleep 0.05
  done
}

# wait_more_frames N WHAT: waits until N more frames have begun. Input sent before the call is
# seen by the second of them (the first may have read the mouse before the input came).
wait_more_frames() { wait_frames $(( $(frames_begun) + $1 )) "$2"; }

# wait_focus: waits until a frame has read the keyboard with the window in front (15 s at
# most). Only from then on do key presses reach the program: one that went down before the
# window had the focus is not seen until it is pressed again.
wait_focus() {
  local deadline=$((SECONDS + 15))
  until grep -qF + "$reads" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before its window had the keyboard focus"
    [ "$SECONDS" -lt "$deadline" ] ||
      fail "the window never had the keyboard focus (in $(frames_begun) frames, 15 s)"
    sleep 0.05
  done
}

# wait_warp_over: the opening warp counts frames, not time: the field of view reaches 60 in
# frame 367, and the flight controls act from frame 368 on, with the ship at rest.
wait_warp_over() {
  wait_focus
  wait_frames 368 "end of the opening warp (frame 368)" 60
}

# wait_window: prints the id of the program's window once it is mapped (15 s at most).
wait_window() {
  local id=""
  for _ in $(seq 1 150); do
    id=$(xdotool search --onlyvisible --name "^Our Direct3D Program$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || fail "the program ended before showing its window"
    sleep 0.1
  done
  fail "no window titled \"Our Direct3D Program\" appeared"
}

# press INPUT / release INPUT: an xdotool key or button going down and up ("keydown a",
# "mousedown 3"), remembered so that the clean-up lets go of whatever is still held.
press() { xdotool $1 $2; held+=("${1/down/up} $2"); }
release() {
  xdotool "${1/down/up}" "$2"
  local rest=() input
  for input in ${held[@]+"${held[@]}"}; do [ "$input" = "${1/down/up} $2" ] || rest+=("$input"); done
  held=(${rest[@]+"${rest[@]}"})
}

# hold_key KEY SECONDS: holds a key for that long once a frame has seen it, then lets go and
# waits until a frame has seen that too.
hold_key() {
  press keydown "$1"
  wait_more_frames 2 "frame that sees $1 held"
  sleep "$2"
  release keydown "$1"
  wait_more_frames 2 "frame that sees $1 released"
}

# no_sanitizer_report: fails when the program's stderr holds a sanitizer's report (in the
# sanitized build a report also ends the program with a nonzero code; this names it).
no_sanitizer_report() {
  if grep -qE "ERROR: (Address|Leak)Sanitizer|runtime error: " "$work/stderr.log" 2>/dev/null; then
    fail "the program's sanitizer reported a fault"
  fi
  return 0
}

# wait_exit SECONDS: waits for the program to end and sets exit_code. Not to be called in a
# subshell: only this shell can wait for the program.
exit_code=""
wait_exit() {
  local deadline=$((SECONDS + $1))
  while kill -0 "$pid" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "the program did not end within $1 s"
    sleep 0.05
  done
  exit_code=0
  wait "$pid" || exit_code=$?
  pid=""
  no_sanitizer_report
}

# press_escape: presses Escape until a frame has seen it, then waits for the program to end
# (10 s at most). It ends once the key is up: while Escape is held, every frame posts another
# destroy message, and the quit message comes only after the posted ones.
press_escape() {
  press keydown Escape
  wait_more_frames 2 "frame that sees Escape"
  release keydown Escape
  wait_exit 10
}

# wait_file FILE SECONDS: waits until FILE exists (the program renames a finished file in).
wait_file() {
  local deadline=$((SECONDS + $2))
  until [ -e "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no $(basename "$1") within $2 s"
    kill -0 "$pid" 2>/dev/null || fail "the program ended before writing $(basename "$1")"
    sleep 0.05
  done
}

# screen_shot FILE: the X screen as a PNG.
screen_shot() { import -window root "$1"; }

# scene_difference A B: mean absolute difference (0..1) of two pictures outside the HUD corner.
# (-alpha off after -draw: drawing adds an alpha channel, which ImageMagick 7 counts in fx:mean.)
scene_difference() {
  convert "$1" "$2" -compose difference -composite -fill black \
    -draw "rectangle 0,0 280,225" -alpha off -colorspace gray -format '%[fx:mean]' info:
}

# click BUTTON: holds a mouse button until a frame has seen it, then lets go and waits until a
# frame has seen that too.
click() {
  press mousedown "$1"
  wait_more_frames 2 "frame that sees button $1 held"
  release mousedown "$1"
  wait_more_frames 2 "frame that sees button $1 released"
}

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every twentieth of a second until it succeeds;
# fails, naming WHAT, when the time is up or the program ($pid, when set) has ended.
wait_for() {
  local tries=$(( $1 * 20 )) what=$2
  shift 2
  for _ in $(seq 1 "$tries"); do
    "$@" && return 0
    [ -z "$pid" ] || kill -0 "$pid" 2>/dev/null || fail "$what: the program ended"
    sleep 0.05
  done
  fail "$what: not within $(( tries / 20 )) s"
}

# True once a window manager has announced itself on the root window.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

# A window manager (openbox) on the private X server: need_window_manager fails early where it is
# not installed; start_window_manager starts it ($wm_pid) without waiting for it to manage the
# screen; stop_window_manager ends it, if it runs.
wm_pid=""
need_window_manager() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps.sh installs it)"
}
start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
}
stop_window_manager() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  wm_pid=""
}
