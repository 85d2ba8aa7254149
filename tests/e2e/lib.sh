# Shared steps of the end-to-end tests: run the real program in a scratch folder that holds
# links to its assets, find its window, send real X input, wait for its exit.
# Every script gets the program's path and its run folder as $1 and $2.
set -euo pipefail

program=$1
run_dir=$2
work=$(mktemp -d)
ln -s "$run_dir"/*.x "$run_dir"/images "$work"/ 2>/dev/null || true
pid=""
cleanup() {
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
  (cd "$work" && exec "$program" 2>"$work/stderr.log") &
  pid=$!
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

# hold_key KEY SECONDS: presses a key for a while, so that frame reads see it.
hold_key() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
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
  local tenths=$(( $1 * 10 ))
  for _ in $(seq 1 "$tenths"); do
    if ! kill -0 "$pid" 2>/dev/null; then
      exit_code=0
      wait "$pid" || exit_code=$?
      pid=""
      no_sanitizer_report
      return 0
    fi
    sleep 0.1
  done
  fail "the program did not end within $1 s"
}

# screen_shot FILE: the X screen as a PNG.
screen_shot() { import -window root "$1"; }

# scene_difference A B: mean absolute difference (0..1) of two pictures outside the HUD corner.
scene_difference() {
  convert "$1" "$2" -compose difference -composite -fill black \
    -draw "rectangle 0,0 280,225" -colorspace gray -format '%[fx:mean]' info:
}

# wait_steady: waits until the view stops changing by itself (the opening warp is over, the
# ship at rest), 90 s at most.
wait_steady() {
  local previous="$work/steady-a.png" current="$work/steady-b.png"
  screen_shot "$previous"
  for _ in $(seq 1 90); do
    sleep 1
    screen_shot "$current"
    local change
    change=$(scene_difference "$previous" "$current")
    awk -v c="$change" 'BEGIN { exit !(c < 0.002) }' && return 0
    mv "$current" "$previous"
    kill -0 "$pid" 2>/dev/null || fail "the program ended during the opening warp"
  done
  fail "the view never came to rest after the opening warp"
}

# click BUTTON: holds a mouse button long enough for a frame's read to see it.
click() {
  xdotool mousedown "$1"
  sleep 0.3
  xdotool mouseup "$1"
}
