#!/usr/bin/env bash
# The real program shows its borderless full-screen window and ends on Escape with code 0.
source "$(dirname "$0")/lib.sh"

start_program
window=$(wait_window)
geometry=$(xwininfo -id "$window")
echo "$geometry" | grep -q "Width: 800" || fail "window is not 800 wide: $geometry"
echo "$geometry" | grep -q "Height: 600" || fail "window is not 600 high: $geometry"
echo "$geometry" | grep -q "Absolute upper-left X:  0" || fail "window is not at x 0: $geometry"
echo "$geometry" | grep -q "Absolute upper-left Y:  0" || fail "window is not at y 0: $geometry"
wait_focus
start=$(date +%s.%N)
press_escape
end=$(date +%s.%N)
[ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape"
echo "ended with code 0, $(awk "BEGIN{printf \"%.2f\", $end - $start}") s after Escape"
