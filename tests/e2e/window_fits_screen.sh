#!/usr/bin/env bash
# The real program on screens of 800x600, 1280x1024 and 1920x1080, each on a private X server of
# its own, bare and with a window manager (openbox): the window covers the whole screen either
# way, and the X screen shows the 800x600 picture letterboxed in it, centred (the bars measured
# from the screenshot: nothing outside the picture, the scene reaching its edges), the HUD text
# where the picture puts it; the pointer at the far corner of the screen is over our window, and
# a right click there reaches the program (it writes ScreenShot0.bmp). Sized from outside, the
# window covers the screen again and the picture follows. The screenshots of the screens are
# kept in $E2E_KEEP when that is set.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

need_window_manager
stop_all() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill -9 "$pid" 2>/dev/null || true; fi
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  pid=""
  stop_window_manager
  stop_xvfb
}
at_exit stop_all


# The rectangle the picture must fill: the window's, fitted with the 4:3 shape kept, centred.
window_geometry() {
  local id
  id=$(xdotool search --onlyvisible --name "^Our Direct3D Program$" 2>/dev/null | head -n 1) || return 1
  [ -n "$id" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$id")"
  wx=$X wy=$Y ww=$WIDTH wh=$HEIGHT
}
fit_picture() {
  pw=$ww ph=$(( ww * 3 / 4 ))
  if [ "$ph" -gt "$wh" ]; then ph=$wh pw=$(( wh * 4 / 3 )); fi
  px=$(( wx + (ww - pw) / 2 )) py=$(( wy + (wh - ph) / 2 ))
}

# hud_shown SHOT: bright text in the picture's HUD corner (800x600 units 18..258, 22..212).
hud_shown() {
  local x=$(( px + 18 * pw / 800 )) y=$(( py + 22 * ph / 600 ))
  local w=$(( 240 * pw / 800 )) h=$(( 190 * ph / 600 )) share
  share=$(convert "$1" -crop "${w}x${h}+${x}+${y}" +repage -colorspace gray -threshold 70% \
    -format '%[fx:mean]' info:)
  awk -v s="$share" 'BEGIN { exit !(s > 0.02) }'
}
# shows_hud: takes a shot and finds the HUD where the window's picture, as it is now, puts it.
shows_hud() {
  window_geometry && fit_picture && screen_shot "$work/screen.png" && hud_shown "$work/screen.png"
}

# covers_screen: the window is at 0,0 with the screen's size.
covers_screen() { window_geometry && [ "$wx,$wy ${ww}x$wh" = "0,0 $size" ]; }

# bars_fit: the bars around what the last screenshot shows (the scene's bounding box, in $bars)
# are each within 3 % of the screen of the fitted picture's.
bars_fit() {
  local box bw bh left top right bottom
  box=$(convert "$work/screen.png" -fuzz 4% -trim -format '%w %h %X %Y' info:)
  read -r bw bh left top <<<"${box//+/}"
  right=$(( ww - left - bw )) bottom=$(( wh - top - bh ))
  bars="bars left $left right $right top $top bottom $bottom"
  awk -v l="$left" -v r="$right" -v t="$top" -v b="$bottom" -v x=$(( px - wx )) -v y=$(( py - wy )) \
    -v w="$ww" -v h="$wh" 'function off(a, e, s) { return (a < e ? e - a : a - e) > 0.03 * s }
    BEGIN { exit (off(l, x, w) || off(r, x, w) || off(t, y, h) || off(b, y, h)) }'
}
# fitted_anew: a new screenshot shows the HUD and the picture centred with its bars.
fitted_anew() { shows_hud && bars_fit; }

check_screen() {
  local size=$1 manager=$2 name="$1-$2" outside inside corner log="$work/xvfb-$1-$2.log"
  start_xvfb "$log" -screen 0 "${size}x24" || fail "$name: no X server of that size"
  if [ "$manager" = openbox ]; then
    start_window_manager
    wait_for 15 "$name: openbox managing the screen" wm_running
  fi
  rm -f "$work/ScreenShot0.bmp"
  start_program
  wait_for 15 "$name: the program's window covering the screen (${ww:-?}x${wh:-?} at ${wx:-?},${wy:-?} when last looked)" covers_screen
  fit_picture
  wait_for 20 "$name: the HUD text where the window's picture puts it (${pw}x${ph} at $px,$py when last looked)" shows_hud
  outside=$(convert "$work/screen.png" -fill black -draw "rectangle $px,$py $(( px + pw - 1 )),$(( py + ph - 1 ))" \
    -alpha off -colorspace gray -format '%[fx:maxima]' info:)
  awk -v m="$outside" 'BEGIN { exit !(m < 0.04) }' ||
    fail "$name: something is drawn outside the ${pw}x${ph} picture at $px,$py (brightest $outside)"
  inside=$(convert "$work/screen.png" -crop "${pw}x${ph}+${px}+${py}" +repage -fill black \
    -draw "rectangle 0,0 $(( 280 * pw / 800 )),$(( 225 * ph / 600 ))" -format '%[fx:mean]' info:)
  awk -v m="$inside" 'BEGIN { exit !(m > 0.002) }' || fail "$name: the picture shows no scene (mean $inside)"
  bars_fit || fail "$name: the picture is not centred in the screen: $bars, not $(( px - wx )) and $(( py - wy ))"
  [ -n "${E2E_KEEP:-}" ] && cp "$work/screen.png" "$E2E_KEEP/screen-$name.png"
  xdotool mousemove $(( ww - 1 )) $(( wh - 1 ))
  corner=$("$probe" under)
  [ "$(( corner ))" = "$(xdotool search --onlyvisible --name "^Our Direct3D Program$" | head -n 1)" ] ||
    fail "$name: the far corner of the screen is over window $corner, not ours"
  click 3
  wait_for 15 "$name: ScreenShot0.bmp after a right click at the far corner" test -s "$work/ScreenShot0.bmp"
  echo "$name: window ${ww}x${wh} at $wx,$wy, picture ${pw}x${ph} at $px,$py ($bars), HUD shown, far corner ours, click answered"
  xdotool windowsize "$(xdotool search --onlyvisible --name "^Our Direct3D Program$" | head -n 1)" 1000 500
  wait_for 15 "$name: the window covering the screen again after it was sized to 1000x500" covers_screen
  # The frames drawn while the window had the other size may still show for a moment.
  wait_for 20 "$name: the HUD and the picture centred again after the window was sized (${bars:-})" fitted_anew
  echo "$name: sized to 1000x500 from outside, the window covers the screen again ($bars)"
  # A termination request closes the window; under a window manager SDL may still ask about the
  # manager's frame of the closed window, which must not end the program with an X error.
  kill "$pid"
  wait_exit 15
  [ "$exit_code" = 0 ] || fail "$name: the program ended with code $exit_code after a termination request"
  stop_all
}

for size in 800x600 1280x1024 1920x1080; do
  for manager in bare openbox; do
    check_screen "$size" "$manager"
  done
done
