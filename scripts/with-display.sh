#!/usr/bin/env bash
# Runs a command with an X display: the current one, or a private Xvfb of its own (see
# scripts/lib/xvfb.sh: 800x600x24 unless XVFB_SCREEN says otherwise) that ends with the command.
# Usage: scripts/with-display.sh command [args ...]
set -euo pipefail
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$@"
fi
source "$(dirname "$0")/lib/say.sh"
source "$(dirname "$0")/lib/exit.sh"
source "$(dirname "$0")/lib/xvfb.sh"
scratch_dir work
at_exit stop_xvfb
start_xvfb "$work/xvfb.log" || fail "cannot start Xvfb: $(cat "$work/xvfb.log")"
"$@"
