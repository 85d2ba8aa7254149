#!/usr/bin/env bash
# Cross-builds the Windows program with MinGW-w64 and puts it beside its assets.
#
#   bash scripts/windows/build-windows.sh [NATIVE_RUN_DIR]
#
# NATIVE_RUN_DIR is the native build's run folder, where the asset tool wrote the nine
# asset files (default: build/run). Those that exist are copied into build-windows/run.
# Environment: WINDOWS_BUILD_DIR (default build-windows), JOBS (default 8).
set -euo pipefail

# Paths given by the caller are taken from the caller's folder; the defaults from the tree's root.
CALLER=$PWD
cd "$(dirname "$0")/../.."
ROOT=$PWD
NATIVE_RUN=build/run
if [ $# -gt 0 ]; then
    case $1 in /*) NATIVE_RUN=$1 ;; *) NATIVE_RUN=$CALLER/$1 ;; esac
fi
BUILD=${WINDOWS_BUILD_DIR:-build-windows}
JOBS=${JOBS:-8}

ASSETS=(
    "inverse_ball_billboard.x" "inverse_ball3.x" "Ship1.x" "Dust_Lo.x"
    "images/starfield3.png" "images/galaxy_core.jpg" "images/galaxyclean.jpg"
    "images/shipshade.jpg" "images/dustcloud.jpg"
)
# The only DLLs the program may import: the system's own, present on every Windows (and in Wine).
ALLOWED_DLLS="d3d9.dll d3dx9_43.dll dinput8.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll"

source scripts/lib/say.sh

t0=$SECONDS
bash scripts/install-packages.sh g++-mingw-w64-x86-64 cmake make ||
    fail "cannot install the MinGW-w64 cross compiler"
say "toolchain ready ($((SECONDS - t0)) s)"

t0=$SECONDS
mkdir -p "$BUILD"
cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >"$BUILD/configure.log" 2>&1 \
    || { cat "$BUILD/configure.log" >&2; fail "configuring $BUILD failed (log above)"; }
cmake --build "$BUILD" -j"$JOBS" || fail "building $BUILD failed (compiler output above)"
EXE=$BUILD/run/spaceflight.exe
[ -f "$EXE" ] || fail "the build finished but $EXE is missing"
say "built $EXE ($((SECONDS - t0)) s)"

# A DLL outside the list (libstdc++-6.dll, libwinpthread-1.dll, ...) would not be beside the .exe.
imports=$(x86_64-w64-mingw32-objdump -p "$EXE" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
for dll in $imports; do
    case " $ALLOWED_DLLS " in
        *" $dll "*) ;;
        *) fail "$EXE imports $dll, which is not a system DLL: check the static link options" ;;
    esac
done
say "imports: $(echo $imports)"

copied=0
for asset in "${ASSETS[@]}"; do
    if [ -f "$NATIVE_RUN/$asset" ]; then
        mkdir -p "$BUILD/run/$(dirname "$asset")"
        cp -p "$NATIVE_RUN/$asset" "$BUILD/run/$asset"
        copied=$((copied + 1))
    fi
done
if [ $copied -eq ${#ASSETS[@]} ]; then
    say "copied the ${#ASSETS[@]} assets from $NATIVE_RUN"
else
    say "copied $copied of ${#ASSETS[@]} assets from $NATIVE_RUN (build the native asset tool to make the rest)"
fi
