# Sourced by run.sh and the tests that run the whole system, not run on its own.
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

# write_demo_settings DIR [INI_LINES]: a random secret of this machine's own
# for the demo operator in DIR/demo.secret and DIR/server.ini naming it and
# the database DIR/qtr41000.db, both readable by the user only; INI_LINES
# (whole sections) go in too. The secret never reaches a command line.
write_demo_settings() {
    (
        umask 077
        od -An -N18 -tx1 /dev/urandom | tr -d ' \n' > "$1/demo.secret"
        printf '[database]\npath=qtr41000.db\n\n%s[demo]\noperator=demo\nsecretFile=demo.secret\n' \
            "${2:-}" > "$1/server.ini"
    )
}

# write_client_ini FILE PORT: the client's settings for the demo, as a
# clerk's machine has them: the server on 127.0.0.1:PORT, the demo operator
# with the secret beside FILE, the processing branch 0002; no database (the
# lookups go through the server), a keyboard-wedge scanner read wherever
# the focus is in the receipt window.
write_client_ini() {
    (umask 077; cat > "$1") <<INI
[server]
host=127.0.0.1
port=$2

[login]
operator=demo
secretFile=demo.secret

[host]
processingBranch=0002

[scanner]
wedge=true
INI
}
