#!/bin/sh
# Brings up the whole system on the demo data: installs what is missing,
# builds, creates the demo database (build/demo/), starts the application
# server on a free loopback port and the host client logged in as the demo
# operator, and stops the server when the client closes.
#
#   ./scripts/run.sh                    the client on your display
#   ./scripts/run.sh --screenshot FILE  offscreen: open the window, save FILE
#   ./scripts/run.sh --fresh            recreate the demo database first
#
# Without a display ($DISPLAY and $WAYLAND_DISPLAY unset) it runs the
# offscreen mode, saving build/demo/screenshot.png unless told otherwise.
# QTR_BUILD_DIR chooses the build folder (default build/).
set -eu

here="$(cd "$(dirname "$0")/.." && pwd)"
build="${QTR_BUILD_DIR:-$here/build}"
demo="$build/demo"

screenshot=""
fresh=no
while [ $# -gt 0 ]; do
    case "$1" in
        --screenshot)
            [ $# -ge 2 ] || { echo "run.sh: --screenshot needs a file" >&2; exit 2; }
            screenshot="$2"; shift 2 ;;
        --fresh) fresh=yes; shift ;;
        -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) echo "run.sh: unknown option $1 (try --help)" >&2; exit 2 ;;
    esac
done

if [ -z "$screenshot" ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    screenshot="$demo/screenshot.png"
    echo "No display (\$DISPLAY and \$WAYLAND_DISPLAY are unset): running offscreen;"
    echo "the client opens the window and saves a screenshot of it instead."
fi
case "$screenshot" in
    ""|/*) ;;
    *) screenshot="$(pwd)/$screenshot" ;;
esac

# Only what runs here is built; the tests and benchmarks are left to test.sh.
started=$(date +%s)
echo "Building the server, the client and the module in $build (the first build takes a few minutes; log: $build/build.log)"
QTR_BUILD_DIR="$build" QTR_BUILD_LOG="$build/build.log" \
    "$here/scripts/build.sh" qtr-server qtr-call qtr-client Pkg_qtr41000
echo "Built in $(( $(date +%s) - started )) s"

server="$build/bin/qtr-server"
client="$build/bin/qtr-client"
for program in "$server" "$client" "$build/lib/Pkg_qtr41000.so"; do
    [ -e "$program" ] || { echo "run.sh: the build made no $program" >&2; exit 1; }
done

. "$here/scripts/serve-demo.sh"
mkdir -p "$demo"
if [ "$fresh" = yes ] || [ ! -s "$demo/qtr41000.db" ] || [ ! -s "$demo/demo.secret" ] \
    || [ ! -s "$demo/server.ini" ]; then
    echo "Creating the demo database in $demo"
    # Built aside and moved in only once complete, so that an interrupted or
    # failed creation is never taken for a finished one by the next run.
    work="$demo/.creating"
    rm -rf "$work"
    mkdir -p "$work"
    write_demo_settings "$work"
    "$server" init --config "$work/server.ini" >/dev/null
    "$server" demo --config "$work/server.ini"
    rm -f "$demo/qtr41000.db" "$demo/qtr41000.db-wal" "$demo/qtr41000.db-shm"
    rm -f "$work/qtr41000.db-wal" "$work/qtr41000.db-shm"
    mv "$work/demo.secret" "$work/server.ini" "$demo/"
    mv "$work/qtr41000.db" "$demo/qtr41000.db"
    rmdir "$work"
else
    # Brings an older demo database up to this build's schema.
    "$server" init --config "$demo/server.ini" >/dev/null
fi

# The server picks a free port and says which in its log. The logs of the
# last five runs are kept: server.log is this run's, server.log.1 the one
# before, and so on.
log="$demo/server.log"
for n in 4 3 2 1; do
    [ ! -e "$log.$n" ] || mv -f "$log.$n" "$log.$((n + 1))"
done
[ ! -e "$log" ] || mv -f "$log" "$log.1"
serve_demo "$server" "$demo/server.ini" "$log"
echo "Application server on 127.0.0.1:$port (log: $log)"
echo "Operator \"demo\", secret in $demo/demo.secret; to check the server from another terminal:"
echo "  $build/bin/qtr-call --host 127.0.0.1 --port $port --operator demo --secret-file $demo/demo.secret ping"

write_client_ini "$demo/client.ini" "$port"

if [ -n "$screenshot" ]; then
    QT_QPA_PLATFORM=offscreen "$client" --config "$demo/client.ini" --screenshot "$screenshot"
else
    echo "Starting the client as the demo operator; the server stops when it closes."
    "$client" --config "$demo/client.ini" --open
fi
