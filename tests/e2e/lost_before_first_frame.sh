#!/usr/bin/env bash
# The test switch of the layer (PLATFORM_TEST_LOSE_DEVICE) loses the device from start-up on;
# the program waits, drawing nothing, and once the switch lets go resets the device and draws
# its first frame. With the right button held from the start that frame is the screenshot, and
# it is the first frame of a run never lost, pixel for pixel (frame 1 is the same in every
# run: the opening warp shows no dust yet), but for the frame-time readout.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

at_exit stop_xvfb
at_exit 'xdotool mouseup 3 2>/dev/null'
start_xvfb "$work/xvfb.log" -screen 0 800x600x24 || fail "no private X server"

# first_frame NAME: runs the program with the right button held until it writes ScreenShot0.bmp
# (frame 1), kept as NAME.bmp, then ends it with Escape.
first_frame() {
  rm -f "$work/ScreenShot0.bmp"
  xdotool mousemove 400 300 mousedown 3
  start_program
  if [ -n "${PLATFORM_TEST_LOSE_DEVICE:-}" ]; then
    # The program met the loss (the switch's file got a byte); then the switch lets go.
    wait_for_loss
    [ ! -e "$work/ScreenShot0.bmp" ] || fail "a frame was drawn while the device was lost"
    [ "$(frames_begun)" = 0 ] || fail "$(frames_begun) frames were begun while the device was lost"
    rm -f "$PLATFORM_TEST_LOSE_DEVICE"
  fi
  wait_file "$work/ScreenShot0.bmp" 30
  xdotool mouseup 3
  press_escape
  [ "$exit_code" = 0 ] || fail "$1: exit code $exit_code after Escape"
  mv "$work/ScreenShot0.bmp" "$work/$1.bmp"
}

wait_for_loss() {
  local deadline=$((SECONDS + 30))
  until [ -s "$PLATFORM_TEST_LOSE_DEVICE" ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended before it met the loss"
    [ "$SECONDS" -lt "$deadline" ] || fail "the program did not meet the loss within 30 s"
    sleep 0.05
  done
}

first_frame never-lost
export PLATFORM_TEST_LOSE_DEVICE="$work/lose-device"
: >"$PLATFORM_TEST_LOSE_DEVICE"
first_frame recovered
unset PLATFORM_TEST_LOSE_DEVICE

# The readout (line 1 of the overlay) blanked in both; every other pixel must agree.
for name in never-lost recovered; do
  convert "$work/$name.bmp" -fill black -draw "rectangle 15,20 160,44" "$work/$name.png"
done
# compare prints the count first (ImageMagick 7 adds its normalised form in brackets) and exits 0
# only when the images are alike.
same=0
differing=$(compare -metric AE "$work/never-lost.png" "$work/recovered.png" null: 2>&1) || same=$?
differing=${differing%% *}
[ "$same" = 0 ] && awk -v n="$differing" 'BEGIN { exit !(n == 0) }' ||
  fail "the recovered first frame differs from a run never lost (compare -metric AE: $differing)"
scene=$(convert "$work/recovered.png" -format '%[fx:mean]' info:)
awk -v m="$scene" 'BEGIN { exit !(m > 0.004) }' || fail "the recovered first frame shows no scene (mean $scene)"
echo "first frame after a loss from start-up equals a run never lost (0 pixels differ, mean $scene)"
