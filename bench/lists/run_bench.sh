#!/usr/bin/env bash
# Builds the record-table read benchmark, starts a throw-away PostgreSQL cluster with
# db/schema.sql and runs it on two table sizes (100 000 and 1 000 000 quotes, each over 10 000
# contacts of 1 000 companies, two lines per quote), so the peak memory of both can be compared.
# Each run prints the medians of the read through the record table and of the same statements
# run raw, their ratio and the peak memory; a run whose two sides read different rows ends with
# status 1.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
VX_BUILD=${VX_BUILD:-$VX_ROOT/build}
cmake -S "$VX_ROOT" -B "$VX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$VX_BUILD" -j "${VX_JOBS:-$(nproc)}" --target bench_lists_read

PGTMP=$(mktemp -d /tmp/vx-bench-pg.XXXXXX)
chmod 755 "$PGTMP"
DATA=$PGTMP/data
# A port of its own range, away from the test clusters that may run at the same time.
PORT=$(vx_free_port $((56432 + RANDOM % 2000)))
PW=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
cleanup() { vx_pg_stop "$DATA"; rm -rf "$PGTMP"; }
trap cleanup EXIT
vx_pg_init "$DATA" "$PORT" "$PW"
vx_pg_start "$DATA"
status=0
for quotes in ${VX_BENCH_SIZES:-100000 1000000}; do
  db=vx_bench_$quotes
  vx_psql "$DATA" "$PORT" -d postgres -c "CREATE DATABASE $db"
  vx_psql "$DATA" "$PORT" -d "$db" -f - < "$VX_ROOT/db/schema.sql"
  VX_BENCH_PG="host=127.0.0.1 port=$PORT dbname=$db user=postgres password=$PW" \
    QT_QPA_PLATFORM=offscreen "$VX_BUILD/bin/bench_lists_read" "$quotes" || status=1
done
exit $status
