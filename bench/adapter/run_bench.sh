#!/usr/bin/env bash
# Builds the import and issuing benchmarks, starts a throw-away PostgreSQL cluster with the schema,
# runs both against it and stops the cluster. LibreOffice's profile lives in a throw-away cache.
set -euo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
VX_BUILD=${VX_BUILD:-$VX_ROOT/build}
cmake -S "$VX_ROOT" -B "$VX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$VX_BUILD" -j "${VX_JOBS:-3}" --target bench_import bench_issue_pdf

PGTMP=$(mktemp -d /tmp/vx-bench-pg.XXXXXX)
chmod 755 "$PGTMP"
DATA=$PGTMP/data
PORT=$(vx_free_port 56532)
PW=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
cleanup() { vx_pg_stop "$DATA"; rm -rf "$PGTMP"; }
trap cleanup EXIT
vx_pg_init "$DATA" "$PORT" "$PW"
vx_pg_start "$DATA"
vx_psql "$DATA" "$PORT" -d postgres -c "CREATE DATABASE vx_bench"
vx_psql "$DATA" "$PORT" -d vx_bench -f - < "$VX_ROOT/db/schema.sql"
export VX_BENCH_PG="host=127.0.0.1 port=$PORT dbname=vx_bench user=postgres password=$PW"
export XDG_CACHE_HOME=$PGTMP/cache QT_QPA_PLATFORM=offscreen
"$VX_BUILD/bin/bench_import" "$@"
"$VX_BUILD/bin/bench_issue_pdf"
