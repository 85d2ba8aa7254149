# One wait for a fact, for the scripts that source this file.
#   wait_for SECONDS WHAT COMMAND...
# runs COMMAND every twentieth of a second until it succeeds. It fails naming WHAT when SECONDS
# (a whole or decimal number) have passed, or at once when the process $pid (the program the
# script started, when set) has ended. A try that began before the deadline counts. A wait for
# the program's end clears $pid and waits for "ended PID".
declare -F wait_for >/dev/null && return 0
source "$(dirname "${BASH_SOURCE[0]}")/say.sh"
source "$(dirname "${BASH_SOURCE[0]}")/measure.sh"
wait_for() {
  local seconds=$1 what=$2 budget_ms start
  budget_ms=$(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000 }')
  shift 2
  start=$(now_ms)
  until "$@"; do
    [ -z "${pid:-}" ] || kill -0 "$pid" 2>/dev/null || fail "$what: the program ended"
    [ $(( $(now_ms) - start )) -lt "$budget_ms" ] || fail "$what: not within $seconds s"
    sleep 0.05
  done
}

# ended PID: true once the process PID is gone.
ended() { ! kill -0 "$1" 2>/dev/null; }
