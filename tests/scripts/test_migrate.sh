#!/usr/bin/env bash
# scripts/migrate against the test cluster: test_migrate.sh CASE (one CTest per case). Each case
# works in databases of its own and drops them. Exits 77 (skipped) without the test cluster.
set -euo pipefail
source "$(dirname "$0")/ScriptTestSupport.sh"
require_test_cluster

MIGRATE=$VX_SOURCE_DIR/scripts/migrate
REAL=$VX_SOURCE_DIR/db/migrations
# The migrations the real folder holds, as schema_migration names them in order.
REAL_NAMES=$(cd "$REAL" && ls -1 [0-9]*.sql | sort | tr '\n' ' ' | sed 's/ $//')

# migrate DB [env...]: runs the runner on a database of the test cluster; its output goes to
# $WORK/out (both streams), its status is returned.
migrate() {
  local db=$1
  shift
  env "$@" "$MIGRATE" -h "$VX_TEST_PGHOST" -p "$VX_TEST_PGPORT" -U "$VX_TEST_PGUSER" -d "$db" >"$WORK/out" 2>&1
}

versions() { sql "$1" "SELECT string_agg(name, ' ' ORDER BY version) FROM schema_migration"; }

# The schema of a database as pg_dump writes it, without what differs between any two dumps.
schema_of() {
  PGPASSWORD=$VX_TEST_PGPASSWORD pg_dump --schema-only --no-owner --no-privileges \
    -h "$VX_TEST_PGHOST" -p "$VX_TEST_PGPORT" -U "$VX_TEST_PGUSER" "$1" |
    grep -Ev '^(--|\\restrict|\\unrestrict)' | cat -s
}

# A copy of the real migrations in a folder of the case's own, to add files to.
copy_migrations() {
  mkdir -p "$WORK/migrations"
  cp "$REAL"/*.sql "$WORK/migrations/"
  echo "$WORK/migrations"
}

case_schema_file_equals_base_and_migrations() {
  # A new database gets schema.sql; an old one (the base only, as databases were made before
  # versions were kept) gets the base again and every later migration. Both end the same.
  local fresh legacy
  new_db fresh
  new_db legacy
  migrate "$fresh" || fail "set-up of a new database failed: $(cat "$WORK/out")"
  psql_db "$legacy" -f "$REAL/0001-base.sql" >/dev/null 2>&1
  migrate "$legacy" || fail "update of a database made before versions were kept failed: $(cat "$WORK/out")"
  diff -u <(schema_of "$fresh") <(schema_of "$legacy") >"$WORK/diff" ||
    fail "db/schema.sql and db/migrations/ give different schemas (new database -, migrated database +):
$(cat "$WORK/diff")"
  local expected
  expected=$(cd "$REAL" && ls -- *.sql | sort | tr '\n' ' ')
  expect_eq "${expected% }" "$(versions "$fresh")" "a new database records every migration of the checkout"
  expect_eq "${expected% }" "$(versions "$legacy")" "a migrated database records every migration it got"
}

case_added_migration_is_applied_once() {
  local db dir
  new_db db
  migrate "$db" || fail "set-up failed: $(cat "$WORK/out")"
  sql "$db" "INSERT INTO company (company, country, city, address, date) VALUES ('Kept', 'NL', 'Delft', 'Street 1', '2024-01-02')" >/dev/null
  dir=$(copy_migrations)
  cat >"$dir/9001-probe.sql" <<'SQL'
-- A table, a row and a column: applied twice, the first statement would fail.
CREATE TABLE probe (id integer PRIMARY KEY);
INSERT INTO probe VALUES (1);
ALTER TABLE company ADD COLUMN probe_note text NOT NULL DEFAULT 'new';
SQL
  migrate "$db" VX_MIGRATIONS_DIR="$dir" || fail "the added migration failed: $(cat "$WORK/out")"
  grep -q 'applying migration 9001-probe.sql' "$WORK/out" || fail "the run does not say what it applies: $(cat "$WORK/out")"
  migrate "$db" VX_MIGRATIONS_DIR="$dir" || fail "a second run failed: $(cat "$WORK/out")"
  ! grep -q 'applying' "$WORK/out" || fail "the second run applied something again: $(cat "$WORK/out")"
  expect_eq 1 "$(sql "$db" "SELECT count(*) FROM schema_migration WHERE version = 9001")" "the migration is recorded once"
  expect_eq 1 "$(sql "$db" "SELECT count(*) FROM probe")" "the migration ran once"
  expect_eq "Kept|new" "$(sql "$db" "SELECT company || '|' || probe_note FROM company")" "existing rows are kept"
}

case_failing_migration_is_rolled_back_and_stops_the_run() {
  local db dir
  new_db db
  migrate "$db" || fail "set-up failed: $(cat "$WORK/out")"
  dir=$(copy_migrations)
  echo "CREATE TABLE good (id integer);" >"$dir/9001-good.sql"
  printf 'CREATE TABLE half (id integer);\nSELECT 1 / 0;\n' >"$dir/9002-bad.sql"
  echo "CREATE TABLE later (id integer);" >"$dir/9003-later.sql"
  if migrate "$db" VX_MIGRATIONS_DIR="$dir"; then fail "a failing migration was reported as success: $(cat "$WORK/out")"; fi
  grep -q '9002-bad.sql.*division by zero' "$WORK/out" || fail "the error does not name the file and the fault: $(cat "$WORK/out")"
  expect_eq "$REAL_NAMES 9001-good.sql" "$(versions "$db")" "the migrations before the failing one stay applied"
  expect_eq "good" "$(sql "$db" "SELECT string_agg(tablename, ' ' ORDER BY tablename) FROM pg_tables WHERE tablename IN ('good', 'half', 'later')")" \
    "the failing migration left nothing, the later one did not run"
  echo "CREATE TABLE half (id integer);" >"$dir/9002-bad.sql"
  migrate "$db" VX_MIGRATIONS_DIR="$dir" || fail "the mended migration failed: $(cat "$WORK/out")"
  expect_eq "$REAL_NAMES 9001-good.sql 9002-bad.sql 9003-later.sql" "$(versions "$db")" "the next run goes on from there"
}

case_migrations_apply_in_number_order() {
  local db dir
  new_db db
  migrate "$db" || fail "set-up failed: $(cat "$WORK/out")"
  dir=$(copy_migrations)
  # Each one needs the one before it.
  echo "CREATE TABLE ordered (step integer);" >"$dir/0998-first.sql"
  echo "INSERT INTO ordered VALUES (2);" >"$dir/0999-second.sql"
  echo "ALTER TABLE ordered ADD CONSTRAINT only_two CHECK (step = 2);" >"$dir/1000-third.sql"
  migrate "$db" VX_MIGRATIONS_DIR="$dir" || fail "ordered migrations failed: $(cat "$WORK/out")"
  expect_eq "0998-first.sql 0999-second.sql 1000-third.sql" \
    "$(grep -o 'applying migration .*' "$WORK/out" | cut -d' ' -f3 | tr '\n' ' ' | sed 's/ $//')" "applied in number order"
}

case_malformed_folders_are_refused_before_any_change() {
  local names=(misnamed duplicate own-transaction no-base)
  local name db dir
  for name in "${names[@]}"; do
    new_db db
    dir=$WORK/bad-$name
    mkdir -p "$dir"
    cp "$REAL"/*.sql "$dir/"
    case "$name" in
    misnamed) echo "SELECT 1;" >"$dir/9001_probe.sql" ;;
    duplicate) echo "SELECT 1;" >"$dir/9001-a.sql" && echo "SELECT 1;" >"$dir/9001-b.sql" ;;
    own-transaction) printf 'CREATE TABLE x (id integer);\nCOMMIT;\n' >"$dir/9001-commits.sql" ;;
    no-base) rm "$dir"/0001-*.sql && echo "SELECT 1;" >"$dir/9001-probe.sql" ;;
    esac
    if migrate "$db" VX_MIGRATIONS_DIR="$dir"; then fail "$name: the folder was accepted"; fi
    grep -q '^\[vandrelix\] .*migration' "$WORK/out" || fail "$name: no clear message: $(cat "$WORK/out")"
    expect_eq 0 "$(sql "$db" "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'")" "$name: the database is untouched"
  done
}

case_concurrent_runs_apply_everything_once() {
  local db dir
  new_db db
  dir=$(copy_migrations)
  echo "CREATE TABLE once (id integer);" >"$dir/9001-once.sql"
  local pids=() i
  for i in 1 2 3; do
    env VX_MIGRATIONS_DIR="$dir" "$MIGRATE" -h "$VX_TEST_PGHOST" -p "$VX_TEST_PGPORT" -U "$VX_TEST_PGUSER" -d "$db" \
      >"$WORK/out$i" 2>&1 &
    pids+=($!)
  done
  for i in "${!pids[@]}"; do
    wait "${pids[$i]}" || fail "run $((i + 1)) of three at once failed: $(cat "$WORK/out$((i + 1))")"
  done
  expect_eq "$REAL_NAMES 9001-once.sql" "$(versions "$db")" "each migration recorded once"
  expect_eq 1 "$(cat "$WORK"/out1 "$WORK"/out2 "$WORK"/out3 | grep -c 'creating the schema')" "one run made the schema"
}

case_foreign_database_is_left_untouched() {
  local db
  new_db db
  sql "$db" "CREATE TABLE somebody_elses (id integer)" >/dev/null
  if migrate "$db"; then fail "a database of another application was changed"; fi
  grep -q 'has tables but not those of this application' "$WORK/out" || fail "no clear message: $(cat "$WORK/out")"
  expect_eq "somebody_elses" "$(sql "$db" "SELECT string_agg(tablename, ' ') FROM pg_tables WHERE schemaname = 'public'")" "nothing was added"
}

# The document columns of a kind as install/initial_config.yaml ships them, as a JSON list.
shipped_document_columns() {
  awk -v kind="$1" '
    /^[^ ]/ { in_db = ($0 == "database:") }
    in_db && $0 == "  " kind ":" { in_kind = 1; next }
    in_db && /^  [^ ]/ { in_kind = 0 }
    in_kind && /^    parent_db_headers:/ { print; exit }' "$VX_SOURCE_DIR/install/initial_config.yaml" |
    sed -E 's/^ *parent_db_headers: *\[(.*)\] *$/\1/; s/ *, */", "/g; s/^/["/; s/$/"]/'
}

case_stored_settings_get_the_import_columns() {
  # A database whose stored settings were written before the import columns were shipped: each
  # row of config is one case (the store reads the first; the migration updates every row).
  local db dir kind
  new_db db
  dir=$(copy_migrations)
  rm "$dir"/0003-*.sql
  migrate "$db" VX_MIGRATIONS_DIR="$dir" || fail "set-up before the migration failed: $(cat "$WORK/out")"
  local old='["our_ref", "date", "contact.contact", "contact.company.company"]'
  local kinds=(invoice cust_invoice proforma_invoice opo)
  local shipped_db="{\"rfq\": {\"db_headers\": [\"pn\"], \"parent_db_headers\": [\"customer_ref\", \"date\"]}"
  for kind in "${kinds[@]}"; do
    shipped_db+=", \"$kind\": {\"db_headers\": [\"pn\", \"qty\"], \"parent_db_headers\": $old}"
  done
  shipped_db+="}"
  # name | stored document
  local rows=(
    "a-shipped|{\"database\": $shipped_db, \"advanced_settings\": {\"enable_search\": true}}"
    "b-own|{\"database\": {\"invoice\": {\"parent_db_headers\": $old}, \"cust_invoice\": {\"parent_db_headers\": [\"our_ref\", \"weight\"]}, \"opo\": {\"parent_db_headers\": [\"our_ref\"]}}}"
    "c-reordered|{\"database\": {\"proforma_invoice\": {\"parent_db_headers\": [\"date\", \"our_ref\", \"contact.contact\", \"contact.company.company\"]}}}"
    "d-no-group|{\"issuing\": {\"quote\": {\"confirm_part_availability\": false}}}"
  )
  local row
  for row in "${rows[@]}"; do
    sql "$db" "INSERT INTO config (username, setting, created_at) VALUES ('${row%%|*}', '${row#*|}', now())" >/dev/null
  done
  migrate "$db" || fail "the migration failed: $(cat "$WORK/out")"
  grep -q 'applying migration 0003-' "$WORK/out" || fail "the migration did not run: $(cat "$WORK/out")"

  # name | kind | expected document columns afterwards ("shipped": the shipped list)
  local expected=(
    "a-shipped|invoice|shipped" "a-shipped|cust_invoice|shipped" "a-shipped|proforma_invoice|shipped"
    "a-shipped|opo|shipped" "a-shipped|rfq|[\"customer_ref\", \"date\"]"
    "b-own|invoice|shipped" "b-own|cust_invoice|[\"our_ref\", \"weight\"]" "b-own|opo|[\"our_ref\"]"
    "c-reordered|proforma_invoice|[\"date\", \"our_ref\", \"contact.contact\", \"contact.company.company\"]"
  )
  local e name want got
  for e in "${expected[@]}"; do
    IFS='|' read -r name kind want <<<"$e"
    [ "$want" != shipped ] || want=$(shipped_document_columns "$kind")
    [ -n "$want" ] && [ "$want" != '[""]' ] || fail "no shipped document columns for $kind"
    got=$(sql "$db" "SELECT setting #> '{database,$kind,parent_db_headers}' FROM config WHERE username = '$name'")
    expect_eq "$(sql "$db" "SELECT '$want'::jsonb")" "$got" "$name, $kind"
  done
  expect_eq "[\"our_ref\", \"date\", \"contact.contact\", \"contact.company.company\", \"po.customer_ref\", \"weight\", \"dim\", \"awb\", \"no_of_pieces\"]" \
    "$(shipped_document_columns cust_invoice)" "the customs invoice's shipped columns"
  expect_eq true "$(sql "$db" "SELECT setting #>> '{advanced_settings,enable_search}' FROM config WHERE username = 'a-shipped'")" \
    "the rest of the document is kept"
  expect_eq '{"issuing": {"quote": {"confirm_part_availability": false}}}' \
    "$(sql "$db" "SELECT setting FROM config WHERE username = 'd-no-group'")" "a document without the group is left alone"
}

run_case "${1:?case name}"
