#!/usr/bin/env bash
# Builds the intake benchmark, starts a throw-away PostgreSQL cluster with a template database the
# way the tests make it, runs the benchmark (medians of N runs, default 7) and stops the cluster.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build intake_bench
vx_bench_cluster
vx_psql "$VX_BENCH_DATA" "$VX_BENCH_PORT" -d postgres -c "CREATE DATABASE vx_template" >/dev/null
"$VX_ROOT/scripts/migrate" -q -h "$VX_BENCH_DATA" -p "$VX_BENCH_PORT" -U postgres -d vx_template >/dev/null
vx_psql "$VX_BENCH_DATA" "$VX_BENCH_PORT" -d postgres -c "ALTER DATABASE vx_template WITH IS_TEMPLATE true" >/dev/null
export VX_TEST_PGHOST=127.0.0.1 VX_TEST_PGPORT=$VX_BENCH_PORT VX_TEST_PGUSER=postgres
export VX_TEST_PGPASSWORD=$VX_BENCH_PW VX_TEST_PGTEMPLATE=vx_template
export QT_QPA_PLATFORM=offscreen VX_SOURCE_DIR=$VX_ROOT VX_BIN_DIR=$VX_BUILD/bin
"$VX_BUILD/bin/intake_bench" "${1:-7}"
