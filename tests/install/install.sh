#!/bin/sh
# install.sh BUILD PNGCHECK WORKDIR PREFIX BINDIR PRIVATE_LIBDIR DATADIR CONFIG_DIR STATE_DIR
# Installs BUILD into WORKDIR/stage (DESTDIR, the configured prefix), checks
# the layout and the run paths (nothing may point back into the build
# tree), then runs the installed programs: server init and serve on a fresh
# database, qtr-call ping, and the client offscreen with the module it
# finds by itself.
set -eu
build="$1"; pngcheck="$2"; work="$3"; prefix="$4"; bindir="$5"
libdir="$6"; datadir="$7"; configdir="$8"; statedir="$9"
stage="$work/stage"

rm -rf "$work"
mkdir -p "$work"
DESTDIR="$stage" cmake --install "$build" >"$work/install.log"

fail() { echo "install: $*" >&2; exit 1; }

root="$stage$prefix"
for f in "$stage$bindir/qtr-server" "$stage$bindir/qtr-call" "$stage$bindir/qtr-client" \
         "$root/$libdir/Pkg_qtr41000.so" "$root/$datadir/applications/qtr-client.desktop" \
         "$root/lib/systemd/system/qtr-server.service" "$root/lib/sysusers.d/qtr41000.conf" \
         "$stage$configdir/server.ini" "$stage$configdir/client.ini" \
         "$root/$datadir/doc/qtr41000/README.md"; do
    [ -e "$f" ] || fail "missing $f"
done
grep -q "^ExecStart=$bindir/qtr-server serve --config $configdir/server.ini\$" \
    "$root/lib/systemd/system/qtr-server.service" || fail "the unit does not start the installed server"
grep -q "^path=$statedir/qtr41000.db\$" "$stage$configdir/server.ini" \
    || fail "the settings do not put the database in the state folder"
grep -q "^Wants=network-online.target\$" "$root/lib/systemd/system/qtr-server.service" \
    || fail "the unit does not wait for the network"

for f in "$stage$bindir"/qtr-* "$root/$libdir"/*.so; do
    runpath="$(readelf -d "$f" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')"
    case "$runpath" in
        *"$build"*) fail "$f still looks into the build tree ($runpath)" ;;
    esac
    case "$runpath" in
        '$ORIGIN'*) ;;
        *) fail "$f has no run path relative to itself ($runpath)" ;;
    esac
done

# Installed again over itself, an administrator's edited settings stay.
echo "; edited" >> "$stage$configdir/server.ini"
DESTDIR="$stage" cmake --install "$build" >>"$work/install.log"
grep -q "^; edited" "$stage$configdir/server.ini" || fail "a second install replaced the edited settings"

for p in qtr-server qtr-call qtr-client; do
    "$stage$bindir/$p" --version | grep -q "^$p [0-9]" || fail "$p --version"
done

# The manual pages, found by man as an installed page is.
for p in qtr-server qtr-call qtr-client; do
    MANPATH="$root/share/man" man -w "$p" >/dev/null 2>&1 || fail "man $p finds no page"
    MANPATH="$root/share/man" MANWIDTH=80 man "$p" 2>/dev/null | grep -q "EXIT STATUS" \
        || fail "man $p has no exit status"
done
MANPATH="$root/share/man" MANWIDTH=80 man qtr-server 2>/dev/null | grep -q "server/port" \
    || fail "man qtr-server names no settings"

# A database of the test's own: the installed settings name system folders.
data="$work/data"
mkdir -p "$data"
. "$(dirname "$0")/../../scripts/serve-demo.sh"
write_demo_settings "$data" '[security]
pbkdf2Iterations=10000

'
server="$stage$bindir/qtr-server"
"$server" init --config "$data/server.ini" >/dev/null
"$server" demo --config "$data/server.ini" >/dev/null
serve_demo "$server" "$data/server.ini" "$data/server.log"

"$stage$bindir/qtr-call" --host 127.0.0.1 --port "$port" --operator demo \
    --secret-file "$data/demo.secret" ping || fail "qtr-call ping"

write_client_ini "$data/client.ini" "$port"
status=0
"$stage$bindir/qtr-client" --config "$data/client.ini" --screenshot "$data/screenshot.png" \
    >"$data/client.out" 2>"$data/client.err" || status=$?
if [ "$status" -ne 0 ] || grep -q '^qtr-client: erro' "$data/client.err"; then
    cat "$data/client.err" >&2
    fail "the installed client failed ($status)"
fi
"$pngcheck" "$data/screenshot.png"
