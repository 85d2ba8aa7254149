# Wine for the Windows build, for the scripts that source this file.
#
# wine_begin NAME: the shared start of the scripts that run the Windows build under Wine, once
#   BUILD (the Windows build folder) and RUN (empty: BUILD/run) are set from the options. Checks
#   both, sets EXE, TITLE and LOG=BUILD/NAME (for the program's stderr, shown with every
#   failure), sets Wine up (wine_setup), and on exit lets go of the mouse, ends the program
#   ($pid) and Wine's server.
# wine_setup BUILD: installs Wine and the X tools when missing, sets WINE and WINESERVER, and
#   exports WINEPREFIX=BUILD/wineprefix, WINEDEBUG=-all and WINEARCH=win64.
# wine_prefix BUILD: makes that prefix on the first call (about 20 s; it needs DISPLAY) and
#   reuses it afterwards. Its log is BUILD/wineboot.log.
# wine_setup and wine_prefix return 1 with a one-line reason on stderr when they cannot.
# from_caller PATH: PATH as given by the caller (from CALLER, the folder the script started in).
declare -F wine_setup >/dev/null && return 0
source "$(dirname "${BASH_SOURCE[0]}")/say.sh"
source "$(dirname "${BASH_SOURCE[0]}")/exit.sh"

wine_setup() {
  local build=$1
  bash "$(dirname "${BASH_SOURCE[0]}")/../install-packages.sh" \
    wine64 xvfb xdotool imagemagick fonts-liberation ||
    { echo "wine: cannot install Wine and the X tools" >&2; return 1; }
  WINE=$(command -v wine || echo /usr/lib/wine/wine64)
  WINESERVER=/usr/lib/wine/wineserver
  [ -x "$WINESERVER" ] || WINESERVER=$(command -v wineserver) ||
    { echo "wine: wineserver not found: install wine64" >&2; return 1; }
  export WINEPREFIX=$build/wineprefix
  export WINEDEBUG=-all
  export WINEARCH=win64
}

wine_prefix() {
  local build=$1
  local ready=$WINEPREFIX/.spaceflight-ready log=$build/wineboot.log
  [ -f "$ready" ] && return 0
  rm -rf "$WINEPREFIX"
  echo "wine: creating the Wine prefix $WINEPREFIX (about 20 s, once)"
  # No Mono or Gecko: the program needs neither, and their installers would ask.
  WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i >"$log" 2>&1 ||
    { echo "wine: wineboot could not create $WINEPREFIX (see $log)" >&2; return 1; }
  # Courier New is not there; its metric twin keeps the overlay monospaced.
  "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'Courier New' /t REG_SZ \
    /d 'Liberation Mono' /f >>"$log" 2>&1 ||
    { echo "wine: cannot map Courier New to Liberation Mono in $WINEPREFIX (see $log)" >&2; return 1; }
  "$WINESERVER" -w
  touch "$ready"
}

from_caller() { case $1 in /*) echo "$1" ;; *) echo "$CALLER/$1" ;; esac; }

wine_begin() {
  [ -d "$BUILD" ] || fail "no build folder $BUILD: run scripts/windows/build-windows.sh first"
  BUILD=$(cd "$BUILD" && pwd)
  LOG=$BUILD/$1
  RUN=${RUN:-$BUILD/run}
  EXE=spaceflight.exe
  TITLE="Our Direct3D Program"
  [ -f "$RUN/$EXE" ] || fail "$RUN/$EXE is missing: run scripts/windows/build-windows.sh first"
  wine_setup "$BUILD" || fail "Wine is not ready (see above)"
  pid=
  at_exit wine_end
}

on_fail() {
  [ -s "${LOG:-}" ] || return 0
  echo "$SAY_AS: program stderr ($LOG):"
  sed 's/^/    /' "$LOG"
}

wine_end() {
  xdotool mouseup 1 mouseup 3 2>/dev/null
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null; fi
  "$WINESERVER" -k 2>/dev/null
  "$WINESERVER" -w 2>/dev/null
}
