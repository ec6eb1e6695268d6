#!/usr/bin/env bash
# scripts/setup-db, the set-up of the user's own cluster, in a state folder of the case's own:
# test_cluster.sh CASE (one CTest per case). Every cluster a case starts is stopped when it ends.
set -euo pipefail
source "$(dirname "$0")/ScriptTestSupport.sh"
source "$VX_SOURCE_DIR/scripts/common.sh"

STATE=$WORK/state
# The migrations the real folder holds, as schema_migration names them in order.
REAL_NAMES=$(cd "$VX_SOURCE_DIR/db/migrations" && ls -1 [0-9]*.sql | sort | tr '\n' ' ' | sed 's/ $//')
DATA=$STATE/pg
export VX_STATE_DIR=$STATE
at_exit 'vx_pg_stop "$DATA"'

# A port of its own for each case (cases run side by side), below the kernel's range of ports for
# outgoing connections, so that no client socket of another test can hold it when the server starts.
mkdir -p "$STATE"
vx_free_port $((20000 + RANDOM % 12000)) >"$STATE/port"
PORT=$(cat "$STATE/port")

# setup [env...]: runs the set-up; its output goes to $WORK/out, its status is returned.
setup() { env "$@" "$VX_SOURCE_DIR/scripts/setup-db" >"$WORK/out" 2>&1; }
must_setup() { setup "$@" || fail "the set-up failed: $(cat "$WORK/out")"; }

# as USER PASSWORD DB SQL: a statement over TCP, as a client program would send it.
as() {
  PGPASSWORD=$2 psql -X -q -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$PORT" -U "$1" -d "$3" -c "$4"
}
app() { as vandrelix "$(cat "$STATE/password")" vandrelix "$1"; }

postmaster_pid() { head -n 1 "$DATA/postmaster.pid"; }
kill_server() {
  local pid
  pid=$(postmaster_pid)
  kill -9 "$pid"
  while kill -0 "$pid" 2>/dev/null; do sleep 0.1; done
  # The server's own children keep its listening socket until they see it gone.
  local i
  for i in $(seq 300); do
    (echo >"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null || return 0
    sleep 0.1
  done
  fail "the killed server's port $PORT is still taken"
}
pg_ctl_status() {
  local rc=0
  vx_as_owner "$(vx_pg_bindir)/pg_ctl" -D "$DATA" status >/dev/null 2>&1 || rc=$?
  echo $rc
}

case_first_set_up_makes_a_durable_cluster_with_two_passwords() {
  must_setup
  [ -f "$DATA/PG_VERSION" ] || fail "no cluster in $DATA"
  local app_pw su_pw
  app_pw=$(cat "$STATE/password")
  su_pw=$(cat "$STATE/superuser-password")
  [ ${#app_pw} -ge 20 ] && [ ${#su_pw} -ge 20 ] || fail "passwords are too short"
  [ "$app_pw" != "$su_pw" ] || fail "the superuser shares the application's password"
  expect_eq "600 600" "$(stat -c %a "$STATE/password") $(stat -c %a "$STATE/superuser-password")" "only the user reads the passwords"
  expect_eq "$(vx_pg_owner) 700" "$(stat -c '%U %a' "$DATA")" "the cluster belongs to its owner alone"

  expect_eq "on on on" "$(app "SELECT current_setting('fsync') || ' ' || current_setting('synchronous_commit') || ' ' || current_setting('full_page_writes')")" \
    "the user's cluster keeps PostgreSQL's durable defaults"
  local conf=$DATA/postgresql.conf
  grep -qx 'fsync = on' "$conf" && grep -qx 'synchronous_commit = on' "$conf" && grep -qx 'full_page_writes = on' "$conf" ||
    fail "postgresql.conf does not state the durable settings: $(tail -n 12 "$conf")"

  expect_eq "$REAL_NAMES" "$(app "SELECT string_agg(name, ' ' ORDER BY version) FROM schema_migration")" "the schema is there"
  expect_eq 1 "$(app "INSERT INTO company (company, country, city, address, date) VALUES ('A', 'NL', 'Delft', 'S 1', '2024-01-02') RETURNING 1")" \
    "the application role writes its tables"
  expect_eq t "$(as postgres "$su_pw" postgres "SELECT current_setting('is_superuser') = 'on'")" "the superuser logs in with its own password"
  if as postgres "$app_pw" postgres "SELECT 1" >/dev/null 2>&1; then fail "the application's password opens the superuser"; fi

  must_setup
  expect_eq 1 "$(grep -c '^# vandrelix set-up: end$' "$conf")" "a second run leaves one settings block"
  expect_eq "$su_pw" "$(cat "$STATE/superuser-password")" "a second run keeps the passwords"
  expect_eq 1 "$(app "SELECT count(*) FROM company")" "a second run keeps the data"

  # An edited password file that would change the SQL it goes into is refused.
  printf "x'; DROP TABLE company; --" >"$STATE/password"
  if setup; then fail "a password with a quote was taken: $(cat "$WORK/out")"; fi
  grep -q 'letters and digits only' "$WORK/out" || fail "no clear message: $(cat "$WORK/out")"
  printf '%s' "$app_pw" >"$STATE/password"
  expect_eq 1 "$(app "SELECT count(*) FROM company")" "nothing was changed"
}

case_killed_server_is_started_again() {
  must_setup
  app "INSERT INTO company (company, country, city, address, date) VALUES ('Kept', 'NL', 'Delft', 'S 1', '2024-01-02')"
  # Killed: postmaster.pid stays behind, and pg_ctl status says no server runs (status 3).
  kill_server
  [ -f "$DATA/postmaster.pid" ] || fail "the killed server left no postmaster.pid"
  expect_eq 3 "$(pg_ctl_status)" "pg_ctl status after the kill"
  must_setup
  grep -q 'is not running' "$WORK/out" || fail "the set-up does not say it found the server stopped: $(cat "$WORK/out")"
  expect_eq Kept "$(app "SELECT company FROM company")" "the data survives the kill"

  # Killed again, and the number in postmaster.pid now belongs to another program.
  kill_server
  sleep 600 >/dev/null 2>&1 &
  local other=$!
  at_exit "kill $other"
  vx_as_owner sed -i "1s/.*/$other/" "$DATA/postmaster.pid"
  must_setup
  expect_eq Kept "$(app "SELECT company FROM company")" "started again over a postmaster.pid of another program"
  kill -0 "$other" || fail "the other program was touched"
}

case_failed_first_set_up_leaves_nothing_in_the_way() {
  # initdb fails: nothing that looks like a cluster stays.
  local fake=$WORK/fake-bin real
  real=$(vx_pg_bindir)
  mkdir -p "$fake"
  ln -s "$real"/* "$fake/"
  rm "$fake/initdb"
  printf '#!/bin/sh\necho "initdb: cannot create files" >&2\nexit 1\n' >"$fake/initdb"
  chmod 755 "$fake/initdb"
  if setup VX_PG_BINDIR="$fake"; then fail "a failing initdb was reported as success"; fi
  [ ! -e "$DATA" ] && [ ! -e "$DATA.new" ] || fail "the failed set-up left a cluster folder: $(ls "$STATE")"
  # The schema fails to load after the cluster was made: the next run goes on from there.
  local bad=$WORK/schema.sql
  { cat "$VX_SOURCE_DIR/db/schema.sql" && echo "SELECT 1 / 0;"; } >"$bad"
  if setup VX_SCHEMA_FILE="$bad"; then fail "a failing schema was reported as success: $(cat "$WORK/out")"; fi
  [ -f "$DATA/PG_VERSION" ] || fail "the cluster was not made before the schema"
  expect_eq "" "$(app "SELECT to_regclass('public.company')")" "the failed schema load left no table"
  must_setup
  expect_eq "$REAL_NAMES" "$(app "SELECT string_agg(name, ' ' ORDER BY version) FROM schema_migration")" "the next run finishes the set-up"
  expect_eq 0 "$(app "SELECT count(*) FROM company")" "the application role uses the tables"
}

case_cluster_of_an_earlier_set_up_is_brought_up_to_date() {
  # The way the set-up used to make it: one password for both roles, crash-unsafe settings appended
  # to postgresql.conf, the base schema and no version table.
  local pw
  pw=$(vx_new_password)
  printf '%s' "$pw" >"$STATE/password"
  chmod 600 "$STATE/password"
  vx_pg_init "$DATA" "$PORT" "$pw"
  vx_as_owner sed -i '/^# vandrelix set-up/d' "$DATA/postgresql.conf"
  vx_pg_start "$DATA"
  vx_psql "$DATA" "$PORT" -d postgres -c "CREATE ROLE vandrelix LOGIN PASSWORD '$pw'" -c "CREATE DATABASE vandrelix OWNER vandrelix"
  vx_psql "$DATA" "$PORT" -d vandrelix -f - <"$VX_SOURCE_DIR/db/migrations/0001-base.sql" >/dev/null 2>&1
  vx_psql "$DATA" "$PORT" -d vandrelix -c "GRANT ALL ON ALL TABLES IN SCHEMA public TO vandrelix; GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO vandrelix"
  app "INSERT INTO company (company, country, city, address, date) VALUES ('Old', 'NL', 'Delft', 'S 1', '2020-01-02')"
  expect_eq off "$(app "SHOW fsync")" "the earlier cluster"

  must_setup
  expect_eq "on on on" "$(app "SELECT current_setting('fsync') || ' ' || current_setting('synchronous_commit') || ' ' || current_setting('full_page_writes')")" \
    "the running server now has the durable settings"
  ! grep -Eq '^(fsync|synchronous_commit|full_page_writes) = off$' "$DATA/postgresql.conf" || fail "postgresql.conf still holds crash-unsafe settings"
  [ "$(cat "$STATE/superuser-password")" != "$pw" ] || fail "the superuser still shares the application's password"
  if as postgres "$pw" postgres "SELECT 1" >/dev/null 2>&1; then fail "the application's password still opens the superuser"; fi
  expect_eq 1 "$(as postgres "$(cat "$STATE/superuser-password")" postgres "SELECT 1")" "the superuser's new password"
  expect_eq "$REAL_NAMES" "$(app "SELECT string_agg(name, ' ' ORDER BY version) FROM schema_migration")" "the version table is added"
  expect_eq Old "$(app "SELECT company FROM company")" "the data is kept"

  # A later checkout brings a migration: applied once, usable by the application at once.
  local dir=$WORK/migrations
  mkdir -p "$dir"
  cp "$VX_SOURCE_DIR"/db/migrations/*.sql "$dir/"
  echo "CREATE TABLE later_table (id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, note text);" >"$dir/9001-later-table.sql"
  must_setup VX_MIGRATIONS_DIR="$dir"
  must_setup VX_MIGRATIONS_DIR="$dir"
  expect_eq 1 "$(app "INSERT INTO later_table (note) VALUES ('x') RETURNING id")" "the application role writes the new table"
  expect_eq "$REAL_NAMES 9001-later-table.sql" "$(app "SELECT string_agg(name, ' ' ORDER BY version) FROM schema_migration")" "applied once"
  expect_eq Old "$(app "SELECT company FROM company")" "the data is still kept"
}

run_case "${1:?case name}"
