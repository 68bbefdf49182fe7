#!/usr/bin/env bash
# The workflow demo: a demo repository and corporate database in the private MariaDB,
# the sample process OrderApproval (SQL, decision, File and SubProcess nodes) run by
# vltengine for a small and a large order, and what the runs left behind.
#   demo/workflow/run.sh <builddir>
# The server comes from VLT_MYSQL_* (else the env.sh that tools/servers.sh wrote).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
build=$(cd "${1:?usage: demo/workflow/run.sh <builddir>}" && pwd)

envfile=${VLT_SERVER_ENV:-${VLT_STATE_DIR:-$ROOT/build/servers}/env.sh}
if [[ -z ${VLT_MYSQL_PORT:-} && -f $envfile ]]; then
  . "$envfile"
fi
engine=$build/bin/vltengine
[[ -x $engine ]] || { echo "demo/workflow: $engine is missing; build first" >&2; exit 1; }

# The profile file and the written file stay here after the run, for a look.
work=$build/demo-workflow
rm -rf "$work"
mkdir -p "$work"

root() { mariadb --no-defaults --socket="$VLT_MYSQL_SOCKET" -uroot "$@"; }
show() { # title, database, query
  echo "-- $1"
  root -t "$2" -e "$3"
  echo
}

# Repository, corporate data and processes. The install script separates its
# statements by empty lines; the client wants them ended by ";".
root < "$HERE/setup.sql"
awk 'BEGIN { RS = "" } { print $0 ";" }' "$ROOT/scripts/vlt_mysql.sql" | root vlt_wfdemo
root vlt_wfdemo_corp < "$HERE/corporate.sql"
root vlt_wfdemo -e "set @out = '$work'; set @corphost = '$VLT_MYSQL_HOST:$VLT_MYSQL_PORT';
                  source $HERE/process.sql"

# The profile the engine reads: its password scrambled with the built-in constants.
cat > "$work/vlt.ini" <<INI
[vlt_wfdemo]
vendor=MySQL
host=$VLT_MYSQL_HOST:$VLT_MYSQL_PORT
name=vlt_wfdemo
username=vltdemo
password=WAifoJ5jrK7yXEltjVK
INI
chmod 600 "$work/vlt.ini"
export VLT_CONFIG_DIR=$work

run() {
  echo "\$ vltengine $*"
  "$engine" "$@" | sed -n '5,$p'  # the banner is printed at every start
  root -N vlt_wfdemo -e "select concat('   ', PROCESS, ' ', INSTANCE, ': ', STATUS)
                       from WF_INSTANCE order by PROCESS, INSTANCE"
}

echo "== Order 1001 (small): straight to the shipping note"
run vlt_wfdemo OrderApproval 0 1001
echo "== Order 1002 (large): held while the Review process runs"
run vlt_wfdemo OrderApproval 0 1002
echo "== The agent would now start the pending child; here by hand"
run vlt_wfdemo Review 1 1002
echo "== The child's completion made the parent pending again; it goes on"
run vlt_wfdemo OrderApproval 2 1002
echo

show "Instances" vlt_wfdemo \
  "select PROCESS, INSTANCE, PARMETC, STATUS, PRIOR_PROCESS, PRIOR_INSTANCE
   from WF_INSTANCE order by PROCESS, INSTANCE"
show "Edge states" vlt_wfdemo \
  "select PROCESS, INSTANCE, NODE, NEXT_NODE, NODE_STATUS, replace(VAL, '\r\n', ' ') as VAL
   from WF_INSTANCE_NODE order by PROCESS, INSTANCE, NODE, NEXT_NODE"
show "Instance log" vlt_wfdemo \
  "select PROCESS, INSTANCE, NODE, replace(\`SQL\`, '\r\n', '') as \`SQL\`,
          replace(SQL_RESULT, '\r\n', ' ') as SQL_RESULT
   from WF_INSTANCE_LOG"
show "ORDER_AUDIT, written by SQL nodes" vlt_wfdemo "select * from ORDER_AUDIT"
show "System log" vlt_wfdemo "select LOG_DATETIME, LOG_MESSAGE from WF_SYSTEM_LOG"
echo "-- $work/shipping.txt, written by the File node"
tr -d '\r' < "$work/shipping.txt"
