#!/usr/bin/env bash
# Builds the record-table read benchmark, starts a throw-away PostgreSQL cluster with
# db/schema.sql and runs it on two table sizes (100 000 and 1 000 000 quotes, each over 10 000
# contacts of 1 000 companies, two lines per quote), so the peak memory of both can be compared.
# Each run prints the medians of the read through the record table and of the same statements
# run raw, their ratio and the peak memory; a run whose two sides read different rows ends with
# status 1.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build bench_lists_read
vx_bench_cluster
status=0
for quotes in ${VX_BENCH_SIZES:-100000 1000000}; do
  VX_BENCH_PG=$(vx_bench_database "vx_bench_$quotes") \
    QT_QPA_PLATFORM=offscreen "$VX_BUILD/bin/bench_lists_read" "$quotes" || status=1
done
exit $status
