#!/usr/bin/env bash
# Builds the program, prepares a demo installation under build/demo (tree from dist/,
# databases from the schema, a demo user with a session) and serves it with lighttpd on a
# free loopback port until Ctrl-C.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRWML_TESTS=OFF >/dev/null
cmake --build build/release -j"$(nproc)" --target krwmlflash krwmladmin

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/htdocs/krwmlroot"
admin=build/release/krwmladmin
"$admin" init "$demo/cgi-bin"
cp build/release/krwmlflash.exe "$demo/cgi-bin/"
cp -r dist/htdocs/. "$demo/htdocs/" 2>/dev/null || true
userid=$("$admin" --dir "$demo/cgi-bin" useradd demo demo@example.com)
cookie=$("$admin" --dir "$demo/cgi-bin" session "$userid" demo-password)

port=$(scripts/serve.sh "$demo/cgi-bin" "$demo/htdocs" "$demo/state")
trap 'kill "$(cat "$demo/state/lighttpd.pid")" 2>/dev/null; echo; echo "stopped"' EXIT
trap 'exit 0' INT TERM
echo "Entry page:        http://127.0.0.1:$port/cgi-bin/krwmlflash.exe"
echo "With demo session: http://127.0.0.1:$port/cgi-bin/krwmlflash.exe?rssid=$cookie"
echo "Serving from $demo; press Ctrl-C to stop."
while kill -0 "$(cat "$demo/state/lighttpd.pid")" 2>/dev/null; do sleep 1; done
