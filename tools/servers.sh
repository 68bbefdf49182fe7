#!/usr/bin/env bash
# Private test servers: a MariaDB on a free loopback port with its own data
# directory, socket and TLS certificates. Nothing here touches system services.
#   tools/servers.sh up|down|status
# State lives in $VLT_STATE_DIR (default build/servers); `up` writes env.sh there,
# which the tests read to find the servers.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE=${VLT_STATE_DIR:-$ROOT/build/servers}
DB=$STATE/mariadb
ENVFILE=$STATE/env.sh

say() { printf 'servers: %s\n' "$*" >&2; }

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 30000))
    port_in_use "$p" || { echo "$p"; return 0; }
  done
  say "no free port found"; return 1
}

mariadb_pid() {
  [[ -f $DB/mysqld.pid ]] || return 1
  local pid; pid=$(cat "$DB/mysqld.pid" 2>/dev/null) || return 1
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

root_sql() { mariadb --no-defaults --socket="$DB/mysqld.sock" -uroot "$@"; }

make_tls() {
  local d=$DB/tls
  [[ -f $d/server-cert.pem ]] && return 0
  mkdir -p "$d"
  # A throwaway CA and a server certificate for 127.0.0.1 and localhost.
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Veltara Test CA" \
    -keyout "$d/ca-key.pem" -out "$d/ca-cert.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
    -keyout "$d/server-key.pem" -out "$d/server-req.pem" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' > "$d/san.ext"
  openssl x509 -req -in "$d/server-req.pem" -CA "$d/ca-cert.pem" -CAkey "$d/ca-key.pem" \
    -CAcreateserial -days 3650 -extfile "$d/san.ext" -out "$d/server-cert.pem" 2>/dev/null
  # A second CA that signed nothing, to prove that verification really checks.
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Unrelated CA" \
    -keyout "$d/other-ca-key.pem" -out "$d/other-ca-cert.pem" 2>/dev/null
}

mariadb_up() {
  if mariadb_pid >/dev/null; then return 0; fi
  mkdir -p "$DB"
  if [[ ! -d $DB/data/mysql ]]; then
    say "initialising MariaDB data directory"
    rm -rf "$DB/data"
    mkdir -p "$DB/tmp"
    mariadb-install-db --no-defaults --user=root --datadir="$DB/data" --tmpdir="$DB/tmp" \
      --auth-root-authentication-method=socket --skip-test-db >"$DB/install.log" 2>&1 \
      || { cat "$DB/install.log" >&2; return 1; }
    rm -f "$DB/password"
  fi
  make_tls
  [[ -f $DB/password ]] || { head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' > "$DB/password"; chmod 600 "$DB/password"; }
  local port; port=$(free_port)
  rm -f "$DB/mysqld.sock" "$DB/mysqld.pid"
  # A tmpdir of its own: a starting MariaDB deletes every "#sql*" file in its tmpdir,
  # which would take the temporary tables of the tests' embedded servers in /tmp.
  mkdir -p "$DB/tmp"
  mariadbd --no-defaults --user=root --datadir="$DB/data" --tmpdir="$DB/tmp" \
    --bind-address=127.0.0.1 --port="$port" --socket="$DB/mysqld.sock" \
    --pid-file="$DB/mysqld.pid" --log-error="$DB/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --skip-name-resolve --local-infile=1 --max-allowed-packet=64M \
    --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
    --ssl-ca="$DB/tls/ca-cert.pem" --ssl-cert="$DB/tls/server-cert.pem" \
    --ssl-key="$DB/tls/server-key.pem" >/dev/null 2>&1 &
  disown || true
  for _ in $(seq 1 120); do
    mariadb-admin --no-defaults --socket="$DB/mysqld.sock" -uroot ping >/dev/null 2>&1 && break
    sleep 0.5
  done
  mariadb-admin --no-defaults --socket="$DB/mysqld.sock" -uroot ping >/dev/null 2>&1 \
    || { say "MariaDB did not start"; tail -20 "$DB/error.log" >&2; return 1; }
  echo "$port" > "$DB/port"
  local pw; pw=$(cat "$DB/password")
  root_sql <<SQL
DELETE FROM mysql.global_priv WHERE User='';
FLUSH PRIVILEGES;
CREATE USER IF NOT EXISTS 'vlt'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$pw');
ALTER USER 'vlt'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$pw');
GRANT ALL PRIVILEGES ON *.* TO 'vlt'@'%' WITH GRANT OPTION;
CREATE DATABASE IF NOT EXISTS vlt_test CHARACTER SET utf8mb4;
SQL
  say "MariaDB up on 127.0.0.1:$port"
}

mariadb_down() {
  local pid
  pid=$(mariadb_pid) || return 0
  kill "$pid"
  for _ in $(seq 1 240); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$pid" 2>/dev/null; then say "MariaDB did not stop; killing"; kill -9 "$pid"; fi
  rm -f "$DB/mysqld.pid"
  say "MariaDB stopped"
}

write_env() {
  umask 077
  cat > "$ENVFILE" <<ENV
export VLT_MYSQL_HOST=127.0.0.1
export VLT_MYSQL_PORT=$(cat "$DB/port")
export VLT_MYSQL_USER=vlt
export VLT_MYSQL_PASSWORD=$(cat "$DB/password")
export VLT_MYSQL_DATABASE=vlt_test
export VLT_MYSQL_SOCKET=$DB/mysqld.sock
export VLT_TLS_DIR=$DB/tls
ENV
}

case ${1:-status} in
  up) mariadb_up; write_env ;;
  down) mariadb_down; rm -f "$ENVFILE" ;;
  status)
    if pid=$(mariadb_pid); then echo "mariadb: running (pid $pid, port $(cat "$DB/port"))"
    else echo "mariadb: stopped"; exit 1; fi ;;
  *) echo "usage: tools/servers.sh up|down|status" >&2; exit 2 ;;
esac
