# Clocks of the scripts and tests that source this file.
#   now_ms      the wall clock in milliseconds
#   cpu_ticks   the CPU time (user + system, from /proc) used by the process $pid, in clock
#               ticks (getconf CLK_TCK a second)
declare -F now_ms >/dev/null && return 0

now_ms() { local now=${EPOCHREALTIME/./}; echo $(( now / 1000 )); }

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
