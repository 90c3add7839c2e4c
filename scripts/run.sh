#!/usr/bin/env bash
# Runs Norvanta in the terminal: sets up, builds a release build (build/release, no
# sanitizers), starts the development back end on 127.0.0.1 on a free port and Norvanta
# against it, and stops the back end when Norvanta ends. Options are handed to norvanta
# (for example --json, --log, --location 52.52,13.405; see --help).
# The application's files and the back end's accounts live in $NORVANTA_DATA (default
# ./norvanta-data), so a second run finds the same user.
# NORVANTA_JOBS sets how many compile jobs the build runs at once (default: one per core).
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
cmake --build build/release -j "$jobs" --target norvanta norvanta-devbackend >&2
echo "run.sh: build done; starting the development back end" >&2

data=${NORVANTA_DATA:-$PWD/norvanta-data}
mkdir -p "$data/devbackend"
log=$(mktemp)
backend_pid=""
cleanup() {
  if [ -n "$backend_pid" ]; then
    kill "$backend_pid" 2>/dev/null || true
    wait "$backend_pid" 2>/dev/null || true
  fi
  rm -f "$log"
}
trap cleanup EXIT

build/release/tests/norvanta-devbackend --host 127.0.0.1 --port 0 --data "$data/devbackend" >"$log" 2>&1 &
backend_pid=$!

# The back end names its link on its first line once it listens.
link=""
for _ in $(seq 1 100); do
  link=$(sed -n 's/^Norvanta development back end on \([^ ]*\) .*/\1/p' "$log")
  [ -n "$link" ] && break
  if ! kill -0 "$backend_pid" 2>/dev/null; then
    echo "run.sh: the development back end did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$link" ]; then
  echo "run.sh: the development back end did not answer in time" >&2
  exit 1
fi

echo "Norvanta against the development back end at $link (type \"help\" for the commands, \"quit\" to end)" >&2
status=0
build/release/norvanta --data "$data" --backend "$link" --website "$link" "$@" || status=$?
exit "$status"
