#!/bin/bash
# The package's real units, in the clean root booted with systemd (systemd-nspawn, its own
# network with loopback only; run by tests/package/run.sh through nsenter). Argument: the
# package, in this directory. nginx is the web server here (the other two are masked).
set -euo pipefail
cd "$(dirname "$0")"
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
fail() {
  echo "package test (systemd): $*" >&2
  exit 1
}
step() { echo "== package test (systemd): $*"; }
active() { systemctl is-active --quiet "$1" || fail "$1 is not active: $(systemctl status "$1" --no-pager 2>&1 | tail -n 8)"; }
main_pid() { systemctl show -P MainPID "$1"; }
entry_page() {
  local answer
  answer=$(curl -s -o page -w '%{http_code}' http://127.0.0.1/cgi-bin/krwmlflash.exe)
  [ "$answer" = 200 ] && grep -q 'krwmlroot/krwmlflash.js' page ||
    fail "nginx answered $answer: $(head -c 300 page)"
}

step "install starts the socket, the first responder and the sweep timer"
for _ in $(seq 600); do
  case $(systemctl is-system-running 2>/dev/null) in running | degraded) break ;; esac
  sleep 0.1
done
apt-get install -y -qq --no-install-recommends "./$1" >/dev/null
for unit in krwml.socket krwml.service krwml-sweep.timer; do active $unit; done
[ "$(stat -c '%U:%G %a' /run/krwml/krwmlflash.sock)" = "www-data:www-data 660" ] ||
  fail "the socket is $(stat -c '%U:%G %a' /run/krwml/krwmlflash.sock)"
[ "$(stat -c %U "/proc/$(main_pid krwml.service)")" = www-data ] || fail "the responder is not www-data's"

step "nginx serves the entry page through the responders, a second one added"
sed -i 's|^\(\s*\)server_name _;|&\n\1include snippets/krwml.conf;|' /etc/nginx/sites-available/default
# A restart returns with the new configuration in force (a reload only signals).
systemctl restart nginx
entry_page
systemctl enable --now --quiet krwml@2.service
active krwml@2.service
entry_page

step "a responder that dies is restarted"
pid=$(main_pid krwml.service)
kill -KILL "$pid"
for _ in $(seq 100); do
  now=$(main_pid krwml.service)
  [ "$now" != 0 ] && [ "$now" != "$pid" ] && break
  sleep 0.1
done
[ "$now" != 0 ] && [ "$now" != "$pid" ] || fail "krwml.service was not restarted"
entry_page

step "the sweep runs as its timer starts it"
systemctl start krwml-sweep.service || fail "$(journalctl -u krwml-sweep.service --no-pager | tail -n 5)"

step "purge stops and removes the units"
systemctl disable --now --quiet krwml@2.service
sed -i '/include snippets\/krwml.conf;/d' /etc/nginx/sites-available/default
apt-get purge -y -qq krwml >/dev/null
[ -z "$(systemctl list-units --all --no-legend 'krwml*')" ] || fail "purge left units: $(systemctl list-units --all --no-legend 'krwml*')"
[ ! -e /run/krwml/krwmlflash.sock ] || fail "purge left the socket"
systemctl restart nginx
echo "package test (systemd): passed"
