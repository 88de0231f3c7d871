#!/bin/bash
# Every writable global and static variable of the program's modules (from the symbol tables
# of their archives: objects in the writable data sections) must be named in process_globals.txt, with the way it gets back to its
# start value between two requests of a persistent process. A new global fails this test
# until it is added there and covered by ResetProcessState (or shown never to change). A listed
# variable that a build does not hold (the optimizer removed it) is no fault; AddressSanitizer's
# own "__odr_asan" markers are not program state.
#   process_globals.sh LIST ARCHIVE...
set -eu
list=$1
shift
found=$(for archive in "$@"; do
  module=$(basename "$archive" .a)
  module=${module#lib}
  # Objects in writable sections; .data.rel.ro is read-only once the program has started.
  objdump -t -C "$archive" |
    awk -v module="$module" '$0 ~ / O \.(bss|data|tbss|tdata)/ && $0 !~ /\.data\.rel\.ro|DW\.ref/ {
      sub(/^.*\t[0-9a-f]+ /, ""); if ($0 !~ /^(guard variable|__odr_asan)/) print module " " $0 }'
done | sort -u)
listed=$(sed -e 's/ *#.*//' -e '/^$/d' "$list" | sort -u)
unlisted=$(comm -23 <(echo "$found") <(echo "$listed"))
if [ -n "$unlisted" ]; then
  echo "globals of the modules missing from $list:" >&2
  echo "$unlisted" >&2
  exit 1
fi
echo "$(echo "$found" | wc -l) globals, each listed with its reset"
