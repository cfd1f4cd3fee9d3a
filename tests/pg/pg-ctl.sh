#!/bin/sh
# pg-ctl.sh start|restart|stop|promote DIR
# pg-ctl.sh standby DIR PRIMARY_DIR
# A throw-away PostgreSQL cluster for the test run, on 127.0.0.1 only, with
# a superuser "qtr" and a generated password. "start" writes DIR/conninfo
# (key=value lines: host, port, user, password) for the tests to read;
# "restart" restarts it as an administrator would (fast: every session is
# ended), on the same port. "standby" makes a streaming standby of the
# cluster of PRIMARY_DIR with pg_basebackup (same user and password, its
# own port, DIR/conninfo as for "start"); "promote" makes it the primary.
# PostgreSQL refuses to run as root, so as root the cluster belongs to the
# "postgres" user.
set -eu
cmd="$1"
dir="$2"

bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
    echo "PostgreSQL server binaries not found (package postgresql); run scripts/deps.sh" >&2
    exit 1
fi

as_owner() {
    if [ "$(id -u)" = 0 ]; then
        runuser -u postgres -- "$@"
    else
        "$@"
    fi
}

stop_cluster() {
    if [ -f "$dir/datadir" ]; then
        data="$(cat "$dir/datadir")"
        if [ -f "$data/data/postmaster.pid" ]; then
            as_owner "$bindir/pg_ctl" -D "$data/data" -m fast -w stop >/dev/null || true
        fi
        rm -rf "$data"
        rm -f "$dir/datadir"
    fi
}

# A fresh DIR and the cluster's data folder for it, under /tmp: the
# postgres user may not be able to reach the build tree.
new_cluster_dir() {
    stop_cluster
    rm -rf "$dir"
    mkdir -p "$dir"
    data="$(mktemp -d "${TMPDIR:-/tmp}/qtr-pg.XXXXXX")"
    chmod 755 "$data"
    printf '%s\n' "$data" > "$dir/datadir"
}

# Starts the cluster of $data on the first free port of FIRST..LAST and
# sets $port; WHAT names it in the failure.
start_on_free_port() {
    port=""
    for candidate in $(seq "$1" "$2"); do
        if as_owner "$bindir/pg_ctl" -D "$data/data" -l "$data/server.log" -w -t 30 \
            -o "-c listen_addresses=127.0.0.1 -c port=$candidate -c unix_socket_directories='$data' -c fsync=off -c max_connections=${QTR_PG_MAX_CONNECTIONS:-200}" \
            start >/dev/null 2>&1; then
            port="$candidate"
            return 0
        fi
    done
    echo "could not start $3 on any port of $1-$2" >&2
    cat "$data/server.log" >&2 || true
    exit 1
}

# DIR/conninfo for the tests, written whole or not at all.
write_conninfo() {
    umask 077
    printf 'host=127.0.0.1\nport=%s\nuser=qtr\npassword=%s\n' "$port" "$password" > "$dir/conninfo.tmp"
    chmod 644 "$dir/conninfo.tmp"
    mv "$dir/conninfo.tmp" "$dir/conninfo"
}

case "$cmd" in
start)
    new_cluster_dir
    password="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
    printf '%s\n' "$password" > "$data/pwfile"
    if [ "$(id -u)" = 0 ]; then
        chown -R postgres "$data"
    fi
    as_owner "$bindir/initdb" -D "$data/data" -U qtr --pwfile="$data/pwfile" \
        -A scram-sha-256 -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || {
        cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$data/pwfile"
    start_on_free_port 55432 55531 PostgreSQL
    write_conninfo
    echo "PostgreSQL test server on 127.0.0.1:$port"
    ;;
standby)
    primary="$3"
    new_cluster_dir
    if [ "$(id -u)" = 0 ]; then
        chown -R postgres "$data"
    fi
    from_port="$(sed -n 's/^port=//p' "$primary/conninfo")"
    password="$(sed -n 's/^password=//p' "$primary/conninfo")"
    as_owner env PGPASSWORD="$password" "$bindir/pg_basebackup" -h 127.0.0.1 -p "$from_port" -U qtr \
        -D "$data/data" -R -X stream -c fast >"$dir/basebackup.log" 2>&1 || {
        cat "$dir/basebackup.log" >&2; exit 1; }
    start_on_free_port 55532 55631 "the standby"
    write_conninfo
    echo "PostgreSQL standby on 127.0.0.1:$port"
    ;;
promote)
    data="$(cat "$dir/datadir")"
    as_owner "$bindir/pg_ctl" -D "$data/data" -w -t 30 promote >/dev/null
    ;;
restart)
    data="$(cat "$dir/datadir")"
    as_owner "$bindir/pg_ctl" -D "$data/data" -l "$data/server.log" -m fast -w -t 30 restart >/dev/null
    ;;
stop)
    stop_cluster
    ;;
*)
    echo "usage: $0 start|restart|stop|promote DIR, or $0 standby DIR PRIMARY_DIR" >&2
    exit 2
    ;;
esac
