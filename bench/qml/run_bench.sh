#!/usr/bin/env bash
# Builds the QML benchmark, starts a throw-away PostgreSQL cluster with a template database the
# way the tests make it, runs the benchmark (N fresh processes per open and N runs on one engine,
# default 7) and stops the cluster.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build qml_bench
vx_bench_cluster
vx_bench_test_template
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software VX_SOURCE_DIR=$VX_ROOT VX_BIN_DIR=$VX_BUILD/bin
"$VX_BUILD/bin/qml_bench" "${1:-7}"
