#!/usr/bin/env bash
# Start-up that cannot go on ends at once with exit code 1 and one line naming what failed and
# why: no display, a missing asset, a corrupt asset, no OpenGL 3.3, no decoder process.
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
expect_failure "no OpenGL 3.3" "^spaceflight: cannot create the 800x600 full-screen Direct3D device: OpenGL 3.3" \
  env MESA_GL_VERSION_OVERRIDE=3.0 LIBGL_ALWAYS_SOFTWARE=1 "$program"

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
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder $work/alone/spaceflight-decoder cannot be run \(No such file or directory\); reinstall the program" \
  "$work/alone/spaceflight"

# A decoder process that ends before it answers is named too, and nothing waits for it.
printf '#!/bin/sh\nexit 0\n' >"$work/alone/spaceflight-decoder"
chmod +x "$work/alone/spaceflight-decoder"
expect_failure "decoder process gone" \
  "^spaceflight: cannot load inverse_ball_billboard.x: the asset decoder process has ended; start the program again" \
  "$work/alone/spaceflight"
