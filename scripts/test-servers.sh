#!/usr/bin/env bash
# Throw-away PostgreSQL 15 and MariaDB servers for the tests.
#
#   test-servers.sh start <folder>          start both servers, write <folder>/env.sh
#   test-servers.sh stop <folder>           stop both servers (safe to repeat)
#   test-servers.sh pg-stop <folder>        stop PostgreSQL, wait until it is down
#   test-servers.sh pg-start <folder>       start it again, wait until it answers
#   test-servers.sh mariadb-kill <folder>   SIGKILL MariaDB, wait until it is gone
#   test-servers.sh mariadb-start <folder>  start it again, wait until it answers
#
# Every server lives in <folder> (data, sockets, logs) and listens on 127.0.0.1
# on a port that was free when it started, never 5432 or 3306. <folder> must be
# reachable by the postgres and mysql users when run as root (a mktemp -d folder
# under /tmp is). Source <folder>/env.sh to get the connection strings:
#   ODBC_INDEX_TEST_POSTGRESQL, ODBC_INDEX_TEST_MARIADB,
#   ODBC_INDEX_TEST_SERVER_CONTROL (this script), ODBC_INDEX_TEST_SERVER_FOLDER.
# The login's password is random and contains ";" and "}" so that tests can
# prove it is quoted and masked; it is kept only in env.sh (mode 0600).
#
# ODBC_INDEX_TEST_POSTGRESQL_OPTIONS, when set, is appended to the PostgreSQL
# connection string (e.g. "Protocol=7.4-1;": psqlODBC then rolls back the whole
# transaction on an error instead of the failed statement alone) and exported
# again by env.sh, so that servers started by the tests get it too.
set -euo pipefail

readonly PG_BIN=/usr/lib/postgresql/15/bin
readonly MARIADBD=/usr/sbin/mariadbd
readonly READY_SECONDS=60
readonly STOP_SECONDS=60
readonly MAX_CONNECTIONS=300
readonly LOGIN=odbcindex
readonly DATABASE=odbcindex
SCRIPT_PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/$(basename "${BASH_SOURCE[0]}")"
# The servers run as other users: a caller's private TMPDIR (the test command
# points it into a root-only folder) would be out of their reach.
unset TMPDIR
readonly SCRIPT_PATH

say() { echo "test-servers: $*" >&2; }
die() { say "$*"; exit 1; }

is_root() { [ "$(id -u)" -eq 0 ]; }

# Runs a command as the server's system user when root (servers refuse to run
# as root); as the caller otherwise.
as_postgres() { if is_root; then runuser -u postgres -- "$@"; else "$@"; fi; }
as_mysql() { if is_root; then runuser -u mysql -- "$@"; else "$@"; fi; }

# A port nobody on this machine uses now, below the kernel's range for
# outgoing connections so that a client socket cannot take it meanwhile.
pick_free_port() {
  local port hex attempt
  for attempt in $(seq 1 200); do
    port=$((20000 + RANDOM % 12000))
    hex=$(printf ':%04X ' "$port")
    if ! grep -qi -- "$hex" /proc/net/tcp /proc/net/tcp6 2>/dev/null; then
      echo "$port"
      return 0
    fi
  done
  die "no free port found"
}

random_hex() { head -c "$1" /dev/urandom | od -An -tx1 | tr -d ' \n'; }

# In an ODBC connection string a braced value ends at "}", written "}}" inside.
odbc_brace() { printf '{%s}' "${1//\}/\}\}}"; }

# True while the process of the pid file runs and is the server of this folder
# (a stale pid file must never make us signal an unrelated process).
server_running() {
  local pidfile="$1" marker="$2" pid
  [ -s "$pidfile" ] || return 1
  pid=$(head -n1 "$pidfile")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -qF -- "$marker"
}

wait_until_gone() {
  local pidfile="$1" marker="$2" seconds="$3" i
  for i in $(seq 1 $((seconds * 10))); do
    server_running "$pidfile" "$marker" || return 0
    sleep 0.1
  done
  return 1
}

print_log() {
  local log="$1"
  if [ -f "$log" ]; then
    say "---- last lines of $log ----"
    tail -n 60 "$log" >&2 || true
    say "----"
  fi
}

# --------------------------------------------------------------------------
# PostgreSQL: <folder>/pg/{data,sock,log,port,postmaster.pid}

pg_paths() {
  PG_DIR="$FOLDER/pg"
  PG_DATA="$PG_DIR/data"
  PG_SOCK="$PG_DIR/sock"
  PG_LOG="$PG_DIR/server.log"
}

pg_start_server() {
  local port="$1"
  as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" -l "$PG_LOG" -w -t "$READY_SECONDS" -s \
    -o "-c listen_addresses=127.0.0.1 -p $port -c unix_socket_directories=$PG_SOCK \
        -c max_connections=$MAX_CONNECTIONS -c fsync=off -c synchronous_commit=off \
        -c full_page_writes=off" start 9>&-
}

pg_ready() {
  as_postgres "$PG_BIN/pg_isready" -q -h "$PG_SOCK" -p "$(cat "$PG_DIR/port")" -d postgres
}

pg_psql() {
  as_postgres "$PG_BIN/psql" -X -q -v ON_ERROR_STOP=1 -h "$PG_SOCK" -p "$(cat "$PG_DIR/port")" \
    -U postgres -d postgres "$@"
}

pg_start_on_free_port() {
  local attempt port
  for attempt in 1 2 3 4 5; do
    port=$(pick_free_port)
    echo "$port" >"$PG_DIR/port"
    if pg_start_server "$port" && pg_ready; then
      return 0
    fi
    # Someone may have taken the port between the check and the bind.
    if grep -q "could not bind\|Address already in use" "$PG_LOG" 2>/dev/null; then
      say "PostgreSQL could not bind port $port, trying another"
      pg_stop_server >/dev/null 2>&1 || true
      : >"$PG_LOG"
      continue
    fi
    break
  done
  print_log "$PG_LOG"
  die "PostgreSQL did not start"
}

pg_create() {
  local password="$1"
  pg_paths
  install -d -m 0700 "$PG_DIR"
  is_root && chown postgres:postgres "$PG_DIR"
  as_postgres install -d -m 0700 "$PG_SOCK"
  # The superuser is reached only over the socket (trust); its password
  # exists because password authentication on TCP needs one.
  as_postgres bash -c 'umask 077; head -c 24 /dev/urandom | od -An -tx1 | tr -d " \n" >"$1"' _ "$PG_DIR/superuser.pw"
  if ! as_postgres "$PG_BIN/initdb" -D "$PG_DATA" -U postgres -E UTF8 --locale=C.UTF-8 \
         --auth-local=trust --auth-host=scram-sha-256 --pwfile="$PG_DIR/superuser.pw" \
         >"$PG_DIR/initdb.log" 2>&1; then
    print_log "$PG_DIR/initdb.log"
    die "PostgreSQL initdb failed"
  fi
  rm -f "$PG_DIR/superuser.pw"
  pg_start_on_free_port
  pg_psql -v login="$LOGIN" -v password="$password" -v database="$DATABASE" <<'SQL'
CREATE ROLE :"login" LOGIN CREATEDB PASSWORD :'password';
CREATE DATABASE :"database" OWNER :"login" ENCODING 'UTF8' TEMPLATE template0;
SQL
}

pg_stop_server() {
  pg_paths
  [ -f "$PG_DATA/postmaster.pid" ] || return 0
  if ! as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" -m fast -w -t "$STOP_SECONDS" -s stop; then
    say "PostgreSQL did not stop in time; stopping it immediately"
    as_postgres "$PG_BIN/pg_ctl" -D "$PG_DATA" -m immediate -w -t 10 -s stop || true
    if server_running "$PG_DATA/postmaster.pid" "$PG_DATA"; then
      kill -KILL "$(head -n1 "$PG_DATA/postmaster.pid")" || true
      wait_until_gone "$PG_DATA/postmaster.pid" "$PG_DATA" 10 || die "PostgreSQL cannot be stopped"
    fi
  fi
}

pg_restart() {
  pg_paths
  [ -d "$PG_DATA" ] || die "no PostgreSQL in $FOLDER"
  if server_running "$PG_DATA/postmaster.pid" "$PG_DATA"; then
    return 0
  fi
  if ! pg_start_server "$(cat "$PG_DIR/port")" || ! pg_ready; then
    print_log "$PG_LOG"
    die "PostgreSQL did not start again"
  fi
}

# --------------------------------------------------------------------------
# MariaDB: <folder>/my/{data,sock,server.log,port,server.pid}

my_paths() {
  MY_DIR="$FOLDER/my"
  MY_DATA="$MY_DIR/data"
  MY_SOCK="$MY_DIR/sock"
  MY_PID="$MY_DIR/server.pid"
  MY_LOG="$MY_DIR/server.log"
  # A tmpdir of its own: servers bootstrapping side by side in /tmp have had
  # their internal temporary tables removed under them.
  MY_TMP="$MY_DIR/tmp"
}

my_admin_user() { if is_root; then echo root; else id -un; fi; }

my_client() {
  mariadb --no-defaults --protocol=socket --socket="$MY_SOCK" -u "$(my_admin_user)" "$@"
}

# port_wait: seconds to wait for the port to be free; a restart after a kill
# may find it still held for a moment, a first start rather takes another.
my_launch() {
  local port="$1" port_wait="$2" user_option=()
  is_root && user_option=(--user=mysql)
  # setsid: the server must not share the caller's terminal signals (Ctrl-C
  # reaches the test command, which then stops the servers in order).
  setsid "$MARIADBD" --no-defaults "${user_option[@]}" --datadir="$MY_DATA" \
    --bind-address=127.0.0.1 --port="$port" --port-open-timeout="$port_wait" --socket="$MY_SOCK" \
    --tmpdir="$MY_TMP" --pid-file="$MY_PID" --log-error="$MY_LOG" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
    --max-connections="$MAX_CONNECTIONS" --skip-log-bin --innodb-log-file-size=16M \
    --innodb-buffer-pool-size=128M --innodb-flush-log-at-trx-commit=2 \
    </dev/null >>"$MY_DIR/stdout.log" 2>&1 9>&- &
  local launched=$!
  local i
  for i in $(seq 1 $((READY_SECONDS * 10))); do
    if server_running "$MY_PID" "$MY_DATA"; then
      if my_client -e "SELECT 1" >/dev/null 2>&1; then
        return 0
      fi
    elif ! kill -0 "$launched" 2>/dev/null; then
      return 1
    fi
    sleep 0.1
  done
  say "MariaDB did not answer within $READY_SECONDS s"
  kill -KILL "$launched" 2>/dev/null || true
  my_kill >/dev/null 2>&1 || true
  return 1
}

my_start_on_free_port() {
  local attempt port
  for attempt in 1 2 3 4 5; do
    port=$(pick_free_port)
    echo "$port" >"$MY_DIR/port"
    if my_launch "$port" 0; then
      return 0
    fi
    if grep -q "Address already in use\|Do you already have another" "$MY_LOG" 2>/dev/null; then
      say "MariaDB could not bind port $port, trying another"
      : >"$MY_LOG"
      continue
    fi
    break
  done
  print_log "$MY_LOG"
  print_log "$MY_DIR/stdout.log"
  die "MariaDB did not start"
}

my_create() {
  local password="$1"
  my_paths
  install -d -m 0700 "$MY_DIR"
  is_root && chown mysql:mysql "$MY_DIR"
  local user_option=()
  is_root && user_option=(--user=mysql)
  install -d -m 0700 "$MY_TMP"
  is_root && chown mysql:mysql "$MY_TMP"
  local attempt
  for attempt in 1 2; do
    if mariadb-install-db --no-defaults "${user_option[@]}" --datadir="$MY_DATA" \
         --tmpdir="$MY_TMP" --skip-test-db --auth-root-authentication-method=socket \
         >"$MY_DIR/install.log" 2>&1; then
      break
    fi
    print_log "$MY_DIR/install.log"
    [ "$attempt" -eq 1 ] || die "mariadb-install-db failed"
    say "mariadb-install-db failed, trying once more on an empty data folder"
    rm -rf "$MY_DATA"
  done
  my_start_on_free_port
  # MariaDB matches a TCP login from 127.0.0.1 as 'localhost' or '127.0.0.1'
  # depending on name resolution: create both.
  my_client <<SQL
CREATE USER '$LOGIN'@'localhost' IDENTIFIED BY '$password';
CREATE USER '$LOGIN'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO '$LOGIN'@'localhost' WITH GRANT OPTION;
GRANT ALL PRIVILEGES ON *.* TO '$LOGIN'@'127.0.0.1' WITH GRANT OPTION;
CREATE DATABASE \`$DATABASE\` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
SQL
}

my_kill() {
  my_paths
  if server_running "$MY_PID" "$MY_DATA"; then
    kill -KILL "$(head -n1 "$MY_PID")"
    wait_until_gone "$MY_PID" "$MY_DATA" 10 || die "MariaDB did not die"
  fi
}

my_stop_server() {
  my_paths
  server_running "$MY_PID" "$MY_DATA" || return 0
  kill -TERM "$(head -n1 "$MY_PID")" || true
  if ! wait_until_gone "$MY_PID" "$MY_DATA" "$STOP_SECONDS"; then
    say "MariaDB did not stop in time; killing it"
    my_kill
  fi
}

my_restart() {
  my_paths
  [ -d "$MY_DATA" ] || die "no MariaDB in $FOLDER"
  if server_running "$MY_PID" "$MY_DATA"; then
    return 0
  fi
  if ! my_launch "$(cat "$MY_DIR/port")" 10; then
    print_log "$MY_LOG"
    die "MariaDB did not start again"
  fi
}

# --------------------------------------------------------------------------

# The extra PostgreSQL attributes, ending with ";" (or nothing).
pg_options() {
  local options="${ODBC_INDEX_TEST_POSTGRESQL_OPTIONS:-}"
  [[ "$options" != *"'"* ]] || die "ODBC_INDEX_TEST_POSTGRESQL_OPTIONS must not contain a single quote"
  [ -z "$options" ] || [[ "$options" == *";" ]] || options="$options;"
  printf '%s' "$options"
}

write_env() {
  local password="$1" quoted options
  quoted=$(odbc_brace "$password")
  options=$(pg_options)
  local pg="Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=$(cat "$FOLDER/pg/port");Database=$DATABASE;Uid=$LOGIN;Pwd=$quoted;$options"
  local my="Driver={MariaDB Unicode};Server=127.0.0.1;Port=$(cat "$FOLDER/my/port");Database=$DATABASE;Uid=$LOGIN;Pwd=$quoted;charset=utf8;"
  # The values hold no single quote (the password is hex, ";" and "}").
  (
    umask 077
    cat >"$FOLDER/env.sh" <<EOF
export ODBC_INDEX_TEST_POSTGRESQL='$pg'
export ODBC_INDEX_TEST_POSTGRESQL_OPTIONS='$options'
export ODBC_INDEX_TEST_MARIADB='$my'
export ODBC_INDEX_TEST_SERVER_CONTROL='$SCRIPT_PATH'
export ODBC_INDEX_TEST_SERVER_FOLDER='$FOLDER'
EOF
  )
}

start_all() {
  [ -d "$FOLDER" ] || die "$FOLDER is not a folder"
  [ ! -e "$FOLDER/pg" ] && [ ! -e "$FOLDER/my" ] || die "$FOLDER already holds servers"
  [ -x "$PG_BIN/initdb" ] || die "PostgreSQL 15 is not installed (scripts/install-dependencies.sh)"
  [ -x "$MARIADBD" ] || die "MariaDB is not installed (scripts/install-dependencies.sh)"
  pg_options >/dev/null
  if is_root; then
    # The servers' own users must reach their folders inside ours.
    chmod 0711 "$FOLDER"
    runuser -u postgres -- test -x "$FOLDER" || die "$FOLDER is not reachable by the postgres user"
    runuser -u mysql -- test -x "$FOLDER" || die "$FOLDER is not reachable by the mysql user"
  fi
  local password
  password="t;$(random_hex 12)}$(random_hex 4)"
  # A half-started set must not outlive a failed start.
  trap 'status=$?; [ "$status" -eq 0 ] || stop_all >/dev/null 2>&1 || true' EXIT
  pg_create "$password"
  my_create "$password"
  trap - EXIT
  write_env "$password"
  say "PostgreSQL on 127.0.0.1:$(cat "$FOLDER/pg/port")${ODBC_INDEX_TEST_POSTGRESQL_OPTIONS:+ (with $(pg_options))}, MariaDB on 127.0.0.1:$(cat "$FOLDER/my/port")"
  say "environment: source $FOLDER/env.sh"
}

stop_all() {
  local status=0
  if [ -d "$FOLDER/pg" ]; then pg_stop_server || status=1; fi
  if [ -d "$FOLDER/my" ]; then my_stop_server || status=1; fi
  return "$status"
}

main() {
  [ $# -eq 2 ] || die "usage: $(basename "$0") start|stop|pg-stop|pg-start|mariadb-kill|mariadb-start <folder>"
  local verb="$1"
  if [ "$verb" = stop ] && [ ! -d "$2" ]; then
    return 0
  fi
  [ -d "$2" ] || die "$2 is not a folder"
  FOLDER="$(cd "$2" && pwd)"
  # Tests run in parallel: one verb at a time per folder. The servers must
  # not inherit the lock (fd 9), or it would outlive this script.
  exec 9>>"$FOLDER/.lock"
  flock 9
  case "$verb" in
    start) start_all ;;
    stop) stop_all ;;
    pg-stop) pg_stop_server ;;
    pg-start) pg_restart ;;
    mariadb-kill) my_kill ;;
    mariadb-start) my_restart ;;
    *) die "unknown command: $verb" ;;
  esac
}

main "$@"
