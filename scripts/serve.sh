#!/usr/bin/env bash
# Serves an installation with lighttpd on a loopback port.
#   scripts/serve.sh PROGRAM_DIR DOC_ROOT STATE_DIR [PORT]
# With KRWML_FASTCGI=1 in the environment, krwmlflash.exe runs as FastCGI responders that
# lighttpd starts (deploy/lighttpd-fastcgi.conf.in) instead of as a CGI; KRWML_FASTCGI="NAME..."
# does so for each program NAME.exe listed (e.g. "krwmlflash krwmltestcgi").
# Writes STATE_DIR/lighttpd.conf, starts lighttpd in the background, waits until this instance
# answers and prints the port. Without PORT the kernel suggests a free one; when another process
# takes it before lighttpd binds it (tests start servers in parallel), lighttpd fails to bind and
# the next suggestion is tried. Stop it with: kill "$(cat STATE_DIR/lighttpd.pid)".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program_dir=$(cd "$1" && pwd)
doc_root=$(cd "$2" && pwd)
mkdir -p "$3"
state_dir=$(cd "$3" && pwd)
fixed_port=${4:-}

# A token only this instance serves, so that the readiness check cannot be answered by another
# server that holds the port.
token=$(cat /proc/sys/kernel/random/uuid)
printf '%s' "$token" > "$state_dir/instance"

fastcgi_programs=${KRWML_FASTCGI:-}
if [ "$fastcgi_programs" = 1 ]; then fastcgi_programs=krwmlflash; fi

start() {
  sed -e "s|@PROGRAM_DIR@|$program_dir|g" -e "s|@DOC_ROOT@|$doc_root|g" \
      -e "s|@PORT@|$1|g" -e "s|@STATE_DIR@|$state_dir|g" \
      "$here/deploy/lighttpd.conf.in" > "$state_dir/lighttpd.conf"
  echo "alias.url += (\"/krwml-instance\" => \"$state_dir/instance\")" >> "$state_dir/lighttpd.conf"
  local program
  for program in $fastcgi_programs; do
    sed -e "s|@PROGRAM_DIR@|$program_dir|g" -e "s|@STATE_DIR@|$state_dir|g" \
        -e "s|krwmlflash\\.|$program.|g" -e '/server.modules/d' \
        "$here/deploy/lighttpd-fastcgi.conf.in" >> "$state_dir/lighttpd.conf"
  done
  if [ -n "$fastcgi_programs" ]; then
    echo 'server.modules += ("mod_fastcgi")' >> "$state_dir/lighttpd.conf"
  fi
  lighttpd -tt -f "$state_dir/lighttpd.conf" >/dev/null
  lighttpd -f "$state_dir/lighttpd.conf" 2> "$state_dir/start.err"
}

for attempt in $(seq 20); do
  port=${fixed_port:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}
  if start "$port"; then
    break
  fi
  if [ -n "$fixed_port" ] || ! grep -q "Address already in use" "$state_dir/start.err" || [ "$attempt" = 20 ]; then
    cat "$state_dir/start.err" >&2
    exit 1
  fi
done

for _ in $(seq 300); do
  if [ "$(curl -s "http://127.0.0.1:$port/krwml-instance")" = "$token" ]; then
    echo "$port"
    exit 0
  fi
  sleep 0.1
done
echo "lighttpd did not answer on port $port" >&2
exit 1
