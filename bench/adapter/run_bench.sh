#!/usr/bin/env bash
# Builds the import and issuing benchmarks, starts a throw-away PostgreSQL cluster with the schema,
# runs both against it and stops the cluster. LibreOffice's profile lives in a throw-away cache.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build bench_import bench_issue_pdf
vx_bench_cluster
VX_BENCH_PG=$(vx_bench_database vx_bench)
export VX_BENCH_PG XDG_CACHE_HOME=$VX_BENCH_TMP/cache QT_QPA_PLATFORM=offscreen
"$VX_BUILD/bin/bench_import" "$@"
"$VX_BUILD/bin/bench_issue_pdf"
