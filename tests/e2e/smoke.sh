#!/bin/sh
# smoke.sh SERVER CLIENT PNGCHECK WORKDIR
# Creates a demo database, serves it on a free loopback port, runs the
# client offscreen with --screenshot as the demo operator and checks that
# the picture shows the receipt window. Stops the server on every way out.
set -eu
server="$1"; client="$2"; pngcheck="$3"; work="$4"

rm -rf "$work"
mkdir -p "$work"
. "$(dirname "$0")/../../scripts/serve-demo.sh"
write_demo_settings "$work" '[security]
pbkdf2Iterations=10000

'
"$server" init --config "$work/server.ini" >/dev/null
"$server" demo --config "$work/server.ini" >/dev/null

serve_demo "$server" "$work/server.ini" "$work/server.log"
write_client_ini "$work/client.ini" "$port"

status=0
"$client" --config "$work/client.ini" --screenshot "$work/screenshot.png" \
    >"$work/client.out" 2>"$work/client.err" || status=$?
cat "$work/client.out"
if [ "$status" -ne 0 ]; then
    echo "the client failed ($status):"
    cat "$work/client.err"
    exit 1
fi
if grep -q '^qtr-client: erro' "$work/client.err"; then
    echo "the client reported an error:"
    cat "$work/client.err"
    exit 1
fi
grep -q "logged in as demo" "$work/server.log" || { echo "no login reached the server:"; cat "$work/server.log"; exit 1; }
# The client logs in once by secret; the module's connection presents the ticket.
grep -q "logged in as demo (ticket)" "$work/server.log" || { echo "the module did not log in with the session ticket:"; cat "$work/server.log"; exit 1; }
"$pngcheck" "$work/screenshot.png"
