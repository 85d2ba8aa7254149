# A clean Debian root for the scripts that source this file, and the mounts a program in it
# needs, undone on every exit path.
#
# The caller sets ROOT_DIR (the folder the root is unpacked into; nothing else may live there)
# and ROOT_CACHE (where the pristine roots are kept between runs).
#
# fresh_root RELEASE: a fresh root of Debian RELEASE (bookworm, trixie, ...) in ROOT_DIR: unpacked
#   from ROOT_CACHE/RELEASE-minbase.tar, or made by debootstrap (variant minbase, from
#   ROOT_MIRROR, default deb.debian.org) when that tarball is missing, which then keeps the
#   pristine root there and nothing else (its log goes beside ROOT_DIR). A release this
#   debootstrap has no script for (forky on Debian 12's) is made with the unstable one. It gets
#   the host's resolver, starts no services, and its apt takes Release files past their
#   Valid-Until (testing's and unstable's can be, on a machine whose clock is ahead; a root made
#   for a check only). Sets ROOT_SECONDS to the time it took and ROOT_FROM to "cache" or
#   "debootstrap".
# root_mount TYPE TARGET [OPTIONS]: a file system of its own (proc, sysfs, tmpfs) at TARGET in
#   the root. root_bind SOURCE TARGET: the host's SOURCE (and what is mounted below it) there.
# root_release: ends every process whose root is ROOT_DIR and undoes the mounts, last first;
#   returns 1, listing them, when a mount under ROOT_DIR remains. Call it from an EXIT trap.
# Each returns 1 with a one-line reason on stderr when it fails.
ROOT_MOUNTS=()
ROOT_SECONDS=0
ROOT_FROM=
ROOT_MIRROR=${ROOT_MIRROR:-http://deb.debian.org/debian}

root_mounted() { findmnt -rn -o TARGET | grep -F "$ROOT_DIR/" || true; }

fresh_root() {
  local release=$1 t0=$SECONDS tarball=$ROOT_CACHE/$1-minbase.tar log=${ROOT_DIR%/*}/debootstrap.log
  if [ -n "$(root_mounted)" ]; then
    echo "root: mounts remain under $ROOT_DIR from an earlier run: unmount them first" >&2
    return 1
  fi
  rm -rf "$ROOT_DIR"
  mkdir -p "$ROOT_DIR" "$ROOT_CACHE"
  if [ -f "$tarball" ]; then
    tar -C "$ROOT_DIR" -xf "$tarball" ||
      { echo "root: cannot unpack $tarball: delete it to make a new one" >&2; return 1; }
    ROOT_FROM=cache
  else
    local script=()
    [ -e "/usr/share/debootstrap/scripts/$release" ] || script=(/usr/share/debootstrap/scripts/sid)
    if ! debootstrap --variant=minbase "$release" "$ROOT_DIR" "$ROOT_MIRROR" ${script[@]+"${script[@]}"} \
        >"$log" 2>&1; then
      tail -20 "$log" >&2
      echo "root: debootstrap of $release from $ROOT_MIRROR failed (log above, in $log)" >&2
      return 1
    fi
    tar -C "$ROOT_DIR" -cf "$tarball.part" . && mv "$tarball.part" "$tarball"
    ROOT_FROM=debootstrap
  fi
  cp /etc/resolv.conf "$ROOT_DIR/etc/resolv.conf"
  echo 'Acquire::Check-Valid-Until "false";' >"$ROOT_DIR/etc/apt/apt.conf.d/99check-root"
  # No services start inside the root.
  printf '#!/bin/sh\nexit 101\n' >"$ROOT_DIR/usr/sbin/policy-rc.d"
  chmod 755 "$ROOT_DIR/usr/sbin/policy-rc.d"
  ROOT_SECONDS=$((SECONDS - t0))
}

root_mount() {
  mkdir -p "$ROOT_DIR$2"
  mount -t "$1" ${3:+-o "$3"} "$1" "$ROOT_DIR$2" ||
    { echo "root: cannot mount $1 on $ROOT_DIR$2" >&2; return 1; }
  ROOT_MOUNTS+=("$ROOT_DIR$2")
}

root_bind() {
  mkdir -p "$ROOT_DIR$2"
  mount --rbind "$1" "$ROOT_DIR$2" || { echo "root: cannot bind $1 on $ROOT_DIR$2" >&2; return 1; }
  ROOT_MOUNTS+=("$ROOT_DIR$2")
  # What the root mounts below it stays its own, and an unmount there leaves the host's alone.
  mount --make-rslave "$ROOT_DIR$2"
}

root_release() {
  local - pid i
  set +e
  for pid in /proc/[0-9]*; do
    [ "$(readlink "$pid/root" 2>/dev/null)" = "$ROOT_DIR" ] && kill -9 "${pid#/proc/}" 2>/dev/null
  done
  for ((i = ${#ROOT_MOUNTS[@]} - 1; i >= 0; i--)); do
    umount -R "${ROOT_MOUNTS[i]}" 2>/dev/null || umount -R -l "${ROOT_MOUNTS[i]}"
  done
  ROOT_MOUNTS=()
  if [ -n "$(root_mounted)" ]; then
    echo "root: mounts remain under $ROOT_DIR:" >&2
    root_mounted >&2
    return 1
  fi
  return 0
}
