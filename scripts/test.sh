#!/bin/sh
# The whole test suite: installs what is missing, builds, runs CTest headless.
set -eu
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QTR_BUILD_DIR:-$here/build}"
"$here/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" "$@"
