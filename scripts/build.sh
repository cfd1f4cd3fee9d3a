#!/bin/sh
# Configures and builds into build/ (or $QTR_BUILD_DIR): the whole tree, or
# only the targets named as arguments.
# QTR_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ instead.
# QTR_JOBS=N builds with N jobs instead of one per core.
# QTR_BUILD_LOG=FILE sends the configure and build output to FILE and
# prints only its end when the build fails.
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ "${QTR_SANITIZE:-0}" = 1 ]; then
    build="${QTR_BUILD_DIR:-$here/build-sanitize}"
    sanitize=ON
else
    build="${QTR_BUILD_DIR:-$here/build}"
    sanitize=OFF
fi
"$here/scripts/deps.sh"

targets=""
for target in "$@"; do
    targets="$targets --target $target"
done

configure_and_build() {
    cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${QTR_BUILD_TYPE:-RelWithDebInfo}" \
        -DQTR_SANITIZE="$sanitize" >/dev/null
    # shellcheck disable=SC2086 # one word per option and target
    cmake --build "$build" --parallel "${QTR_JOBS:-$(nproc)}" $targets
}

if [ -n "${QTR_BUILD_LOG:-}" ]; then
    mkdir -p "$(dirname "$QTR_BUILD_LOG")"
    if ! configure_and_build >"$QTR_BUILD_LOG" 2>&1; then
        echo "The build failed; the end of $QTR_BUILD_LOG:" >&2
        tail -n 40 "$QTR_BUILD_LOG" >&2
        exit 1
    fi
else
    configure_and_build
fi
