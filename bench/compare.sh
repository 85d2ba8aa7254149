#!/usr/bin/env bash
# The benchmark's table in one run: this build against an earlier one and the plain OpenGL
# yardstick, taken in turns (ours, before, plain, ours, ...) on a private Xvfb with a black root,
# so that the three see the machine alike. Prints each figure's median and spread (min..max)
# over the runs and the median of the ratios of the runs taken together.
#
#   bash bench/compare.sh [--before BUILD] [--runs N] [--cpus 0-5]
#     --before BUILD   the earlier build folder (its run/ and bench/frame_bench); none: ours and
#                      plain alone
#     --runs N         runs of each (default 5)
#     --cpus LIST      taskset's processor list for the frame figures (default 0-5)
# Figures: frame wall time in flight, its main-thread CPU time and the CPU time of all its
# threads (frame_bench 300, plain_gl 300, which draws the scene of our frame in flight, as
# frame_bench writes it); the main thread's CPU time per dust draw (ours); exec to the first frame on the screen
# with a warm shader cache and with none (screen_watch, all processors); the resident and
# proportional memory of the program and every process it started, 3 s into its flight.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OURS=$ROOT/build
BEFORE=
RUNS=5
CPUS=0-5
while [ $# -gt 0 ]; do
    case $1 in
        --before) BEFORE=$(cd "$2" && pwd); shift ;;
        --runs) RUNS=$2; shift ;;
        --cpus) CPUS=$2; shift ;;
        *) echo "compare: unknown option $1 (see the top of $0)" >&2; exit 2 ;;
    esac
    shift
done
for file in "$OURS/bench/frame_bench" "$OURS/bench/plain_gl" "$OURS/bench/screen_watch"; do
    [ -x "$file" ] || { echo "compare: $file is missing: build the bench targets" >&2; exit 1; }
done
export LIBGL_ALWAYS_SOFTWARE=1
source scripts/lib/xvfb.sh
WORK=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$WORK"' EXIT
start_xvfb "$WORK/xvfb.log" -br || { echo "compare: cannot start Xvfb" >&2; exit 1; }

# The resident and proportional megabytes of a process and all it started, summed.
tree_memory() {
    local pids=$1 all="" next
    while [ -n "$pids" ]; do
        all="$all $pids"
        next=""
        for p in $pids; do next="$next $(cat /proc/"$p"/task/*/children 2>/dev/null)"; done
        pids=$(echo $next)
    done
    for p in $all; do cat /proc/"$p"/smaps_rollup 2>/dev/null; done |
        awk '$1=="Rss:"{r+=$2} $1=="Pss:"{p+=$2} END{printf "%.1f %.1f\n", r/1024, p/1024}'
}

# memory_in_flight DIR COMMAND...: the tree's memory 3 s after the start.
memory_in_flight() {
    local dir=$1 pid
    shift
    (cd "$dir" && exec "$@" >/dev/null 2>&1) &
    pid=$!
    sleep 3
    tree_memory $pid
    kill -9 $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
}

field() { { grep -m1 "$1" || true; } | sed 's/.*median *\([0-9.]*\).*/\1/'; }
record() { if [ -n "$2" ]; then echo "$2" >>"$WORK/$1"; fi; }

names=(ours)
[ -n "$BEFORE" ] && names+=(before)
names+=(plain)
for run in $(seq "$RUNS"); do
    for who in "${names[@]}"; do
        case $who in
            ours) dir=$OURS/run; bench=$OURS/bench/frame_bench ;;
            before) dir=$BEFORE/run; bench=$BEFORE/bench/frame_bench ;;
            plain) dir=$OURS/run; bench= ;;
        esac
        if [ -n "$bench" ]; then
            out=$(cd "$dir" && PLAIN_GL_SCENE=$WORK/scene.txt taskset -c "$CPUS" "$bench" 300 2>&1)
            record "$who.wall" "$(echo "$out" | field 'frame, wall time  ')"
            record "$who.cpu" "$(echo "$out" | field 'frame, main-thread CPU time')"
            record "$who.allcpu" "$(echo "$out" | field 'frame, CPU time of all threads')"
            perdraw=$(echo "$out" | { grep -m1 'main-thread CPU per dust draw' || true; } | awk '{print $6}')
            if [ -n "$perdraw" ]; then record "$who.perdraw" "$perdraw"; fi
            program=("$dir/spaceflight")
        else
            out=$(cd "$dir" && PLAIN_GL_SCENE=$WORK/scene.txt taskset -c "$CPUS" \
                "$OURS/bench/plain_gl" 300 2>&1)
            record "$who.wall" "$(echo "$out" | field 'frame wall time')"
            record "$who.cpu" "$(echo "$out" | field 'frame main-thread CPU')"
            record "$who.allcpu" "$(echo "$out" | field 'frame CPU time of all threads')"
            program=("$OURS/bench/plain_gl" 100000 24000 shown)
        fi
        warm=$(cd "$dir" && "$OURS/bench/screen_watch" "${program[@]}" | awk '{print $5}')
        cold=$(cd "$dir" && MESA_SHADER_CACHE_DISABLE=true "$OURS/bench/screen_watch" "${program[@]}" |
            awk '{print $5}')
        record "$who.screen" "$warm"
        record "$who.screencold" "$cold"
        read -r rss pss <<<"$(memory_in_flight "$dir" "${program[@]}")"
        record "$who.rss" "$rss"
        record "$who.pss" "$pss"
    done
done

# median FILE; spread FILE; ratio A B: the median of the ratios of the runs' pairs.
median() { sort -g "$1" | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
spread() { sort -g "$1" | awk 'NR==1{lo=$1} {hi=$1} END{printf "%s..%s", lo, hi}'; }
ratio() {
    [ -f "$WORK/$1" ] && [ -f "$WORK/$2" ] || { echo "-"; return; }
    paste "$WORK/$1" "$WORK/$2" | awk '{print $1/$2}' >"$WORK/ratio"
    printf "%.2f" "$(median "$WORK/ratio")"
}
echo "compare: $RUNS runs each, frames on processors $CPUS, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-44s %14s %14s %14s %12s %12s\n" figure ours before plain ours/before ours/plain
for figure in wall cpu allcpu perdraw screen screencold rss pss; do
    case $figure in
        wall) label="frame in flight, wall (ms)" ;;
        cpu) label="frame, main-thread CPU (ms)" ;;
        allcpu) label="frame, CPU of all threads (ms)" ;;
        perdraw) label="main-thread CPU per dust draw (us)" ;;
        screen) label="exec to first frame on screen, warm (ms)" ;;
        screencold) label="the same, no shader cache (ms)" ;;
        rss) label="all processes, resident in flight (MB)" ;;
        pss) label="all processes, proportional in flight (MB)" ;;
    esac
    cells=()
    for who in ours before plain; do
        if [ -s "$WORK/$who.$figure" ]; then
            cells+=("$(median "$WORK/$who.$figure") ($(spread "$WORK/$who.$figure"))")
        else
            cells+=("-")
        fi
    done
    printf "%-44s %14s %14s %14s %12s %12s\n" "$label" "${cells[0]}" "${cells[1]}" "${cells[2]}" \
        "$(ratio ours.$figure before.$figure)" "$(ratio ours.$figure plain.$figure)"
done
