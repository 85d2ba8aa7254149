# Wine for the Windows build, for the scripts that source this file.
#
# wine_setup BUILD: installs Wine and the X tools when missing, sets WINE and WINESERVER, and
#   exports WINEPREFIX=BUILD/wineprefix, WINEDEBUG=-all and WINEARCH=win64.
# wine_prefix BUILD: makes that prefix on the first call (about 20 s; it needs DISPLAY) and
#   reuses it afterwards. Its log is BUILD/wineboot.log.
# Both return 1 with a one-line reason on stderr when they cannot.

wine_setup() {
  local build=$1
  bash "$(dirname "${BASH_SOURCE[0]}")/install-packages.sh" \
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
