#!/usr/bin/env bash
# The real program, flown with real X input: once the opening warp is over, holding A turns the
# sky; a right click writes ScreenShot0.bmp into the working folder, an 800x600 BMP that shows
# the scene and the HUD text; a second click writes ScreenShot1.bmp.
source "$(dirname "$0")/lib.sh"

start_program
wait_window >/dev/null
xdotool mousemove 400 300
wait_warp_over

screen_shot "$work/before-a.png"
hold_key a 1.5
screen_shot "$work/after-a.png"
turned=$(scene_difference "$work/before-a.png" "$work/after-a.png")
awk -v c="$turned" 'BEGIN { exit !(c > 0.02) }' || fail "holding A did not turn the sky (change $turned)"
echo "holding A turned the view (mean change $turned)"

click 3
wait_file "$work/ScreenShot0.bmp" 10
[ "$(identify -format '%w %h' "$work/ScreenShot0.bmp")" = "800 600" ] || fail "ScreenShot0.bmp is not 800x600"
# The scene: the sky is not black. The HUD: white text in the top-left corner.
scene=$(convert "$work/ScreenShot0.bmp" -fill black -draw "rectangle 0,0 280,225" -alpha off -format '%[fx:mean]' info:)
awk -v m="$scene" 'BEGIN { exit !(m > 0.004) }' || fail "the screenshot shows no scene (mean $scene)"
text=$(convert "$work/ScreenShot0.bmp" -crop 240x190+18+22 +repage -threshold 80% -format '%[fx:mean]' info:)
awk -v t="$text" 'BEGIN { exit !(t > 0.02) }' || fail "the screenshot shows no HUD text (bright share $text)"
convert "$work/ScreenShot0.bmp" "${E2E_KEEP:-$work}/e2e-screenshot.png" 2>/dev/null || true

click 3
wait_file "$work/ScreenShot1.bmp" 10
[ ! -e "$work/ScreenShot2.bmp" ] || fail "one click wrote two screenshots"
ls "$work"/*.tmp >/dev/null 2>&1 && fail "a temporary file was left behind"

press_escape
[ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape"
echo "screenshots written and checked; ended with code 0"
