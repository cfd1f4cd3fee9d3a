#!/bin/sh
# nodisplay.sh CLIENT
# What the client's command line alone answers needs no display: --help,
# --version and a wrong option, with the X11 platform and no X server.
set -u
client="$1"
fail() { echo "nodisplay: $*" >&2; exit 1; }
out="$(mktemp)"; err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT

run() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$client" "$@" >"$out" 2>"$err"
}

run --help; status=$?
[ "$status" -eq 0 ] || fail "--help ended with $status: $(cat "$err")"
grep -q -- "--server-host" "$out" || fail "--help printed no options"

run --version; status=$?
[ "$status" -eq 0 ] || fail "--version ended with $status: $(cat "$err")"
grep -q "^qtr-client [0-9]" "$out" || fail "--version printed $(cat "$out")"

run --no-such-option; status=$?
[ "$status" -eq 2 ] || fail "a wrong option ended with $status: $(cat "$err")"
grep -q "^qtr-client: .*no-such-option" "$err" || fail "a wrong option said $(cat "$err")"
exit 0
