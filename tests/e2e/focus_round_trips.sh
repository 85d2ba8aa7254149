#!/usr/bin/env bash
# The real program on a private 800x600 X server, its focus taken by another program's window
# and given back, as Alt+Tab does: ten round trips under a window manager (openbox), which
# iconifies our full-screen window when it loses the focus, and three on the bare server, where
# the loss of the focus alone loses the device. While the other window has the focus the
# program draws no frame; once ours is active again it draws within 2 s, a left click starts a
# warp that turns the picture, and a right click writes a whole screenshot of the scene.
# Prints, per trip, the CPU used over a second in the background and the time from the
# activation to the third new frame.
source "$(dirname "$0")/lib.sh"
source "$scripts_lib/xvfb.sh"

need_window_manager
[ -x "$probe" ] || fail "no x11_probe given (third argument)"
other=""
other_pid=""
stop_other() {
  [ -z "$other_pid" ] || { kill "$other_pid" 2>/dev/null; wait "$other_pid" 2>/dev/null; } || true
  other_pid=""
}
at_exit stop_xvfb
at_exit stop_other

focus_is() { [ "$("$probe" focus)" = "$(printf '0x%x' "$1")" ]; }
frames_past() { [ "$(frames_begun)" -ge "$1" ]; }
ticks_per_second=$(getconf CLK_TCK)
shots=0

# another_window: another program's 800x600 window over ours ($other, $other_pid).
another_window() {
  local out="$work/other.out"
  "$probe" hold >"$out" 2>&1 &
  other_pid=$!
  wait_for 10 "the other program's window mapped" grep -q '^ready ' "$out"
  other=$(sed -n 's/^ready //p' "$out")
}

# round_trip NAME AWAY BACK: the command AWAY gives the other window the focus, BACK gives it
# back to ours.
round_trip() {
  local trip=$1 away=$2 back=$3
  $away
  wait_for 10 "$trip: the other window has the focus" focus_is "$other"
  [ -z "$wm_pid" ] || wait_for 10 "$trip: our window iconified" iconic "$window"
  # One frame may be under way as the focus goes, and the loss is seen at the next frame.
  local frames ticks
  wait_for 5 "$trip: the program stops drawing" stopped_drawing
  frames=$(frames_begun)
  ticks=$(cpu_ticks)
  sleep 1
  [ "$(frames_begun)" -le $(( frames + 1 )) ] ||
    fail "$trip: $(( $(frames_begun) - frames )) frames drawn in 1 s with the focus elsewhere"
  local cpu
  cpu=$(awk -v t=$(( $(cpu_ticks) - ticks )) -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }')

  frames=$(frames_begun)
  local start
  start=$(now_ms)
  $back
  wait_for 2 "$trip: a picture once the focus came back" frames_past $(( frames + 3 ))
  local drawing=$(( $(now_ms) - start ))

  click 1
  screen_shot "$work/a.png"
  wait_more_frames 3 "$trip: frames of the warp"
  screen_shot "$work/b.png"
  local turned
  turned=$(scene_difference "$work/a.png" "$work/b.png")
  awk -v c="$turned" 'BEGIN { exit !(c > 0.005) }' || fail "$trip: no warp after the left click (change $turned)"

  local shot="$work/ScreenShot$shots.bmp"
  click 3
  wait_file "$shot" 10
  shots=$(( shots + 1 ))
  [ "$(identify -format '%w %h' "$shot")" = "800 600" ] || fail "$trip: $(basename "$shot") is not 800x600"
  local scene
  scene=$(convert "$shot" -fill black -draw "rectangle 0,0 280,225" -alpha off -format '%[fx:mean]' info:)
  awk -v m="$scene" 'BEGIN { exit !(m > 0.004) }' || fail "$trip: $(basename "$shot") shows no scene (mean $scene)"
  echo "$trip: ${cpu} s CPU in 1 s in the background, drawing again ${drawing} ms after the focus came back, warp (change $turned), $(basename "$shot") written"
}

# stopped_drawing: no frame begun over a tenth of a second.
stopped_drawing() {
  local before
  before=$(frames_begun)
  sleep 0.1
  [ "$(frames_begun)" = "$before" ]
}

# trips COUNT SETTING AWAY BACK: COUNT round trips, then Escape, after which the program must
# end with code 0.
trips() {
  local count=$1 setting=$2 away=$3 back=$4 trip
  for trip in $(seq 1 "$count"); do round_trip "$setting, trip $trip" "$away" "$back"; done
  press_escape
  [ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape ($setting)"
}

start_xvfb "$work/xvfb.log" -screen 0 800x600x24 || fail "no private X server"

# Under the window manager: the other window activated, then ours, as Alt+Tab does.
start_window_manager
wait_for 15 "openbox managing the screen" wm_running
another_window
start_program
window=$(wait_window)
xdotool mousemove 400 300
wait_focus
trips 10 "window manager" "xdotool windowactivate $other" "xdotool windowactivate $window"
stop_other
stop_window_manager

# On the bare server nothing iconifies: the other window raised and given the focus, then ours.
bring() { xdotool windowraise "$1" windowfocus "$1"; }
start_program
window=$(wait_window)
wait_focus
another_window
trips 3 "no window manager" "bring $other" "bring $window"
echo "13 focus round trips, each recovered with a warp and a whole screenshot; ended with code 0"
