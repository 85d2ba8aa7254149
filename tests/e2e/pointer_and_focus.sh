#!/usr/bin/env bash
# On a bare X server (no window manager, a private one): over the program's window the pointer
# is the arrow its window class asks for, not the server's default cross; and on exit the
# keyboard focus goes back to the window that had it, or to the pointer's window when no window
# had it, so that the next program on the display gets keys.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/../../scripts/lib/xvfb.sh"
holder=""
stop_holder() {
  [ -z "$holder" ] || kill "$holder" 2>/dev/null || true
  holder=""
}
at_exit stop_xvfb
at_exit stop_holder
[ -x "$probe" ] || fail "no x11_probe given (third argument)"
start_xvfb "$work/xvfb.log" || fail "cannot start a private Xvfb"

# wait_line FILE PATTERN WHAT: waits until a line of FILE matches PATTERN (10 s at most).
wait_line() {
  local deadline=$((SECONDS + 10))
  until grep -qE "$2" "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$3 (in 10 s)"
    sleep 0.05
  done
}

# The pointer's cursor: "WxH hot X,Y name NAME".
cursor() { "$probe" cursor || fail "cannot read the cursor"; }
# An arrow's hot spot is its tip, in the top-left corner of the image; a cross's is its middle.
is_arrow() {
  awk '{ split($1, size, "x"); split($3, hot, ",");
         exit !(hot[1] * 4 < size[1] && hot[2] * 4 < size[2]) }' <<<"$1"
}

# How the focus stands before the program | how x11_probe holds its window.
while read -r before mode; do
  out="$work/holder-$before.out"
  "$probe" hold $mode >"$out" 2>&1 &
  holder=$!
  wait_line "$out" '^ready ' "the holder window was never mapped"
  holder_id=$(sed -n 's/^ready //p' "$out")
  [ "$before" = holder ] && expected=$holder_id || expected=pointer-root
  focus=$("$probe" focus)
  [ "$focus" = "$expected" ] || fail "before the program the focus is $focus, not $expected"
  xdotool mousemove 400 300
  default_cursor=$(cursor)
  is_arrow "$default_cursor" && fail "the server's default cursor is an arrow already: $default_cursor"

  start_program
  window=$(wait_window)
  wait_focus
  focus=$("$probe" focus)
  [ "$focus" = "$(printf '0x%x' "$window")" ] || fail "the program's window did not take the focus ($focus)"
  shown=$(cursor)
  is_arrow "$shown" || fail "over the window the pointer is $shown, not an arrow (default: $default_cursor)"

  press_escape
  [ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape"
  focus=$("$probe" focus)
  [ "$focus" = "$expected" ] || fail "after the program the focus is $focus, not $expected as before it"
  xdotool keydown y
  xdotool keyup y
  wait_line "$out" '^key y$' "the holder window got no key after the program ended (focus $focus)"
  stop_holder
  echo "focus $expected before: the arrow ($shown) over the window, the focus back at $focus after exit"
done <<'CASES'
holder --focus
pointer-root
CASES
