# Shared by the script tests of this folder (source it): the test cluster from VX_TEST_PG*, a work
# folder, databases and clean-up steps that go when the case ends, and the checks. A case is a function
# case_NAME; run_case NAME runs it and exits 0 (passed), 1 (failed) or 77 (skipped).
set -euo pipefail
VX_SOURCE_DIR=${VX_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}

export PGCONNECT_TIMEOUT=5

# Cases that work on the test cluster call this first.
require_test_cluster() {
  if [ -z "${VX_TEST_PGPORT:-}" ]; then
    echo "no test PostgreSQL (run through scripts/test)"
    exit 77
  fi
  export PGPASSWORD=$VX_TEST_PGPASSWORD
}

WORK=$(mktemp -d /tmp/vx-script-test.XXXXXX)
# The cluster's owner (postgres, when the tests run as root) works in these folders too.
chmod 755 "$WORK"
VX_TEST_DBS=()
VX_TEST_CLEANUP=()
vx_script_test_cleanup() {
  local db step
  for db in "${VX_TEST_DBS[@]}"; do
    psql_db postgres -c "DROP DATABASE IF EXISTS \"$db\" WITH (FORCE)" >/dev/null 2>&1 || true
  done
  for step in "${VX_TEST_CLEANUP[@]}"; do eval "$step" || true; done
  rm -rf "$WORK"
}
# at_exit COMMAND: run when the case ends (before the work folder goes).
at_exit() { VX_TEST_CLEANUP+=("$1"); }
trap vx_script_test_cleanup EXIT

# psql_db DB [psql args...]: psql as the test cluster's superuser.
psql_db() {
  local db=$1
  shift
  psql -X -q -v ON_ERROR_STOP=1 -h "$VX_TEST_PGHOST" -p "$VX_TEST_PGPORT" -U "$VX_TEST_PGUSER" -d "$db" "$@"
}
# sql DB STATEMENT: the statement's result, unaligned and without headers.
sql() { psql_db "$1" -At -c "$2"; }

# new_db VAR: an empty database (no schema), dropped when the case ends; its name goes to VAR.
new_db() {
  local vx_name=vxs_$$_${#VX_TEST_DBS[@]}
  psql_db postgres -c "CREATE DATABASE \"$vx_name\" TEMPLATE template0" >/dev/null
  VX_TEST_DBS+=("$vx_name")
  printf -v "$1" '%s' "$vx_name"
}

fail() {
  printf 'FAILED: %s\n' "$*" >&2
  exit 1
}
expect_eq() {
  [ "$1" = "$2" ] || fail "$3: expected '$1', got '$2'"
}

run_case() {
  declare -F "case_$1" >/dev/null || fail "no such case: $1"
  "case_$1"
  echo "passed: $1"
}
