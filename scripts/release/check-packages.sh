#!/usr/bin/env bash
# Checks the two packages of scripts/release/package.sh as a user meets them:
#  - the .deb installed with apt-get into a clean Debian root made by debootstrap (no build
#    tools), its launcher started by a normal user on a private Xvfb: the window appears, a
#    right click puts a screenshot into the Pictures subfolder (beside the user's own file of
#    the same name, which stays, and a screenshot left over by an earlier killed run), Escape
#    ends it with 0; then apt-get remove leaves nothing behind but the user's own files;
#  - the Windows zip unpacked into an empty folder and run there under Wine in a fresh prefix
#    (window, a screenshot, Escape), as scripts/windows/test-wine.sh runs it.
#
#   scripts/release/check-packages.sh [--deb-only | --zip-only] [--release NAME]
#
# NAME is the Debian release whose clean root the .deb is installed into (default bookworm;
# e.g. trixie). Needs root (debootstrap, chroot, mounts). Environment: PACKAGE_BUILD_DIR
# (default build-package, where the packages are), CHECK_CACHE (default PACKAGE_BUILD_DIR/cache:
# the pristine roots (scripts/lib/debian-root.sh) and the downloaded packages of each release, kept
# between runs).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD

CHECK_DEB=1
CHECK_ZIP=1
SUITE=bookworm
while [ $# -gt 0 ]; do
    case $1 in
        --deb-only) CHECK_ZIP=0 ;;
        --zip-only) CHECK_DEB=0 ;;
        --release)
            [ -n "${2:-}" ] || { echo "check-packages: --release needs a Debian release name" >&2; exit 2; }
            SUITE=$2
            shift ;;
        *) echo "check-packages: unknown option $1 (use --deb-only, --zip-only or --release NAME)" >&2; exit 2 ;;
    esac
    shift
done

BUILD=${PACKAGE_BUILD_DIR:-build-package}
case $BUILD in /*) ;; *) BUILD=$ROOT/$BUILD ;; esac
DIST=$BUILD/dist
CACHE=${CHECK_CACHE:-$BUILD/cache}
case $CACHE in /*) ;; *) CACHE=$ROOT/$CACHE ;; esac
WORK=$BUILD/check
CHROOT=$WORK/root
ROOT_DIR=$CHROOT
ROOT_CACHE=$CACHE
TITLE="Our Direct3D Program"
PLAYER=player
PLAYER_HOME=/home/$PLAYER

source scripts/lib/say.sh
source scripts/lib/exit.sh
source scripts/lib/wait.sh

[ "$(id -u)" = 0 ] || fail "run as root: the check makes a chroot and mounts into it"
shopt -s nullglob
debs=("$DIST"/spaceflight_*.deb)
zips=("$DIST"/spaceflight-*-windows.zip)
[ $CHECK_DEB = 0 ] || [ ${#debs[@]} = 1 ] ||
    fail "expected one .deb in $DIST, found ${#debs[@]}: run scripts/release/package.sh first"
[ $CHECK_ZIP = 0 ] || [ ${#zips[@]} = 1 ] ||
    fail "expected one Windows zip in $DIST, found ${#zips[@]}: run scripts/release/package.sh first"
shopt -u nullglob

bash scripts/install-packages.sh debootstrap xvfb xdotool x11-utils imagemagick unzip \
    binutils-mingw-w64-x86-64 || fail "cannot install the tools of the check"

# --- Clean-up on every exit path: processes in the chroot, the mounts, the X server --------------
source scripts/lib/xvfb.sh
source scripts/lib/debian-root.sh
# Lets go of the root (its processes and mounts) and of the X server: after the .deb's run, and
# on every exit.
release_check() {
    local released=0
    root_release || released=1
    stop_xvfb
    [ $released = 0 ] || fail "mounts remain under $CHROOT (above)"
}
at_exit release_check

in_root() { chroot "$CHROOT" "$@"; }
# The player's session: their own user, home and environment, and the test's X screen.
as_player() {
    chroot --userspec="$PLAYER:$PLAYER" "$CHROOT" env -i HOME="$PLAYER_HOME" USER="$PLAYER" \
        LOGNAME="$PLAYER" SHELL=/bin/bash LANG=C.UTF-8 DISPLAY="${DISPLAY:-}" \
        XAUTHORITY="$PLAYER_HOME/.Xauthority" "$@"
}

# A fresh root every run: from the cached pristine tarball, else from debootstrap.
clean_root() {
    rm -rf "$WORK"
    mkdir -p "$WORK"
    fresh_root "$SUITE" || fail "no clean $SUITE root (reason above)"
    say "clean $SUITE root from $ROOT_FROM ($ROOT_SECONDS s)"
}

no_build_tools() {
    local tool
    for tool in cc gcc g++ c++ clang make cmake ld; do
        in_root sh -c "command -v $tool" >/dev/null && fail "the clean root has the build tool $tool ($1)"
    done
    return 0
}

window_shown() { xdotool search --name "^$TITLE\$" >/dev/null 2>&1; }
# The program has drawn over the white root window.
screen_drawn() {
    import -window root "$WORK/screen.png" 2>/dev/null || return 1
    local white
    white=$(convert "$WORK/screen.png" -fill black +opaque white -format '%[fx:mean]' info:)
    awk -v w="$white" 'BEGIN { exit !(w < 0.2) }'
}
launcher_alive() { kill -0 "$LAUNCHER_PID" 2>/dev/null; }
any_shot_in() { compgen -G "$1/ScreenShot*.bmp" >/dev/null; }
launcher_log() {
    [ -f "$WORK/launcher.log" ] && sed 's/^/    launcher: /' "$WORK/launcher.log" >&2
    [ -f "$WORK/launcher.err" ] && sed 's/^/    launcher (stderr): /' "$WORK/launcher.err" >&2
    true
}

check_deb() {
    local deb=${debs[0]} t0 t_all=$SECONDS files pictures run left code status f
    clean_root
    no_build_tools "before the install"

    # --- Install, as a user would ------------------------------------------------------------
    t0=$SECONDS
    cp "$deb" "$CHROOT/tmp/"
    mkdir -p "$CACHE/apt-$SUITE"
    cp "$CACHE/apt-$SUITE/"*.deb "$CHROOT/var/cache/apt/archives/" 2>/dev/null || true
    in_root apt-get update -qq >"$WORK/apt.log" 2>&1 ||
        { tail -20 "$WORK/apt.log" >&2; fail "apt-get update in the clean root failed (log above)"; }
    in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "/tmp/${deb##*/}" >>"$WORK/apt.log" 2>&1 ||
        { tail -30 "$WORK/apt.log" >&2; fail "apt-get install ./${deb##*/} failed in the clean root (log above)"; }
    cp -u "$CHROOT/var/cache/apt/archives/"*.deb "$CACHE/apt-$SUITE/" 2>/dev/null || true
    rm -f "$CHROOT/tmp/${deb##*/}"
    say "apt-get install ./${deb##*/}: $(grep -c '^Setting up' "$WORK/apt.log") packages set up ($((SECONDS - t0)) s)"
    no_build_tools "after the install"
    files=$(in_root dpkg -L spaceflight)
    in_root sh -c 'command -v spaceflight' >/dev/null && fail "spaceflight is on root's PATH, expected only on the users' PATH (/usr/games)"

    # --- The player's world: a Pictures folder of their own, with a file of the name the first
    # screenshot would take, and a screenshot of an earlier run that was killed --------------
    in_root useradd -m -s /bin/bash "$PLAYER"
    pictures=$PLAYER_HOME/Bilder/spaceflight
    run=$PLAYER_HOME/.local/share/spaceflight
    as_player sh -c "mkdir -p ~/.config '$pictures' '$run' &&
        echo 'XDG_PICTURES_DIR=\"\$HOME/Bilder\"' >~/.config/user-dirs.dirs &&
        echo 'my own picture' >'$pictures/ScreenShot0.bmp' &&
        echo 'shot of a killed run' >'$run/ScreenShot0.bmp'"
    in_root sh -c 'command -v xdg-user-dir' >/dev/null ||
        fail "xdg-user-dir is missing: apt-get install did not install the recommended xdg-user-dirs"

    # --- Run the launcher as the player, on a private X screen -------------------------------
    start_xvfb "$WORK/xvfb.log" -wr || fail "cannot start a private Xvfb (reason above; its output: $WORK/xvfb.log)"
    # The player's session holds the X server's cookie, as a desktop login gives one.
    install -m 600 -o "$(in_root id -u "$PLAYER")" -g "$(in_root id -g "$PLAYER")" \
        "$XAUTHORITY" "$CHROOT$PLAYER_HOME/.Xauthority"
    root_mount proc /proc
    root_bind /dev /dev
    root_bind /tmp/.X11-unix /tmp/.X11-unix
    t0=$SECONDS
    xdotool mousemove 400 300
    # A login shell gives the player's PATH, on which Debian puts /usr/games.
    as_player /bin/bash -lc 'cd && spaceflight' >"$WORK/launcher.log" 2>"$WORK/launcher.err" &
    LAUNCHER_PID=$!
    wait_for 30 "the window \"$TITLE\"" \
        eval 'window_shown || { launcher_alive || { launcher_log; fail "the launcher ended before the window appeared"; }; false; }'
    say "window \"$TITLE\" appeared after $((SECONDS - t0)) s"
    # The leftover was moved before the program started; the run folder is empty of shots now.
    any_shot_in "$CHROOT$run" && fail "the screenshot of the killed run is still in the run folder"
    wait_for 60 "the program drawing over the screen" screen_drawn
    xdotool mousedown 3
    sleep 0.3
    xdotool mouseup 3
    wait_for 10 "a ScreenShot*.bmp in the run folder after a right click" any_shot_in "$CHROOT$run"
    xdotool keydown Escape
    sleep 0.3
    xdotool keyup Escape
    wait_for 20 "the launcher's end after Escape" ended "$LAUNCHER_PID"
    wait "$LAUNCHER_PID" && code=0 || code=$?
    [ "$code" = 0 ] || { launcher_log; fail "the launcher ended with exit code $code after Escape, not 0"; }
    # A run that went well says nothing on stderr: no line of a library's own either.
    [ ! -s "$WORK/launcher.err" ] || { launcher_log; fail "the run wrote to stderr (above)"; }
    say "ended with exit code 0 on Escape ($((SECONDS - t0)) s), nothing on stderr; the launcher printed:"
    sed 's/^/    /' "$WORK/launcher.log"
    release_check

    # --- Where the screenshots went ----------------------------------------------------------
    left=$(cd "$CHROOT$pictures" && ls | tr '\n' ' ')
    [ "$left" = "ScreenShot0.bmp ScreenShot1.bmp ScreenShot2.bmp " ] ||
        fail "the Pictures subfolder holds [$left], expected the player's ScreenShot0.bmp, the leftover as ScreenShot1.bmp and the new shot as ScreenShot2.bmp"
    [ "$(cat "$CHROOT$pictures/ScreenShot0.bmp")" = "my own picture" ] || fail "the player's own ScreenShot0.bmp was replaced"
    [ "$(cat "$CHROOT$pictures/ScreenShot1.bmp")" = "shot of a killed run" ] || fail "the killed run's screenshot was not kept as ScreenShot1.bmp"
    identify -format '%m %w %h' "$CHROOT$pictures/ScreenShot2.bmp" 2>/dev/null | grep -qx "BMP[0-9]* 800 600" ||
        fail "ScreenShot2.bmp is not an 800x600 BMP"
    grep -qx "spaceflight: screenshot saved as $pictures/ScreenShot2.bmp" "$WORK/launcher.log" ||
        fail "the launcher did not say where the screenshot went"
    any_shot_in "$CHROOT$run" && fail "a screenshot stayed in the run folder $run"
    [ "$(stat -c %u "$CHROOT$pictures/ScreenShot2.bmp")" = "$(in_root id -u "$PLAYER")" ] ||
        fail "the screenshot does not belong to the player"
    convert "$CHROOT$pictures/ScreenShot2.bmp" "$WORK/installed-screenshot.png"
    say "screenshot in the Pictures subfolder: $pictures/ScreenShot2.bmp (as PNG: $WORK/installed-screenshot.png)"

    # --- Remove: nothing left but the player's files -----------------------------------------
    in_root env DEBIAN_FRONTEND=noninteractive apt-get remove -y -q spaceflight >"$WORK/remove.log" 2>&1 ||
        { cat "$WORK/remove.log" >&2; fail "apt-get remove spaceflight failed (log above)"; }
    # Without conffiles or maintainer scripts, dpkg forgets the package entirely on removal.
    status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' spaceflight 2>/dev/null || true)
    case $status in "" | "un "*) ;; *) fail "dpkg still knows spaceflight after apt-get remove (status $status)" ;; esac
    while IFS= read -r f; do
        [ -f "$CHROOT$f" ] || [ -L "$CHROOT$f" ] || continue
        fail "apt-get remove left the package's file $f behind"
    done <<<"$files"
    left=$(cd "$CHROOT" && find . -xdev -iname '*spaceflight*' \
        -not -path "./home/*" -not -path "./var/log/*" | sort | tr '\n' ' ')
    [ -z "$left" ] || fail "apt-get remove left behind: $left"
    say "apt-get remove left nothing outside the player's home; there: $(cd "$CHROOT$PLAYER_HOME" &&
        find .local/share/spaceflight Bilder -mindepth 1 -maxdepth 2 -not -type d | sort | tr '\n' ' ')"
    say "PASS: .deb installed, run and removed on $SUITE ($((SECONDS - t_all)) s in all)"
}

check_zip() {
    local zip=${zips[0]} t0=$SECONDS dir=$WORK/windows listing expected dll imports
    rm -rf "$dir"
    mkdir -p "$dir/unpacked"
    unzip -q "$zip" -d "$dir/unpacked" || fail "cannot unpack $zip"
    listing=$(cd "$dir/unpacked" && find . -type f | sort | tr '\n' ' ')
    expected="./spaceflight/Dust_Lo.x ./spaceflight/LICENSE.txt ./spaceflight/README.txt ./spaceflight/Ship1.x ./spaceflight/images/dustcloud.jpg ./spaceflight/images/galaxy_core.jpg ./spaceflight/images/galaxyclean.jpg ./spaceflight/images/shipshade.jpg ./spaceflight/images/starfield3.png ./spaceflight/inverse_ball3.x ./spaceflight/inverse_ball_billboard.x ./spaceflight/spaceflight.exe "
    [ "$listing" = "$expected" ] || fail "the zip holds [$listing], expected [$expected]"
    imports=$(x86_64-w64-mingw32-objdump -p "$dir/unpacked/spaceflight/spaceflight.exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
    for dll in $imports; do
        case " d3d9.dll d3dx9_43.dll dinput8.dll gdi32.dll kernel32.dll msvcrt.dll user32.dll " in
            *" $dll "*) ;;
            *) fail "spaceflight.exe in the zip imports $dll, which Windows does not have" ;;
        esac
    done
    say "zip unpacked: $(echo "$listing" | wc -w) files; the .exe imports $(echo $imports)"
    # A prefix of its own, made by test-wine.sh on first use: nothing of earlier runs.
    bash scripts/windows/test-wine.sh --build "$dir" --run "$dir/unpacked/spaceflight" \
        --click-right-when-drawn --require-screenshot || fail "the unpacked zip did not run under Wine (above)"
    say "PASS: zip unpacked and run under Wine ($((SECONDS - t0)) s)"
}

[ $CHECK_DEB = 0 ] || check_deb
[ $CHECK_ZIP = 0 ] || check_zip
