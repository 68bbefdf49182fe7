#!/usr/bin/env bash
# Runs the demo against the private servers: an expense claim approved by e-mail, end
# to end with vltagent, vltengine and the real mail servers; then the driver's round
# trip of every column type on MariaDB. `./run demo` calls it after building and
# starting the servers.
#   demo/run.sh <builddir> [--no-compression]
# The server comes from VLT_MYSQL_* (./run demo exports them; otherwise
# the env.sh that tools/servers.sh wrote is read).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: demo/run.sh <builddir> [--no-compression]}
shift

envfile=${VLT_SERVER_ENV:-${VLT_STATE_DIR:-$ROOT/build/servers}/env.sh}
if [[ -z ${VLT_MYSQL_PORT:-} && -f $envfile ]]; then
  . "$envfile"
fi
exe=$build/bin/vltdemo
[[ -x $exe ]] || { echo "demo: $exe is missing; build first (./run build)" >&2; exit 1; }

echo "=== An expense claim approved by e-mail: vltagent, vltengine and the private servers"
"$ROOT/demo/workflow/run.sh" "$build"
echo
echo "=== Underneath: the driver's round trip of every column type through our wire-protocol client"
"$exe" "$@"
