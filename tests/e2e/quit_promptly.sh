#!/usr/bin/env bash
# Every way of quitting ends the program promptly at every stage, on a private X server:
# - in flight, after 5,000 pointer motion events (which the window layer folds into one
#   WM_MOUSEMOVE): Escape, SIGTERM and SIGINT end it with code 0, as does the window manager's
#   close (openbox);
# - during start-up, while it waits for a decoder process that never answers: SIGTERM and
#   SIGINT end it at once, of that signal.
# The seconds each quit took are printed; the figures come from bench/quit_bench.sh.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"

need_window_manager
[ -x "$probe" ] || fail "no x11_probe given (third argument)"
stray=""
at_exit stop_xvfb
at_exit '[ -z "$stray" ] || kill "$stray" 2>/dev/null'
start_xvfb "$work/xvfb.log" || fail "cannot start a private Xvfb"

# flood N: N pointer motion events over the screen, sent as fast as xdotool can.
flood() {
  local moves=() i
  for i in $(seq 1 "$1"); do moves+=(mousemove $(( (i * 37) % 800 )) $(( (i * 53) % 600 ))); done
  xdotool "${moves[@]}"
}

# quit_in_flight HOW: starts the program, floods it once it has the focus, quits it HOW.
quit_in_flight() {
  local how=$1 start end
  start_program
  wait_window >/dev/null
  wait_focus
  flood 5000
  case $how in
    Escape)
      press keydown Escape
      wait_more_frames 2 "frame that sees Escape"
      start=$(date +%s.%N)
      release keydown Escape ;;
    close)
      start=$(date +%s.%N)
      "$probe" close "$(wait_window)" ;;
    *)
      start=$(date +%s.%N)
      kill -"$how" "$pid" ;;
  esac
  wait_exit 30
  end=$(date +%s.%N)
  [ "$exit_code" = 0 ] || fail "in flight, after 5,000 motion events: exit code $exit_code after $how"
  echo "in flight, 5,000 motion events, then $how: code 0 after $(awk "BEGIN{printf \"%.2f\", $end - $start}") s"
}

for how in Escape TERM INT; do quit_in_flight "$how"; done

# Start-up that waits on the decoder process: a copy of the program beside a decoder that never
# answers. The window is up, no frame has begun.
mkdir "$work/alone"
cp "$program" "$work/alone/spaceflight"
printf '#!/bin/sh\nexec sleep 600\n' >"$work/alone/spaceflight-decoder"
chmod +x "$work/alone/spaceflight-decoder"
real_program=$program
program=$work/alone/spaceflight
for signal in TERM INT; do
  start_program
  wait_window >/dev/null
  stray=$(pgrep -P "$pid" || true)
  [ "$(frames_begun)" = 0 ] || fail "start-up: the program began a frame without its decoder"
  start=$(date +%s.%N)
  kill -"$signal" "$pid"
  wait_exit 10
  end=$(date +%s.%N)
  [ -z "$stray" ] || { kill "$stray" 2>/dev/null || true; stray=""; }
  expected=$(( 128 + $(kill -l "$signal") ))
  [ "$exit_code" = "$expected" ] ||
    fail "start-up: exit code $exit_code after SIG$signal, not $expected (ended by the signal)"
  echo "start-up, waiting for the decoder: SIG$signal ended it after $(awk "BEGIN{printf \"%.2f\", $end - $start}") s"
done
program=$real_program

start_window_manager
wait_for 15 "openbox managing the screen" wm_running
quit_in_flight close
