#!/usr/bin/env bash
# Private test servers: a MariaDB on a free loopback port with its own data
# directory, socket and TLS certificates, and real mail servers (OpenSMTPD for SMTP,
# Dovecot for POP3, LMTP and an authenticated submission port) with private
# configuration files. Nothing here touches system services.
#   tools/servers.sh up|down|status
# State lives in $VLT_STATE_DIR (default build/servers); `up` writes env.sh there,
# which the tests read to find the servers.
set -euo pipefail
# The servers started here outlive this script: descriptors it inherited (the lock of a
# `flock` around the caller, a pipe) are closed so that no server keeps them open.
for fd in {3..19}; do eval "exec $fd>&-"; done

ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE=${VLT_STATE_DIR:-$ROOT/build/servers}
DB=$STATE/mariadb
MAIL=$STATE/mail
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

# --- Mail: Dovecot (POP3 with STLS, LMTP, submission with STARTTLS and AUTH) and
# OpenSMTPD (SMTP, refusing unknown recipients at RCPT, delivering to Dovecot by LMTP).
# Debian 12's OpenSMTPD cannot complete a TLS handshake with OpenSSL 3, so it offers no
# STARTTLS; TLS and log-in on the SMTP side are served by Dovecot's submission port,
# which relays to OpenSMTPD.
MAIL_DOMAIN=veltara.test
MAIL_USERS=(approver clerk agent manager)
MAIL_OWNER=mail  # a system user owns the mailboxes

dovecot_pid() {
  [[ -f $MAIL/dovecot/run/master.pid ]] || return 1
  local pid; pid=$(cat "$MAIL/dovecot/run/master.pid" 2>/dev/null) || return 1
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

smtpd_pid() {
  [[ -f $MAIL/smtpd/smtpd.pid ]] || return 1
  local pid; pid=$(cat "$MAIL/smtpd/smtpd.pid" 2>/dev/null) || return 1
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

wait_for_port() { # port, name
  for _ in $(seq 1 80); do port_in_use "$1" && return 0; sleep 0.25; done
  say "$2 did not open port $1"; return 1
}

mail_prepare() {
  make_tls
  mkdir -p "$MAIL/dovecot/run" "$MAIL/boxes" "$MAIL/smtpd"
  # Dovecot's processes run as the mailbox owner and must reach the mailboxes.
  chmod 755 "$STATE" "$MAIL" "$MAIL/boxes"
  local uid gid
  uid=$(id -u "$MAIL_OWNER"); gid=$(id -g "$MAIL_OWNER")
  local u
  : > "$MAIL/dovecot/passwd.new"
  for u in "${MAIL_USERS[@]}"; do
    [[ -f $MAIL/password.$u ]] || { head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' > "$MAIL/password.$u"; chmod 600 "$MAIL/password.$u"; }
    mkdir -p "$MAIL/boxes/$u"
    chown "$uid:$gid" "$MAIL/boxes/$u"
    chmod 700 "$MAIL/boxes/$u"
    printf '%s:{PLAIN}%s:%s:%s::%s::\n' "$u" "$(cat "$MAIL/password.$u")" "$uid" "$gid" \
      "$MAIL/boxes/$u" >> "$MAIL/dovecot/passwd.new"
  done
  # Dovecot's auth process runs as its own system user.
  chgrp dovecot "$MAIL/dovecot/passwd.new"
  chmod 640 "$MAIL/dovecot/passwd.new"
  mv "$MAIL/dovecot/passwd.new" "$MAIL/dovecot/passwd"
}

dovecot_up() {
  if dovecot_pid >/dev/null; then return 0; fi
  local smtp; smtp=$(cat "$MAIL/smtp.port")
  local pop3 lmtp submission
  pop3=$(free_port); lmtp=$(free_port); submission=$(free_port)
  while [[ $pop3 == "$smtp" ]]; do pop3=$(free_port); done
  while [[ $lmtp == "$pop3" || $lmtp == "$smtp" ]]; do lmtp=$(free_port); done
  while [[ $submission == "$pop3" || $submission == "$lmtp" || $submission == "$smtp" ]]; do
    submission=$(free_port)
  done
  local uid; uid=$(id -u "$MAIL_OWNER")
  cat > "$MAIL/dovecot/dovecot.conf" <<CONF
# Written by tools/servers.sh; private to this build tree.
protocols = pop3 lmtp submission
listen = 127.0.0.1
base_dir = $MAIL/dovecot/run
instance_name = vlt-dovecot
log_path = $MAIL/dovecot/dovecot.log
hostname = localhost
ssl = yes
ssl_cert = <$DB/tls/server-cert.pem
ssl_key = <$DB/tls/server-key.pem
ssl_min_protocol = TLSv1.2
disable_plaintext_auth = no
auth_mechanisms = plain login
# Tests try wrong passwords on purpose: no delay and no growing penalty for them.
auth_failure_delay = 0
first_valid_uid = $uid
last_valid_uid = $uid
mail_location = maildir:~/Maildir
passdb {
  driver = passwd-file
  args = scheme=PLAIN username_format=%n $MAIL/dovecot/passwd
}
userdb {
  driver = passwd-file
  args = username_format=%n $MAIL/dovecot/passwd
}
submission_relay_host = 127.0.0.1
submission_relay_port = $smtp
submission_relay_trusted = no
service pop3-login {
  inet_listener pop3 {
    address = 127.0.0.1
    port = $pop3
  }
  inet_listener pop3s {
    port = 0
  }
}
service submission-login {
  inet_listener submission {
    address = 127.0.0.1
    port = $submission
  }
}
service anvil {
  unix_listener anvil-auth-penalty {
    mode = 0
  }
}
service lmtp {
  inet_listener lmtp {
    address = 127.0.0.1
    port = $lmtp
  }
}
CONF
  # No inherited descriptors: a caller that reads our output through a pipe must see
  # it end.
  dovecot -c "$MAIL/dovecot/dovecot.conf" </dev/null >/dev/null 2>"$MAIL/dovecot/start.log" \
    || { say "Dovecot did not start"; cat "$MAIL/dovecot/start.log" >&2; return 1; }
  wait_for_port "$pop3" Dovecot && wait_for_port "$lmtp" Dovecot && wait_for_port "$submission" Dovecot \
    || { tail -20 "$MAIL/dovecot/dovecot.log" >&2; return 1; }
  echo "$pop3" > "$MAIL/pop3.port"; echo "$lmtp" > "$MAIL/lmtp.port"
  echo "$submission" > "$MAIL/submission.port"
  say "Dovecot up: POP3 127.0.0.1:$pop3, submission :$submission, LMTP :$lmtp"
}

smtpd_up() {
  if smtpd_pid >/dev/null; then return 0; fi
  # OpenSMTPD keeps its queue in /var/spool/smtpd whatever its configuration says. Where
  # the kernel lets us, it runs in a mount namespace of its own that puts our spool
  # there, so a system OpenSMTPD or another build tree's never meets ours; else the
  # machine's spool is cleared and only one instance can run.
  local private=0
  if unshare --mount --propagation private true 2>/dev/null; then
    private=1
    rm -rf "$MAIL/spool"
    mkdir -p "$MAIL/spool"
  else
    if pgrep -x smtpd >/dev/null; then
      say "another OpenSMTPD is running and shares /var/spool/smtpd with ours; stop it first"
      return 1
    fi
    rm -rf /var/spool/smtpd
  fi
  echo "$private" > "$MAIL/smtpd/private-spool"
  local lmtp; lmtp=$(cat "$MAIL/lmtp.port")
  local smtp; smtp=$(cat "$MAIL/smtp.port")
  local u
  local uid gid
  uid=$(id -u "$MAIL_OWNER"); gid=$(id -g "$MAIL_OWNER")
  : > "$MAIL/smtpd/recipients"
  : > "$MAIL/smtpd/users"
  for u in "${MAIL_USERS[@]}"; do
    echo "$u@$MAIL_DOMAIN" >> "$MAIL/smtpd/recipients"
    echo "$u $uid:$gid:$MAIL/boxes/$u" >> "$MAIL/smtpd/users"
  done
  # Delivery goes to Dovecot's LMTP one recipient at a time, as the mailbox owner (the
  # users table); OpenSMTPD's relaying LMTP client fails transactions of several
  # recipients ("Remote host sent too much data").
  cat > "$MAIL/smtpd/smtpd.conf" <<CONF
# Written by tools/servers.sh; private to this build tree.
table recipients file:$MAIL/smtpd/recipients
table users file:$MAIL/smtpd/users
listen on 127.0.0.1 port $smtp hostname localhost
action "deliver" lmtp "127.0.0.1:$lmtp" rcpt-to userbase <users>
match from any for domain "$MAIL_DOMAIN" rcpt-to <recipients> action "deliver"
CONF
  chmod 600 "$MAIL/smtpd/smtpd.conf" "$MAIL/smtpd/recipients" "$MAIL/smtpd/users"
  smtpd -n -f "$MAIL/smtpd/smtpd.conf" >/dev/null 2>"$MAIL/smtpd/check.log" \
    || { cat "$MAIL/smtpd/check.log" >&2; return 1; }
  if ((private)); then
    # unshare and sh exec in turn, so $! is smtpd's own pid. /run is private too: smtpd's
    # control socket has a fixed path there, which another build tree's smtpd would hold.
    mkdir -p "$MAIL/run"
    unshare --mount --propagation private \
      sh -c 'mount --bind "$1" /var/spool && mount --bind "$3" /run && exec smtpd -d -f "$2"' \
      sh "$MAIL/spool" "$MAIL/smtpd/smtpd.conf" "$MAIL/run" \
      </dev/null >"$MAIL/smtpd/smtpd.log" 2>&1 &
  else
    smtpd -d -f "$MAIL/smtpd/smtpd.conf" </dev/null >"$MAIL/smtpd/smtpd.log" 2>&1 &
  fi
  echo $! > "$MAIL/smtpd/smtpd.pid"
  disown || true
  wait_for_port "$smtp" OpenSMTPD || { tail -20 "$MAIL/smtpd/smtpd.log" >&2; return 1; }
  say "OpenSMTPD up on 127.0.0.1:$smtp"
}

mail_up() {
  mail_prepare
  # OpenSMTPD's port is chosen first: Dovecot's submission service relays to it.
  if ! smtpd_pid >/dev/null; then echo "$(free_port)" > "$MAIL/smtp.port"; fi
  dovecot_up
  smtpd_up
}

stop_pid() { # pid, name
  kill "$1" 2>/dev/null || return 0
  for _ in $(seq 1 80); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.25; done
  say "$2 did not stop; killing"; kill -9 "$1" 2>/dev/null || true
}

mail_down() {
  local pid
  if pid=$(smtpd_pid); then
    stop_pid "$pid" OpenSMTPD
    if [[ $(cat "$MAIL/smtpd/private-spool" 2>/dev/null) == 1 ]]; then rm -rf "$MAIL/spool"
    else rm -rf /var/spool/smtpd; fi
    say "OpenSMTPD stopped"
  fi
  rm -f "$MAIL/smtpd/smtpd.pid"
  if pid=$(dovecot_pid); then stop_pid "$pid" Dovecot; say "Dovecot stopped"; fi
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
export VLT_SMTP_HOST=127.0.0.1
export VLT_SMTP_PORT=$(cat "$MAIL/smtp.port")
export VLT_SUBMISSION_PORT=$(cat "$MAIL/submission.port")
export VLT_POP3_HOST=127.0.0.1
export VLT_POP3_PORT=$(cat "$MAIL/pop3.port")
export VLT_MAIL_CA=$DB/tls/ca-cert.pem
export VLT_MAIL_DOMAIN=$MAIL_DOMAIN
export VLT_MAIL_USERS=$(IFS=,; echo "${MAIL_USERS[*]}")
export VLT_MAIL_BOXES=$MAIL/boxes
ENV
  local u
  for u in "${MAIL_USERS[@]}"; do
    echo "export VLT_MAIL_PASSWORD_${u^^}=$(cat "$MAIL/password.$u")" >> "$ENVFILE"
  done
}

case ${1:-status} in
  up) mariadb_up; mail_up; write_env ;;
  down) mail_down; mariadb_down; rm -f "$ENVFILE" ;;
  status)
    rc=0
    if pid=$(mariadb_pid); then echo "mariadb: running (pid $pid, port $(cat "$DB/port"))"
    else echo "mariadb: stopped"; rc=1; fi
    if pid=$(smtpd_pid); then echo "opensmtpd: running (pid $pid, port $(cat "$MAIL/smtp.port"))"
    else echo "opensmtpd: stopped"; rc=1; fi
    if pid=$(dovecot_pid); then
      echo "dovecot: running (pid $pid, pop3 $(cat "$MAIL/pop3.port"), submission $(cat "$MAIL/submission.port"))"
    else echo "dovecot: stopped"; rc=1; fi
    exit $rc ;;
  *) echo "usage: tools/servers.sh up|down|status" >&2; exit 2 ;;
esac
