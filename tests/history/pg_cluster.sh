#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the history suites:
#   pg_cluster.sh start INFO_FILE   initdb in a new temporary folder, start the server on a Unix socket in that
#                                   folder (no TCP), write its connection keywords to INFO_FILE
#   pg_cluster.sh stop INFO_FILE    stop the server of INFO_FILE and remove its folder and INFO_FILE
# The server runs as an unprivileged user: the user "postgres" when started by root, else the caller.
# Local logins are trusted except those of members of velk_password_users, who must give their password (the
# suites check that libpq takes it from a password file).
set -euo pipefail
action="${1:?start or stop}"
info="${2:?INFO_FILE}"
bindir="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
[ -x "$bindir/initdb" ] || { echo "pg_cluster.sh: PostgreSQL's initdb is not installed (scripts/setup)" >&2; exit 1; }

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop_cluster() {
  [ -f "$info" ] || return 0
  local dir
  dir="$(sed -n 's/^# dir=//p' "$info")"
  if [ -n "$dir" ] && [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  case "$dir" in /tmp/velk-history-pg.*) rm -rf "$dir" ;; esac
  rm -f "$info"
}

case "$action" in
  start)
    # A cluster left behind by an interrupted run goes first.
    stop_cluster
    dir="$(mktemp -d /tmp/velk-history-pg.XXXXXX)"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    if ! as_owner "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
      >"$dir/initdb.log" 2>&1; then
      cat "$dir/initdb.log" >&2
      rm -rf "$dir"
      exit 1
    fi
    printf '%s\n' "local all +velk_password_users scram-sha-256" "local all all trust" >"$dir/data/pg_hba.conf"
    if ! as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c max_connections=60" start \
      >/dev/null; then
      cat "$dir/server.log" >&2 || true
      rm -rf "$dir"
      exit 1
    fi
    "$bindir/psql" -q -X -h "$dir" -U postgres -d postgres -c "CREATE ROLE velk_password_users NOLOGIN" >/dev/null
    printf '# dir=%s\nhost=%s user=postgres\n' "$dir" "$dir" >"$info"
    ;;
  stop)
    stop_cluster
    ;;
  *)
    echo "usage: pg_cluster.sh start|stop INFO_FILE" >&2
    exit 2
    ;;
esac
