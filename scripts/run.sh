#!/usr/bin/env bash
# Runs Norvanta in the terminal: sets up, builds a release build (build/release, no
# sanitizers), starts the development back end on 127.0.0.1 on a free port and Norvanta
# against it, and stops the back end when Norvanta ends. Options are handed to norvanta
# (for example --json, --log, --location 52.52,13.405; see --help).
# The application's files and the back end's accounts live in $NORVANTA_DATA (default
# ./norvanta-data), so a second run finds the same user. NORVANTA_SAMPLE_OWNERS=LAT,LON adds four
# sample dog owners around that position to the back end (see the README).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANTA_SANITIZE=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target norvanta norvanta-devbackend >/dev/null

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

# NORVANTA_SAMPLE_OWNERS=LAT,LON gives the back end four sample dog owners around that position.
samples=()
if [ -n "${NORVANTA_SAMPLE_OWNERS:-}" ]; then samples=(--sample-owners "$NORVANTA_SAMPLE_OWNERS"); fi
build/release/tests/norvanta-devbackend --host 127.0.0.1 --port 0 --data "$data/devbackend" "${samples[@]}" >"$log" 2>&1 &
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
