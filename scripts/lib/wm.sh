# A window manager (openbox) on a private X server, for the scripts that source this file.
#   need_window_manager    fails early where openbox is not installed
#   start_window_manager   starts it ($wm_pid), stopped on exit, without waiting for it
#   wm_running             true while a window manager has announced itself on the root window
#   stop_window_manager    ends it, if it runs
#   iconic ID              true while the window ID is iconified (its WM_STATE)
#   active ID              true while the window ID is the active window
declare -F wm_running >/dev/null && return 0
source "$(dirname "${BASH_SOURCE[0]}")/say.sh"
source "$(dirname "${BASH_SOURCE[0]}")/exit.sh"
wm_pid=""

need_window_manager() {
  command -v openbox >/dev/null || fail "openbox is not installed (scripts/install-deps.sh installs it)"
}

start_window_manager() {
  openbox --sm-disable >/dev/null 2>&1 &
  wm_pid=$!
  at_exit stop_window_manager
}

# A window manager names a window of its own on the root, which names itself; the root's name
# stays after the manager has gone, the window's own does not.
wm_running() {
  local id
  id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p')
  [ -n "$id" ] && xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -qF "$id"
}

iconic() { xprop -id "$1" WM_STATE 2>/dev/null | grep -q "window state: Iconic"; }
active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

stop_window_manager() {
  if [ -n "$wm_pid" ]; then kill "$wm_pid" 2>/dev/null || true; wait "$wm_pid" 2>/dev/null || true; fi
  wm_pid=""
}
