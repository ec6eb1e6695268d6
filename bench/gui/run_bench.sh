#!/usr/bin/env bash
# Builds the program and the start-up benchmark, starts a throw-away PostgreSQL cluster with
# db/schema.sql (seeded by the benchmark: 10 000 companies, 10 000 quotes), runs the benchmark against it twice, on Qt's offscreen platform and on a real X
# display (Xvfb, as a desktop draws), and stops the cluster.
set -euo pipefail
source "$(dirname "$0")/../bench_db.sh"
vx_bench_build main gui_start_bench
vx_bench_cluster
VX_BENCH_PG=$(vx_bench_database vx_bench)
export VX_BENCH_PG
# The tests' connection variables: the benchmark seeds the database with the tests' seed.
export VX_TEST_PGHOST=127.0.0.1 VX_TEST_PGPORT=$VX_BENCH_PORT VX_TEST_PGUSER=postgres VX_TEST_PGPASSWORD=$VX_BENCH_PW
runs=${1:-7}

echo "== offscreen platform"
QT_QPA_PLATFORM=offscreen "$VX_BUILD/bin/gui_start_bench" "$runs"

command -v Xvfb >/dev/null || vx_die "Xvfb is missing (package xvfb): no run on an X display"
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
status=0
echo "== Xvfb display :$display"
DISPLAY=":$display" QT_QPA_PLATFORM=xcb "$VX_BUILD/bin/gui_start_bench" "$runs" || status=$?
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit $status
