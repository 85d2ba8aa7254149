#!/usr/bin/env bash
# A player's Ship1.x in the layout many exporters write and the platform loads: text, its mesh
# starting on the header's line, no material list (so the default material), inside a frame
# whose matrix comes after a first mesh. The program starts with it, flies on past the opening
# warp's first hundred frames, says nothing and ends with code 0 on Escape.
source "$(dirname "$0")/lib.sh"

rm -f "$work/Ship1.x"
{
  printf 'xof 0303txt 0032Mesh nose {\n'
  printf '  4; 0.0; 0.5; 2.0;, 1.0; 0.0; -1.0;, -1.0; 0.0; -1.0;, 0.0; -0.3; -1.0;;\n'
  printf '  3; 3; 0, 1, 2;, 3; 0, 2, 3;, 3; 0, 3, 1;;\n'
  printf '}\n'
  printf 'Frame wings {\n'
  printf '  Mesh left { 3; -1.0; 0.0; -1.0;, -3.0; 0.0; -1.5;, -1.0; 0.0; 0.0;; 1; 3; 0, 1, 2;; }\n'
  printf '  FrameTransformMatrix { 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.2, 0.0, 1.0;; }\n'
  printf '  Mesh right { 3; 1.0; 0.0; -1.0;, 1.0; 0.0; 0.0;, 3.0; 0.0; -1.5;; 1; 3; 0, 1, 2;; }\n'
  printf '}\n'
} >"$work/Ship1.x"

start_program
wait_window >/dev/null
wait_frames 100 "hundredth frame with the player's ship"
[ ! -s "$work/stderr.log" ] || fail "the program said something with the player's ship"
press_escape
[ "$exit_code" = 0 ] || fail "exit code $exit_code after Escape"
echo "flew $(frames_begun) frames with a Ship1.x without materials; ended with code 0"
