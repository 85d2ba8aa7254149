# Real X input that is let go of on every way out (the X server does not reset between runs:
# nothing may stay held for the next one).
#   press INPUT / release INPUT   an xdotool key or button going down and up ("keydown a",
#                                 "mousedown 3"), remembered while it is held
#   release_held                  lets go of whatever is still held
declare -F release_held >/dev/null && return 0
source "$(dirname "${BASH_SOURCE[0]}")/exit.sh"
held=()

press() { xdotool "$1" "$2"; held+=("${1/down/up} $2"); }

release() {
  local rest=() input
  xdotool "${1/down/up}" "$2"
  for input in ${held[@]+"${held[@]}"}; do [ "$input" = "${1/down/up} $2" ] || rest+=("$input"); done
  held=(${rest[@]+"${rest[@]}"})
}

release_held() {
  local input
  # shellcheck disable=SC2086
  for input in ${held[@]+"${held[@]}"}; do xdotool $input 2>/dev/null || true; done
  held=()
}
at_exit release_held
