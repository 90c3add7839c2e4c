#!/usr/bin/env bash
# Runs Norvanta in the terminal: sets up, builds a release build (build/release, no
# sanitizers), starts the development back end and the realtime-database service on 127.0.0.1
# (or joins the ones already running) and Norvanta against them. Options are handed to norvanta
# (for example --json, --log, --location 52.52,13.405; see --help).
#
# Folders. The application's files live in $NORVANTA_DATA (default ./norvanta-data); the
# services' accounts and tree in $NORVANTA_SERVICES (default ./norvanta-services), so a second
# run finds the same user. A second run while another one runs joins its services: a second
# user side by side (give it its own NORVANTA_DATA). The services folder holds:
#   secret        the services' secret: a random one made on the first run (readable by its
#                 owner only); every run hands it to norvanta in its environment (never on a
#                 command line, which every user of the machine can see)
#   links         the two services' links, kept after they stop: a restart binds the same ports
#   runs/PID      one entry per run.sh that uses the services (its process's start time)
#   lock          taken while a run starts, joins or leaves the services
#   devbackend/, realtime/   the services' data; each service locks its folder while it runs
#   devbackend.log, realtime.log   what the services print
#
# Who starts and stops the services, and when:
# - The services run in a session of their own (setsid), so the terminal's signals (Ctrl-C, a
#   hang-up) never reach them; only this script stops them.
# - A run, holding the lock, drops the entries of runs that ended, registers itself, and
#   joins the two services when both run. When one of them has died, it stops the other and
#   starts both again, on the ports kept in "links", so the norvanta processes of the other
#   runs reach them again with the links they have, and their held writes go out. A kept port
#   that another program took meanwhile: with no other run registered, the service starts on
#   a new port (recorded in "links"); while other runs use the old link, the run refuses with
#   a message saying which port and what to do (norvanta never moves to another link).
# - A run ends when its norvanta ends: "quit", the end of input, or Ctrl-C (the terminal signals
#   norvanta, which ends as "quit" does, its last writes delivered; the script waits for it and
#   ignores the signal itself). A signal sent to this script alone waits for norvanta to end.
#   Leaving, the run removes its entry; the last run to leave stops both services and waits
#   until they have written their files and given up their folders.
#
# Environment:
# NORVANTA_BUILD=FOLDER uses the programs already built there (norvanta, norvanta-devbackend,
#   norvanta-realtime) and skips setup and the build (the tests run this script so; a relative
#   folder is taken from the repository's folder).
# NORVANTA_JOBS sets how many compile jobs the build runs at once (default: one per core).
# NORVANTA_SAMPLE_OWNERS=LAT,LON adds four sample dog owners around that position to the
#   development back end when this run starts it (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -n "${NORVANTA_BUILD:-}" ]; then
  build=$NORVANTA_BUILD
else
  bash scripts/setup.sh
  jobs=${NORVANTA_JOBS:-$(nproc)}
  if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "run.sh: NORVANTA_JOBS must be a positive number, not \"$jobs\"" >&2
    exit 2
  fi
  echo "run.sh: building norvanta and its development back end in build/release ($jobs jobs;" \
       "the first build takes several minutes, later ones only what changed)" >&2
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANTA_SANITIZE=OFF >/dev/null
  # Progress goes to standard error, so that standard output stays the application's screen.
  cmake --build build/release -j "$jobs" --target norvanta norvanta-devbackend norvanta-realtime >&2
  echo "run.sh: build done" >&2
  build=build/release
fi
program_path() {
  if [ -x "$build/$1" ]; then echo "$build/$1"; return 0; fi
  echo "run.sh: no $1 in $build" >&2
  exit 2
}
norvanta=$(program_path norvanta)
devbackend=$(program_path norvanta-devbackend)
realtime=$(program_path norvanta-realtime)

data=${NORVANTA_DATA:-$PWD/norvanta-data}
services=${NORVANTA_SERVICES:-$PWD/norvanta-services}
# The application's data and the services' accounts and tree are this user's alone: folders made
# here are owner-only, as the ones the programs make themselves.
(umask 077 && mkdir -p "$data" "$services/devbackend" "$services/realtime" "$services/runs")
chmod 700 "$services"
runs="$services/runs"
links="$services/links"

# NORVANTA_SAMPLE_OWNERS=LAT,LON gives the back end four sample dog owners around that position.
samples=()
if [ -n "${NORVANTA_SAMPLE_OWNERS:-}" ]; then samples=(--sample-owners "$NORVANTA_SAMPLE_OWNERS"); fi

# The services folder's lock, held while this run decides, starts, joins or leaves. A service
# started meanwhile gets the descriptor closed, or it would hold the lock for its life.
lock_fd=""
take_lock() {
  exec {lock_fd}>>"$services/lock"
  if ! flock -w 300 "$lock_fd"; then
    echo "run.sh: another run.sh kept $services/lock for 5 minutes; try again" >&2
    exec {lock_fd}>&-
    lock_fd=""
    return 1
  fi
}
release_lock() {
  if [ -n "$lock_fd" ]; then exec {lock_fd}>&-; fi
  lock_fd=""
}

# The start time of process $1 (clock ticks after boot; empty when there is no such process):
# with the process id it names one process, also after the id is used again.
start_time() {
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -ra fields <<<"${stat##*) }"
  echo "${fields[19]:-}"
}

# The number of other runs registered, after dropping the entries of runs that ended.
other_runs() {
  local entry pid count=0
  for entry in "$runs"/*; do
    [ -f "$entry" ] || continue
    pid=${entry##*/}
    [ "$pid" = "$$" ] && continue
    if [[ "$pid" =~ ^[0-9]+$ ]] && [ -n "$(start_time "$pid")" ] && [ "$(start_time "$pid")" = "$(cat "$entry")" ]; then
      count=$((count + 1))
    else
      rm -f "$entry"
    fi
  done
  echo "$count"
}

# A service runs while it holds the lock of its data folder ($1).
service_running() {
  local status=0
  [ -e "$1/norvanta.lock" ] || return 1
  flock -n -E 75 "$1/norvanta.lock" true || status=$?
  [ "$status" -eq 75 ]
}

# Asks the service of folder $1 to end (it names its process in its lock file).
stop_service() {
  local pid=""
  service_running "$1" || return 0
  read -r pid _ <"$1/norvanta.lock" || true
  if [[ "$pid" =~ ^[0-9]+$ ]]; then kill -TERM "$pid" 2>/dev/null || true; fi
}

# Waits until the service of folder $1 has ended, its files written (it gives the folder's lock
# up last); one that takes more than a minute is killed (its journal keeps what it answered).
wait_stopped() {
  local pid=""
  [ -e "$1/norvanta.lock" ] || return 0
  flock -w 60 "$1/norvanta.lock" true && return 0
  read -r pid _ <"$1/norvanta.lock" || true
  echo "run.sh: the service in $1 did not stop within a minute; killing it" >&2
  if [[ "$pid" =~ ^[0-9]+$ ]]; then kill -KILL "$pid" 2>/dev/null || true; fi
  flock -w 10 "$1/norvanta.lock" true || true
}

# The port of a link "http://127.0.0.1:PORT/", else 0 (any free one).
port_of() {
  if [[ "$1" =~ ^http://127\.0\.0\.1:([0-9]+)/$ ]]; then echo "${BASH_REMATCH[1]}"; else echo 0; fi
}

# Starts a service in a session of its own ($1 its name, $2 its folder, $3 the port, then the
# program and its options) and sets started_link once it names its link on its first line.
# Returns 3 when the port is taken.
started_link=""
start_service() {
  local name=$1 folder=$2 port=$3 pid log
  shift 3
  log="$services/${folder##*/}.log"
  (umask 077 && : >"$log")
  setsid "$@" --host 127.0.0.1 --port "$port" --data "$folder" </dev/null >"$log" 2>&1 {lock_fd}>&- &
  pid=$!
  for _ in $(seq 1 600); do
    started_link=$(sed -n 's|^Norvanta [a-z -]* on \(http://[^ ]*\).*|\1|p' "$log")
    if [ -n "$started_link" ]; then
      disown "$pid"  # not this script's job: its end is no news here
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      if grep -q "cannot listen on" "$log"; then return 3; fi
      echo "run.sh: the $name did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: the $name did not answer within a minute (see $log)" >&2
  exit 1
}

# Starts a service on its kept port; see the header for a port another program took.
start_on_kept_port() {
  local name=$1 folder=$2 port=$3 others=$4 status=0
  shift 4
  start_service "$name" "$folder" "$port" "$@" || status=$?
  [ "$status" -eq 0 ] && return 0
  if [ "$others" -gt 0 ]; then
    echo "run.sh: port $port of 127.0.0.1, where the $name served the runs still going, is taken" \
         "by another program. End that program and start run.sh again, or end every run that" \
         "uses $services; the next start then picks new ports." >&2
    exit 1
  fi
  echo "run.sh: port $port, kept for the $name, is taken by another program; it starts on a new one" >&2
  start_service "$name" "$folder" 0 "$@" || {
    echo "run.sh: the $name found no port to listen on" >&2
    exit 1
  }
}

# Leaving: the last run stops the services. A signal meanwhile does not cut this short.
leave() {
  set +e
  trap '' INT TERM HUP
  if [ -z "$lock_fd" ] && ! take_lock; then return; fi
  rm -f "$runs/$$"
  if [ "$(other_runs)" -eq 0 ]; then
    stop_service "$services/realtime"
    stop_service "$services/devbackend"
    wait_stopped "$services/realtime"
    wait_stopped "$services/devbackend"
  fi
  release_lock
}

take_lock
trap leave EXIT
secret_file="$services/secret"
if [ ! -s "$secret_file" ]; then
  (umask 077 && od -An -N32 -tx1 /dev/urandom | tr -d ' \n' >"$secret_file.new" && mv "$secret_file.new" "$secret_file")
fi
chmod 600 "$secret_file"
secret=$(cat "$secret_file")

others=$(other_runs)
backend="" database=""
if [ -f "$links" ]; then
  mapfile -t kept < <(grep -o 'http://[^ ]*' "$links" || true)
  backend=${kept[0]:-} database=${kept[1]:-}
fi
if [ -n "$backend" ] && [ -n "$database" ] && service_running "$services/devbackend" &&
   service_running "$services/realtime"; then
  echo "Norvanta joins the running back end at $backend and realtime database at $database" >&2
else
  # The pair starts whole: one of them may still run (the other died).
  stop_service "$services/realtime"
  stop_service "$services/devbackend"
  wait_stopped "$services/realtime"
  wait_stopped "$services/devbackend"
  start_on_kept_port "development back end" "$services/devbackend" "$(port_of "$backend")" "$others" \
    "$devbackend" "${samples[@]}"
  backend=$started_link
  start_on_kept_port "realtime database" "$services/realtime" "$(port_of "$database")" "$others" \
    "$realtime" --secret-file "$secret_file"
  database=$started_link
  (umask 077 && printf 'backend %s\ndatabase %s\n' "$backend" "$database" >"$links.new" && mv "$links.new" "$links")
  echo "Norvanta against the development back end at $backend and the realtime database at $database" >&2
fi
start_time $$ >"$runs/$$"
release_lock

echo "(type \"help\" for the commands, \"quit\" to end)" >&2
# Ctrl-C reaches norvanta too, which ends as "quit" does: wait for it, then leave.
trap ':' INT TERM HUP
status=0
NORVANTA_DATABASESECRET="$secret" NORVANTA_PUSHRELAYSECRET="$secret" \
  "$norvanta" --data "$data" --backend "$backend" --website "$backend" \
  --set "databaseLink=$database" --set "pushRelayLink=$database" "$@" || status=$?
exit "$status"
