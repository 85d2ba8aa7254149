#!/usr/bin/env bash
# Runs the README's two commands as a newcomer would, on a fresh machine: a clean Debian root
# made by debootstrap (minbase: no compiler, no X, nothing of ours), the checkout copied in
# (the files git tracks or would track, none of its build folders), and there `./test.sh`, then
# `./run.sh`, as root with nothing in the environment but a plain PATH and a home, and no
# display; or with --user as a normal user who may use sudo (without a password, as on a
# machine its owner set up), whose checkout is in their home. Fails when either fails (the
# suite must pass whole; the demo must end with 0 and leave its screenshots). Prints how long
# each step took.
#
#   scripts/check-fresh-machine.sh [--release NAME] [--user] [COMMAND ...]
#
# NAME is the Debian release (default bookworm); COMMANDs are what runs in the checkout, in
# order (default: ./test.sh ./run.sh). Needs root (debootstrap, chroot, mounts). Environment:
# FRESH_BUILD_DIR (default build-fresh: the root and the logs), ROOT_CACHE (default
# build-package/cache: the pristine roots, shared with scripts/release/check-packages.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$PWD

RELEASE=bookworm
AS_USER=0
while [ $# -gt 0 ]; do
  case $1 in
    --release)
      [ -n "${2:-}" ] || { echo "fresh-machine: --release needs a Debian release name" >&2; exit 2; }
      RELEASE=$2
      shift 2 ;;
    --user) AS_USER=1; shift ;;
    *) break ;;
  esac
done
commands=("$@")
[ ${#commands[@]} -gt 0 ] || commands=(./test.sh ./run.sh)

WORK=${FRESH_BUILD_DIR:-build-fresh}
case $WORK in /*) ;; *) WORK=$TOP/$WORK ;; esac
ROOT_DIR=$WORK/root
ROOT_CACHE=${ROOT_CACHE:-build-package/cache}
case $ROOT_CACHE in /*) ;; *) ROOT_CACHE=$TOP/$ROOT_CACHE ;; esac
NEWCOMER=root
HOME_IN_ROOT=/root
if [ $AS_USER = 1 ]; then
  NEWCOMER=newcomer
  HOME_IN_ROOT=/home/$NEWCOMER
fi
CHECKOUT=$HOME_IN_ROOT/spaceflight

SAY_AS=fresh-machine
source scripts/lib/say.sh
source scripts/lib/exit.sh

[ "$(id -u)" = 0 ] || fail "run as root: the check makes a chroot and mounts into it"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  fail "$TOP is not a git checkout: the check copies the files git tracks"
bash scripts/install-packages.sh debootstrap || fail "cannot install debootstrap"

source scripts/lib/debian-root.sh
at_exit 'root_release || exit 1'

t_all=$SECONDS
mkdir -p "$WORK"
fresh_root "$RELEASE" || fail "no clean $RELEASE root (reason above)"
say "clean $RELEASE root from $ROOT_FROM in $ROOT_SECONDS s"

# The user of a machine they set up: an account of their own that may use sudo. The package
# lists sudo's install fetched go again: the newcomer's first apt-get has none, as on a fresh
# machine. The machine's name resolves, as a booted one's does (else sudo complains of it).
if [ $AS_USER = 1 ]; then
  t0=$SECONDS
  chroot "$ROOT_DIR" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
    sh -c 'apt-get update -qq && apt-get install -y -qq --no-install-recommends sudo &&
      apt-get clean && rm -rf /var/lib/apt/lists/*' >"$WORK/sudo.log" 2>&1 ||
    { tail -20 "$WORK/sudo.log" >&2; fail "cannot install sudo in the root (log above, in $WORK/sudo.log)"; }
  chroot "$ROOT_DIR" useradd -m -s /bin/bash "$NEWCOMER" || fail "cannot add the user $NEWCOMER"
  echo "$NEWCOMER ALL=(ALL:ALL) NOPASSWD: ALL" >"$ROOT_DIR/etc/sudoers.d/$NEWCOMER"
  chmod 440 "$ROOT_DIR/etc/sudoers.d/$NEWCOMER"
  echo "127.0.1.1 $(hostname)" >>"$ROOT_DIR/etc/hosts"
  say "user $NEWCOMER with sudo in $((SECONDS - t0)) s"
fi

# The checkout as a clone gives it: tracked files and new ones git does not ignore, as they are
# in the working tree (modes kept); nothing that a build left.
mkdir -p "$ROOT_DIR$CHECKOUT"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -C "$ROOT_DIR$CHECKOUT" -xf - ||
  fail "cannot copy the checkout into the root"
[ $AS_USER = 0 ] || chroot "$ROOT_DIR" chown -R "$NEWCOMER:" "$CHECKOUT"
say "checkout copied to $CHECKOUT: $(find "$ROOT_DIR$CHECKOUT" -type f | wc -l) files"

# What a booted machine has: its own process and system views, devices, and an empty /tmp and
# /dev/shm (never the host's: nothing of other runs is seen or left there).
root_mount proc /proc
root_mount sysfs /sys
root_bind /dev /dev
root_mount tmpfs /dev/shm mode=1777
root_mount tmpfs /tmp mode=1777

newcomer() {
  local path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  [ $AS_USER = 0 ] || path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
  chroot --userspec="$NEWCOMER:$NEWCOMER" "$ROOT_DIR" /usr/bin/env -i HOME="$HOME_IN_ROOT" \
    USER="$NEWCOMER" LOGNAME="$NEWCOMER" SHELL=/bin/bash PATH="$path" \
    /bin/bash -c 'cd "$1" && exec "$2"' newcomer "$CHECKOUT" "$1"
}

report=()
for command in "${commands[@]}"; do
  log=$WORK/${command##*/}.log
  t0=$SECONDS
  say "running $command in $CHECKOUT (output also in $log)"
  # In the background, so that an interrupt ends the wait at once (the exit then ends every
  # process in the root, apt-get's too, and unmounts) instead of waiting for the command; with
  # pipefail the wait gives the command's status, not tee's.
  newcomer "$command" 2>&1 | tee "$log" &
  wait $! && status=0 || status=$?
  [ "$status" = 0 ] || fail "$command ended with exit code $status on a fresh $RELEASE machine (output above, in $log)"
  case $command in
    ./test.sh)
      grep -q '^100% tests passed, 0 tests failed out of [0-9]' "$log" ||
        fail "./test.sh ended with 0 but did not report a full pass (output in $log)" ;;
    ./run.sh)
      grep -q '^  .*/ScreenShot[0-9]*\.bmp  (PNG: ' "$log" ||
        fail "./run.sh ended with 0 but its demo named no screenshot (output in $log)" ;;
  esac
  report+=("$command $((SECONDS - t0)) s")
  say "$command passed ($((SECONDS - t0)) s)"
done
say "PASS on a fresh $RELEASE machine as $NEWCOMER: root $ROOT_SECONDS s ($ROOT_FROM), $(IFS=,; echo "${report[*]}" | sed 's/,/, /g'); $((SECONDS - t_all)) s in all"
