#!/usr/bin/env bash
# Each of the nine asset files, replaced in turn by each kind of bad file a player may drop in,
# ends start-up one of two ways: it loads (the window appears), or the program exits with code 1
# and exactly one line on stderr naming the file, within 10 s and under 1 GB of memory. Prints
# the table of what every case did.
source "$(dirname "$0")/lib.sh"

fixtures=$(cd "$(dirname "$0")/../fixtures" && pwd)
assets=(inverse_ball_billboard.x inverse_ball3.x Ship1.x Dust_Lo.x images/starfield3.png
        images/galaxy_core.jpg images/galaxyclean.jpg images/shipshade.jpg images/dustcloud.jpg)
kinds=(missing empty truncated random-bytes other-format directory unreadable huge crafted)
# Root reads every file whatever its mode: the program runs without that power.
runner=()
[ "$(id -u)" = 0 ] && runner=(setpriv --bounding-set=-dac_override,-dac_read_search)

# make_case ASSET KIND: a fresh folder of links to the assets, ASSET replaced by the KIND of bad
# file. Prints what the program must do: "loads" or "fails".
make_case() {
  local asset=$1 kind=$2 real="$run_dir/$1"
  local case_dir="$work/case" target="$work/case/$1" format=${1##*.}
  rm -rf "$case_dir"
  mkdir -p "$case_dir/images"
  for a in "${assets[@]}"; do [ "$a" = "$asset" ] || ln -s "$run_dir/$a" "$case_dir/$a"; done
  local expect=fails
  case $kind in
    missing) ;;
    empty) : >"$target" ;;
    truncated) head -c $(( $(stat -c %s "$real") / 2 )) "$real" >"$target" ;;
    random-bytes) head -c 4096 /dev/urandom >"$target" ;;
    other-format)
      case $format in
        x) cp "$fixtures/not_a_mesh.obj" "$target" ;;
        png) cp "$run_dir/images/dustcloud.jpg" "$target"; expect=loads ;;
        jpg) cp "$run_dir/images/starfield3.png" "$target"; expect=loads ;;
      esac ;;
    directory) mkdir "$target" ;;
    unreadable) cp "$real" "$target"; chmod 000 "$target" ;;
    huge)
      case $asset in
        *.x) cp "$fixtures/huge_counts.x" "$target" ;;
        *.png) cp "$fixtures/images/huge.png" "$target" ;;
        images/shipshade.jpg|images/dustcloud.jpg) cp "$fixtures/images/tall.jpg" "$target" ;;
        *) cp "$fixtures/images/huge.jpg" "$target" ;;
      esac ;;
    crafted)
      case $format in
        x) cp "$fixtures/crash_importer.x" "$target" ;;
        png) cp "$fixtures/images/chunk_claims_16mb.png" "$target" ;;
        jpg) cp "$fixtures/images/bad_huffman.jpg" "$target" ;;
      esac ;;
  esac
  echo "$expect"
}

# run_failing ASSET: runs the program to its end (15 s at most) and prints the outcome, or a
# line starting "WRONG" when the run broke a rule.
run_failing() {
  local asset=$1
  rm -f "$work/time.txt" "$work/stderr.log"
  (cd "$work/case" && exec "${runner[@]}" /usr/bin/time -f "%e %M" -o "$work/time.txt" \
    "$program" 2>"$work/stderr.log" >/dev/null) &
  pid=$!
  local code=""
  for _ in $(seq 1 150); do
    if ! kill -0 "$pid" 2>/dev/null; then code=0; wait "$pid" || code=$?; break; fi
    sleep 0.1
  done
  if [ -z "$code" ]; then echo "WRONG: still running after 15 s"; return; fi
  pid=""
  local seconds kilobytes lines line
  read -r seconds kilobytes < <(grep -E '^[0-9.]+ [0-9]+$' "$work/time.txt" | tail -n 1)
  lines=$(grep -c . "$work/stderr.log" || true)
  line=$(head -n 1 "$work/stderr.log")
  local wrong=""
  [ "$code" = 1 ] || wrong="exit code $code;"
  [ "$lines" = 1 ] || wrong="$wrong $lines lines on stderr;"
  [[ "$line" == "spaceflight: cannot load $asset: "* ]] || wrong="$wrong the line does not name $asset;"
  awk -v s="${seconds:-99}" 'BEGIN { exit !(s < 10) }' || wrong="$wrong ${seconds:-?} s;"
  [ "${kilobytes:-9999999}" -lt 1048576 ] || wrong="$wrong ${kilobytes:-?} kB;"
  local reason=${line#"spaceflight: cannot load $asset: "}
  reason=${reason% (the build writes*}
  if [ -n "$wrong" ]; then
    echo "WRONG: $wrong [$line]"
  else
    echo "exit 1, one line, ${seconds} s, $(( kilobytes / 1024 )) MB: $reason"
  fi
}

# run_loading: the program shows its window (15 s at most) with nothing on stderr.
run_loading() {
  rm -f "$work/stderr.log"
  (cd "$work/case" && exec "$program" 2>"$work/stderr.log" >/dev/null) &
  pid=$!
  for _ in $(seq 1 150); do
    if xdotool search --onlyvisible --name "^Our Direct3D Program$" >/dev/null 2>&1; then
      kill -9 "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      pid=""
      if [ -s "$work/stderr.log" ]; then echo "WRONG: loaded, but said: $(head -n 1 "$work/stderr.log")"
      else echo "loads"; fi
      return
    fi
    kill -0 "$pid" 2>/dev/null || { pid=""; echo "WRONG: ended: $(head -n 1 "$work/stderr.log")"; return; }
    sleep 0.1
  done
  echo "WRONG: no window within 15 s"
}

wrong=0
printf '%-26s %-13s %s\n' "asset" "replaced by" "what the program does"
for asset in "${assets[@]}"; do
  for kind in "${kinds[@]}"; do
    expect=$(make_case "$asset" "$kind")
    if [ "$expect" = loads ]; then outcome=$(run_loading); else outcome=$(run_failing "$asset"); fi
    printf '%-26s %-13s %s\n' "$asset" "$kind" "$outcome"
    [[ "$outcome" == WRONG* ]] && wrong=$((wrong + 1))
  done
done
[ "$wrong" = 0 ] || fail "$wrong of the cases above broke the rule"
echo "every case loads or stops with one line naming the file"
