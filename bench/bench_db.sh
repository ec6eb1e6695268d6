# Sourced by the benchmark scripts of bench/<x>/run_bench.sh.
#   vx_bench_build TARGET...  configures build/ (RelWithDebInfo) and builds the targets
#   vx_bench_cluster          starts a throw-away PostgreSQL cluster on a free port; it is stopped
#                             and its folder removed when the script ends
#   vx_bench_database NAME    creates database NAME with db/schema.sql and prints its
#                             connection text (for VX_BENCH_PG)
#   vx_bench_test_template    makes the template database the way the tests make it and exports
#                             the tests' connection variables (for programs on the test support)
# VX_BENCH_TMP is the cluster's throw-away folder (for caches the benchmarks need).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/common.sh"
VX_BUILD=${VX_BUILD:-$VX_ROOT/build}

vx_bench_build() {
  cmake -S "$VX_ROOT" -B "$VX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$VX_BUILD" -j "${VX_JOBS:-$(nproc)}" --target "$@"
}

vx_bench_cluster() {
  VX_BENCH_TMP=$(mktemp -d /tmp/vx-bench-pg.XXXXXX)
  chmod 755 "$VX_BENCH_TMP"
  VX_BENCH_DATA=$VX_BENCH_TMP/data
  # A port of its own range, away from the test clusters that may run at the same time.
  VX_BENCH_PORT=$(vx_free_port $((56432 + RANDOM % 2000)))
  VX_BENCH_PW=$(head -c 18 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20)
  trap 'vx_pg_stop "$VX_BENCH_DATA"; rm -rf "$VX_BENCH_TMP"' EXIT
  vx_pg_init "$VX_BENCH_DATA" "$VX_BENCH_PORT" "$VX_BENCH_PW"
  vx_pg_start "$VX_BENCH_DATA"
}

vx_bench_database() {
  vx_psql "$VX_BENCH_DATA" "$VX_BENCH_PORT" -d postgres -c "CREATE DATABASE $1" >&2
  vx_psql "$VX_BENCH_DATA" "$VX_BENCH_PORT" -d "$1" -f - <"$VX_ROOT/db/schema.sql" >&2
  echo "host=127.0.0.1 port=$VX_BENCH_PORT dbname=$1 user=postgres password=$VX_BENCH_PW"
}

vx_bench_test_template() {
  vx_psql "$VX_BENCH_DATA" "$VX_BENCH_PORT" -d postgres -c "CREATE DATABASE vx_template" >/dev/null
  "$VX_ROOT/scripts/migrate" -q -h "$VX_BENCH_DATA" -p "$VX_BENCH_PORT" -U postgres -d vx_template >/dev/null
  vx_psql "$VX_BENCH_DATA" "$VX_BENCH_PORT" -d postgres -c "ALTER DATABASE vx_template WITH IS_TEMPLATE true" >/dev/null
  export VX_TEST_PGHOST=127.0.0.1 VX_TEST_PGPORT=$VX_BENCH_PORT VX_TEST_PGUSER=postgres
  export VX_TEST_PGPASSWORD=$VX_BENCH_PW VX_TEST_PGTEMPLATE=vx_template
}
