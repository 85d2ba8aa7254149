# A private X screen for the scripts that source this file.
#
# start_xvfb LOG [Xvfb options...]: starts an 800x600x24 Xvfb on the first free display from
# :20 to :199 (no reset when its last client leaves, so keys held by xdotool stay held),
# exports DISPLAY and sets XVFB_PID; returns 1 when none would start. Its output goes to LOG.
# stop_xvfb: ends it.
XVFB_PID=

start_xvfb() {
  local log=$1 n i
  shift
  for n in $(seq 20 199); do
    { [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; } && continue
    Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp -noreset "$@" >"$log" 2>&1 &
    XVFB_PID=$!
    for i in $(seq 50); do
      kill -0 "$XVFB_PID" 2>/dev/null || break
      if DISPLAY=":$n" xdotool getdisplaygeometry >/dev/null 2>&1; then
        export DISPLAY=":$n"
        return 0
      fi
      sleep 0.1
    done
    stop_xvfb
  done
  return 1
}

stop_xvfb() {
  [ -n "$XVFB_PID" ] || return 0
  kill "$XVFB_PID" 2>/dev/null
  wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
  return 0
}
