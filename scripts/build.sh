#!/bin/sh
# Configures and builds the whole tree into build/ (or $QTR_BUILD_DIR).
# QTR_SANITIZE=1 builds with AddressSanitizer and UndefinedBehaviorSanitizer
# into build-sanitize/ instead.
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
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${QTR_BUILD_TYPE:-RelWithDebInfo}" \
    -DQTR_SANITIZE="$sanitize" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
