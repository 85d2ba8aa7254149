#!/usr/bin/env bash
# The real program on a private 800x600 X server with a window manager (openbox), minimised and
# restored ten times in one run, as a user does it: while minimised the full-screen device is
# lost, so the program draws no frame; after each restore it draws again within 2 s, the sky
# it was left turning still turns, and a right click writes a whole screenshot of the scene.
# Prints, per trip, the time from the restore to the third new frame, and the program's CPU
# use over a second minimised (utime + stime from /proc).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

need_window_manager
trips=10
at_exit stop_xvfb


start_xvfb "$work/xvfb.log" -screen 0 800x600x24 || fail "no private X server"
start_window_manager
wait_for 15 "openbox managing the screen" wm_running

start_program
window=$(wait_window)
xdotool mousemove 400 300
wait_warp_over
# A short press of A leaves a yaw rate behind: the sky keeps turning from then on.
hold_key a 0.4

ticks_per_second=$(getconf CLK_TCK)
for trip in $(seq 1 $trips); do
  xdotool windowminimize "$window"
  wait_for 10 "trip $trip: the window minimised" iconic "$window"
  # One frame may be under way as the window goes; none may follow it.
  frames=$(frames_begun)
  ticks=$(cpu_ticks)
  sleep 1
  [ "$(frames_begun)" -le $(( frames + 1 )) ] ||
    fail "trip $trip: $(( $(frames_begun) - frames )) frames drawn in 1 s while minimised"
  cpu=$(awk -v t=$(( $(cpu_ticks) - ticks )) -v hz="$ticks_per_second" 'BEGIN { printf "%.2f", t / hz }')

  frames=$(frames_begun)
  start=$(now_ms)
  xdotool windowactivate "$window"
  until [ "$(frames_begun)" -ge $(( frames + 3 )) ]; do
    kill -0 "$pid" 2>/dev/null || fail "trip $trip: the program ended after the restore"
    [ $(( $(now_ms) - start )) -lt 2000 ] ||
      fail "trip $trip: no picture within 2 s of the restore ($(( $(frames_begun) - frames )) frames)"
    sleep 0.02
  done
  back=$(( $(now_ms) - start ))

  screen_shot "$work/a.png"
  wait_more_frames 3 "trip $trip: frames after the first look"
  screen_shot "$work/b.png"
  turned=$(scene_difference "$work/a.png" "$work/b.png")
  awk -v c="$turned" 'BEGIN { exit !(c > 0.001) }' || fail "trip $trip: the picture stands still (change $turned)"

  shot="$work/ScreenShot$(( trip - 1 )).bmp"
  click 3
  wait_file "$shot" 10
  [ "$(identify -format '%w %h' "$shot")" = "800 600" ] || fail "trip $trip: $(basename "$shot") is not 800x600"
  scene=$(convert "$shot" -fill black -draw "rectangle 0,0 280,225" -alpha off -format '%[fx:mean]' info:)
  awk -v m="$scene" 'BEGIN { exit !(m > 0.004) }' || fail "trip $trip: $(basename "$shot") shows no scene (mean $scene)"
  echo "trip $trip: minimised ${cpu} s CPU in 1 s, drawing again ${back} ms after the restore, picture moving (change $turned), $(basename "$shot") written"
done

press_escape
[ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape"
echo "$trips minimise-and-restore round trips, each recovered; ended with code 0"
