# Shared steps of the end-to-end tests: run the real program in a scratch folder that holds
# links to its assets, find its window, send real X input, wait for its exit.
# Every script gets the program's path and its run folder as $1 and $2, and the path of
# x11_probe (what an X user sees: focus, cursor; see tests/support/x11_probe.cpp) as $3.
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
scripts_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib" && pwd)
source "$scripts_lib/say.sh"
source "$scripts_lib/exit.sh"
source "$scripts_lib/wait.sh"
source "$scripts_lib/input.sh"
source "$scripts_lib/wm.sh"

program=$1
run_dir=$(cd "$2" && pwd)
probe=${3:-}
scratch_dir work
ln -s "$run_dir"/*.x "$run_dir"/images "$work"/ 2>/dev/null || true
reads="$work/keyboard-reads"
pid=""

on_fail() { [ -f "$work/stderr.log" ] && sed 's/^/  program: /' "$work/stderr.log"; }

# start_program: runs the program in $work in the background; it is killed on exit if still there.
start_program() {
  : >"$reads"
  # shellcheck disable=SC2086
  (cd "$work" && eval exec ${E2E_LAUNCHER:-} '"$program"' 2>"$work/stderr.log") &
  pid=$!
  at_exit '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null'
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
wait_focus() { wait_for 15 "the window's keyboard focus" grep -qF + "$reads"; }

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
wait_file() { wait_for "$2" "$(basename "$1")" test -e "$1"; }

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
