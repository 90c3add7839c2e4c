#!/usr/bin/env bash
# Runs Norvanta in the terminal: sets up, builds a release build (build/release, no
# sanitizers), starts the development back end and the realtime-database service on free ports
# of 127.0.0.1 and Norvanta against them. Options are handed to norvanta (for example --json,
# --log, --location 52.52,13.405; see --help).
# The application's files live in $NORVANTA_DATA (default ./norvanta-data); the services'
# accounts and tree in $NORVANTA_SERVICES (default ./norvanta-services), so a second run finds
# the same user. A second run while the first one's services run joins them (a second user
# side by side: give it its own NORVANTA_DATA); the services stop when the run that started
# them ends.
# The services answer only requests that carry their secret: a random one made on the first
# run and kept in $NORVANTA_SERVICES/secret (readable by its owner only); every run, the one
# that joins too, hands it to norvanta in its environment (never on a command line, which
# every user of the machine can see).
# NORVANTA_JOBS sets how many compile jobs the build runs at once (default: one per core).
# NORVANTA_SAMPLE_OWNERS=LAT,LON adds four sample dog owners around that position to the
# development back end (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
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
echo "run.sh: build done; starting the development back end and the realtime-database service" >&2

data=${NORVANTA_DATA:-$PWD/norvanta-data}
services=${NORVANTA_SERVICES:-$PWD/norvanta-services}
# The application's data and the services' accounts and tree are this user's alone: folders made
# here are owner-only, as the ones the programs make themselves.
(umask 077 && mkdir -p "$data" "$services/devbackend" "$services/realtime")
chmod 700 "$services"
secret_file="$services/secret"
if [ ! -s "$secret_file" ]; then
  (umask 077 && od -An -N32 -tx1 /dev/urandom | tr -d ' \n' >"$secret_file.new" && mv "$secret_file.new" "$secret_file")
fi
chmod 600 "$secret_file"
secret=$(cat "$secret_file")
links="$services/links"
pids=()
logs=()
cleanup() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  if [ "${#pids[@]}" -gt 0 ]; then rm -f "$links"; fi
  for log in "${logs[@]}"; do rm -f "$log"; done
}
trap cleanup EXIT

# Starts a service and sets started_pid and started_link once it names its link on its first line.
started_pid="" started_link=""
start_service() {
  local pattern=$1
  shift
  local log
  log=$(mktemp)
  logs+=("$log")
  "$@" >"$log" 2>&1 &
  started_pid=$!
  pids+=("$started_pid")
  for _ in $(seq 1 100); do
    started_link=$(sed -n "s/^$pattern \(http:[^ ]*\).*/\1/p" "$log")
    [ -n "$started_link" ] && return 0
    if ! kill -0 "$started_pid" 2>/dev/null; then
      echo "run.sh: $1 did not start:" >&2
      cat "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: $1 did not answer in time" >&2
  exit 1
}

# NORVANTA_SAMPLE_OWNERS=LAT,LON gives the back end four sample dog owners around that position.
samples=()
if [ -n "${NORVANTA_SAMPLE_OWNERS:-}" ]; then samples=(--sample-owners "$NORVANTA_SAMPLE_OWNERS"); fi

# Join the services of a run still going, or start our own.
backend="" database=""
if [ -f "$links" ]; then
  read -r backend_pid backend database_pid database <"$links" || true
  if ! kill -0 "${backend_pid:-0}" 2>/dev/null || ! kill -0 "${database_pid:-0}" 2>/dev/null; then
    backend="" database=""
  fi
fi
if [ -z "$backend" ]; then
  start_service "Norvanta development back end on" \
    build/release/norvanta-devbackend --host 127.0.0.1 --port 0 --data "$services/devbackend" "${samples[@]}"
  backend_pid=$started_pid backend=$started_link
  start_service "Norvanta realtime database on" \
    build/release/norvanta-realtime --host 127.0.0.1 --port 0 --data "$services/realtime" \
    --secret-file "$secret_file"
  database_pid=$started_pid database=$started_link
  echo "$backend_pid $backend $database_pid $database" >"$links"
  echo "Norvanta against the development back end at $backend and the realtime database at $database" >&2
else
  echo "Norvanta joins the running back end at $backend and realtime database at $database" >&2
fi

echo "(type \"help\" for the commands, \"quit\" to end)" >&2
status=0
NORVANTA_DATABASESECRET="$secret" NORVANTA_PUSHRELAYSECRET="$secret" \
  build/release/norvanta --data "$data" --backend "$backend" --website "$backend" \
  --set "databaseLink=$database" --set "pushRelayLink=$database" "$@" || status=$?
exit "$status"
