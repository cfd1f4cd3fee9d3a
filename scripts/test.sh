#!/bin/sh
# The whole test suite: installs what is missing, builds, runs CTest headless.
# QTR_SANITIZE=1 runs it on the sanitizer build in build-sanitize/: any
# memory fault, undefined behaviour or leak of ours fails the test that
# met it (leaks inside Qt and the platform libraries are listed in
# tests/sanitizer/lsan.supp).
# QTR_JOBS=N runs N builds and tests at once instead of one per core.
# The soak (label soak: 64 clients for minutes on each database) is left
# out unless QTR_SOAK=1: QTR_SOAK=1 ./scripts/test.sh -L soak runs it.
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QTR_SANITIZE:-0}" = 1 ]; then
    build="${QTR_BUILD_DIR:-$here/build-sanitize}"
    export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:abort_on_error=0"
    export LSAN_OPTIONS="suppressions=$here/tests/sanitizer/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
else
    build="${QTR_BUILD_DIR:-$here/build}"
fi
QTR_BUILD_DIR="$build" "$here/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
if [ "${QTR_SOAK:-0}" = 1 ]; then
    ctest --output-on-failure --parallel "${QTR_JOBS:-$(nproc)}" "$@"
else
    ctest --output-on-failure --parallel "${QTR_JOBS:-$(nproc)}" -LE soak "$@"
fi
