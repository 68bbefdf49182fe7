#!/usr/bin/env bash
# Installs the Debian packages on this machine for real and uses them: the layout and
# modes, every program's --help and --version, the manual pages and the desktop entry;
# then the demo's approval by e-mail through the installed kxsql (repository from the
# installed script), vltagent (started by its own service manager: systemd where it
# runs, else the pid-file manager) and vltengine, with the profile in /etc/veltara; a
# direct vltengine run; then remove (only the conffile and the site's profile may
# stay) and purge (nothing may stay). Needs root. Safe to repeat: it purges what an
# earlier run left first. `./run package-test` calls it; `--reuse` takes the packages
# already in build/package instead of building them again.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
[[ $(id -u) == 0 ]] || { echo "package-test: needs root (it installs packages)" >&2; exit 1; }

packages=(veltara-common veltara-kestrix veltara-engine veltara-agent veltara-admin
          veltara-kxsql veltara-scripts)
version=$(sed -n 's/^project(Veltara VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
failures=0
say() { printf '\n=== %s\n' "$*"; }
ok() { printf '  ok    %s\n' "$*"; }
bad() { printf '  FAIL  %s\n' "$*" >&2; failures=$((failures + 1)); }
check() { # description, command...
  local what=$1; shift
  if "$@" >/dev/null 2>&1; then ok "$what"; else bad "$what"; fi
}
installed() { dpkg-query -W -f='${db:Status-Abbrev}\n' "${packages[@]}" 2>/dev/null | grep -v '^un' || true; }
purge_all() {
  local present=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null | grep -qv '^un' && present+=("$p")
  done
  ((${#present[@]} == 0)) || dpkg --purge "${present[@]}" >/dev/null
}

if [[ ${1:-} == --reuse && -n $(ls build/package/*.deb 2>/dev/null) ]]; then
  say "Packages: those in build/package"
else
  say "Packages (./run package)"
  ./run package
fi
debs=(build/package/*.deb)

say "Install: whatever an earlier run left is purged first"
purge_all
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "${debs[@]/#/./}" >/dev/null
listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
# The packages' files and links (not directories), to look for after remove and purge.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }'
done | sort -u >"$listed"
ours=(/etc/veltara /var/lib/veltara /usr/lib/veltara /usr/share/veltara /usr/share/doc/veltara-*)
conffiles=$(dpkg-query -W -f='${Conffiles}\n' "${packages[@]}" | awk 'NF { print $1 }')
check "conffiles declared: $(echo $conffiles)" test "$conffiles" = /etc/default/vltagent
mode() { stat -c '%U:%G %a' "$1"; }
check "/etc/veltara is root:veltara 2770 ($(mode /etc/veltara))" test "$(mode /etc/veltara)" = "root:veltara 2770"
check "/var/lib/veltara is veltara:veltara 2770 ($(mode /var/lib/veltara))" \
  test "$(mode /var/lib/veltara)" = "veltara:veltara 2770"
check "the system account veltara" getent passwd veltara
check "nothing under /usr/local" bash -c "! grep -q '^/usr/local' '$listed'"
check "the template unit" test -f /lib/systemd/system/VeltaraAgent@.service
check "the desktop entry validates" desktop-file-validate /usr/share/applications/vltadmin.desktop
check "the icon" test -f /usr/share/icons/hicolor/scalable/apps/vltadmin.svg
check "the help pages beside vltadmin" test -f /usr/lib/veltara/help/index.html
check "the install scripts beside vltadmin" test -f /usr/lib/veltara/scripts/vlt_mysql.sql
for page in vltengine.1 vltagent.8 vltadmin.1 kxsql.1 vlt.ini.5; do
  check "man ${page%.*}(${page##*.})" man -w "${page##*.}" "${page%.*}"
done
for program in vltengine vltagent vltadmin kxsql; do
  out=$(QT_QPA_PLATFORM=offscreen timeout 30 "$program" --version 2>&1) || true
  check "$program --version says '$program $version' ($out)" test "$out" = "$program $version"
  check "$program --help" bash -c "QT_QPA_PLATFORM=offscreen timeout 30 $program --help | grep -q Usage"
done
out=$(VLT_CONFIG_DIR=/nonexistent vltengine wfnone P 0 | tail -1)
check "a missing profile names the file ($out)" grep -q "/nonexistent/vlt.ini does not exist" <<<"$out"

say "The demo through the installed programs"
started=0
./run servers status >/dev/null 2>&1 || { ./run servers up; started=1; }
set +e
(. build/servers/env.sh &&
  VLT_DEMO_BIN=/usr/lib/veltara VLT_DEMO_SCRIPTS=/usr/share/veltara/scripts \
  VLT_DEMO_PROFILE_DIR=/etc/veltara VLT_DEMO_SERVICE=1 \
  demo/workflow/run.sh build/release)
demo=$?
set -e
((demo == 0)) && ok "the approval round trip" || bad "the approval round trip (status $demo)"
check "the profile /etc/veltara/vlt.ini" test -f /etc/veltara/vlt.ini

# A second claim, started by hand with the installed engine: a new instance that waits
# for its approval.
(. build/servers/env.sh
  sql() { mariadb --no-defaults --socket="$VLT_MYSQL_SOCKET" -uroot -N vlt_wfdemo -e "$1"; }
  vltengine vlt_wfdemo ExpenseApproval 0 7001 >/dev/null
  status=$(sql "select STATUS from WF_INSTANCE where PROCESS = 'ExpenseApproval' and INSTANCE = 2")
  errors=$(sql "select count(*) from WF_SYSTEM_LOG")
  [[ $status == HLD && $errors == 0 ]]) &&
  ok "vltengine vlt_wfdemo ExpenseApproval 0 7001: instance 2 waits (HLD)" ||
  bad "vltengine vlt_wfdemo ExpenseApproval 0 7001: instance 2 does not wait for its approval"
((started)) && ./run servers down

say "Remove: only the conffile and the site's profile stay"
dpkg --remove "${packages[@]}" >/dev/null
still_there() { while read -r f; do if [[ -e $f || -L $f ]]; then echo "$f"; fi; done <"$listed"; }
left=$(still_there)
check "files left after remove: $(echo $left)" test "$left" = /etc/default/vltagent
left=$(ls -d "${ours[@]}" 2>/dev/null || true)
check "directories left after remove: $(echo $left)" test "$left" = /etc/veltara
check "what /etc/veltara holds: $(ls /etc/veltara)" test "$(ls /etc/veltara)" = vlt.ini
check "the packages are in state rc" test "$(installed | awk '{print $1}' | sort -u)" = rc

say "Purge: nothing stays"
purge_all
left=$(still_there; ls -d "${ours[@]}" 2>/dev/null || true)
check "nothing left after purge: $(echo $left)" test -z "$left"
check "no package left" test -z "$(installed)"

if ((failures)); then
  echo "package-test: $failures check(s) failed" >&2
  exit 1
fi
echo
echo "package-test: all checks passed"
