#!/usr/bin/env bash
# What the program spends while another program's window is in front, and how soon it draws
# again once its own is activated: on a private 1920x1080 Xvfb with openbox, the program's CPU
# (utime + stime from /proc) and frames over SECONDS each in front, behind a small window that
# has the focus, and fully covered by a 1920x1080 window (the sky turning, from a yaw left
# after the opening warp); then TRIPS activations of ours after the other window's, each timed
# from the activation to the third new frame begun and to the first X screenshot of a moving
# picture. Prints each figure and the medians.
# Usage: bench/background_bench.sh PROGRAM [SECONDS] [TRIPS]
#   (e.g. bench/background_bench.sh build/run/spaceflight 10 10)
set -euo pipefail
program=$(realpath "$1")
span=${2:-10}
trips=${3:-10}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/say.sh"
source "$here/../scripts/lib/exit.sh"
source "$here/../scripts/lib/wait.sh"
source "$here/../scripts/lib/measure.sh"
source "$here/../scripts/lib/input.sh"
source "$here/../scripts/lib/wm.sh"
source "$here/../scripts/lib/xvfb.sh"
scratch_dir work
pid=""
others=()
stop_others() { for other in ${others[@]+"${others[@]}"}; do kill "$other" 2>/dev/null || true; done; }
at_exit stop_xvfb
at_exit stop_others
at_exit '[ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }'
for tool in openbox xmessage xdotool xprop import convert; do
  command -v $tool >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
start_xvfb "$work/xvfb.log" -screen 0 1920x1080x24 || fail "cannot start a private Xvfb"
export LIBGL_ALWAYS_SOFTWARE=1 PLATFORM_TEST_KEYBOARD_READS="$work/reads"
ln -s "$(dirname "$program")"/*.x "$(dirname "$program")"/images "$work"/

frames() { stat -c %s "$work/reads"; }
focused() { grep -qF + "$work/reads"; }
frames_past() { [ "$(frames)" -ge "$1" ]; }

# other_window NAME GEOMETRY: another program's window (xmessage), its id in $other.
other_window() {
  xmessage -name "$1" -geometry "$2" "another program" >/dev/null 2>&1 &
  others+=($!)
  wait_for 15 "the window $1" found_window "$1"
}
found_window() { other=$(xdotool search --classname "^$1\$" 2>/dev/null | head -1) && [ -n "$other" ]; }

# spend WHAT: the program's CPU seconds per second and frames over $span seconds.
spend() {
  local ticks frames_before hz
  hz=$(getconf CLK_TCK)
  ticks=$(cpu_ticks)
  frames_before=$(frames)
  sleep "$span"
  awk -v t=$(( $(cpu_ticks) - ticks )) -v hz="$hz" -v s="$span" -v f=$(( $(frames) - frames_before )) -v what="$1" \
    'BEGIN { printf "%s: %.3f s CPU a second, %d frames in %d s\n", what, t / hz / s, f, s }'
}

# The change between two X screenshots outside the HUD corner, whose frame time changes.
difference() {
  convert "$1" "$2" -compose difference -composite -fill black -draw "rectangle 560,120 1360,345" \
    -alpha off -colorspace gray -format '%[fx:mean]' info:
}

# back_in_front: activates ours; prints the milliseconds to the third new frame begun (looked
# for every 5 ms), and then to the start of the first X screenshot that differs from the one
# before it and from the one after it (a window being mapped changes the screen once; only a
# program that draws changes it twice), the time a user sees the picture move at the latest.
back_in_front() {
  local start frames_before third moving="" shot=0 times=() changed=()
  frames_before=$(frames)
  import -window root "$work/s0.png"
  start=$(now_ms)
  xdotool windowactivate "$window"
  until [ "$(frames)" -ge $(( frames_before + 3 )) ]; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended after its activation"
    [ $(( $(now_ms) - start )) -lt 10000 ] || fail "no frame within 10 s of the activation"
    sleep 0.005
  done
  third=$(( $(now_ms) - start ))
  until [ -n "$moving" ]; do
    [ $(( $(now_ms) - start )) -lt 10000 ] || fail "no moving picture within 10 s of the activation"
    shot=$(( shot + 1 ))
    times[shot]=$(( $(now_ms) - start ))
    import -window root "$work/s$shot.png"
    changed[shot]=0
    awk -v c="$(difference "$work/s$(( shot - 1 )).png" "$work/s$shot.png")" 'BEGIN { exit !(c > 0.002) }' &&
      changed[shot]=1
    [ "$shot" -lt 2 ] || [ "${changed[shot - 1]}${changed[shot]}" != 11 ] || moving=${times[shot - 1]}
  done
  echo "$third $moving"
}

start_window_manager
wait_for 30 "openbox managing the screen" wm_running
: >"$work/reads"
xdotool mousemove 960 540
(cd "$work" && exec "$program" 2>>"$work/stderr.log") &
pid=$!
wait_for 30 "keyboard focus" focused
window=$(xdotool search --onlyvisible --name "^Our Direct3D Program$" | head -1)
# Once the opening warp is over (frame 368), a short press of A leaves the sky turning.
wait_for 30 "the end of the opening warp" frames_past 370
press keydown a
wait_for 30 "a frame that sees A held" frames_past $(( $(frames) + 2 ))
sleep 0.4
release keydown a

spend "in front"
other_window small 300x100+810+490
small=$other
xdotool windowactivate "$small"
wait_for 30 "the small window active" active "$small"
wait_for 30 "our window iconified" iconic "$window"
spend "behind a small window with the focus"
read -r third moving < <(back_in_front)
echo "back in front: third frame after ${third} ms, picture moving after ${moving} ms"

other_window cover 1920x1080+0+0
cover=$other
wait_for 30 "the covering window active" active "$cover"
wait_for 30 "our window iconified" iconic "$window"
spend "fully covered by a 1920x1080 window"
read -r third moving < <(back_in_front)
echo "back in front: third frame after ${third} ms, picture moving after ${moving} ms"

thirds=() movings=()
for trip in $(seq 1 "$trips"); do
  xdotool windowactivate "$small"
  wait_for 30 "trip $trip: the small window active" active "$small"
  wait_for 30 "trip $trip: our window iconified" iconic "$window"
  read -r third moving < <(back_in_front)
  thirds+=("$third")
  movings+=("$moving")
done
echo "$trips activations: third frame after median $(printf '%s\n' "${thirds[@]}" | median) ms (${thirds[*]}), picture moving after median $(printf '%s\n' "${movings[@]}" | median) ms (${movings[*]})"
