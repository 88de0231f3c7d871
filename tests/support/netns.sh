#!/usr/bin/env bash
# Network namespaces of a test: a database host and N site hosts, each site joined to the
# database host by a veth pair of its own. Addresses are link-local and exist only inside these
# namespaces: site i has 169.254.i.2 on its "eth0", the database host 169.254.i.1 on "site<i>".
# Each namespace has its loopback up (a web server there listens on 127.0.0.1).
#   netns.sh up NAME N       create NAME-db and NAME-s1 .. NAME-sN (any of them left over from
#                            an earlier run of NAME is removed first, and so are the namespaces
#                            of test processes that are gone: names krwml<pid>-<n>-...)
#   netns.sh down NAME       end every process in them (SIGKILL) and remove them
#   netns.sh cut NAME I      take the database host's end of site I's link down: the site keeps
#                            its address and route, and what it sends is lost, as when the
#                            database host vanishes
#   netns.sh mend NAME I     bring that end up again
# Needs root (CAP_NET_ADMIN and CAP_SYS_ADMIN).
set -euo pipefail
cmd=${1:?up, down, cut or mend}
name=${2:?namespace name prefix}

namespaces() { ip netns list | awk '{print $1}' | grep -E "^${name}-(db|s[0-9]+)\$" || true; }

# The link-layer address of interface $2 of namespace $1.
mac() { ip -n "$1" -o link show "$2" | grep -o 'link/ether [0-9a-f:]*' | cut -d' ' -f2; }

remove() {
  for ns in "$@"; do
    for pid in $(ip netns pids "$ns"); do kill -KILL "$pid" 2>/dev/null || true; done
    ip netns delete "$ns"
  done
}
down() { remove $(namespaces); }

# Namespaces of a test process that ended without removing them (killed by a time-out).
sweep() {
  local ns pid
  for ns in $(ip netns list | awk '{print $1}'); do
    if [[ "$ns" =~ ^krwml([0-9]+)-[0-9]+-(db|s[0-9]+)$ ]]; then
      pid=${BASH_REMATCH[1]}
      kill -0 "$pid" 2>/dev/null || remove "$ns"
    fi
  done
}

case "$cmd" in
up)
  count=${3:?number of sites}
  down
  sweep
  ip netns add "$name-db"
  ip -n "$name-db" link set lo up
  for i in $(seq "$count"); do
    site="$name-s$i"
    ip netns add "$site"
    ip -n "$site" link set lo up
    ip -n "$site" link add eth0 type veth peer name "site$i" netns "$name-db"
    ip -n "$site" addr add "169.254.$i.2/24" dev eth0
    ip -n "$name-db" addr add "169.254.$i.1/24" dev "site$i"
    ip -n "$site" link set eth0 up
    ip -n "$name-db" link set "site$i" up
    # Each end knows the other's link address for good, as a host knows its router's: when the
    # link is cut, what is sent is lost without a word (no neighbour discovery fails fast), as
    # with a server on another network that vanished.
    ip -n "$site" neigh replace "169.254.$i.1" dev eth0 nud permanent \
      lladdr "$(mac "$name-db" "site$i")"
    ip -n "$name-db" neigh replace "169.254.$i.2" dev "site$i" nud permanent \
      lladdr "$(mac "$site" eth0)"
  done
  ;;
down) down ;;
cut) ip -n "$name-db" link set "site${3:?site number}" down ;;
mend) ip -n "$name-db" link set "site${3:?site number}" up ;;
*) echo "usage: $0 up|down|cut|mend NAME [N|I]" >&2; exit 2 ;;
esac
