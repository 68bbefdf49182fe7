#!/usr/bin/env bash
# Runs every benchmark program against the private MariaDB; `./run bench` calls it.
#   bench/run_all.sh <builddir> [options]
# Options go to every program: --quick (small data, a smoke run), --repeat=N,
# --only=case,..., --client=NAME and --no-check (e.g. --client=kestrix --no-check
# under a profiler).
# The server comes from VLT_MYSQL_* (./run bench exports them; otherwise
# the env.sh that tools/servers.sh wrote is read). Exit status 1 when any program failed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: bench/run_all.sh <builddir> [options]}
shift

# One entry per benchmark program: the wire client, the driver (through dbx, its back
# ends and kxsql, both variants), whole engine runs, the Process Log's opening, and
# several agents on the private Galera cluster against one on the single server.
programs=(vlt_bench_wire vlt_bench_driver vlt_bench_engine vlt_bench_admin vlt_bench_cluster)

envfile=${VLT_SERVER_ENV:-${VLT_STATE_DIR:-$ROOT/build/servers}/env.sh}
if [[ -z ${VLT_MYSQL_PORT:-} && -f $envfile ]]; then
  . "$envfile"
fi

status=0
for program in "${programs[@]}"; do
  exe=$build/bin/$program
  if [[ ! -x $exe ]]; then
    echo "run_all: $exe is missing; configure with -DVLT_BUILD_BENCH=ON and build" >&2
    status=1
    continue
  fi
  echo "== $program"
  "$exe" "$@" || status=1
  echo
done
exit $status
