#!/usr/bin/env bash
# Builds the intake benchmark, starts a throw-away PostgreSQL cluster with a template database the
# way the tests make it, runs the benchmark (N runs, default 7: the first on a fresh engine, the
# median of the others, the worst stall of all) and stops the cluster.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build intake_bench
vx_bench_cluster
vx_bench_test_template
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software VX_SOURCE_DIR=$VX_ROOT VX_BIN_DIR=$VX_BUILD/bin
"$VX_BUILD/bin/intake_bench" "${1:-7}" "${@:2}"
