#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster on loopback, for the tests and benchmarks
# of several agents over one repository. Each node has its own loopback address
# (127.0.0.11, .12, .13), ports below the ephemeral range, a data directory under the
# build tree owned by the mysql user (rsync state transfer drops to that user) and a
# --defaults-file of its own (the transfer scripts read it). No system service is used.
#   tools/cluster.sh up|down|status
#   tools/cluster.sh stop-node N | start-node N     one node (1..3), for fault tests
#   tools/cluster.sh cut N | heal                   drop node N's group traffic (nftables)
# State lives in $VLT_STATE_DIR/cluster (default build/servers/cluster); `up` writes
# build/servers/cluster.env, which the cluster tests read.
set -euo pipefail
# The servers started here outlive this script: descriptors it inherited (the lock of a
# `flock` around the caller, a pipe) are closed so that no server keeps them open.
for fd in {3..19}; do eval "exec $fd>&-"; done

ROOT=$(cd "$(dirname "$0")/.." && pwd)
STATE=${VLT_STATE_DIR:-$ROOT/build/servers}
DIR=$STATE/cluster
ENVFILE=$STATE/cluster.env
NODES=(1 2 3)
PROVIDER=/usr/lib/galera/libgalera_smm.so
NFT_TABLE=vlt_cluster_cut

say() { printf 'cluster: %s\n' "$*" >&2; }

addr() { echo "127.0.0.$((10 + $1))"; }
node_dir() { echo "$DIR/node$1"; }
sock() { echo "$(node_dir "$1")/mysqld.sock"; }

port_in_use() { (exec 3<>"/dev/tcp/$1/$2") 2>/dev/null; }

# A base port with four free ports per node above it: client, group, IST, SST.
pick_ports() {
  [[ -f $DIR/ports ]] && return 0
  local base ok n k
  for _ in $(seq 1 100); do
    base=$((20000 + (RANDOM % 1200) * 10))
    ok=1
    for n in "${NODES[@]}"; do
      for k in 0 1 2 3; do
        port_in_use "$(addr "$n")" $((base + n * 100 + k)) && ok=0
      done
    done
    ((ok)) && { echo "$base" > "$DIR/ports"; return 0; }
  done
  say "no free ports found"; return 1
}

port() { # node, 0 client | 1 group | 2 IST | 3 SST
  echo $(($(cat "$DIR/ports") + $1 * 100 + $2))
}

node_pid() {
  local f; f=$(node_dir "$1")/mysqld.pid
  [[ -f $f ]] || return 1
  local pid; pid=$(cat "$f" 2>/dev/null) || return 1
  [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}

root_sql() { local n=$1; shift; mariadb --no-defaults --socket="$(sock "$n")" -uroot "$@"; }

write_config() {
  local n=$1 d; d=$(node_dir "$n")
  local peers=() m
  for m in "${NODES[@]}"; do peers+=("$(addr "$m"):$(port "$m" 1)"); done
  local list; list=$(IFS=,; echo "${peers[*]}")
  cat > "$d/my.cnf" <<EOF
[mysqld]
user=mysql
datadir=$d/data
tmpdir=$d/tmp
socket=$d/mysqld.sock
pid-file=$d/mysqld.pid
log-error=$d/error.log
bind-address=$(addr "$n")
port=$(port "$n" 0)
skip-name-resolve
character-set-server=utf8mb4
collation-server=utf8mb4_general_ci
max-allowed-packet=64M
innodb-buffer-pool-size=96M
innodb-flush-log-at-trx-commit=2
innodb-autoinc-lock-mode=2
default-storage-engine=InnoDB
binlog-format=ROW
wsrep-on=ON
wsrep-provider=$PROVIDER
wsrep-cluster-name=vlt_private
wsrep-cluster-address=gcomm://$list
wsrep-node-name=node$n
wsrep-node-address=$(addr "$n"):$(port "$n" 1)
wsrep-node-incoming-address=$(addr "$n"):$(port "$n" 0)
wsrep-sst-method=rsync
wsrep-sst-receive-address=$(addr "$n"):$(port "$n" 3)
wsrep-provider-options=gmcast.listen_addr=tcp://$(addr "$n"):$(port "$n" 1);ist.recv_addr=$(addr "$n"):$(port "$n" 2);gcache.size=64M;evs.suspect_timeout=PT4S;evs.inactive_timeout=PT8S;pc.wait_prim_timeout=PT30S
wsrep-sync-wait=1
wsrep-slave-threads=2
EOF
}

prepare_node() {
  local n=$1 d; d=$(node_dir "$n")
  mkdir -p "$d/tmp"
  if [[ ! -d $d/data/mysql ]]; then
    rm -rf "$d/data"
    mkdir -p "$d/data"
    chown -R mysql:mysql "$d"
    if [[ $n == 1 ]]; then
      mariadb-install-db --no-defaults --user=mysql --datadir="$d/data" --tmpdir="$d/tmp" \
        --auth-root-authentication-method=socket --skip-test-db >"$d/install.log" 2>&1 \
        || { cat "$d/install.log" >&2; return 1; }
    fi
  fi
  write_config "$n"
  chown -R mysql:mysql "$d"
}

start_node() { # node, extra options...
  local n=$1; shift
  node_pid "$n" >/dev/null && return 0
  local d; d=$(node_dir "$n")
  rm -f "$d/mysqld.sock" "$d/mysqld.pid"
  (cd "$d" && setsid mariadbd --defaults-file="$d/my.cnf" "$@" >/dev/null 2>&1 &)
  for _ in $(seq 1 240); do
    if [[ $(root_sql "$n" -N -e "select variable_value from information_schema.global_status \
        where variable_name='wsrep_ready'" 2>/dev/null) == ON ]]; then
      return 0
    fi
    sleep 0.5
  done
  say "node $n did not become ready"; tail -30 "$d/error.log" >&2; return 1
}

stop_node() {
  local n=$1 pid
  pid=$(node_pid "$n") || return 0
  kill "$pid"
  for _ in $(seq 1 240); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
  if kill -0 "$pid" 2>/dev/null; then say "node $n did not stop; killing"; kill -9 "$pid"; fi
  rm -f "$(node_dir "$n")/mysqld.pid"
}

cluster_up() {
  mkdir -p "$DIR"
  [[ -f $PROVIDER ]] || { say "galera-4 is not installed"; return 1; }
  pick_ports
  local n any=0
  for n in "${NODES[@]}"; do prepare_node "$n"; node_pid "$n" >/dev/null && any=1; done
  [[ -f $DIR/password ]] || { head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' > "$DIR/password"; chmod 600 "$DIR/password"; }
  if ((any == 0)); then
    # The node that stopped last may bootstrap; a fresh cluster starts from node 1.
    sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$(node_dir 1)/data/grastate.dat" 2>/dev/null || true
    start_node 1 --wsrep-new-cluster
  fi
  for n in "${NODES[@]}"; do start_node "$n"; done
  local pw; pw=$(cat "$DIR/password")
  root_sql 1 <<SQL
CREATE USER IF NOT EXISTS 'vlt'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$pw');
ALTER USER 'vlt'@'%' IDENTIFIED VIA mysql_native_password USING PASSWORD('$pw');
GRANT ALL PRIVILEGES ON *.* TO 'vlt'@'%' WITH GRANT OPTION;
CREATE DATABASE IF NOT EXISTS vlt_test CHARACTER SET utf8mb4;
SQL
  local hosts=()
  for n in "${NODES[@]}"; do hosts+=("$(addr "$n"):$(port "$n" 0)"); done
  {
    echo "export VLT_CLUSTER_HOSTS=$(IFS=,; echo "${hosts[*]}")"
    for n in "${NODES[@]}"; do
      echo "export VLT_CLUSTER_NODE${n}=$(addr "$n"):$(port "$n" 0)"
      echo "export VLT_CLUSTER_SOCKET${n}=$(sock "$n")"
    done
    echo "export VLT_CLUSTER_USER=vlt"
    echo "export VLT_CLUSTER_PASSWORD=$pw"
    echo "export VLT_CLUSTER_SCRIPT=$ROOT/tools/cluster.sh"
  } > "$ENVFILE"
  say "cluster up: ${hosts[*]}"
}

cluster_down() {
  heal 2>/dev/null || true
  local n
  # Stopped in reverse, so node 1 stops last and may bootstrap the next start.
  for n in 3 2 1; do stop_node "$n"; done
  rm -f "$ENVFILE"
  say "cluster stopped"
}

cluster_status() {
  local n up=0
  for n in "${NODES[@]}"; do
    if node_pid "$n" >/dev/null; then
      up=$((up + 1))
      printf 'node %s %s: %s\n' "$n" "$(addr "$n"):$(port "$n" 0)" "$(root_sql "$n" -N -e \
        "select group_concat(variable_value order by variable_name separator ' ') from \
information_schema.global_status where variable_name in ('wsrep_cluster_size', \
'wsrep_cluster_status','wsrep_local_state_comment')" 2>/dev/null)"
    else
      printf 'node %s: down\n' "$n"
    fi
  done
  ((up == ${#NODES[@]}))
}

# Drops every packet of the group, IST and SST ports between node N's address and the
# others, both ways; the nodes' client ports stay open.
cut() {
  local n=$1 a; a=$(addr "$n")
  local ports=() m k
  for m in "${NODES[@]}"; do for k in 1 2 3; do ports+=("$(port "$m" "$k")"); done; done
  local set; set=$(IFS=,; echo "${ports[*]}")
  heal 2>/dev/null || true
  nft -f - <<EOF
table inet $NFT_TABLE {
  chain input {
    type filter hook input priority -10; policy accept;
    ip saddr $a ip daddr != $a tcp dport { $set } drop
    ip saddr $a ip daddr != $a tcp sport { $set } drop
    ip daddr $a ip saddr != $a tcp dport { $set } drop
    ip daddr $a ip saddr != $a tcp sport { $set } drop
  }
}
EOF
  say "node $n cut off"
}

heal() {
  nft list table inet "$NFT_TABLE" >/dev/null 2>&1 || return 0
  nft delete table inet "$NFT_TABLE"
  say "cut removed"
}

case ${1:-status} in
  up) cluster_up ;;
  down) cluster_down ;;
  status) cluster_status ;;
  stop-node) stop_node "$2" ;;
  start-node) start_node "$2" ;;
  cut) cut "$2" ;;
  heal) heal ;;
  *) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac
