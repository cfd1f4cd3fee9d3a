#!/bin/sh
# libFuzzer targets of fuzz/ (packet decoding into each layout, frames and
# messages, the filter parser), built with Debian's clang.
#
#   scripts/fuzz.sh build [DIR]             configure and build into DIR
#   scripts/fuzz.sh run TARGET SECONDS [DIR]
#                                           one run of fuzz_TARGET from its
#                                           seed corpus; prints the count of
#                                           executions, fails on a crash
#   scripts/fuzz.sh long [SECONDS] [DIR]    every target for SECONDS each
#                                           (default 3600), on all cores
#
# DIR defaults to $QTR_FUZZ_DIR or build-fuzz/ of the source tree. Inputs
# found on the way go to DIR/corpus/TARGET, crashes to DIR/crashes/TARGET;
# the seed corpus in fuzz/corpus/ is only read.
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
command="${1:-}"
[ -n "$command" ] || { sed -n '2,15s/^# \{0,1\}//p' "$0"; exit 2; }
shift

build() {
    dir="$1"
    command -v clang++ >/dev/null || { echo "fuzz.sh: clang++ is missing (scripts/deps.sh installs it)" >&2; exit 1; }
    cmake -S "$here/fuzz" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$dir" --parallel "${QTR_FUZZ_JOBS:-4}" >/dev/null
}

run() {
    target="$1"; seconds="$2"; dir="$3"; shift 3
    program="$dir/fuzz_$target"
    [ -x "$program" ] || { echo "fuzz.sh: $program is not built (scripts/fuzz.sh build $dir)" >&2; exit 1; }
    mkdir -p "$dir/corpus/$target" "$dir/crashes/$target"
    export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
    log="$dir/fuzz_$target.log"
    status=0
    "$program" -max_total_time="$seconds" -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$dir/crashes/$target/" "$@" "$dir/corpus/$target" "$here/fuzz/corpus/$target" \
        >"$log" 2>&1 || status=$?
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
    echo "fuzz_$target: ${runs:-?} executions in $seconds s, exit status $status"
    if [ "$status" != 0 ]; then
        tail -n 60 "$log" >&2
        exit 1
    fi
}

case "$command" in
    build) build "${1:-${QTR_FUZZ_DIR:-$here/build-fuzz}}" ;;
    run)
        [ $# -ge 2 ] || { echo "fuzz.sh run TARGET SECONDS [DIR]" >&2; exit 2; }
        run "$1" "$2" "${3:-${QTR_FUZZ_DIR:-$here/build-fuzz}}" ;;
    long)
        seconds="${1:-3600}"; dir="${2:-${QTR_FUZZ_DIR:-$here/build-fuzz}}"
        build "$dir"
        for target in packet message filter; do
            run "$target" "$seconds" "$dir" -fork="$(nproc)" -ignore_crashes=0
        done ;;
    *) echo "fuzz.sh: unknown command $command" >&2; exit 2 ;;
esac
