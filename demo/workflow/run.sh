#!/usr/bin/env bash
# The workflow demo, end to end with the real programs and servers: an expense claim is
# approved by e-mail. A demo repository and corporate database in the private MariaDB;
# the agent polls the interface table, starts vltengine, which looks up the manager,
# records the claim and mails the manager; the manager replies "Yes" from their mailbox;
# the agent reads the reply over POP3 and resumes the instance, which orders the payment.
#   demo/workflow/run.sh <builddir>
# The servers come from VLT_* (else the env.sh that tools/servers.sh wrote).
# The installed packages take the build's place with (tools/package-test.sh):
#   VLT_DEMO_BIN=dir          vltagent and kxsql from dir, which starts its own vltengine
#   VLT_DEMO_SCRIPTS=dir      the repository's install script from dir, run by kxsql
#   VLT_DEMO_PROFILE_DIR=dir  vlt.ini written there; VLT_CONFIG_DIR left alone
#   VLT_DEMO_SERVICE=1        the agent registered, started and stopped with its own
#                             switches (systemd or the pid-file service manager)
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
build=$(cd "${1:?usage: demo/workflow/run.sh <builddir>}" && pwd)

envfile=${VLT_SERVER_ENV:-${VLT_STATE_DIR:-$ROOT/build/servers}/env.sh}
if [[ -z ${VLT_MYSQL_PORT:-} && -f $envfile ]]; then
  . "$envfile"
fi
bin=${VLT_DEMO_BIN:-$build/bin}
for p in $bin/vltengine $bin/vltagent $build/bin/vltdemo_mail; do
  [[ -x $p ]] || { echo "demo: $p is missing; build first" >&2; exit 1; }
done

# The profile file, the agent's output and the written files stay here for a look.
work=$build/demo-workflow
rm -rf "$work"
mkdir -p "$work"
profiles=${VLT_DEMO_PROFILE_DIR:-$work}
[[ -n ${VLT_DEMO_PROFILE_DIR:-} ]] || export VLT_CONFIG_DIR=$work
SECONDS=0

say() { printf '\n[%2ds] %s\n' "$SECONDS" "$*"; }
note() { printf '       %s\n' "$@"; }
root() { mariadb --no-defaults --socket="$VLT_MYSQL_SOCKET" -uroot "$@"; }
show() { # database, query
  root -t "$1" -e "$2" | sed 's/^/       /'
}
value() { root -N "$1" -e "$2"; }
# Waits up to $1 seconds for the command after it to succeed.
await() {
  local limit=$(($1 * 5)); shift
  for ((i = 0; i < limit; i++)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
maildir() { echo "$VLT_MAIL_BOXES/$1/Maildir"; }
first_message() { ls "$(maildir "$1")"/new/* "$(maildir "$1")"/cur/* 2>/dev/null | head -1 || true; }
has_message() { [[ -n $(first_message "$1") ]]; }
empty_box() { rm -f "$(maildir "$1")"/new/* "$(maildir "$1")"/cur/*; }
status_is() { [[ $(value vlt_wfdemo "select STATUS from WF_INSTANCE where PROCESS = 'ExpenseApproval' and INSTANCE = 1") == "$1" ]]; }

agent_pid=
stop_agent() {
  if [[ -n ${VLT_DEMO_SERVICE:-} ]]; then
    "$bin/vltagent" --stop vlt_wfdemo >>"$work/agent.log" 2>&1 || true
    # --status says 3 once the agent has finished its tick and ended.
    await 60 bash -c '"$1" --status vlt_wfdemo; (($? == 3))' _ "$bin/vltagent" ||
      echo "demo: the agent did not stop" >&2
    return 0
  fi
  [[ -n $agent_pid ]] || return 0
  kill -TERM "$agent_pid" 2>/dev/null || true
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=
}
trap stop_agent EXIT
start_agent() {
  if [[ -n ${VLT_DEMO_SERVICE:-} ]]; then
    "$bin/vltagent" --install vlt_wfdemo >>"$work/agent.log" 2>&1
    "$bin/vltagent" --start vlt_wfdemo >>"$work/agent.log" 2>&1
    return
  fi
  "$bin/vltagent" vlt_wfdemo >>"$work/agent.log" 2>&1 &
  agent_pid=$!
}
failed() {
  echo "demo: $*" >&2
  echo "demo: the agent reports to syslog under VeltaraAgent; its output: $work/agent.log" >&2
  root -t vlt_wfdemo -e "select * from WF_SYSTEM_LOG" >&2 || true
  exit 1
}

say "The private servers are up (./run servers status):"
note "MariaDB     $VLT_MYSQL_HOST:$VLT_MYSQL_PORT" \
     "SMTP        $VLT_SMTP_HOST:$VLT_SMTP_PORT (OpenSMTPD; submission with STARTTLS on :$VLT_SUBMISSION_PORT)" \
     "POP3        $VLT_POP3_HOST:$VLT_POP3_PORT (Dovecot, STLS)" \
     "mailboxes   ${VLT_MAIL_USERS//,/, } @$VLT_MAIL_DOMAIN"

say "A demo repository (vlt_wfdemo) and corporate database (vlt_wfdemo_corp)"
root <"$HERE/setup.sql"
# The profile every program reads: the repository's password scrambled.
cat >"$profiles/vlt.ini" <<INI
[vlt_wfdemo]
vendor=MySQL
host=$VLT_MYSQL_HOST:$VLT_MYSQL_PORT
name=vlt_wfdemo
username=vltdemo
password=WAifoJ5jrK7yXEltjVK
INI
chmod 600 "$profiles/vlt.ini"
if [[ -n ${VLT_DEMO_SCRIPTS:-} ]]; then
  note "The repository from $VLT_DEMO_SCRIPTS/vlt_mysql.sql, run by kxsql with the profile"
  "$bin/kxsql" --profile vlt_wfdemo --script "$VLT_DEMO_SCRIPTS/vlt_mysql.sql" >/dev/null
else
  # The install script separates its statements by empty lines; the client wants ";".
  awk 'BEGIN { RS = "" } { print $0 ";" }' "$ROOT/scripts/vlt_mysql.sql" | root vlt_wfdemo
fi
# vltadmin's set-up wizard ("connect to our demo database for now", with
# VLT_CONFIG_DIR=$work) finds this repository's server here; name, user and password
# are the wizard's own defaults, which setup.sql uses.
printf '[demo]\nhost=%s\n' "$VLT_MYSQL_HOST:$VLT_MYSQL_PORT" >"$work/vltdemo.ini"
root vlt_wfdemo_corp -e "set @maildomain = '$VLT_MAIL_DOMAIN';
    source $HERE/corporate.sql"
root vlt_wfdemo -e "set @out = '$work'; set @corphost = '$VLT_MYSQL_HOST:$VLT_MYSQL_PORT';
    set @smtphost = '$VLT_SMTP_HOST'; set @smtpport = '$VLT_SMTP_PORT';
    set @pophost = '$VLT_POP3_HOST:$VLT_POP3_PORT'; set @cafile = '$VLT_MAIL_CA';
    set @poppassword = '$("$build/bin/vltdemo_mail" scramble "$VLT_MAIL_PASSWORD_AGENT")';
    set @maildomain = '$VLT_MAIL_DOMAIN';
    source $HERE/expense.sql"
for box in manager agent; do empty_box $box; done
note "Corporate data: the claimant, the manager and the claim"
show vlt_wfdemo_corp "select e.ID, e.NAME, e.EMAIL, m.NAME as MANAGER from EMPLOYEE e
                      left join EMPLOYEE m on m.ID = e.MANAGER_ID"
show vlt_wfdemo_corp "select * from EXPENSE_CLAIM"
note "The process ExpenseApproval, as the designer stores it:"
show vlt_wfdemo "select n.NODE, n.NODE_TYPE as TYPE, n.NODE_DESC as DOES,
                        group_concat(s.NEXT_NODE order by s.NEXT_NODE separator ', ') as NEXT
                 from WF_PROCESS_NODE n left join WF_PROCESS_SEQ s
                   on s.PROCESS = n.PROCESS and s.NODE = n.NODE and s.NEXT_NODE <> ''
                 where n.PROCESS = 'ExpenseApproval' group by n.NODE, n.NODE_TYPE, n.NODE_DESC
                 order by field(n.NODE, 'FindManager','Register','AskManager','Decide','Wait',
                                'Pay','Paid','Refuse','Refused')"

say "The agent starts: vltagent vlt_wfdemo (its first tick comes 10 seconds later)"
start_agent

say "An application asks for an approval: a row in the interface table"
root vlt_wfdemo_corp -e "insert into EXPENSE_REQUEST values ('ExpenseApproval', '0', '7001')"
show vlt_wfdemo_corp "select * from EXPENSE_REQUEST"

say "Waiting for the agent's tick ..."
await 40 status_is HLD || failed "the instance was not created and held"
await 30 has_message manager || failed "no message reached the manager's mailbox"
note "The tick started 'vltengine vlt_wfdemo ExpenseApproval 0 7001' and deleted the request" \
     "($(value vlt_wfdemo_corp "select count(*) from EXPENSE_REQUEST") rows left). The engine looked up the manager, recorded the claim," \
     "mailed the manager, and holds the instance until the answer comes:"
show vlt_wfdemo "select PROCESS, INSTANCE, PARMETC, STATUS from WF_INSTANCE"
show vlt_wfdemo "select * from EXPENSE_AUDIT"
# The poll interval is a minute (DBPOLEMINS = 1). Rather than wait for the next tick, the
# demo stops the agent now and starts it again once the reply is there: a fresh agent
# ticks 10 seconds after its start.
stop_agent
note "The demo stops the agent here (SIGTERM). Its next tick would come a minute after" \
     "the first (DBPOLEMINS = 1); the demo starts it again once the reply is there."

message=$(first_message manager)
say "The approval e-mail, as delivered to the manager's mailbox ($(maildir manager)):"
awk 'BEGIN { body = 0 } { sub(/\r$/, "") }
     body { print "       " $0; next }
     /^$/ { body = 1; print ""; next }
     /^(From|To|Subject|Date):/ { print "       " $0 }' "$message"
note "" "(the last line is the instance tag: profile vlt_wfdemo, process ExpenseApproval," \
     "instance 1, the e-mail's id and an expiry 30 days ahead, signed with the repository's" \
     "reply key; the repository recorded the e-mail with its Message-ID:)"
show vlt_wfdemo "select MAIL_ID, MESSAGE_ID, PROCESS, INSTANCE, NODE, SEQ from WF_SENT_MAIL"

say "The manager replies \"Yes\" from their mailbox (submission port, STARTTLS, log-in):"
"$build/bin/vltdemo_mail" reply "$message" manager Yes >"$work/reply.eml" ||
  failed "the reply could not be sent"
awk 'BEGIN { body = 0 } { sub(/\r$/, "") }
     body { print "       " $0; next }
     /^$/ { body = 1; print ""; next }
     /^(From|To|Subject):/ { print "       " $0 }' "$work/reply.eml" | head -12
note "..."
await 30 has_message agent || failed "the reply did not reach the agent's mailbox"
note "" "It is in the agent's mailbox: $(first_message agent)"

say "The agent starts again; in 10 seconds its tick reads the mailbox over POP3 ..."
start_agent
await 40 status_is CMP || failed "the instance did not complete"
await 10 bash -c "! ls '$(maildir agent)'/new/* '$(maildir agent)'/cur/* >/dev/null 2>&1" ||
  failed "the reply stayed in the agent's mailbox"
stop_agent
note "The reply named instance 1 and came from the address it was sent to: the agent" \
     "started 'vltengine vlt_wfdemo ExpenseApproval 1 Yes' and deleted the reply (the" \
     "agent's mailbox is empty again). The decision asked REPLY_MEANING what \"Yes\" means:" \
     "approved, so the payment order was written and the claim marked approved."

say "The instance is complete:"
show vlt_wfdemo "select PROCESS, INSTANCE, PARMETC, STATUS from WF_INSTANCE"
note "Its log (WF_INSTANCE_LOG), one row per node run:"
show vlt_wfdemo "select NODE, COMPLETED,
                        case when EMAIL_ID <> '' then concat('e-mail ', EMAIL_ID, ' to ', EMAIL_TO)
                             else replace(\`SQL\`, '\r\n', '') end as \`SQL or e-mail\`,
                        replace(replace(SQL_RESULT, '\r\n', ' '), '$work/', '') as RESULT
                 from WF_INSTANCE_LOG where PROCESS = 'ExpenseApproval' and INSTANCE = 1"
note "Its edges (WF_INSTANCE_NODE):"
show vlt_wfdemo "select NODE, NEXT_NODE, NODE_STATUS from WF_INSTANCE_NODE
                 where PROCESS = 'ExpenseApproval' and INSTANCE = 1 order by NODE, NEXT_NODE"
note "EXPENSE_AUDIT, written by the SQL nodes:"
show vlt_wfdemo "select * from EXPENSE_AUDIT"
note "$work/payments.txt, written by the File node:"
tr -d '\r' <"$work/payments.txt" | sed '/^$/d; s/^/       /'
errors=$(value vlt_wfdemo "select count(*) from WF_SYSTEM_LOG")
note "" "System log: $errors entries."
((errors == 0)) || show vlt_wfdemo "select LOG_DATETIME, LOG_MESSAGE from WF_SYSTEM_LOG"
say "Done."
