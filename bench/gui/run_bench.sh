#!/usr/bin/env bash
# Builds the program and the start-up benchmark, starts a throw-away PostgreSQL cluster with
# db/schema.sql, runs the benchmark against it and stops the cluster.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build main gui_start_bench
vx_bench_cluster
VX_BENCH_PG=$(vx_bench_database vx_bench)
export VX_BENCH_PG
"$VX_BUILD/bin/gui_start_bench" "${1:-7}"
