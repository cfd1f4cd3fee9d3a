#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need.
# As root, or with sudo that asks no password, it installs what is missing;
# otherwise it prints the one apt-get line to run and fails.
set -eu

PACKAGES="g++ cmake make pkg-config \
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite libqt6sql6-psql libgl-dev \
  libsqlite3-dev libpq-dev libssl-dev \
  libbenchmark-dev postgresql openssl fonts-dejavu-core fonts-liberation2 \
  clang libclang-rt-14-dev qt6-translations-l10n help2man poppler-utils"

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing missing packages:$missing"
if [ "$(id -u)" = 0 ]; then
    SUDO=""
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
    SUDO="sudo -n"
else
    echo "Cannot install packages without root. Run:" >&2
    echo "  sudo apt-get install -y --no-install-recommends$missing" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing
