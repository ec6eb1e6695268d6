# Shared by the scripts of this folder. Source it; it defines variables and functions only.
VX_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The plain build (scripts/run, and the plain test run); the sanitizer test runs build next to it.
VX_BUILD=${VX_BUILD:-$VX_ROOT/build}

vx_log() { printf '[vandrelix] %s\n' "$*" >&2; }
vx_die() {
  vx_log "$*"
  exit 1
}

# Installs the packages of scripts/packages.txt that are missing (idempotent).
vx_install_packages() {
  local missing=() pkg
  while read -r pkg; do
    pkg=${pkg%%#*}
    pkg=${pkg//[[:space:]]/}
    [ -n "$pkg" ] || continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done <"$VX_ROOT/scripts/packages.txt"
  [ ${#missing[@]} -eq 0 ] && return 0
  vx_log "installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null ||
      vx_die "missing packages: ${missing[*]}. Install them as root (apt-get install ${missing[*]}), or run this script once as root."
    sudo=(sudo)
  fi
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# vx_configure DIR [cmake -D options...]: configures a build folder. VX_WERROR=1 (CI) turns compiler
# warnings into errors; VX_DEBUG_INFO=0 (CI) leaves debug information out of the plain build;
# VX_UNITY_BUILD=1 compiles the program's libraries in batches of files (less work for a clean
# build, more for an edit; scripts/test also takes the names of the runs built so, as CI does).
vx_configure() {
  local dir=$1
  shift
  local werror=OFF debug=ON unity=OFF
  case "${VX_WERROR:-}" in 1 | ON | on | yes | true) werror=ON ;; esac
  case "${VX_DEBUG_INFO:-}" in 0 | OFF | off | no | false) debug=OFF ;; esac
  case "${VX_UNITY_BUILD:-}" in 1 | ON | on | yes | true) unity=ON ;; esac
  cmake -S "$VX_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_WERROR="$werror" \
    -DVX_DEBUG_INFO="$debug" -DVX_UNITY_BUILD="$unity" "$@" >/dev/null
}

# vx_compile DIR [targets...]: builds them (everything when none is named). VX_JOBS limits
# parallel compile jobs (default: one per core); VX_BUILD_TARGETS (space-separated) replaces the
# targets; VX_LAUNCH is a command line the build runs under.
vx_compile() {
  local dir=$1
  shift
  local targets=("$@")
  # shellcheck disable=SC2206
  [ -n "${VX_BUILD_TARGETS:-}" ] && targets=(${VX_BUILD_TARGETS})
  local args=(--build "$dir" -j "${VX_JOBS:-$(nproc)}")
  [ ${#targets[@]} -gt 0 ] && args+=(--target "${targets[@]}")
  # shellcheck disable=SC2086
  ${VX_LAUNCH:-} cmake "${args[@]}"
}

# The plain build of the program and the libraries it loads, no test binaries (extra arguments go
# to cmake's configure step). scripts/test builds the rest.
vx_build() {
  vx_configure "$VX_BUILD" -DVX_SANITIZE= "$@"
  vx_compile "$VX_BUILD" main
}

# The PostgreSQL server programs: the newest installed version, or the folder VX_PG_BINDIR names.
vx_pg_bindir() {
  local d=${VX_PG_BINDIR:-}
  [ -n "$d" ] || d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] || {
    vx_log "PostgreSQL server binaries not found"
    return 1
  }
  echo "$d"
}

# A TCP port on 127.0.0.1 that nothing listens on, starting the search at $1.
vx_free_port() {
  local p=${1:-55432}
  while (echo >"/dev/tcp/127.0.0.1/$p") 2>/dev/null; do p=$((p + 1)); done
  echo "$p"
}

# A random password of 24 letters and digits.
vx_new_password() {
  local pw=""
  while [ ${#pw} -lt 24 ]; do pw+=$(head -c 48 /dev/urandom | base64 | tr -dc 'A-Za-z0-9'); done
  printf '%s' "${pw:0:24}"
}

# The user a cluster runs as: PostgreSQL refuses to run as root, so root's clusters belong to the
# postgres user (made by the postgresql package); anyone else runs their own.
vx_pg_owner() { if [ "$(id -u)" -eq 0 ]; then echo postgres; else id -un; fi; }

# Runs a command as the cluster's owner.
vx_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

# vx_pg_configure DATADIR PORT [durable [SOCKETDIR]]: (re)writes the set-up's block at the end of
# the cluster's postgresql.conf. Only the throw-away clusters of the tests and benchmarks trade
# durability for speed; "durable" keeps PostgreSQL's crash-safe defaults, written out. The socket
# lives in SOCKETDIR (default: the data folder, which only the owner can enter).
vx_pg_configure() {
  local dir=$1 port=$2 mode=${3:-throwaway} sockets=${4:-$1} conf=$1/postgresql.conf safety=off
  [ "$mode" = durable ] && safety=on
  local begin='# vandrelix set-up: this block is rewritten on every start by the scripts/ folder' end='# vandrelix set-up: end'
  local tmp
  tmp=$(mktemp)
  # Drop the block of an earlier run, and the crash-unsafe lines an earlier set-up appended without
  # a block; everything else of the file stays as it is.
  awk -v b="$begin" -v e="$end" '
    $0 == b { skip = 1; next }
    $0 == e { skip = 0; next }
    skip { next }
    /^(fsync|synchronous_commit|full_page_writes) = off$/ { next }
    { print }' "$conf" >"$tmp"
  cat >>"$tmp" <<CONF
$begin
port = $port
listen_addresses = '127.0.0.1'
unix_socket_directories = '$sockets'
max_connections = 300
shared_buffers = 256MB
fsync = $safety
synchronous_commit = $safety
full_page_writes = $safety
$end
CONF
  # Written as the owner and renamed into place: the server reads a whole file of its own.
  vx_as_owner sh -c 'cat >"$1.new" && chmod 600 "$1.new" && mv "$1.new" "$1"' sh "$conf" <"$tmp"
  rm -f "$tmp"
}

# vx_pg_init DATADIR PORT PASSWORD [durable]: a new cluster whose superuser postgres has PASSWORD,
# password authentication for every TCP client, trust on its own socket (inside DATADIR, which
# only the owner can enter). The folder must be reachable by the owner.
vx_pg_init() {
  local dir=$1 port=$2 pw=$3 mode=${4:-throwaway} bin
  bin=$(vx_pg_bindir) || return 1
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  chmod 700 "$dir"
  # The password reaches initdb through a file only the owner can read (never the command line).
  local pwfile
  pwfile=$(mktemp)
  printf '%s\n' "$pw" >"$pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres "$pwfile"
  local status=0
  vx_as_owner "$bin/initdb" -D "$dir" -U postgres --pwfile="$pwfile" --auth-local=trust \
    --auth-host=scram-sha-256 -E UTF8 --locale=C.UTF-8 >/dev/null || status=$?
  rm -f "$pwfile"
  [ $status -eq 0 ] || return $status
  vx_pg_configure "$dir" "$port" "$mode"
}

vx_pg_start() {
  local dir=$1 bin
  bin=$(vx_pg_bindir) || return 1
  vx_as_owner "$bin/pg_ctl" -D "$dir" -l "$dir/server.log" -w -t 60 start >/dev/null
}

vx_pg_stop() {
  local dir=$1 bin
  bin=$(vx_pg_bindir) || return 1
  [ -f "$dir/postmaster.pid" ] && vx_as_owner "$bin/pg_ctl" -D "$dir" -m fast -w stop >/dev/null 2>&1 || true
}

# vx_pg_running DATADIR: whether the cluster's server runs. pg_ctl status reads postmaster.pid and
# asks whether that process exists; a killed server leaves the file behind (status 3), and after a
# restart of the machine the number may even belong to another program, so the process must also
# be a server of this folder.
vx_pg_running() {
  local dir=$1 bin pid
  bin=$(vx_pg_bindir) || return 1
  vx_as_owner "$bin/pg_ctl" -D "$dir" status >/dev/null 2>&1 || return 1
  pid=$(head -n 1 "$dir/postmaster.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] && tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -qxF -- "$dir"
}

# vx_pg_ensure_running DATADIR PORT: starts the server unless it runs; a postmaster.pid left by a
# killed server is recognised and replaced by the new start.
vx_pg_ensure_running() {
  local dir=$1 port=$2
  if vx_pg_running "$dir"; then
    pg_isready -q -h "$dir" -p "$port" -t 60 || vx_die "the PostgreSQL server of $dir runs but does not answer on port $port"
    return 0
  fi
  if [ -f "$dir/postmaster.pid" ]; then
    vx_log "the PostgreSQL server of $dir is not running (it was stopped without shutting down): starting it"
    # The process of that number is not our server (pg_ctl status found none, or another
    # program has the number now): the file is stale, and the server would refuse to start on it.
    vx_as_owner rm -f "$dir/postmaster.pid"
  fi
  local attempt
  for attempt in 1 2 3; do
    vx_pg_start "$dir" && return 0
    # Right after a kill the old server's children may still hold its shared memory for a moment.
    sleep 2
  done
  vx_log "the PostgreSQL server of $dir did not start; the end of its log ($dir/server.log):"
  vx_as_owner tail -n 20 "$dir/server.log" >&2 || true
  exit 1
}

# vx_psql DATADIR PORT [psql args...]: superuser psql over the cluster's socket.
vx_psql() {
  local dir=$1 port=$2
  shift 2
  vx_as_owner psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres "$@"
}

# The folder of the user's own cluster and its settings: root's lives under /var/lib (root's home
# is closed to the postgres user who runs it), anyone else's in their data folder. VX_STATE_DIR
# chooses another one.
vx_state_dir() {
  if [ -n "${VX_STATE_DIR:-}" ]; then
    echo "$VX_STATE_DIR"
  elif [ "$(id -u)" -eq 0 ]; then
    echo /var/lib/vandrelix
  else
    echo "${XDG_DATA_HOME:-$HOME/.local/share}/vandrelix"
  fi
}
