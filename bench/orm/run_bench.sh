#!/usr/bin/env bash
# Builds the record-layer benchmarks, starts a throw-away PostgreSQL cluster with db/schema.sql,
# runs both benchmarks against it and stops the cluster. Each prints the medians of both sides
# and whether their rows agree (checksum); a disagreement ends it with status 1.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build bench_orm_upsert bench_orm_page
vx_bench_cluster
VX_BENCH_PG=$(vx_bench_database vx_bench)
export VX_BENCH_PG
"$VX_BUILD/bin/bench_orm_upsert"
"$VX_BUILD/bin/bench_orm_page"
