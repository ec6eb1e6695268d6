#!/usr/bin/env bash
# Builds the program and the day's benchmark, starts a throw-away PostgreSQL cluster with
# db/schema.sql as the template the benchmark copies, and runs it once (ROUNDS rounds, default 3,
# after one warm-up round; each step paired with its own round's floor) on X displays of its own;
# both programs' logs are kept in build/bench-logs/e2e/.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build main e2e_bench
vx_bench_cluster
vx_bench_database vx_template >/dev/null
vx_psql "$VX_BENCH_DATA" "$VX_BENCH_PORT" -d postgres -c "ALTER DATABASE vx_template WITH IS_TEMPLATE true" >&2
export VX_TEST_PGHOST=127.0.0.1 VX_TEST_PGPORT=$VX_BENCH_PORT VX_TEST_PGUSER=postgres VX_TEST_PGPASSWORD=$VX_BENCH_PW
export VX_TEST_PGTEMPLATE=vx_template VX_TEST_XVFB=1 VX_SOURCE_DIR=$VX_ROOT VX_BIN_DIR=$VX_BUILD/bin
"$VX_BUILD/tests/e2e_bench" "${1:-3}"
