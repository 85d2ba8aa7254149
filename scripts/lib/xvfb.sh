# A private X screen for the scripts that source this file.
#
# start_xvfb LOG [Xvfb options...]: starts an Xvfb that picks a free display itself
# (-displayfd), with no reset when its last client leaves (so keys held by xdotool stay held).
# Its screen is 800x600x24, or $XVFB_SCREEN (e.g. XVFB_SCREEN=1280x1024x24), or whatever
# `-screen ...` the options give (e.g. start_xvfb LOG -screen 0 1920x1080x24). The server only
# admits clients holding a random cookie of our own (-auth); before it is used, the display it
# names must let us in with that cookie and turn us away without it, which only the server we
# started does. Then it exports DISPLAY and XAUTHORITY (the cookie) and sets XVFB_PID.
# Returns 1, with a one-line reason on stderr, when it would not start within
# $XVFB_START_TIMEOUT seconds (default 20) or the display is not ours; the server's own output
# goes to LOG. It never falls back to another server.
# stop_xvfb: ends it, removes the cookie and restores DISPLAY and XAUTHORITY.
XVFB_PID=
XVFB_DIR=
XVFB_OLD_DISPLAY=
XVFB_OLD_XAUTHORITY=

# xvfb_is_ours DISPLAY COOKIE_FILE: true when DISPLAY admits COOKIE_FILE's cookie and refuses a
# client without one.
xvfb_is_ours() {
  DISPLAY=$1 XAUTHORITY=$2 xdotool getdisplaygeometry >/dev/null 2>&1 && xvfb_refuses "$1"
}

# xvfb_refuses DISPLAY: true when the server there turns a client without a cookie away: the
# connection fails with the server's reason, which Xlib prints above xdotool's own lines. A
# connection that fails without one is no refusal: no server answered (one that resets as its
# last client leaves takes no client for that moment).
xvfb_refuses() {
  local out
  out=$(DISPLAY=$1 XAUTHORITY=/dev/null xdotool getdisplaygeometry 2>&1 >/dev/null) && return 1
  grep -qvE "^(|Error: Can't open display.*|Failed creating new xdo instance)$" <<<"$out"
}

# xvfb_write_cookie FILE: an authority file with one random MIT-MAGIC-COOKIE-1 for any display
# on any host (the display number is not known until the server has picked it).
xvfb_write_cookie() {
  local hex
  hex=$(od -An -tx1 -N16 /dev/urandom | tr -d ' \n')
  [ ${#hex} = 32 ] || return 1
  (umask 077 && printf '\xff\xff\x00\x00\x00\x00\x00\x12MIT-MAGIC-COOKIE-1\x00\x10' >"$1" &&
    printf "$(sed 's/../\\x&/g' <<<"$hex")" >>"$1")
}

start_xvfb() {
  local log=$1 number="" status=0 arg screen=(-screen 0 "${XVFB_SCREEN:-800x600x24}")
  shift
  for arg in "$@"; do [ "$arg" = -screen ] && screen=(); done
  XVFB_DIR=$(mktemp -d) || return 1
  if ! xvfb_write_cookie "$XVFB_DIR/auth" || ! mkfifo "$XVFB_DIR/displayfd"; then
    echo "xvfb: cannot write the cookie into $XVFB_DIR" >&2
    stop_xvfb
    return 1
  fi
  Xvfb -displayfd 3 -auth "$XVFB_DIR/auth" "${screen[@]}" -nolisten tcp -noreset "$@" \
    3>"$XVFB_DIR/displayfd" >"$log" 2>&1 &
  XVFB_PID=$!
  # The server writes its display number here once it accepts clients; EOF if it dies first.
  read -r -t "${XVFB_START_TIMEOUT:-20}" number <"$XVFB_DIR/displayfd" || status=$?
  if [ -z "$number" ]; then
    if [ "$status" -gt 128 ]; then
      echo "xvfb: Xvfb named no display within ${XVFB_START_TIMEOUT:-20} s (see $log)" >&2
    else
      echo "xvfb: Xvfb ended at start-up (see $log)" >&2
    fi
    stop_xvfb
    return 1
  fi
  if ! xvfb_is_ours ":$number" "$XVFB_DIR/auth"; then
    echo "xvfb: display :$number is not the server we started (it does not check our cookie)" >&2
    stop_xvfb
    return 1
  fi
  # "x" + the value when set, empty when not.
  XVFB_OLD_DISPLAY=${DISPLAY+x$DISPLAY}
  XVFB_OLD_XAUTHORITY=${XAUTHORITY+x$XAUTHORITY}
  export DISPLAY=":$number" XAUTHORITY="$XVFB_DIR/auth"
  return 0
}

stop_xvfb() {
  local i
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    # A server that let the signal by (one was seen waiting out its 600 s poll) is killed.
    for i in $(seq 50); do kill -0 "$XVFB_PID" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$XVFB_PID" 2>/dev/null; then kill -9 "$XVFB_PID" 2>/dev/null || true; fi
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
  [ -n "$XVFB_DIR" ] || return 0
  if [ "${XAUTHORITY:-}" = "$XVFB_DIR/auth" ]; then
    unset DISPLAY XAUTHORITY
    [ -z "$XVFB_OLD_DISPLAY" ] || export DISPLAY="${XVFB_OLD_DISPLAY#x}"
    [ -z "$XVFB_OLD_XAUTHORITY" ] || export XAUTHORITY="${XVFB_OLD_XAUTHORITY#x}"
  fi
  rm -rf "$XVFB_DIR"
  XVFB_DIR=
  return 0
}

# hold_right_button, release_right_button: the right mouse button down on the private screen,
# and up again. Releasing a button that is not held does nothing, so a clean-up may always call
# it (a button left down would stay down for the next client of the screen).
RIGHT_BUTTON_HELD=0
hold_right_button() {
  xdotool mousedown 3 && RIGHT_BUTTON_HELD=1
}
release_right_button() {
  if [ "$RIGHT_BUTTON_HELD" = 1 ]; then xdotool mouseup 3 2>/dev/null; fi
  RIGHT_BUTTON_HELD=0
}

# stop_program PID: ends the program a run started when it is still there (empty PID: none).
stop_program() {
  if [ -n "$1" ] && kill -0 "$1" 2>/dev/null; then kill "$1" 2>/dev/null; fi
  return 0
}
