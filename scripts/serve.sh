#!/usr/bin/env bash
# Serves an installation with lighttpd on a loopback port.
#   scripts/serve.sh PROGRAM_DIR DOC_ROOT STATE_DIR [PORT]
# Writes STATE_DIR/lighttpd.conf, starts lighttpd in the background, waits until it answers
# and prints the port. Stop it with: kill "$(cat STATE_DIR/lighttpd.pid)".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
program_dir=$(cd "$1" && pwd)
doc_root=$(cd "$2" && pwd)
mkdir -p "$3"
state_dir=$(cd "$3" && pwd)
port=${4:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')}

sed -e "s|@PROGRAM_DIR@|$program_dir|g" -e "s|@DOC_ROOT@|$doc_root|g" \
    -e "s|@PORT@|$port|g" -e "s|@STATE_DIR@|$state_dir|g" \
    "$here/deploy/lighttpd.conf.in" > "$state_dir/lighttpd.conf"
lighttpd -tt -f "$state_dir/lighttpd.conf" >/dev/null
lighttpd -f "$state_dir/lighttpd.conf"
for _ in $(seq 50); do
  if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
    echo "$port"
    exit 0
  fi
  sleep 0.1
done
echo "lighttpd did not answer on port $port" >&2
exit 1
