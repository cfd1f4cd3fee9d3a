#!/bin/sh
# Configures and builds the whole tree into build/ (or $QTR_BUILD_DIR).
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QTR_BUILD_DIR:-$here/build}"
"$here/scripts/deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${QTR_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
