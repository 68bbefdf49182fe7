#!/usr/bin/env bash
# Runs the demo against the private MariaDB; `./run demo` calls it after building and
# starting the servers.
#   demo/run.sh <builddir> [--no-compression]
# The server comes from VLT_MYSQL_* (./run demo exports them; otherwise
# build/servers/env.sh is read).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: demo/run.sh <builddir> [--no-compression]}
shift

if [[ -z ${VLT_MYSQL_PORT:-} && -f $ROOT/build/servers/env.sh ]]; then
  . "$ROOT/build/servers/env.sh"
fi
exe=$build/bin/vltdemo
[[ -x $exe ]] || { echo "demo: $exe is missing; build first (./run build)" >&2; exit 1; }
exec "$exe" "$@"
