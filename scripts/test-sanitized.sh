#!/usr/bin/env bash
# Builds the program, its layer, tests and tools with AddressSanitizer and UndefinedBehavior-
# Sanitizer (leak checking on) into build-asan/, checks that the sanitizers report, then runs the
# whole test suite there under a private Xvfb. Fails on any failed test and on any sanitizer
# report in any test's output. Usage: scripts/test-sanitized.sh [extra ctest arguments ...]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=build-asan
source scripts/lib/say.sh
source scripts/lib/exit.sh

# A report ends the process with this code: never 0, and not the 1 of a start-up failure.
report_code=86
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:abort_on_error=0:exitcode=$report_code:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=$report_code"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0"
export LIBGL_ALWAYS_SOFTWARE="${LIBGL_ALWAYS_SOFTWARE:-1}"

scripts/install-deps.sh
# The build runs sanitized programs too (the asset generator, the tests' listing): same options.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPACEFLIGHT_SANITIZE=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# expect_report FAULT TEXT: the probe with that fault ends with the report code and says TEXT.
scratch_dir work
probe_log=$work/probe.log
suite_log=$work/suite.xml
expect_report() {
  local code=0
  "$build/tests/sanitizer_probe" "$1" 2>"$probe_log" || code=$?
  if [ "$code" != "$report_code" ] || ! grep -q "$2" "$probe_log"; then
    sed 's/^/  probe: /' "$probe_log" >&2
    fail "a $1 was not reported (exit code $code, not $report_code): the sanitizers are not live here"
  fi
}
"$build/tests/sanitizer_probe" none ||
  fail "the probe fails without a fault: see the lines above"
expect_report leak "ERROR: LeakSanitizer: detected memory leaks"
expect_report overflow "ERROR: AddressSanitizer: heap-buffer-overflow"
expect_report undefined "runtime error: signed integer overflow"

code=0
scripts/with-display.sh ctest --test-dir "$build" --output-on-failure \
  -j"$(( $(nproc) < 8 ? $(nproc) : 8 ))" --output-junit "$suite_log" "$@" || code=$?
# Every test's output, passed ones included: a report that no test turned into a failure.
reported=$(grep -cE "ERROR: (Address|Leak)Sanitizer|runtime error: |SUMMARY: UndefinedBehaviorSanitizer" "$suite_log" || true)
if [ "$reported" != 0 ]; then
  fail "$reported sanitizer report lines in the suite's output ($build/Testing/Temporary/LastTest.log has them in full)"
fi
[ "$code" = 0 ] || { echo "test-sanitized: the sanitized suite failed (see the tests above)" >&2; exit "$code"; }
say "the whole suite passed under ASan+UBSan with leak checking, with no report"
