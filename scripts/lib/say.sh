# One-line messages of the scripts and tests that source this file, each led by the script's
# name (SAY_AS, set before sourcing, or the file name of $0 without ".sh").
#   say WORDS    a line on stdout
#   fail WORDS   "FAIL: WORDS" on stderr, then what on_fail prints (when the script defines it:
#                a log worth reading), and exit 1
declare -F fail >/dev/null && return 0
SAY_AS=${SAY_AS:-$(basename "$0" .sh)}

say() { echo "$SAY_AS: $*"; }

fail() {
  echo "$SAY_AS: FAIL: $*" >&2
  if declare -F on_fail >/dev/null; then on_fail >&2 || true; fi
  exit 1
}
