# Clocks and figures of the scripts and tests that source this file.
#   now_ms      the wall clock in milliseconds
#   cpu_ticks   the CPU time (user + system, from /proc) used by the process $pid, in clock
#               ticks (getconf CLK_TCK a second)
#   median      the median of the numbers on stdin, one a line
declare -F now_ms >/dev/null && return 0

now_ms() { local now=${EPOCHREALTIME/./}; echo $(( now / 1000 )); }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
