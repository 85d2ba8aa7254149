#!/usr/bin/env bash
# The package's launcher, with a stand-in for the program that writes screenshots the way the
# program does (ScreenShot<n>.bmp from 0 in its working directory) and then ends as each case
# asks: where the screenshots land, that no file is ever replaced or lost, and the messages.
#
#   bash launcher_test.sh LAUNCHER_TEMPLATE      (packaging/spaceflight.in)
set -euo pipefail

source "$(dirname "$0")/../../scripts/lib/exit.sh"
source "$(dirname "$0")/../../scripts/lib/wait.sh"
template=$1
top=$(mktemp -d "${TMPDIR:-/tmp}/launcher test.XXXXXX")   # a space in every path
at_exit rm -rf "'$top'"
pids=()
at_exit 'for p in ${pids[@]+"${pids[@]}"}; do kill -9 "$p" 2>/dev/null; done'

# flaw WORDS: a check of this case failed; the other cases still run.
failures=0
flaw() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

# --- The installed files: two assets and the stand-in program ----------------------------------
mkdir -p "$top/share/images"
echo mesh >"$top/share/Ship1.x"
echo image >"$top/share/images/dustcloud.jpg"
cat >"$top/program" <<'EOF'
#!/usr/bin/env bash
# Stand-in program. STUB_SHOTS: how many screenshots to write; STUB_END: exit:N, kill (SIGKILL
# itself), or wait (until a termination request, as the real program ends on one).
set -eu
for ((i = 0; i < ${STUB_SHOTS:-0}; i++)); do echo "shot $i" >"ScreenShot$i.bmp"; done
{ pwd; cat Ship1.x images/dustcloud.jpg; } >"$STUB_LOG"
end=${STUB_END:-exit:0}
case $end in
    exit:*) exit "${end#exit:}" ;;
    kill) kill -9 $$ ;;
    wait) trap 'exit 0' TERM; echo ready >>"$STUB_LOG"; while :; do sleep 0.05; done ;;
esac
EOF
chmod +x "$top/program"
launcher=$top/spaceflight
sed -e "s|@SPACEFLIGHT_PROGRAM@|$top/program|" -e "s|@SPACEFLIGHT_ASSET_DIR@|$top/share|" \
    -e "s|@SPACEFLIGHT_VERSION@|9.8.7|" \
    -e "s|@SPACEFLIGHT_ASSET_NAMES@|Ship1.x images/dustcloud.jpg|" "$template" >"$launcher"
chmod +x "$launcher"

# new_home NAME: a fresh home folder for a case, with no XDG settings.
new_home() {
    case=$1
    home="$top/home $1"
    mkdir -p "$home"
    run=$home/.local/share/spaceflight
    shots=$home/Pictures/spaceflight
}
# launch [VAR=VALUE...]: runs the launcher in the case's home; sets out and code.
launch() {
    code=0
    out=$(env -i PATH="$PATH" HOME="$home" STUB_LOG="$home/stub.log" "$@" "$launcher" 2>&1) || code=$?
}
stub_ready() { grep -qx ready "$home/stub.log" 2>/dev/null; }
# content FILE: the file's text, or "missing".
content() { if [ -f "$1" ]; then cat "$1"; else echo missing; fi; }
expect() {  # expect WHAT ACTUAL EXPECTED
    [ "$2" = "$3" ] || flaw "$1: got [$2], expected [$3] (launcher said: ${out:-nothing})"
}
listing() { (cd "$1" 2>/dev/null && ls -A | tr '\n' ' ') || echo missing; }

# --- The plain run: links, run folder, screenshots in order, the program's status ---------------
new_home plain
launch STUB_SHOTS=12
expect "exit code" "$code" 0
expect "program's folder and assets" "$(tr '\n' ' ' <"$home/stub.log")" "$run mesh image "
expect "asset link" "$(readlink "$run/Ship1.x")" "$top/share/Ship1.x"
expect "Pictures" "$(listing "$shots" | wc -w)" 12
# ScreenShot10 was taken after ScreenShot9 and must land after it, not after ScreenShot1.
expect "order" "$(content "$shots/ScreenShot10.bmp") / $(content "$shots/ScreenShot2.bmp")" "shot 10 / shot 2"
expect "run folder after" "$(listing "$run")" ".lock Ship1.x images "
expect "message" "$(grep -c "^spaceflight: screenshot saved as $shots/ScreenShot[0-9]*.bmp$" <<<"$out")" 12

new_home no-shots
launch
expect "exit code" "$code" 0
expect "message" "$out" "spaceflight: no screenshots this run (the right mouse button saves one into $shots)"
[ ! -e "$home/Pictures" ] || flaw "the Pictures folder was made without a screenshot to put there"

# After a failed start the program's own line is the last word: no hint about screenshots.
new_home failed-start
launch STUB_END=exit:3
expect "exit code passed on" "$code" 3
expect "message" "$out" ""

# --- Never replace a file: numbers continue above the player's highest -------------------------
new_home taken
mkdir -p "$shots"
echo mine0 >"$shots/ScreenShot0.bmp"
echo mine7 >"$shots/ScreenShot7.bmp"
echo mine >"$shots/ScreenShot99999999999999999999.bmp"   # too long to be a number: ignored
echo notes >"$shots/notes.txt"
launch STUB_SHOTS=2
expect "exit code" "$code" 0
expect "player's files" "$(content "$shots/ScreenShot0.bmp") $(content "$shots/ScreenShot7.bmp")" "mine0 mine7"
expect "new shots" "$(content "$shots/ScreenShot8.bmp") / $(content "$shots/ScreenShot9.bmp")" "shot 0 / shot 1"
expect "Pictures" "$(listing "$shots")" "ScreenShot0.bmp ScreenShot7.bmp ScreenShot8.bmp ScreenShot9.bmp ScreenShot99999999999999999999.bmp notes.txt "

# --- Nothing lost when something dies --------------------------------------------------------
new_home program-killed
launch STUB_SHOTS=1 STUB_END=kill
expect "exit code" "$code" 137
expect "shot kept" "$(content "$shots/ScreenShot0.bmp")" "shot 0"

new_home launcher-killed
env -i PATH="$PATH" HOME="$home" STUB_LOG="$home/stub.log" STUB_SHOTS=2 STUB_END=wait \
    setsid "$launcher" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 "$case: the stand-in program's start" stub_ready
# The launcher and the program die together, as when the session is killed.
kill -9 -- -"${pids[-1]}" 2>/dev/null || true
wait "${pids[-1]}" 2>/dev/null || true
expect "left in the run folder" "$(listing "$run")" ".lock ScreenShot0.bmp ScreenShot1.bmp Ship1.x images "
launch
expect "exit code" "$code" 0
expect "leftovers moved" "$(content "$shots/ScreenShot0.bmp") / $(content "$shots/ScreenShot1.bmp")" "shot 0 / shot 1"
grep -qx "spaceflight: screenshot of an earlier run saved as $shots/ScreenShot1.bmp" <<<"$out" ||
    flaw "no message for the earlier run's screenshot: $out"

# A file where the Pictures folder should be: the subfolder cannot be made (even by root).
new_home pictures-blocked
echo "not a folder" >"$home/Pictures"
launch STUB_SHOTS=1
expect "exit code" "$code" 0
grep -q "^spaceflight: cannot create $shots: the screenshots stay in $run$" <<<"$out" || flaw "no message: $out"
expect "kept in the run folder" "$(content "$run/ScreenShot0.bmp")" "shot 0"
rm "$home/Pictures"
launch
expect "moved at the next start" "$(content "$shots/ScreenShot0.bmp")" "shot 0"

# --- A move that fails for any reason but a taken name ends, leaves nothing half-written -------
# Each row: case name | how the move is made to fail. The run holds two large screenshots of an
# earlier run; the Pictures folder is on another file system, so they must be copied there. The
# first copy fails: the moving stops there. The start and the end each try once, in one line.
big_shots() {
    local n
    for n in 0 1; do head -c 600000 /dev/zero | tr '\0' "$n" >"$run/ScreenShot$n.bmp"; done
}
other_fs=
if [ -d /dev/shm ] && [ "$(stat -c %d /dev/shm)" != "$(stat -c %d "$top")" ]; then
    other_fs=$(mktemp -d /dev/shm/launcher-test.XXXXXX)
fi
small_fs=$top/small-fs
mkdir -p "$small_fs"
if ! mount -t tmpfs -o size=256k tmpfs "$small_fs" 2>/dev/null; then
    echo "note: a small tmpfs cannot be mounted here; the full-disk case is skipped" >&2
    small_fs=
fi
cleanup_file_systems() {
    [ -z "$small_fs" ] || umount "$small_fs" 2>/dev/null || true
    [ -z "$other_fs" ] || rm -rf "$other_fs"
}
at_exit cleanup_file_systems
while IFS='|' read -r name how; do
    new_home "$name"
    case $how in
        full-disk) [ -n "$small_fs" ] || continue; pictures=$small_fs/$name ;;
        size-limit)
            [ -n "$other_fs" ] || { echo "note: no second file system; $name is skipped" >&2; continue; }
            pictures=$other_fs/$name ;;
    esac
    mkdir -p "$home/.config" "$run"
    echo "XDG_PICTURES_DIR=\"$pictures\"" >"$home/.config/user-dirs.dirs"
    big_shots
    started=$SECONDS
    code=0
    case $how in
        size-limit) out=$(env -i PATH="$PATH" HOME="$home" STUB_LOG="$home/stub.log" \
            bash -c 'ulimit -f 100; exec "$0"' "$launcher" 2>&1) || code=$? ;;
        *) launch ;;
    esac
    [ $((SECONDS - started)) -le 10 ] || flaw "the launcher took $((SECONDS - started)) s"
    expect "exit code" "$code" 0
    line="spaceflight: cannot move ScreenShot0.bmp to $pictures/spaceflight (is the disk full, the folder writable?): it stays in $run"
    expect "messages" "$out" "$line"$'\n'"$line"
    expect "Pictures" "$(listing "$pictures/spaceflight")" ""
    expect "kept in the run folder" "$(listing "$run")" ".lock ScreenShot0.bmp ScreenShot1.bmp Ship1.x images "
    expect "kept whole" "$(stat -c %s "$run/ScreenShot0.bmp") $(stat -c %s "$run/ScreenShot1.bmp")" "600000 600000"
done <<'EOF'
full-disk|full-disk
size-limit|size-limit
EOF

# A link planted in place of the run folder's images folder is replaced, not followed.
new_home planted-link
mkdir -p "$run" "$home/elsewhere"
ln -s "$home/elsewhere" "$run/images"
launch
expect "exit code" "$code" 0
[ -d "$run/images" ] && [ ! -L "$run/images" ] || flaw "the planted link is still there"
expect "elsewhere" "$(listing "$home/elsewhere")" ""
expect "asset link" "$(readlink "$run/images/dustcloud.jpg")" "$top/share/images/dustcloud.jpg"

# A file in place of the images folder: one line, and the program is not started.
new_home images-blocked
mkdir -p "$run"
echo "not a folder" >"$run/images"
launch
expect "exit code" "$code" 1
expect "message" "$out" "spaceflight: cannot create $run/images: check that $run is writable"
[ ! -e "$home/stub.log" ] || flaw "the program was started without its assets"

# --- Signals: Ctrl-C ends the program through a termination request; the shots still move -------
# (A background job of a script starts with SIGINT ignored; a terminal's launcher does not.)
new_home interrupted
env -i PATH="$PATH" HOME="$home" STUB_LOG="$home/stub.log" STUB_SHOTS=1 STUB_END=wait \
    env --default-signal=INT "$launcher" >"$home/out.log" 2>&1 &
pids+=($!)
launcher_ended() { ! kill -0 "${pids[-1]}" 2>/dev/null; }
wait_for 10 "$case: the stand-in program's start" stub_ready
kill -INT "${pids[-1]}"
wait_for 10 "$case: the launcher's end after Ctrl-C" launcher_ended
code=0
wait "${pids[-1]}" || code=$?
expect "exit code" "$code" 0
expect "shot moved" "$(content "$shots/ScreenShot0.bmp")" "shot 0"

# --- One run at a time per player ------------------------------------------------------------
new_home second-run
env -i PATH="$PATH" HOME="$home" STUB_LOG="$home/stub.log" STUB_END=wait "$launcher" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 "$case: the stand-in program's start" stub_ready
echo 'shot of the first run' >"$run/ScreenShot0.bmp"
launch
expect "second launcher's exit code" "$code" 1
expect "message" "$out" "spaceflight: spaceflight is already running for this user (it holds $run/.lock): end it first"
expect "first run's shot untouched" "$(content "$run/ScreenShot0.bmp")" "shot of the first run"
kill -TERM "${pids[-1]}"
wait_for 10 "$case: the first launcher's end on a termination request" launcher_ended
wait "${pids[-1]}" || true
expect "first run's shot moved at its end" "$(content "$shots/ScreenShot0.bmp")" "shot of the first run"

# --- Assets: the player's replacement stays, stale links are renewed, a missing one is named -----
new_home assets
mkdir -p "$run/images"
echo "player's mesh" >"$run/Ship1.x"
ln -s /nonexistent/dustcloud.jpg "$run/images/dustcloud.jpg"
launch
expect "program saw" "$(tr '\n' ' ' <"$home/stub.log")" "$run player's mesh image "
expect "renewed link" "$(readlink "$run/images/dustcloud.jpg")" "$top/share/images/dustcloud.jpg"

new_home asset-missing
mv "$top/share/images/dustcloud.jpg" "$top/dustcloud.jpg"
launch
mv "$top/dustcloud.jpg" "$top/share/images/dustcloud.jpg"
expect "exit code" "$code" 1
expect "message" "$out" "spaceflight: $top/share/images/dustcloud.jpg is missing: reinstall the package (apt-get install --reinstall spaceflight)"
[ ! -e "$home/stub.log" ] || flaw "the program was started without its assets"

# --- Where things go: the XDG settings --------------------------------------------------------
# Each row: case name | setting | where the screenshot must land (relative to the home folder).
while IFS='|' read -r name setting landing; do
    new_home "$name"
    mkdir -p "$home/.config"
    env=()
    case $setting in
        data=*) env=(XDG_DATA_HOME="${setting#data=}") ;;
        pictures=*) echo "XDG_PICTURES_DIR=\"${setting#pictures=}\"" >"$home/.config/user-dirs.dirs" ;;
    esac
    launch STUB_SHOTS=1 "${env[@]}"
    expect "exit code" "$code" 0
    expect "landing" "$(content "$home/$landing")" "shot 0"
done <<'EOF'
pictures-set|pictures=$HOME/Bilder|Bilder/spaceflight/ScreenShot0.bmp
pictures-home|pictures=$HOME|Pictures/spaceflight/ScreenShot0.bmp
pictures-relative|pictures=Bilder|Pictures/spaceflight/ScreenShot0.bmp
data-relative|data=relative/data|Pictures/spaceflight/ScreenShot0.bmp
EOF
# Arguments: --help and --version answer on standard output and start nothing; anything else
# is one line and exit code 1. Each row: case | arguments | exit code | lines not empty | one
# line of them.
while IFS='|' read -r name args want_code want_lines line; do
    new_home "$name"
    mkdir -p "$home/.config"
    echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$home/.config/user-dirs.dirs"
    code=0
    # shellcheck disable=SC2086
    out=$(env -i PATH="$PATH" HOME="$home" STUB_LOG="$home/stub.log" "$launcher" $args 2>&1) || code=$?
    expect "exit code" "$code" "$want_code"
    expect "lines" "$(grep -c . <<<"$out")" "$want_lines"
    grep -qxF -- "${line//HOME/$home}" <<<"$out" || fail "no line [$line] in: $out"
    [ ! -e "$home/stub.log" ] || fail "the program was started"
done <<'EOF'
help|--help|0|17|Screenshots are moved into HOME/Bilder/spaceflight when the game ends.
help-keys|--help|0|17|  keypad 8, 2     thrust forward, backward
version|--version|0|1|spaceflight 9.8.7
unknown|--fullscreen|1|1|spaceflight: unknown argument "--fullscreen": the game takes none but --help and --version
two|--help --version|1|1|spaceflight: 2 arguments given: the game takes none but --help or --version
EOF

# An absolute XDG_DATA_HOME holds the run folder.
new_home data-set
launch XDG_DATA_HOME="$home/data"
expect "run folder" "$(head -n 1 "$home/stub.log")" "$home/data/spaceflight"

[ $failures = 0 ] || { echo "$failures failures" >&2; exit 1; }
echo "launcher: all cases passed"
