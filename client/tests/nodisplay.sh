#!/bin/sh
# nodisplay.sh CLIENT
# What the client's command line alone answers needs no display: --help,
# --version, a wrong option and (as root, run as nobody) a settings file it
# may not read, with the X11 platform and no X server; and a database it may
# not read, offscreen.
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

if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
    ini="$(mktemp)"   # root's, owner only
    printf '[server]\nhost=127.0.0.1\n' >"$ini"
    chmod 0600 "$ini"
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$client" --config "$ini" >"$out" 2>"$err"
    status=$?
    rm -f "$ini"
    [ "$status" -eq 2 ] || fail "an unreadable settings file ended with $status: $(cat "$err")"
    grep -q "cannot read the settings file $ini: permission denied: $ini is root:root 0600 and this program runs as nobody" "$err" \
        || fail "an unreadable settings file said $(cat "$err")"
fi

# The shared database of another user, told apart from a missing one (the
# client runs offscreen here: it opens the database after its widgets).
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null 2>&1; then
    db="$(mktemp)"
    chmod 0600 "$db"
    QT_QPA_PLATFORM=offscreen setpriv --reuid=nobody --regid=nogroup --clear-groups \
        "$client" --database "$db" --operator demo --screenshot /dev/null >"$out" 2>"$err"
    status=$?
    rm -f "$db"
    [ "$status" -eq 1 ] || fail "an unreadable database ended with $status: $(cat "$err")"
    grep -q "Sem permissão para ler o banco de dados $db (o arquivo é root:root 0600; este programa roda como nobody)" "$err" \
        || fail "an unreadable database said $(cat "$err")"
fi
exit 0
