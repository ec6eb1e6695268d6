#!/usr/bin/env bash
# Builds the record-layer benchmarks, starts a throw-away PostgreSQL cluster with db/schema.sql,
# runs both benchmarks against it and stops the cluster. Each prints the medians of both sides
# and whether their rows agree (checksum); a disagreement ends it with status 1.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
VX_BUILD=${VX_BUILD:-$VX_ROOT/build}
cmake -S "$VX_ROOT" -B "$VX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$VX_BUILD" --target bench_orm_upsert bench_orm_page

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
vx_psql "$DATA" "$PORT" -d postgres -c "CREATE DATABASE vx_bench"
vx_psql "$DATA" "$PORT" -d vx_bench -f - < "$VX_ROOT/db/schema.sql"
export VX_BENCH_PG="host=127.0.0.1 port=$PORT dbname=vx_bench user=postgres password=$PW"
"$VX_BUILD/bin/bench_orm_upsert"
"$VX_BUILD/bin/bench_orm_page"
