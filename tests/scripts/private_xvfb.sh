#!/usr/bin/env bash
# The private X screen of scripts/lib/xvfb.sh: starts made at the same moment each get a display
# of their own that admits only their own cookie; a server that lets anyone in is never taken
# for ours; other screen sizes through XVFB_SCREEN or -screen; stopping gives the caller back
# its own DISPLAY and XAUTHORITY.
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../../scripts" && pwd)
source "$scripts/lib/say.sh"
source "$scripts/lib/exit.sh"
source "$scripts/lib/wait.sh"
source "$scripts/lib/xvfb.sh"
scratch_dir work
foreign=""
at_exit 'touch "$work/release"; wait 2>/dev/null'
at_exit '[ -z "$foreign" ] || kill "$foreign" 2>/dev/null'
at_exit stop_xvfb
on_fail() { cat "$work"/*.err 2>/dev/null; }

# files_at_least N PATTERN: N files or more match PATTERN.
files_at_least() { [ "$( (compgen -G "$2" || true) | wc -l)" -ge "$1" ]; }

export DISPLAY=:callers XAUTHORITY=/callers/cookie

# Six starts at once, each holding its server until all have one.
starts=6
for i in $(seq $starts); do
  (
    start_xvfb "$work/start$i.log" || exit 1
    echo "$DISPLAY $XAUTHORITY" >"$work/shown$i.tmp"
    mv "$work/shown$i.tmp" "$work/shown$i"
    for _ in $(seq 300); do [ -e "$work/release" ] && break; sleep 0.1; done
    stop_xvfb
  ) 2>"$work/start$i.err" &
done
wait_for 30 "$starts simultaneous private servers started" files_at_least $starts "$work/shown[0-9]*"
displays=$(cat "$work"/shown[0-9]* | cut -d' ' -f1 | sort -u | wc -l)
[ "$displays" = $starts ] || fail "$starts simultaneous starts shared displays: $(cat "$work"/shown[0-9]*)"
read -r display1 cookie1 <"$work/shown1"
read -r display2 cookie2 <"$work/shown2"
xvfb_is_ours "$display1" "$cookie1" || fail "$display1 does not admit its own cookie"
! xvfb_is_ours "$display1" "$cookie2" || fail "$display1 admits the cookie of $display2"
touch "$work/release"
wait
echo "$starts simultaneous starts: $starts displays, each admitting only its own cookie"

# A foreign server that lets anyone in: not ours, with any cookie.
mkfifo "$work/foreignfd"
Xvfb -displayfd 3 -nolisten tcp 3>"$work/foreignfd" >"$work/foreign.log" 2>&1 &
foreign=$!
read -r -t 20 number <"$work/foreignfd" || fail "the foreign Xvfb did not start (see $work/foreign.log)"
! xvfb_is_ours ":$number" "$cookie1" || fail "a server open to anyone was taken for ours"
kill "$foreign"
foreign=""

# Our own server made open to anyone (-ac) is refused as well, and leaves nothing behind.
if start_xvfb "$work/open.log" -ac 2>"$work/open.err"; then fail "a server open to anyone was used"; fi
grep -q "is not the server we started" "$work/open.err" || fail "no reason given: $(cat "$work/open.err")"
[ -z "$XVFB_PID" ] && [ "$DISPLAY $XAUTHORITY" = ":callers /callers/cookie" ] ||
  fail "a refused start changed the caller's display ($DISPLAY $XAUTHORITY) or left a server"
echo "a server open to anyone is refused: $(cat "$work/open.err")"

# Screen sizes: XVFB_SCREEN | Xvfb options | the screen.
while IFS='|' read -r variable options expected; do
  # shellcheck disable=SC2086
  XVFB_SCREEN=$variable start_xvfb "$work/size.log" $options || fail "no server for '$variable|$options'"
  cookie=$XAUTHORITY
  shown=$(xdotool getdisplaygeometry)
  stop_xvfb
  [ "$shown" = "$expected" ] || fail "XVFB_SCREEN '$variable', options '$options': screen $shown, not $expected"
  [ "$DISPLAY $XAUTHORITY" = ":callers /callers/cookie" ] || fail "stop did not restore the caller's display"
  [ ! -e "$cookie" ] || fail "stop left the cookie $cookie"
done <<'EOF'
||800 600
1280x1024x24||1280 1024
|-screen 0 1920x1080x24|1920 1080
1280x1024x24|-screen 0 1024x768x24 -wr|1024 768
EOF
echo "screens as asked; stop restores the caller's display and removes the cookie"
