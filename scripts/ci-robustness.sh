#!/usr/bin/env bash
# The robustness run (docs/robustness.md), after the ordinary test suite:
#   asan  the whole test suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   tsan  the client socket and sender tests (tests/core, tests/send) and the
#         fuzz corpus replay under ThreadSanitizer
#   fuzz  each libFuzzer target for a bounded time, from its committed corpus,
#         as many at once as there are jobs
# Any sanitizer report, from a test or from a program a test started
# (rescue-peer, rescue-send), and any fuzzer finding fails the run.
#
#   scripts/ci-robustness.sh              all three, in that order
#   scripts/ci-robustness.sh tsan fuzz    just those
#   FUZZ_SECONDS=600 scripts/ci-robustness.sh fuzz   fuzz for longer (default 60 per target)
set -uo pipefail
cd "$(dirname "$0")/.."

JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
# Long enough for length fields above the client's 8192-byte buffer, and for
# several whole data messages to the peer.
FUZZ_MAX_LEN=20000
FUZZ_TARGETS=(client_receive peer_session framing)
FUZZ_DICT=$PWD/tests/fuzz/rescue.dict
SUPPRESSIONS=$PWD/scripts/sanitizers
LSAN_RUN_OPTIONS="suppressions=$SUPPRESSIONS/lsan.supp:print_suppressions=0"
TSAN_RUN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$SUPPRESSIONS/tsan.supp"
export QT_QPA_PLATFORM=offscreen

steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(asan tsan fuzz)
failed=()
summary=()

note() { printf '\n=== %s\n' "$*"; }
elapsed() { echo "$(( $(date +%s) - $1 ))s"; }

configure() {
    [ -f "build/$1/build.ninja" ] || cmake --preset "$1" || return 1
}

# Sanitizer reports are written to files, one per reporting process, so that a
# report from a child process is not lost in a test's captured output.
fresh_report_dir() {
    rm -rf "$1" && mkdir -p "$1"
}
check_reports() { # dir what
    local files
    files=$(find "$1" -type f 2>/dev/null | sort)
    if [ -n "$files" ]; then
        echo "--- sanitizer reports of the $2 run:"
        for f in $files; do echo "--- $f"; cat "$f"; done
        return 1
    fi
    echo "no sanitizer reports in the $2 run"
}

run_asan() {
    local t0 reports=$PWD/build/asan/sanitizer-reports status=0
    t0=$(date +%s)
    note "AddressSanitizer + UndefinedBehaviorSanitizer: whole test suite (build/asan)"
    configure asan && cmake --build --preset asan -j "$JOBS" || return 1
    fresh_report_dir "$reports"
    ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1" \
    UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1" \
    LSAN_OPTIONS="$LSAN_RUN_OPTIONS" \
        ctest --preset asan -j "$JOBS" || status=1
    check_reports "$reports" asan || status=1
    summary+=("asan: $( [ $status -eq 0 ] && echo pass || echo FAIL ) in $(elapsed "$t0")")
    return $status
}

run_tsan() {
    local t0 reports=$PWD/build/tsan/sanitizer-reports status=0 pids=() i
    local programs=(core/test_core send/test_send fuzz/test_fuzz_corpus)
    t0=$(date +%s)
    note "ThreadSanitizer: client socket and sender tests, fuzz corpus replay (build/tsan)"
    configure tsan || return 1
    cmake --build --preset tsan -j "$JOBS" --target test_core test_send test_fuzz_corpus || return 1
    fresh_report_dir "$reports"
    # clang 14's ThreadSanitizer cannot map its shadow memory under the address
    # randomisation of newer kernels (vm.mmap_rnd_bits above 28); without it,
    # where the machine allows that, it always can.
    local norandom=()
    setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
    for i in "${!programs[@]}"; do
        TSAN_OPTIONS="log_path=$reports/tsan:$TSAN_RUN_OPTIONS" "${norandom[@]}" \
            "build/tsan/tests/${programs[$i]}" > "build/tsan/tests/${programs[$i]}.log" 2>&1 &
        pids+=($!)
    done
    for i in "${!programs[@]}"; do
        if wait "${pids[$i]}"; then
            echo "${programs[$i]}: $(grep -E '^\[  PASSED  \]' "build/tsan/tests/${programs[$i]}.log")"
        else
            status=1
            echo "--- ${programs[$i]} failed:"
            grep -E '^\[  FAILED  \]|Failure' -A3 "build/tsan/tests/${programs[$i]}.log" | head -n 60
        fi
    done
    check_reports "$reports" tsan || status=1
    summary+=("tsan: $( [ $status -eq 0 ] && echo pass || echo FAIL ) in $(elapsed "$t0")")
    return $status
}

# One line of figures from a libFuzzer log: executions, per second, coverage,
# corpus.
fuzz_figures() {
    local log=$1 execs rate done
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    done=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 |
        sed -E 's/^#[0-9]+[[:space:]]+DONE[[:space:]]+//')
    echo "${execs:-?} executions, ${rate:-?} exec/s; ${done:-no final line}"
}

# One target, in the background; its pid in $!.
start_fuzz_target() { # target
    local t=$1 work=build/fuzz/run/$1
    rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
    # New inputs go to the scratch corpus; the committed one is only read.
    ASAN_OPTIONS="detect_leaks=1" LSAN_OPTIONS="$LSAN_RUN_OPTIONS" \
        "build/fuzz/tests/fuzz/fuzz_$t" -max_len=$FUZZ_MAX_LEN -max_total_time="$FUZZ_SECONDS" \
        -timeout=10 -rss_limit_mb=3072 -dict="$FUZZ_DICT" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "tests/fuzz/corpus/$t" > "$work/fuzz.log" 2>&1 &
}

finish_fuzz_target() { # target pid
    local t=$1 work=build/fuzz/run/$1 status=0
    if ! wait "$2" || [ -n "$(ls -A "$work/artifacts")" ]; then
        status=1
        echo "--- fuzz_$t found something (input in $work/artifacts):"
        tail -n 60 "$work/fuzz.log"
    fi
    summary+=("fuzz $t: $(fuzz_figures "$work/fuzz.log"); findings: $(ls "$work/artifacts" | wc -l)")
    return $status
}

run_fuzz() {
    local t0 status=0 i j batch pids
    t0=$(date +%s)
    note "libFuzzer: each target for ${FUZZ_SECONDS}s, $JOBS at once, -max_len=$FUZZ_MAX_LEN (build/fuzz)"
    configure fuzz && cmake --build --preset fuzz -j "$JOBS" || return 1
    # One core per target, so each target's figures are its own.
    for ((i = 0; i < ${#FUZZ_TARGETS[@]}; i += JOBS)); do
        batch=("${FUZZ_TARGETS[@]:i:JOBS}")
        pids=()
        for t in "${batch[@]}"; do
            start_fuzz_target "$t"
            pids+=($!)
        done
        for j in "${!batch[@]}"; do
            finish_fuzz_target "${batch[$j]}" "${pids[$j]}" || status=1
        done
    done
    summary+=("fuzz: $( [ $status -eq 0 ] && echo pass || echo FAIL ) in $(elapsed "$t0")")
    return $status
}

for step in "${steps[@]}"; do
    case $step in
    asan | tsan | fuzz) "run_$step" || failed+=("$step") ;;
    *) echo "unknown step '$step': expected asan, tsan or fuzz" >&2; exit 64 ;;
    esac
done

note "robustness summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
    echo "FAILED: ${failed[*]}"
    exit 1
fi
echo "all robustness checks passed"
