#!/usr/bin/env bash
# The real program's screenshot never replaces or opens what already has its name: a file no one
# may read, a dangling link, a fifo (which would block the frame that opened it), a socket and a
# folder are each skipped, the next free number is written, and the program still answers.
source "$(dirname "$0")/lib.sh"

scratch_dir elsewhere
printf 'private' >"$work/ScreenShot0.bmp"
chmod 000 "$work/ScreenShot0.bmp"
ln -s "$elsewhere/nothing-yet" "$work/ScreenShot1.bmp"
mkfifo "$work/ScreenShot2.bmp"
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/ScreenShot3.bmp"
mkdir "$work/ScreenShot4.bmp"

start_program
wait_window >/dev/null
xdotool mousemove 400 300
wait_frames 3 "the first frames"
click 3
wait_file "$work/ScreenShot5.bmp" 10
[ "$(identify -format '%w %h' "$work/ScreenShot5.bmp")" = "800 600" ] || fail "ScreenShot5.bmp is not 800x600"
click 3
wait_file "$work/ScreenShot6.bmp" 10

[ "$(stat -c '%s %a' "$work/ScreenShot0.bmp")" = "7 0" ] || fail "the unreadable file was changed"
[ -L "$work/ScreenShot1.bmp" ] || fail "the dangling link was replaced"
[ -z "$(ls -A "$elsewhere")" ] || fail "a file was written through the dangling link"
[ -p "$work/ScreenShot2.bmp" ] || fail "the fifo was replaced"
[ -S "$work/ScreenShot3.bmp" ] || fail "the socket was replaced"
[ -d "$work/ScreenShot4.bmp" ] || fail "the folder was replaced"
if ls "$work"/*.tmp >/dev/null 2>&1; then fail "a temporary file was left behind"; fi

press_escape
[ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape"
echo "every name that was taken was skipped; ScreenShot5.bmp and ScreenShot6.bmp written; ended with code 0"
