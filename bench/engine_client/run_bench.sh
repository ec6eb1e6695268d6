#!/usr/bin/env bash
# Builds the engine-client benchmark, starts a throw-away PostgreSQL cluster with a template
# database the way the tests make it, runs the benchmark (N polls per reply, default 300) and
# stops the cluster.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build engine_client_bench
vx_bench_cluster
vx_bench_test_template
export QT_QPA_PLATFORM=offscreen VX_SOURCE_DIR=$VX_ROOT VX_BIN_DIR=$VX_BUILD/bin
"$VX_BUILD/bin/engine_client_bench" "${1:-300}"
