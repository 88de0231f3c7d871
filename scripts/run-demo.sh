#!/usr/bin/env bash
# Builds the program, prepares a demo installation under build/demo (tree from dist/,
# databases from the schema, the Flash player and a stand-in client movie) and serves it with
# lighttpd on a free loopback port. Ctrl-C or SIGTERM stops the server, waits until it is gone
# and ends the script with status 0.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
source scripts/ccache-launcher.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRWML_TESTS=OFF \
  "${cmake_launcher[@]}" >/dev/null
cmake --build build/release -j"$(nproc)" --target krwmlflash krwmladmin krwmlplayer

demo=$PWD/build/demo
rm -rf "$demo"
mkdir -p "$demo/htdocs"
admin=build/release/tools/krwmladmin
"$admin" init --new "$demo/cgi-bin"
cp build/release/krwmlflash.exe "$demo/cgi-bin/"
cp -R dist/htdocs/. "$demo/htdocs/"
cp -R build/release/htdocs/. "$demo/htdocs/"
# A stand-in for the suite's Flash client: it shows the values the page passes to it.
tools/swf/make_test_movie.py "$demo/htdocs/krwmlroot/flash/krwmlflash.swf"

# Whether process $1 still runs; one that has ended but was not yet reaped (lighttpd runs in
# the background, so its parent is not this script) counts as gone.
running() {
  local state
  read -r _ _ state _ 2>/dev/null <"/proc/$1/stat" && [ "$state" != Z ]
}

# The pid file exists from the moment lighttpd listens, even when a signal comes before
# this script has read it.
stop_server() {
  local server
  if server=$(cat "$demo/state/lighttpd.pid" 2>/dev/null) && running "$server"; then
    kill -TERM "$server" 2>/dev/null || true
    while running "$server"; do sleep 0.1; done
  fi
  echo
  echo "stopped"
}
trap stop_server EXIT
trap 'exit 0' INT TERM
port=$(scripts/serve.sh "$demo/cgi-bin" "$demo/htdocs" "$demo/state")
server=$(cat "$demo/state/lighttpd.pid")
echo "Entry page: http://127.0.0.1:$port/cgi-bin/krwmlflash.exe"
echo "  In a browser the Flash player plays the stand-in client movie, which shows the values"
echo "  the page passed to it (server type, document root, language) above a moving square."
echo "Serving from $demo; press Ctrl-C to stop."
while running "$server"; do sleep 1; done
echo "lighttpd ended by itself (see $demo/state/error.log)" >&2
exit 1
