#!/usr/bin/env bash
# Start-up that cannot go on ends at once with exit code 1 and one line naming what failed and
# why: no display, a missing asset (with the advice that fits a build or an installation), a
# corrupt asset, no OpenGL 3.3 or a GL driver that cannot start, no decoder process, a decoder
# process that does not answer.
source "$(dirname "$0")/lib.sh"

# expect_failure NAME PATTERN COMMAND...: the command exits 1 with exactly one line on stderr,
# and that line matches PATTERN.
expect_failure() {
  local name=$1 pattern=$2
  shift 2
  local code=0
  (cd "$work" && "$@" 2>"$work/stderr.log" >/dev/null) || code=$?
  no_sanitizer_report
  [ "$code" = 1 ] || fail "$name: exit code $code, not 1"
  local lines
  lines=$(grep -c . "$work/stderr.log" || true)
  [ "$lines" = 1 ] || fail "$name: $lines lines on stderr, not one"
  grep -qE "$pattern" "$work/stderr.log" || fail "$name: the message does not match /$pattern/"
  echo "$name: $(cat "$work/stderr.log")"
}

expect_failure "no display" "^spaceflight: cannot create the window: no display" \
  env -u DISPLAY -u WAYLAND_DISPLAY "$program"
# A display variable set but empty, one naming no server, a Wayland display whose folder is not
# known: the program's line alone, also where XDG_RUNTIME_DIR is unset (cron, ssh, env -i).
no_server=:977
while [ -e "/tmp/.X11-unix/X${no_server#:}" ] || [ -e "/tmp/.X${no_server#:}-lock" ]; do
  no_server=:$((${no_server#:} + 1))
done
expect_failure "empty DISPLAY" "^spaceflight: cannot create the window: no display \(neither DISPLAY" \
  env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY= "$program"
expect_failure "no server at DISPLAY" "^spaceflight: cannot create the window: no display" \
  env -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR DISPLAY=$no_server "$program"
expect_failure "Wayland display without its folder" \
  "^spaceflight: cannot create the window: no display \(WAYLAND_DISPLAY is wayland-7, but XDG_RUNTIME_DIR" \
  env -u DISPLAY -u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-7 "$program"
expect_failure "no OpenGL 3.3" "^spaceflight: cannot create the 800x600 full-screen Direct3D device: OpenGL 3.3" \
  env MESA_GL_VERSION_OVERRIDE=3.0 LIBGL_ALWAYS_SOFTWARE=1 "$program"
expect_failure "no GL driver" \
  "^spaceflight: cannot create the window: OpenGL cannot start on this display \(.+\); install the display's OpenGL driver \(apt-get install libgl1-mesa-dri\)$" \
  env LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=nonexistent "$program"
# Indirect GLX, which a server started with -iglx refuses: Xlib's own handler would end the
# program with a report of its own.
source "$scripts_lib/xvfb.sh"
at_exit stop_xvfb
start_xvfb "$work/xvfb.log" -iglx || fail "no private X server"
expect_failure "indirect GLX refused" \
  "^spaceflight: cannot create the window: OpenGL cannot start on this display \(the X server refused X_GLXCreateContext: BadValue\); unset LIBGL_ALWAYS_INDIRECT, or start the X server with \+iglx$" \
  env LIBGL_ALWAYS_INDIRECT=1 "$program"
stop_xvfb

rm "$work/Dust_Lo.x"
printf 'xof 0303txt 0032\nMesh { garbage\n' >"$work/Dust_Lo.x"
expect_failure "corrupt asset" "^spaceflight: cannot load Dust_Lo.x: " "$program"

rm "$work/Dust_Lo.x" "$work/images"
ln -s "$run_dir/Dust_Lo.x" "$work/Dust_Lo.x"
mkdir "$work/images"
expect_failure "missing asset" "^spaceflight: cannot load images/starfield3.png: No such file" "$program"

# The program decodes its assets in a decoder process started from the file beside it; a copy of
# the program without that file names it.
rm -rf "$work/images"
ln -s "$run_dir/images" "$work/images"
mkdir "$work/alone"
cp "$program" "$work/alone/spaceflight"
expect_failure "no decoder process" \
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder $work/alone/spaceflight-decoder cannot be run \(No such file or directory\); reinstall the package" \
  "$work/alone/spaceflight"

# One that is there but cannot be run says why: not executable, or a directory.
printf '#!/bin/sh\nexit 0\n' >"$work/alone/spaceflight-decoder"
chmod -x "$work/alone/spaceflight-decoder"
expect_failure "decoder process not executable" \
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder $work/alone/spaceflight-decoder cannot be run \(Permission denied\); reinstall the package" \
  "$work/alone/spaceflight"
rm "$work/alone/spaceflight-decoder"
mkdir "$work/alone/spaceflight-decoder"
expect_failure "a directory in the decoder process's place" \
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder $work/alone/spaceflight-decoder cannot be run \(it is a directory\); reinstall the package" \
  "$work/alone/spaceflight"
rmdir "$work/alone/spaceflight-decoder"

# A decoder process that ends before it answers is named too, and nothing waits for it.
printf '#!/bin/sh\nexit 0\n' >"$work/alone/spaceflight-decoder"
chmod +x "$work/alone/spaceflight-decoder"
expect_failure "decoder process gone" \
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder process has ended; start the program again" \
  "$work/alone/spaceflight"

# A decoder process that never answers (one that sleeps, one stopped by SIGSTOP) is waited for
# as long as one file may take, 10 s, and then named; it is not left behind.
printf '#!/bin/sh\nexec sleep 60\n' >"$work/alone/spaceflight-decoder"
started=$SECONDS
expect_failure "decoder process asleep" \
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder process \([0-9]+\) did not answer within 10 s; start the program again" \
  "$work/alone/spaceflight"
[ $((SECONDS - started)) -le 13 ] || fail "decoder process asleep: $((SECONDS - started)) s"
printf '#!/bin/sh\nkill -STOP $$\nexec "%s" "$@"\n' "$(dirname "$program")/spaceflight-decoder" \
  >"$work/alone/spaceflight-decoder"
started=$SECONDS
expect_failure "decoder process stopped" \
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder process \([0-9]+\) did not answer within 10 s; start the program again" \
  "$work/alone/spaceflight"
[ $((SECONDS - started)) -le 13 ] || fail "decoder process stopped: $((SECONDS - started)) s"
if pgrep -f "$work/alone/spaceflight-decoder" >/dev/null; then fail "a decoder process was left behind"; fi

# Outside a build folder (as installed) a missing asset gets the advice that fits: a link to
# nothing is a broken installation; no file at all, a program started without its launcher.
cp "$(dirname "$program")/spaceflight-decoder" "$work/alone/spaceflight-decoder"
rm "$work/images"
mkdir "$work/images"
ln -s "$run_dir/images"/* "$work/images/"
ln -sf /nonexistent/starfield3.png "$work/images/starfield3.png"
expect_failure "installed asset missing" \
  "^spaceflight: cannot load images/starfield3.png: No such file or directory; reinstall the package \(apt-get install --reinstall spaceflight\)$" \
  "$work/alone/spaceflight"
rm "$work/images/starfield3.png"
expect_failure "run without its launcher" \
  "^spaceflight: cannot load images/starfield3.png: No such file or directory \(start the game with the spaceflight command, which runs it among its assets\)$" \
  "$work/alone/spaceflight"


# Started with all but a few of its open files in use (a shell that hands it open files): named
# before anything fails for a reason that would name something else.
expect_failure "descriptors exhausted" \
  "^spaceflight: cannot start: [0-9]+ free of the 64 open files it may have \(ulimit -n\), fewer than the 16 it needs" \
  bash -c 'ulimit -n 64; for fd in $(seq 3 55); do eval "exec $fd</dev/null"; done; exec "$0"' "$program"
# Started with a limit below what it needs: no shell's open files are to blame.
expect_failure "descriptor limit too low" \
  "^spaceflight: cannot start: it may have only 12 open files \(ulimit -n\), fewer than the 16 it needs besides its standard three; raise the limit \(ulimit -n 1024\) before starting it$" \
  bash -c 'ulimit -n 12; exec "$0"' "$program"
