#!/usr/bin/env bash
# Rebuilds tmcom/comCgiCodeTable.cpp from the C library's Windows-31J converter.
# Needs only g++ and the iconv of the C library (glibc's gconv modules).
# With --check, writes nothing and fails when the committed file differs from what the
# generator writes now.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
g++ -std=c++17 -O2 -Wall -Wextra -o "$work/gen_code_table" "$root/tools/gen/gen_code_table.cpp"
"$work/gen_code_table" > "$work/comCgiCodeTable.cpp"
if [[ "${1:-}" == "--check" ]]; then
    cmp "$work/comCgiCodeTable.cpp" "$root/tmcom/comCgiCodeTable.cpp"
    echo "tmcom/comCgiCodeTable.cpp is what the generator writes"
    exit 0
fi
mv "$work/comCgiCodeTable.cpp" "$root/tmcom/comCgiCodeTable.cpp"
echo "wrote $root/tmcom/comCgiCodeTable.cpp"
