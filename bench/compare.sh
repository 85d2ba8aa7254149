#!/usr/bin/env bash
# The benchmark's table in one run: this build against an earlier one and the plain OpenGL
# yardstick in its plain and its least-work form, taken in turns (ours, before, plain, least,
# ours, ...) on private Xvfb screens with a black root, one of each size asked for, the sizes
# too taken in turns within each run, so that all see the machine alike. Prints, for each
# screen, each figure's median and spread (min..max) over the runs and the median of the
# ratios of the runs taken together; then each program's frame on each larger screen against
# its frame on the first, paired the same way.
#
#   bash bench/compare.sh [--before BUILD] [--runs N] [--cpus 0-5] [--screens "800x600 1920x1080"]
#     --before BUILD   the earlier build folder (its run/ and bench/frame_bench); none: ours and
#                      plain alone
#     --runs N         runs of each (default 5)
#     --cpus LIST      taskset's processor list for the frame figures (default 0-5)
#     --screens LIST   the screen sizes (default "800x600 1920x1080"): the program's full-screen
#                      window takes the screen's size, its 800x600 picture scaled to fit where
#                      the screen is of another size, and so does the yardstick's
# Figures: frame wall time in flight (the ship at rest, and yawing by the same angle each
# frame), its main-thread CPU time and the CPU time of all its threads (frame_bench 300;
# plain_gl 300 and PLAIN_GL_FORM=least plain_gl 300, which draw the scene of our frame in
# flight, as frame_bench writes it, and a load like our text overlay's);
# the backdrop alone (clear, the two spheres, the show); the fragment-shader invocations of both;
# the main thread's CPU time per dust draw (ours); the peak resident memory of the benchmark
# process; exec to the first frame on the screen with a warm shader cache and with none
# (screen_watch, all processors); the resident and proportional memory of the program and
# every process it started, 3 s into its flight.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OURS=$ROOT/build
BEFORE=
RUNS=5
CPUS=0-5
SCREENS="800x600 1920x1080"
while [ $# -gt 0 ]; do
    case $1 in
        --before) BEFORE=$(cd "$2" && pwd); shift ;;
        --runs) RUNS=$2; shift ;;
        --cpus) CPUS=$2; shift ;;
        --screens) SCREENS=$2; shift ;;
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
# One private server per screen size, each with its display, cookie, process and folder.
declare -A SCREEN_DISPLAY SCREEN_AUTH SCREEN_PID SCREEN_DIR
stop_screens() {
    for screen in "${!SCREEN_PID[@]}"; do
        XVFB_PID=${SCREEN_PID[$screen]} XVFB_DIR=${SCREEN_DIR[$screen]} stop_xvfb
    done
}
trap 'stop_screens; rm -rf "$WORK"' EXIT
for screen in $SCREENS; do
    case $screen in
        [0-9]*x[0-9]*) ;;
        *) echo "compare: screen size $screen is not WIDTHxHEIGHT" >&2; exit 2 ;;
    esac
    XVFB_SCREEN=${screen}x24 start_xvfb "$WORK/xvfb.$screen.log" -br ||
        { echo "compare: cannot start Xvfb for the $screen screen" >&2; exit 1; }
    SCREEN_DISPLAY[$screen]=$DISPLAY
    SCREEN_AUTH[$screen]=$XAUTHORITY
    SCREEN_PID[$screen]=$XVFB_PID
    SCREEN_DIR[$screen]=$XVFB_DIR
    XVFB_PID=
    XVFB_DIR=
done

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
last() { { grep -m1 -E "$1" || true; } | awk '{print $NF}'; }
record() { if [ -n "$2" ]; then echo "$2" >>"$WORK/$1"; fi; }

names=(ours)
[ -n "$BEFORE" ] && names+=(before)
names+=(plain least)
for run in $(seq "$RUNS"); do
    for screen in $SCREENS; do
        export DISPLAY=${SCREEN_DISPLAY[$screen]} XAUTHORITY=${SCREEN_AUTH[$screen]}
        for who in "${names[@]}"; do
            key=$screen.$who
            case $who in
                ours) dir=$OURS/run; bench=$OURS/bench/frame_bench ;;
                before) dir=$BEFORE/run; bench=$BEFORE/bench/frame_bench ;;
                plain | least) dir=$OURS/run; bench= ;;
            esac
            if [ -n "$bench" ]; then
                # Ours writes the scene both forms of the yardstick draw.
                scene=
                [ "$who" = ours ] && scene=$WORK/scene.txt
                out=$(cd "$dir" && PLAIN_GL_SCENE=$scene taskset -c "$CPUS" "$bench" 300 2>&1)
                record "$key.wall" "$(echo "$out" | field 'frame, wall time  ')"
                record "$key.cpu" "$(echo "$out" | field 'frame, main-thread CPU time')"
                record "$key.allcpu" "$(echo "$out" | field 'frame, CPU time of all threads')"
                record "$key.yaw" "$(echo "$out" | field 'frame yawing, wall time')"
                record "$key.yawcpu" "$(echo "$out" | field 'frame yawing, CPU of all threads')"
                record "$key.backdrop" "$(echo "$out" | field 'backdrop alone (clear')"
                record "$key.fragments" "$(echo "$out" | last '^  frame +[0-9]+$')"
                record "$key.backdropfragments" "$(echo "$out" | last '^  backdrop alone +[0-9]+$')"
                record "$key.perdraw" "$(echo "$out" | { grep -m1 'main-thread CPU per dust draw' || true; } | awk '{print $6}')"
                program=("$dir/spaceflight")
            else
                out=$(cd "$dir" && PLAIN_GL_FORM=$who PLAIN_GL_SCENE=$WORK/scene.txt taskset -c "$CPUS" \
                    "$OURS/bench/plain_gl" 300 2>&1)
                record "$key.wall" "$(echo "$out" | field 'frame wall time')"
                record "$key.cpu" "$(echo "$out" | field 'frame main-thread CPU')"
                record "$key.allcpu" "$(echo "$out" | field 'frame CPU time of all threads')"
                record "$key.yaw" "$(echo "$out" | field 'frame yawing, wall time')"
                record "$key.yawcpu" "$(echo "$out" | field 'frame yawing, CPU time of all threads')"
                record "$key.backdrop" "$(echo "$out" | field 'backdrop alone, frame wall time')"
                record "$key.fragments" "$(echo "$out" | last 'invocations per frame')"
                record "$key.backdropfragments" "$(echo "$out" | last 'invocations, backdrop alone')"
                program=("$OURS/bench/plain_gl" 100000 24000 shown)
            fi
            record "$key.peak" "$(echo "$out" | { grep -m1 'peak resident memory' || true; } | awk '{print $4}')"
            # Start-up and memory are the plain program's alike in both its forms.
            [ "$who" = least ] && continue
            warm=$(cd "$dir" && "$OURS/bench/screen_watch" "${program[@]}" | awk '{print $5}')
            cold=$(cd "$dir" && MESA_SHADER_CACHE_DISABLE=true "$OURS/bench/screen_watch" "${program[@]}" |
                awk '{print $5}')
            record "$key.screen" "$warm"
            record "$key.screencold" "$cold"
            read -r rss pss <<<"$(memory_in_flight "$dir" "${program[@]}")"
            record "$key.rss" "$rss"
            record "$key.pss" "$pss"
        done
    done
done

# median FILE; spread FILE; ratio A B: the median of the ratios of the runs' pairs.
median() { sort -g "$1" | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
spread() { sort -g "$1" | awk 'NR==1{lo=$1} {hi=$1} END{printf "%s..%s", lo, hi}'; }
ratio() {
    [ -s "$WORK/$1" ] && [ -s "$WORK/$2" ] || { echo "-"; return; }
    paste "$WORK/$1" "$WORK/$2" | awk '$1 != "" && $2 != "" && $2 != 0 {print $1/$2}' >"$WORK/ratio"
    [ -s "$WORK/ratio" ] || { echo "-"; return; }
    printf "%.2f" "$(median "$WORK/ratio")"
}
cell() {
    if [ -s "$WORK/$1" ]; then echo "$(median "$WORK/$1") ($(spread "$WORK/$1"))"; else echo "-"; fi
}
echo "compare: $RUNS runs each, frames on processors $CPUS, $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"
for screen in $SCREENS; do
    echo
    echo "screen $screen:"
    printf "%-44s %22s %22s %22s %22s %8s %8s %8s\n" figure ours before plain least \
        ours/bef ours/pl ours/lst
    for figure in wall cpu allcpu yaw yawcpu backdrop fragments backdropfragments perdraw peak screen \
        screencold rss pss; do
        case $figure in
            wall) label="frame in flight, wall (ms)" ;;
            cpu) label="frame, main-thread CPU (ms)" ;;
            allcpu) label="frame, CPU of all threads (ms)" ;;
            yaw) label="frame yawing, wall (ms)" ;;
            yawcpu) label="frame yawing, CPU of all threads (ms)" ;;
            backdrop) label="backdrop alone, wall (ms)" ;;
            fragments) label="fragment-shader invocations, frame" ;;
            backdropfragments) label="fragment-shader invocations, backdrop" ;;
            perdraw) label="main-thread CPU per dust draw (us)" ;;
            peak) label="peak resident, benchmark process (MB)" ;;
            screen) label="exec to first frame on screen, warm (ms)" ;;
            screencold) label="the same, no shader cache (ms)" ;;
            rss) label="all processes, resident in flight (MB)" ;;
            pss) label="all processes, proportional in flight (MB)" ;;
        esac
        k=$screen
        printf "%-44s %22s %22s %22s %22s %8s %8s %8s\n" "$label" "$(cell "$k.ours.$figure")" \
            "$(cell "$k.before.$figure")" "$(cell "$k.plain.$figure")" \
            "$(cell "$k.least.$figure")" "$(ratio "$k.ours.$figure" "$k.before.$figure")" \
            "$(ratio "$k.ours.$figure" "$k.plain.$figure")" \
            "$(ratio "$k.ours.$figure" "$k.least.$figure")"
    done
done
first=${SCREENS%% *}
for screen in $SCREENS; do
    [ "$screen" = "$first" ] && continue
    echo
    echo "on $screen against the same program's on $first (medians of paired ratios):"
    for who in "${names[@]}"; do
        printf "  %-8s frame in flight %s, yawing %s\n" "$who" \
            "$(ratio "$screen.$who.wall" "$first.$who.wall")" \
            "$(ratio "$screen.$who.yaw" "$first.$who.yaw")"
    done
done
