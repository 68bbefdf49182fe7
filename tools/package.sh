#!/usr/bin/env bash
# Builds the Debian packages from a configured and built release tree with CPack and
# checks them with lintian, which must report no error. `./run package` calls it.
#   tools/package.sh <builddir> <outdir>
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: tools/package.sh <builddir> <outdir>}" && pwd)
out=${2:?usage: tools/package.sh <builddir> <outdir>}
mkdir -p "$out"
out=$(cd "$out" && pwd)

rm -f "$out"/*.deb
# CPack installs each component with the tree's umask; 022 gives Debian's modes.
(umask 022 && cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log") ||
  { cat "$out/cpack.log" >&2; exit 1; }
rm -rf "$out/_CPack_Packages"

echo "package: lintian (errors fail the build; warnings are listed in the notes)"
lintian --fail-on error  \
  "$out"/*.deb | tee "$out/lintian.log"
for deb in "$out"/*.deb; do
  printf '%-40s %8s bytes\n' "$(basename "$deb")" "$(stat -c %s "$deb")"
done
