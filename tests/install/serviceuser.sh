#!/bin/sh
# serviceuser.sh BUILD WORKDIR BINDIR CONFIG_DIR
# The documented install, as the service's own user: a staged install
# (DESTDIR) whose settings that user can read, then "qtr-server init" and
# "qtr-server operators" run as that user (runuser, as docs/install.md
# says) on the installed settings, with the database in a state folder of
# the test's own. Needs root (exit 77, skipped, otherwise); when the user
# qtr41000 does not exist, a throwaway system user of that name is made for
# the run and removed after it.
set -eu
build="$1"; work="$2"; bindir="$3"; configdir="$4"
user=qtr41000
fail() { echo "serviceuser: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
    echo "serviceuser: needs root (to install as root and run as $user); skipped"
    exit 77
fi
for tool in runuser useradd userdel getent; do
    command -v "$tool" >/dev/null 2>&1 || { echo "serviceuser: no $tool; skipped"; exit 77; }
done

made=0
cleanup() {
    if [ "$made" = 1 ]; then
        userdel "$user" 2>/dev/null || true
        getent group "$user" >/dev/null 2>&1 && groupdel "$user" 2>/dev/null || true
    fi
}
trap cleanup EXIT
if ! getent passwd "$user" >/dev/null 2>&1; then
    useradd --system --user-group --no-create-home --home-dir /nonexistent \
        --shell /usr/sbin/nologin "$user" || fail "cannot make the user $user"
    made=1
fi

rm -rf "$work"
mkdir -p "$work"
chmod 0755 "$work"
stage="$work/stage"
DESTDIR="$stage" cmake --install "$build" >"$work/install.log" 2>&1 \
    || { cat "$work/install.log" >&2; fail "cmake --install"; }

ini="$stage$configdir/server.ini"
modes="$(stat -c '%U:%G %a' "$ini")"
[ "$modes" = "root:$user 640" ] || fail "$ini is $modes, not root:$user 640"

# The installed tree must be reachable by the user (the stage is root's).
server="$stage$bindir/qtr-server"
runuser -u "$user" -- "$server" settings --config "$ini" >"$work/settings.out" 2>"$work/settings.err" \
    || fail "the service's user cannot read the installed settings: $(cat "$work/settings.err")"

state="$work/state"
install -d -o "$user" -g "$user" -m 0750 "$state"
runuser -u "$user" -- "$server" init --config "$ini" --database-path "$state/qtr41000.db" \
    >"$work/init.out" 2>"$work/init.err" || fail "init as $user: $(cat "$work/init.err")"
[ "$(stat -c '%U' "$state/qtr41000.db")" = "$user" ] || fail "the database is not $user's"
runuser -u "$user" -- "$server" operators --config "$ini" --database-path "$state/qtr41000.db" \
    >"$work/operators.out" 2>"$work/operators.err" || fail "operators as $user: $(cat "$work/operators.err")"
exit 0
