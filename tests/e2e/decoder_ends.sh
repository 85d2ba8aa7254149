#!/usr/bin/env bash
# Once the program shows its frames it has nothing left to decode: its decoder process (and that
# process's spare worker) is gone and no process of the program's but the program itself runs.
source "$(dirname "$0")/lib.sh"

# The processes the program started that are still there (not yet reaped included).
children() { cat /proc/"$pid"/task/*/children 2>/dev/null | tr ' ' '\n' | grep -c . || true; }

start_program
wait_frames 3 "the first frames"
deadline=$((SECONDS + 10))
while [ "$(children)" != 0 ]; do
  kill -0 "$pid" 2>/dev/null || fail "the program ended while its decoder was awaited"
  [ "$SECONDS" -lt "$deadline" ] ||
    fail "the decoder process still runs 10 s after the first frames: $(ps -o pid,comm --ppid "$pid" | tr '\n' ' ')"
  sleep 0.05
done
wait_more_frames 2 "frames after the decoder ended"
press_escape
[ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape"
echo "no process but the program's own after its first frames"
