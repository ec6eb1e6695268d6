# Shared by scripts/run and scripts/test. Source it; it defines functions only.
VX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# VX_SANITIZE=address|thread builds the tests with that sanitizer in a build folder of its own.
if [ -n "${VX_SANITIZE:-}" ]; then
  VX_BUILD=${VX_BUILD:-$VX_ROOT/build-$VX_SANITIZE}
  # Qt's platform plugins keep allocations until exit; leaks are not what these runs look for.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
else
  VX_BUILD=${VX_BUILD:-$VX_ROOT/build}
fi

vx_log() { printf '[vandrelix] %s\n' "$*" >&2; }

# Installs the packages of scripts/packages.txt that are missing (idempotent).
vx_install_packages() {
  local missing=() pkg
  while read -r pkg; do
    pkg=${pkg%%#*}; pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$VX_ROOT/scripts/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  vx_log "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
}

vx_build() {
  # VX_JOBS limits parallel compile jobs (default: one per core).
  local jobs; jobs=${VX_JOBS:-$(nproc)}
  cmake -S "$VX_ROOT" -B "$VX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVX_SANITIZE="${VX_SANITIZE:-}" "$@" >/dev/null
  # VX_BUILD_TARGETS (space-separated) limits the build to those targets.
  if [ -n "${VX_BUILD_TARGETS:-}" ]; then
    # shellcheck disable=SC2086
    cmake --build "$VX_BUILD" -j "$jobs" --target $VX_BUILD_TARGETS
  else
    cmake --build "$VX_BUILD" -j "$jobs"
  fi
}

vx_pg_bindir() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] || { vx_log "PostgreSQL server binaries not found"; return 1; }
  echo "$d"
}

# A TCP port on 127.0.0.1 that nothing listens on, starting the search at $1.
vx_free_port() {
  local p=${1:-55432}
  while (echo > "/dev/tcp/127.0.0.1/$p") 2>/dev/null; do p=$((p + 1)); done
  echo "$p"
}

# Runs a command as the cluster's owner: postgres when we are root, else ourselves.
vx_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# vx_pg_init DATADIR PORT PASSWORD: a cluster with password authentication for every TCP client.
vx_pg_init() {
  local dir=$1 port=$2 pw=$3 bin; bin=$(vx_pg_bindir) || return 1
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  chmod 700 "$dir"
  local pwfile; pwfile=$(mktemp)
  printf '%s\n' "$pw" > "$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$pwfile"
  vx_as_owner "$bin/initdb" -D "$dir" -U postgres --pwfile="$pwfile" --auth-local=trust \
    --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null
  rm -f "$pwfile"
  cat >> "$dir/postgresql.conf" <<CONF
port = $port
listen_addresses = '127.0.0.1'
unix_socket_directories = '$dir'
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 256MB
CONF
}

vx_pg_start() {
  local dir=$1 bin; bin=$(vx_pg_bindir) || return 1
  vx_as_owner "$bin/pg_ctl" -D "$dir" -l "$dir/server.log" -w -t 60 start >/dev/null
}

vx_pg_stop() {
  local dir=$1 bin; bin=$(vx_pg_bindir) || return 1
  [ -f "$dir/postmaster.pid" ] && vx_as_owner "$bin/pg_ctl" -D "$dir" -m fast -w stop >/dev/null 2>&1 || true
}

# vx_psql DATADIR PORT [psql args...]: superuser psql over the cluster's socket.
vx_psql() {
  local dir=$1 port=$2; shift 2
  vx_as_owner psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres "$@"
}
