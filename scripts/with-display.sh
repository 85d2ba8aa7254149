#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb of its own (see
# scripts/xvfb.sh: 800x600x24 unless XVFB_SCREEN says otherwise) that ends with the command.
# Usage: scripts/with-display.sh command [args ...]
set -euo pipefail
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$@"
fi
source "$(dirname "$0")/xvfb.sh"
log=$(mktemp)
trap 'stop_xvfb; rm -f "$log"' EXIT
start_xvfb "$log" || { echo "with-display: cannot start Xvfb (see $log)" >&2; exit 1; }
"$@"
