#!/usr/bin/env bash
# Flies the Windows build under Wine: installs what is missing, builds it (the native build
# first, for the assets), and runs it. On a desktop it runs in an 800x600 window of its own (a
# Wine virtual desktop, since the full-screen device needs an 800x600 screen); without a
# display, or with --private, it flies the scripted demo of scripts/demo.sh on a private
# 800x600 Xvfb and says where the screenshots are. Screenshots go to build-windows/run.
# Usage: scripts/windows/fly-wine.sh [--private]
set -euo pipefail
cd "$(dirname "$0")/../.."
private=0
case ${1:-} in
  "") ;;
  --private) private=1 ;;
  *) echo "fly-wine: unknown option $1 (usage: scripts/windows/fly-wine.sh [--private])" >&2; exit 2 ;;
esac
[ -n "${DISPLAY:-}" ] || private=1

scripts/install-deps.sh
scripts/build.sh spaceflight assets
bash scripts/windows/build-windows.sh build/run
build=$PWD/build-windows
source scripts/lib/wine.sh
wine_setup "$build"
at_exit '"$WINESERVER" -k 2>/dev/null'

if [ $private = 1 ]; then
  # The prefix is made on the private screen of the demo's own Xvfb; wineboot needs one.
  source scripts/lib/xvfb.sh
  start_xvfb "$build/xvfb.log" -screen 0 800x600x24 || fail "cannot start a private Xvfb (see $build/xvfb.log)"
  wine_prefix "$build" || { stop_xvfb; exit 1; }
  "$WINESERVER" -k 2>/dev/null || true
  stop_xvfb
  code=0
  # Wine's helper processes end with the program, before the demo's X server does.
  DEMO_WATCH=screen scripts/demo.sh "$build/run" bash -c '"$1" spaceflight.exe && code=0 || code=$?; "$2" -k; exit $code' \
    wine "$WINE" "$WINESERVER" || code=$?
  exit $code
fi
wine_prefix "$build"
cd "$build/run"
"$WINE" explorer /desktop=spaceflight,800x600 spaceflight.exe
