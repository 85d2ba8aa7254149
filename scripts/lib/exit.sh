# Clean-up on every way out. at_exit COMMAND... queues a step (once: a step already queued stays
# where it is); on exit the steps run last queued first, each whatever the others did, so a
# script lets go of things in the reverse order of taking them (a program before the X server it
# draws on, a mount before its folder).
declare -F at_exit >/dev/null && return 0
_exit_steps=()

at_exit() {
  local step
  for step in ${_exit_steps[@]+"${_exit_steps[@]}"}; do [ "$step" != "$*" ] || return 0; done
  _exit_steps+=("$*")
  trap _run_exit_steps EXIT
  trap 'exit 130' INT TERM
}

_run_exit_steps() {
  local i
  set +e
  for ((i = ${#_exit_steps[@]} - 1; i >= 0; i--)); do eval "${_exit_steps[i]}"; done
}

# scratch_dir NAME: a new temporary folder in $NAME, removed on exit.
scratch_dir() {
  local dir
  dir=$(mktemp -d)
  printf -v "$1" '%s' "$dir"
  at_exit rm -rf "'$dir'"
}
