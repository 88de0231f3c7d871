#!/usr/bin/env bash
# Memory of one FastCGI responder over many requests (too slow for the test suite, whose test
# runs 1,000 requests): resident size after 1,000 and after 100,000 requests of a mix (signed
# in, failing, no session, upload) must stay within 256 KiB; then valgrind's memcheck over
# 1,000 requests in one process must report no leak (a build with shared libraries, since
# memcheck cannot follow the allocator of a static program).
#   bench/fastcgi-memory.sh [REQUESTS]     (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
requests=${1:-100000}
work=$(mktemp -d)
responder=
cleanup() {
  [ -n "$responder" ] && kill "$responder" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for variant in static shared; do
  flag=ON; [ $variant = shared ] && flag=OFF
  cmake -S . -B build/bench-memory-$variant -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRWML_TESTS=OFF \
    -DKRWML_STATIC=$flag >/dev/null
  cmake --build build/bench-memory-$variant --target krwmltestcgi krwmladmin \
    -j"$(nproc)" >/dev/null 2>&1
done
tools=build/bench-memory-static/tools
"$tools/krwmladmin" init --new "$work/tree" >/dev/null
user=$("$tools/krwmladmin" --dir "$work/tree" useradd taro taro@example.com)
key=$("$tools/krwmladmin" --dir "$work/tree" session "$user" secret)
# One program image for the whole run: a restart at the request limit would hide any growth.
echo "maxrequests=$((requests + 1))" >> "$work/tree/krwmldata/app"

# Starts PROGRAM [WRAPPER...] as a responder on $work/sock; sets $responder.
start() {
  rm -f "$work/sock"
  python3 - "$work/sock" "$@" <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1]); s.listen(64)
os.dup2(s.fileno(), 0)
devnull = os.open("/dev/null", os.O_WRONLY); os.dup2(devnull, 1)
os.execvp(sys.argv[2], sys.argv[2:])
PY
  responder=$!
  for _ in $(seq 100); do [ -S "$work/sock" ] && return; sleep 0.05; done
}

# Sends COUNT requests of the mix to $work/sock, checking each answer's status line.
send() {
  python3 - "$work/sock" "$1" "$work/tree/krwmltestcgi" "$key" <<'PY'
import socket, struct, sys
path, count, script, key = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
def record(kind, content=b""):
    return struct.pack(">BBHHBx", 1, kind, 1, len(content), 0) + content
def pair(n, v):
    def size(x): return bytes([len(x)]) if len(x) < 128 else struct.pack(">I", len(x) | 0x80000000)
    return size(n) + size(v) + n + v
upload = (b"--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.bin\"\r\n\r\n" +
          b"x" * 20000 + b"\r\n--b--\r\n")
mix = [({"QUERY_STRING": "cmd=whoami", "HTTP_COOKIE": "krwmlsid=" + key}, b""),
       ({"QUERY_STRING": "cmd=fail&code=-10110", "HTTP_COOKIE": "krwmlsid=" + key}, b""),
       ({"QUERY_STRING": "cmd=whoami", "HTTP_COOKIE": "lang=en; krwmlsid=garbage"}, b""),
       ({"REQUEST_METHOD": "POST", "CONTENT_TYPE": "multipart/form-data; boundary=b",
         "CONTENT_LENGTH": str(len(upload)), "QUERY_STRING": "cmd=whoami",
         "HTTP_COOKIE": "krwmlsid=" + key}, upload)]
for i in range(count):
    env, body = mix[i % len(mix)]
    env = dict({"REQUEST_METHOD": "GET", "SCRIPT_FILENAME": script}, **env)
    params = b"".join(pair(k.encode(), v.encode()) for k, v in env.items())
    c = socket.socket(socket.AF_UNIX); c.connect(path)
    c.sendall(record(1, bytes([0, 1, 0, 0, 0, 0, 0, 0])) + record(4, params) + record(4) +
              (record(5, body) if body else b"") + record(5))
    data = b""
    while True:
        try:
            chunk = c.recv(65536)
        except ConnectionResetError:
            sys.exit("request %d: connection reset after %r" % (i, data[:300]))
        if not chunk: break
        data += chunk
    c.close()
    if b"Content-Type: text/xml" not in data:
        sys.exit("request %d: unexpected answer %r" % (i, data[:200]))
PY
}

rss() { awk '/^VmRSS:/ {print $2}' "/proc/$responder/status"; }

start "$PWD/build/bench-memory-static/tools/krwmltestcgi"
send 1000
first=$(rss)
send $((requests - 1000))
last=$(rss)
kill "$responder"; wait "$responder" || true; responder=
echo "resident size: $first KiB after 1000 requests, $last KiB after $requests ($((last - first)) KiB more)"
[ $((last - first)) -le 256 ] || { echo "grew by more than 256 KiB" >&2; exit 1; }

start valgrind -q --leak-check=full --show-leak-kinds=definite,indirect,possible \
  --errors-for-leak-kinds=definite,indirect,possible --error-exitcode=97 \
  --log-file="$work/valgrind.log" "$PWD/build/bench-memory-shared/tools/krwmltestcgi"
send 1000
kill "$responder"; status=0; wait "$responder" || status=$?; responder=
if [ "$status" != 0 ] || [ -s "$work/valgrind.log" ]; then
  echo "valgrind over 1000 requests (exit $status):" >&2; cat "$work/valgrind.log" >&2; exit 1
fi
echo "valgrind memcheck over 1000 requests in one process: no error, no leak"
