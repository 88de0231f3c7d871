#!/bin/bash
# The package test's steps inside the clean root (run by tests/package/run.sh, chrooted, in
# namespaces of its own: loopback only, its own processes, its own mounts). Arguments: the
# package and the rebuilt package to upgrade to, both in this directory.
#   install: the postinst's files, owners, modes and databases; run twice, the same result
#   units: systemd-analyze verify and security; responders started as the units start them
#   web servers: lighttpd, Apache httpd and nginx (stock configuration plus the packaged snippet,
#     enabled the documented way) serve the same entry page through the responders
#   upgrade keeps the data and an edited conffile; remove keeps the data; purge leaves nothing
set -euo pipefail
cd "$(dirname "$0")"
deb=$1
rebuilt=$2
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
units=/lib/systemd/system
programdir=/usr/lib/krwml/cgi-bin

fail() {
  echo "package test: $*" >&2
  exit 1
}
step() { echo "== package test: $*"; }
# Value of KEY in a unit file (its last assignment).
unit_value() { sed -n "s/^$2=//p" "$1" | tail -n 1; }
# "owner:group mode" of a path.
owner_mode() { stat -c '%U:%G %a' "$1"; }
expect_owner_mode() {
  [ "$(owner_mode "$1")" = "$2" ] || fail "$1 is $(owner_mode "$1"), not $2"
}
# Everything on the root's own file system but the state of the package tools, logs and caches.
file_list() {
  find / -xdev \( -path /krwml-test -o -path /var/log -o -path /var/cache -o -path /var/lib/dpkg \
    -o -path /var/lib/apt -o -path /var/lib/systemd/deb-systemd-helper-enabled \
    -o -path /var/lib/systemd/deb-systemd-helper-masked \) -prune -o -print | sort
}
# Owners, modes, sizes and contents of the installation's state.
state_of() {
  find /var/lib/krwml /etc/krwml -printf '%p %u:%g %m %s\n' | sort
  find /var/lib/krwml /etc/krwml -type f -exec md5sum {} + | sort
}
as_www() { runuser -u www-data -- "$@"; }

ip link set lo up
# Maintainer scripts start no daemon here (systemd does not run; the web servers are started by
# this test).
printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
chmod 0755 /usr/sbin/policy-rc.d
before=$(file_list)

step "install"
apt-get install -y -qq --no-install-recommends "./$deb" >/dev/null
expect_owner_mode /var/lib/krwml "www-data:www-data 750"
expect_owner_mode /etc/krwml/app "root:www-data 640"
[[ $(dpkg-query -W -f='${Conffiles}' krwml) == *" /etc/krwml/app "* ]] ||
  fail "/etc/krwml/app is no conffile"
[ "$(readlink $programdir/krwmldata/app)" = /etc/krwml/app ] ||
  fail "$programdir/krwmldata/app does not link to /etc/krwml/app"
for made in db db/krwmlcom.db db/krwmlpri.db session tmp user deflang; do
  [ -e /var/lib/krwml/$made ] || fail "postinst made no /var/lib/krwml/$made"
  [ "$(stat -c %U /var/lib/krwml/$made)" = www-data ] || fail "/var/lib/krwml/$made is not www-data's"
done
writable=$(find /usr/lib/krwml /usr/share/krwml /etc/krwml ! -type l \( -user www-data -o -perm /o+w \) -print)
[ -z "$writable" ] || fail "the web server can write $writable"
[[ $(ldd $programdir/krwmlflash.exe) == *libpq.so* ]] ||
  fail "krwmlflash.exe is not linked against libpq"
[ -f /usr/share/man/man8/krwmladmin.8.gz ] || fail "no krwmladmin(8)"
for enabled in sockets.target.wants/krwml.socket multi-user.target.wants/krwml.service \
               timers.target.wants/krwml-sweep.timer; do
  [ -L /etc/systemd/system/$enabled ] || fail "$enabled is not enabled"
done
installed=$(state_of)
DPKG_MAINTSCRIPT_PACKAGE=krwml DPKG_MAINTSCRIPT_NAME=postinst \
  /var/lib/dpkg/info/krwml.postinst configure "$(dpkg-query -W -f='${Version}' krwml)" >/dev/null
[ "$(state_of)" = "$installed" ] || fail "a second postinst run changed the installation:
$(diff <(echo "$installed") <(state_of))"

step "units: systemd-analyze verify"
# No manual pages in the root: the units' Documentation= is not looked up.
systemd-analyze verify --man=no $units/krwml.socket $units/krwml.service $units/krwml@.service \
  $units/krwml-sweep.timer $units/krwml-sweep.service
step "units: systemd-analyze security"
for unit in krwml.service krwml-sweep.service; do
  systemd-analyze security --offline=true $units/$unit | tail -n 1
done

# A responder as krwml.socket and krwml.service start it: the socket made by the socket unit's
# settings, passed as systemd passes it (descriptor 3, LISTEN_FDS and LISTEN_PID), the program
# under the service's account and umask with an empty environment.
socket=$(unit_value $units/krwml.socket ListenStream)
start_responder() {
  local service=$units/krwml.service
  local user group command
  user=$(unit_value $service User)
  group=$(unit_value $service Group)
  command=$(unit_value $service ExecStart)
  install -d -m "$(unit_value $units/krwml.socket DirectoryMode)" "$(dirname "$socket")"
  rm -f "$socket"
  (umask "$(unit_value $service UMask)"
   exec env -i systemd-socket-activate -l "$socket" -- \
     setpriv --reuid="$user" --regid="$group" --init-groups -- $command) 2>/dev/null &
  responder=$!
  for _ in $(seq 100); do [ -S "$socket" ] && break; sleep 0.1; done
  [ -S "$socket" ] || fail "the responder made no socket $socket"
  chown "$(unit_value $units/krwml.socket SocketUser):$(unit_value $units/krwml.socket SocketGroup)" "$socket"
  chmod "$(unit_value $units/krwml.socket SocketMode)" "$socket"
}
stop_responder() {
  kill -TERM "$responder"
  wait "$responder" || fail "the responder did not end cleanly on SIGTERM"
}
# Waits until process PID is gone.
stopped() {
  for _ in $(seq 100); do [ -e "/proc/$1" ] || return 0; sleep 0.1; done
  fail "process $1 did not end"
}

# GET URL: the body into FILE, "code content-type" on standard output.
fetch() { curl -s -o "$2" -w '%{http_code} %{content_type}' "http://127.0.0.1$1"; }
check_site() {
  local server=$1 answer
  answer=$(fetch /cgi-bin/krwmlflash.exe page.$server)
  [[ $answer == "200 text/html"* ]] || fail "$server: the entry page answered $answer"
  grep -q 'krwmlroot/krwmlflash.js' page.$server || fail "$server: not the entry page: $(head -c 400 page.$server)"
  answer=$(fetch /krwmlroot/krwmlflash.js script.$server)
  [[ $answer == "200 "* ]] || fail "$server: /krwmlroot/krwmlflash.js answered $answer"
  local wasm
  wasm=$(cd /usr/share/krwml/htdocs && ls krwmlroot/ruffle/*.wasm | head -n 1)
  answer=$(fetch "/$wasm" /dev/null)
  [ "$answer" = "200 application/wasm" ] || fail "$server: /$wasm answered $answer"
  for hidden in /cgi-bin/krwmldata/app /cgi-bin/krwmlpage/ja/krrcommsgwarn.html /cgi-bin/ \
                /krwmlroot/../krwmldata/app; do
    answer=$(fetch "$hidden" /dev/null)
    [[ $answer != 200* ]] || fail "$server serves $hidden"
  done
  echo "$server: entry page served ($(wc -c <page.$server) bytes)"
}

start_responder
step "lighttpd"
lighty-enable-mod krwml >/dev/null
warnings=$(lighttpd -tt -f /etc/lighttpd/lighttpd.conf 2>&1)
[ -z "$warnings" ] || fail "lighttpd warns about its configuration: $warnings"
lighttpd -f /etc/lighttpd/lighttpd.conf
check_site lighttpd
pid=$(cat /run/lighttpd.pid)
kill "$pid"
stopped "$pid"

step "Apache httpd"
a2enmod -q proxy_fcgi
a2enconf -q krwml
apache2ctl configtest 2>/dev/null || apache2ctl configtest
apache2ctl start 2>/dev/null
check_site apache
pid=$(cat /run/apache2/apache2.pid)
apache2ctl stop 2>/dev/null
stopped "$pid"

step "nginx"
sed -i 's|^\(\s*\)server_name _;|&\n\1include snippets/krwml.conf;|' /etc/nginx/sites-available/default
nginx -t 2>/dev/null || nginx -t
nginx
check_site nginx
cmp -s page.lighttpd page.apache && cmp -s page.lighttpd page.nginx ||
  fail "the three servers answer differently: $(diff page.lighttpd page.apache; diff page.lighttpd page.nginx)"
stop_responder
answer=$(fetch /cgi-bin/krwmlflash.exe /dev/null)
[[ $answer != 200* ]] || fail "nginx answered the entry page with no responder running"

step "sweep as the timer's service and the daily cron job run it"
sweep=$units/krwml-sweep.service
setpriv --reuid="$(unit_value $sweep User)" --regid="$(unit_value $sweep Group)" --init-groups -- \
  $(unit_value $sweep ExecStart) >/dev/null
/etc/cron.daily/krwml

step "upgrade keeps the data and an edited conffile"
user=$(as_www krwmladmin useradd taro taro@example.org)
sed -i 's/^tempdelday=.*/tempdelday=7/' /etc/krwml/app
apt-get install -y -qq --no-install-recommends "./$rebuilt" >/dev/null
[ "$(dpkg-query -W -f='${Version}' krwml)" = "$(dpkg-deb -f "$rebuilt" Version)" ] || fail "not upgraded"
grep -q '^tempdelday=7$' /etc/krwml/app || fail "the upgrade lost the edit of /etc/krwml/app"
expect_owner_mode /etc/krwml/app "root:www-data 640"
as_www krwmladmin session "$user" secret >/dev/null || fail "the upgrade lost user $user"
start_responder
check_site nginx
stop_responder
nginx -s stop 2>/dev/null

step "remove keeps the data"
apt-get remove -y -qq krwml >/dev/null
[ ! -e $programdir ] || fail "remove left $programdir"
for kept in /var/lib/krwml/db/krwmlcom.db /var/lib/krwml/db/krwmlpri$user.db /etc/krwml/app; do
  [ -e $kept ] || fail "remove removed $kept"
done
grep -q '^tempdelday=7$' /etc/krwml/app || fail "remove changed /etc/krwml/app"

step "purge leaves nothing"
# The administrator takes the include out of the nginx server block (README); the packaged
# links of lighttpd and Apache httpd go with the package.
sed -i '/include snippets\/krwml.conf;/d' /etc/nginx/sites-available/default
apt-get purge -y -qq krwml >/dev/null
left=$(comm -13 <(echo "$before") <(file_list))
# What the administrator enabled of the web servers themselves, and their own state, stays.
theirs='^/etc/lighttpd/conf-enabled/10-fastcgi\.conf$|^/etc/apache2/mods-enabled/proxy(_fcgi)?\.(load|conf)$'
theirs+='|^/var/lib/apache2/|^/var/lib/nginx/'
left=$(grep -v -E "$theirs" <<<"$left" || true)
[ -z "$left" ] || fail "purge left:
$left"
! dpkg-statoverride --list | grep krwml || fail "purge left the overrides above"
lighttpd -tt -f /etc/lighttpd/lighttpd.conf
apache2ctl configtest 2>/dev/null || fail "Apache httpd's configuration is broken after the purge"
echo "package test: passed"
