# Sourced by run.sh and the smoke test, not run on its own.
# serve_demo SERVER CONFIG LOG: starts the application server on a free
# loopback port, sets server_pid and port once it listens, and stops it on
# every way out of the calling script. Fails with the server's log when it
# dies or does not listen within 15 s.
serve_demo() {
    "$1" serve --config "$2" --server-address 127.0.0.1 --server-port 0 2>"$3" &
    server_pid=$!
    serve_demo_log="$3"
    trap serve_demo_stop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    port=""
    serve_demo_tries=0
    while [ -z "$port" ]; do
        if ! kill -0 "$server_pid" 2>/dev/null; then
            echo "the application server did not start:" >&2
            cat "$serve_demo_log" >&2
            exit 1
        fi
        serve_demo_tries=$((serve_demo_tries + 1))
        if [ "$serve_demo_tries" -gt 150 ]; then
            echo "the application server did not start listening within 15 s:" >&2
            cat "$serve_demo_log" >&2
            exit 1
        fi
        sleep 0.1
        port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9][0-9]*\).*/\1/p' "$serve_demo_log" | head -n 1)"
    done
}

serve_demo_stop() {
    if kill -0 "$server_pid" 2>/dev/null; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
}
