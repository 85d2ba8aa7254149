#!/usr/bin/env bash
# Start-ups right after a window manager starts: COUNT times on one private 800x600 Xvfb, a
# fresh openbox is started and, the moment it announces itself, the program; each start is
# timed to its first frame and to its window being shown, then SIGTERM ends it and that is
# timed too. A start whose first frame or window does not come within 20 s, or that SIGTERM
# does not end within 10 s, is a hang (killed, and counted). Prints each start and the count of
# hangs with the median and the largest times. With `faketime`, the program runs under a faked,
# frozen wall clock (the launcher of tests/e2e/lib.sh).
# Usage: bench/start_bench.sh PROGRAM [COUNT [faketime]]   (e.g. bench/start_bench.sh build/run/spaceflight 100)
set -euo pipefail
program=$(realpath "$1")
count=${2:-100}
clock=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/lib/xvfb.sh"
source "$here/../scripts/lib/measure.sh"
source "$here/../scripts/lib/wm.sh"
work=$(mktemp -d)
pid=""
wm=""
trap '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; [ -z "$wm" ] || kill "$wm" 2>/dev/null || true; stop_xvfb; rm -rf "$work"' EXIT
start_xvfb "$work/xvfb.log" || { echo "start_bench: cannot start a private Xvfb" >&2; exit 1; }
export LIBGL_ALWAYS_SOFTWARE=1 PLATFORM_TEST_KEYBOARD_READS="$work/reads"
ln -s "$(dirname "$program")"/*.x "$(dirname "$program")"/images "$work"/
launcher=()
if [ "$clock" = faketime ]; then
  library=$(dpkg -L libfaketime 2>/dev/null | grep '/libfaketimeMT\.so\.1$' | head -n 1 || true)
  [ -n "$library" ] || { echo "start_bench: libfaketime is not installed (apt-get install faketime)" >&2; exit 1; }
  launcher=(env LD_PRELOAD="$library" FAKETIME="2026-12-22 05:24:13" DONT_FAKE_MONOTONIC=1)
fi

now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
shown() { [ -n "$(xdotool search --onlyvisible --name "^Our Direct3D Program$" 2>/dev/null)" ]; }
began() { [ "$(stat -c %s "$work/reads")" -ge 1 ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
# within SECONDS COMMAND...: true once COMMAND is, false when SECONDS pass first.
within() {
  local deadline
  deadline=$(awk -v t="$(now)" -v s="$1" 'BEGIN { printf "%.3f", t + s }')
  shift
  until "$@"; do
    awk -v t="$(now)" -v d="$deadline" 'BEGIN { exit !(t > d) }' && return 1
    sleep 0.01
  done
}

largest() { sort -n | tail -n 1; }

hangs=0
frame_times=()
shown_times=()
quit_times=()
for start in $(seq 1 "$count"); do
  [ -z "$wm" ] || { kill "$wm" 2>/dev/null || true; wait "$wm" 2>/dev/null || true; }
  until ! wm_running; do sleep 0.01; done
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  within 20 wm_running || { echo "start_bench: openbox did not start" >&2; exit 1; }
  : >"$work/reads"
  t0=$(now)
  (cd "$work" && exec ${launcher[@]+"${launcher[@]}"} "$program" 2>>"$work/stderr.log") &
  pid=$!
  hung=""
  if within 20 began; then frame=$(since "$t0"); else frame=-; hung="no first frame"; fi
  if [ -z "$hung" ] && within 20 shown; then seen=$(since "$t0"); else seen=-; hung=${hung:-"the window never shown"}; fi
  t1=$(now)
  kill -TERM "$pid" 2>/dev/null || true
  if within 10 ended; then quit=$(since "$t1"); else quit=-; hung=${hung:-"SIGTERM did not end it"}; fi
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
  if [ -n "$hung" ]; then
    hangs=$((hangs + 1))
    echo "start $start: HANG ($hung); first frame $frame s, shown $seen s, ended $quit s after SIGTERM"
  else
    frame_times+=("$frame") shown_times+=("$seen") quit_times+=("$quit")
    echo "start $start: first frame $frame s, shown $seen s, ended $quit s after SIGTERM"
  fi
done
summary() { printf '%s\n' "$@" | median; }
top() { printf '%s\n' "$@" | largest; }
echo "$count starts right after openbox${clock:+ (faked clock)}: $hangs hangs"
if [ ${#frame_times[@]} -gt 0 ]; then
  echo "  to the first frame: median $(summary "${frame_times[@]}") s, largest $(top "${frame_times[@]}") s"
  echo "  to the window shown: median $(summary "${shown_times[@]}") s, largest $(top "${shown_times[@]}") s"
  echo "  SIGTERM to the end: median $(summary "${quit_times[@]}") s, largest $(top "${quit_times[@]}") s"
fi
