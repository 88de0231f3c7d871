#!/usr/bin/env bash
# Cost of `krwmladmin migrate` (copy, then read both sides back and compare every value) against
# a plain bulk load of the same rows into the same stores (sqlite3 CSV piped into psql \copy,
# no check), in the same run, on a private server (tests/support/pgserver.sh). Prints both
# times, the rows per second and migrate's peak resident size.
#   bench/migrate.sh [USERS] [ROWS_PER_USER]     (default 20 users x 10000 rows; ROUNDS=3)
set -euo pipefail
cd "$(dirname "$0")/.."
users=${1:-20}
rows=${2:-10000}
build=build/bench-migrate
work=$(mktemp -d)
pgdir=$work/pg
trap 'tests/support/pgserver.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
chmod 755 "$work"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKRWML_TESTS=OFF >/dev/null
cmake --build "$build" --target krwmladmin -j"$(nproc)" >/dev/null
admin=$build/tools/krwmladmin
tests/support/pgserver.sh start "$pgdir"
export PGPASSWORD=$(cat "$pgdir/password") PGOPTIONS="-c client_min_messages=warning"
psql_on() { psql -X -q -v ON_ERROR_STOP=1 -h "$pgdir" -U krwml -d "$@"; }

# The installation: users with private tables full of mixed text.
tree=$work/tree
"$admin" init --new "$tree" >/dev/null
db=$tree/krwmldata/share/db
for i in $(seq "$users"); do
  id=$("$admin" --dir "$tree" useradd "user$i" "user$i@example.com")
  sqlite3 "$db/krwmlpri$id.db" <<SQL
WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < $rows)
INSERT INTO KRWML_TBL000000000021 (ID, REGIST_DATE, PRIVATE_ID, COL000000001, COL000000002,
                                   COL000000003)
SELECT printf('%012d', k), '20261216120000', '$id', 'subject ' || k || ' 件名テキスト',
       CASE WHEN k % 7 = 0 THEN NULL ELSE 'it''s "quoted"' || char(9) || 'and tabbed' END,
       hex(randomblob(40)) FROM n;
SQL
done
total=$((users * rows))
cp "$tree/krwmldata/app" "$work/app.sqlite"

server_database() {  # fresh database $1, named in the configuration
  psql_on postgres -c "DROP DATABASE IF EXISTS $1 WITH (FORCE)" -c "CREATE DATABASE $1"
  cp "$work/app.sqlite" "$tree/krwmldata/app"
  printf 'dbtype=pgsql\ndbhost=%s\ndbname=%s\ndbuser=krwml\ndbpwd=%s\n' \
    "$pgdir" "$1" "$PGPASSWORD" >>"$tree/krwmldata/app"
}

seconds() { python3 -c 'import sys, time; print("%.2f" % (time.time() - float(sys.argv[1])))' "$1"; }

for round in $(seq "${ROUNDS:-3}"); do
  # Baseline: the stores laid out by init, then every table loaded with \copy, no check.
  server_database krwml_plain
  "$admin" init --new "$tree" >/dev/null
  for file in "$db"/krwmlpri?*.db; do
    schema=$(basename "$file" .db)
    psql_on krwml_plain -c "CREATE SCHEMA \"$schema\"" -c "CREATE TABLE \"$schema\".krwml_tbl000000000021
      (LIKE krwmlpri.krwml_tbl000000000021 INCLUDING ALL)"
  done
  start=$(date +%s.%N)
  for file in "$db"/krwmlpri?*.db; do
    schema=$(basename "$file" .db)
    sqlite3 -csv "$file" "SELECT * FROM KRWML_TBL000000000021" |
      psql_on krwml_plain -c "\\copy \"$schema\".krwml_tbl000000000021 FROM STDIN CSV"
  done
  plain=$(seconds "$start")

  server_database krwml_migrated
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/rss" "$admin" --dir "$tree" migrate >/dev/null
  migrate=$(seconds "$start")
  echo "round $round: $total rows in $users files: plain \\copy ${plain} s," \
    "migrate (copy + check) ${migrate} s =" \
    "$(python3 -c "print('%.0f rows/s, %.2fx plain' % ($total / $migrate, $migrate / $plain))")," \
    "peak RSS $(cat "$work/rss") KiB"
done
