#!/usr/bin/env bash
# The workflow demo: a demo repository and corporate database in the private MariaDB,
# the sample process OrderApproval (SQL, decision, File and SubProcess nodes) run by
# vltengine for a small and a large order, whose Review child sends an e-mail through
# the private SMTP server, and what the runs left behind, the message as delivered to
# the approver's mailbox included.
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
root vlt_wfdemo_corp -e "insert into REVIEWER values ('Orders', 'clerk@$VLT_MAIL_DOMAIN')"
root vlt_wfdemo -e "set @out = '$work'; set @corphost = '$VLT_MYSQL_HOST:$VLT_MYSQL_PORT';
                  set @smtphost = '$VLT_SMTP_HOST'; set @smtpport = '$VLT_SMTP_PORT';
                  set @maildomain = '$VLT_MAIL_DOMAIN';
                  source $HERE/process.sql"

# The demo reads what the approver receives: start from an empty mailbox.
box=$VLT_MAIL_BOXES/approver/Maildir
rm -f "$box"/new/* "$box"/cur/* 2>/dev/null || true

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
show "Instance log of the Email node" vlt_wfdemo \
  "select NODE, EMAIL_ID, EMAIL_FROM, EMAIL_TO, EMAIL_CC, EMAIL_SUBJECT, EMAIL_CONTENT
   from WF_INSTANCE_LOG where EMAIL_ID <> ''"
show "ORDER_AUDIT, written by SQL nodes" vlt_wfdemo "select * from ORDER_AUDIT"
show "System log" vlt_wfdemo "select LOG_DATETIME, LOG_MESSAGE from WF_SYSTEM_LOG"
echo "-- $work/shipping.txt, written by the File node"
tr -d '\r' < "$work/shipping.txt"
echo
# Delivery goes through the SMTP server's queue: wait for it (at most 30 seconds).
for _ in $(seq 1 60); do
  ls "$box"/new/* "$box"/cur/* >/dev/null 2>&1 && break
  sleep 0.5
done
message=$(ls "$box"/new/* "$box"/cur/* 2>/dev/null | head -1 || true)
if [[ -z $message ]]; then
  echo "-- no message reached the approver's mailbox" >&2
  exit 1
fi
echo "-- The review request as delivered to the approver's mailbox ($box)"
echo "   (its last line is the instance tag: vlt_wfdemo\\Review\\1, scrambled; a reply that"
echo "   quotes it names the instance it answers)"
# The headers a reader sees, then the body.
awk 'BEGIN { body = 0 } { sub(/\r$/, "") }
     body { print "   " $0; next }
     /^$/ { body = 1; print "   "; next }
     /^(From|To|Cc|Subject|Date|Message-Id|Content-Type):/ { print "   " $0 }' "$message"
