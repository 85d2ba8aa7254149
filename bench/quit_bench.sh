#!/usr/bin/env bash
# How soon the program ends after the pointer moved a lot: for floods of 0, 2,000 and 5,000
# pointer motion events (xdotool, as fast as it sends them), the seconds from the quit (Escape
# let go, or SIGTERM sent) to the program's end, RUNS runs each on a private 800x600 Xvfb;
# prints each run and the median per case.
# Usage: bench/quit_bench.sh PROGRAM [RUNS]     (e.g. bench/quit_bench.sh build/run/spaceflight 5)
set -euo pipefail
program=$(realpath "$1")
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/xvfb.sh"
source "$here/../scripts/lib/measure.sh"
work=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; xdotool keyup Escape 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb "$work/xvfb.log" || { echo "quit_bench: cannot start a private Xvfb" >&2; exit 1; }
export LIBGL_ALWAYS_SOFTWARE=1 PLATFORM_TEST_KEYBOARD_READS="$work/reads"
ln -s "$(dirname "$program")"/*.x "$(dirname "$program")"/images "$work"/

frames() { stat -c %s "$work/reads"; }
# wait_until WHAT COMMAND...: 60 s at most.
wait_until() {
  local what=$1 deadline=$((SECONDS + 60))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || { echo "quit_bench: no $what in 60 s" >&2; exit 1; }
    sleep 0.01
  done
}
focused() { grep -qF + "$work/reads"; }
frames_past() { [ "$(frames)" -ge "$1" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }

# one_quit MOTIONS HOW: prints the seconds from the quit to the end.
one_quit() {
  local motions=$1 how=$2 moves=() i start end
  : >"$work/reads"
  (cd "$work" && exec "$program" 2>>"$work/stderr.log") &
  pid=$!
  wait_until "keyboard focus" focused
  for i in $(seq 1 "$motions"); do moves+=(mousemove $(( (i * 37) % 800 )) $(( (i * 53) % 600 ))); done
  [ "$motions" = 0 ] || xdotool "${moves[@]}"
  if [ "$how" = Escape ]; then
    xdotool keydown Escape
    wait_until "frame that sees Escape" frames_past $(( $(frames) + 2 ))
    start=$(date +%s.%N)
    xdotool keyup Escape
  else
    start=$(date +%s.%N)
    kill -TERM "$pid"
  fi
  wait_until "end of the program" ended
  end=$(date +%s.%N)
  wait "$pid" || true
  pid=""
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}


for motions in 0 2000 5000; do
  for how in Escape SIGTERM; do
    times=()
    for _ in $(seq 1 "$runs"); do times+=("$(one_quit "$motions" "$how")"); done
    echo "$motions motion events, then $how: median $(printf '%s\n' "${times[@]}" | median) s (runs: ${times[*]})"
  done
done
