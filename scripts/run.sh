#!/usr/bin/env bash
# Runs Norvanta in the terminal: sets up, builds a release build (build/release, no
# sanitizers), starts the development back end and the realtime-database service on 127.0.0.1
# (or joins the ones already running) and Norvanta against them. Options are handed to norvanta
# (for example --json, --log, --location 52.52,13.405; see --help); norvanta runs in the folder
# run.sh was started from, so relative paths in them are taken from there.
#
# Folders. The application's files live in $NORVANTA_DATA (default: norvanta-data in the
# repository's folder); the services' accounts and tree in $NORVANTA_SERVICES (default:
# norvanta-services there), so a second run finds the same user. A relative folder in either is
# taken from where run.sh was started. A second run while another one runs joins its services: a
# second user side by side (give it its own NORVANTA_DATA). The services folder holds:
#   secret        the services' secret: a random one made on the first run (readable by its
#                 owner only); every run hands it to norvanta in its environment (never on a
#                 command line, which every user of the machine can see)
#   links         the two services' links, kept after they stop: a restart binds the same ports
#   runs/PID      one entry per run.sh that uses the services, named after its process: lines
#                 "PID START" (a process and its start time) for the script and for its norvanta;
#                 the run counts while either of them runs. A process id is used again: an entry
#                 may also hold the lines of an earlier run whose script had the same id and was
#                 killed; they are kept while their processes run, and a line is dropped only
#                 once the process it names (that id with that start time) has ended
#   lock          taken while a run starts, joins or leaves the services
#   devbackend/, realtime/   the services' data; each service locks its folder while it runs
#   devbackend.log, realtime.log   what the services print; the log of a service's previous
#                 start is kept as devbackend.log.1, realtime.log.1 (why it ended), once a run:
#                 a start tried again on a new port adds to the same log
#
# Who starts and stops the services, and when:
# - The services run in a session of their own (setsid), so the terminal's signals (Ctrl-C, a
#   hang-up) never reach them; only this script stops them (SIGTERM; they are started with
#   SIGINT and SIGTERM at their default action).
# - A run, holding the lock, drops the entries of runs that ended and joins the two services
#   when both run. A service that has died is started again, on the port kept in "links", so the
#   norvanta processes of the other runs reach it again with the links they have, and their held
#   writes go out; the service that still runs serves on untouched. A kept port that another
#   program took meanwhile: with no other run registered, the service starts on a new port
#   (recorded in "links"); while other runs use the old link, the run refuses with a message
#   saying which port and what to do (norvanta never moves to another link), and stops nothing.
#   Then the run registers itself and starts norvanta, which registers itself in the run's entry.
# - A run ends when its norvanta ends: "quit", the end of input, or Ctrl-C (the terminal signals
#   norvanta, which ends as "quit" does, its last writes delivered; the script waits for it and
#   ignores the signal itself). A signal sent to this script alone waits for norvanta to end.
#   A norvanta that was killed is said so ("norvanta was killed (signal 9, SIGKILL)"), and the
#   run ends with its status. Leaving, the run removes its entry; the last run to leave stops
#   both services and waits until they have written their files and given up their folders.
# - A start cut short (Ctrl-C or another signal before norvanta starts, a service that does not
#   start) ends the run at once; it stops the services, also one still starting, when no other
#   run uses them, and says so.
# - A run whose script was killed (kill -9) counts while its norvanta runs on: another run's
#   leaving does not stop the services under it. With nobody left to stop them, the services
#   then run on until the next run that uses them ends.
#
# Environment:
# NORVANTA_BUILD=FOLDER uses the programs already built there (norvanta, norvanta-devbackend,
#   norvanta-realtime) and skips setup and the build (the tests run this script so; a relative
#   folder is taken from the repository's folder).
# NORVANTA_JOBS sets how many compile jobs the build runs at once (default: one per core).
# NORVANTA_SAMPLE_OWNERS=LAT,LON adds four sample dog owners around that position to the
#   development back end when this run starts it (see the README).
# NORVANTA_SERVICE_WRAPPER=PROGRAM, a test hook: each service is started as PROGRAM followed by
#   the service's command line (the tests use it for a service slow to start).
set -euo pipefail
started_in=$PWD
cd "$(dirname "$0")/.."
repository=$PWD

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
case "$build" in /*) ;; *) build=$repository/$build ;; esac
program_path() {
  if [ -x "$build/$1" ]; then echo "$build/$1"; return 0; fi
  echo "run.sh: no $1 in $build" >&2
  exit 2
}
norvanta=$(program_path norvanta)
devbackend=$(program_path norvanta-devbackend)
realtime=$(program_path norvanta-realtime)

# A relative folder the user names is taken from where run.sh was started; the defaults are
# the repository's.
from_start() {
  case "$1" in /*) echo "$1" ;; *) echo "$started_in/$1" ;; esac
}
data=$(from_start "${NORVANTA_DATA:-$repository/norvanta-data}")
services=$(from_start "${NORVANTA_SERVICES:-$repository/norvanta-services}")
# Makes folder $1 or says in one line why it cannot, as norvanta says it of its data folder: the
# folder as the user named it ($2: "the data folder ./notes.txt (NORVANTA_DATA)"). The
# application's data and the services' accounts and tree are this user's alone: folders made
# here are owner-only, as the ones the programs make themselves.
make_folder() {
  local said reason
  said=$( (umask 077 && mkdir -p "$1") 2>&1 ) && return 0
  reason=${said##*: }
  # mkdir says "File exists" of a file where the folder should be.
  if [ -e "$1" ] && [ ! -d "$1" ]; then reason="Not a directory"; fi
  echo "run.sh: $2 cannot be created ($reason)" >&2
  exit 1
}
make_folder "$data" "the data folder ${NORVANTA_DATA:-$data} (NORVANTA_DATA)"
make_folder "$services" "the services folder ${NORVANTA_SERVICES:-$services} (NORVANTA_SERVICES)"
for folder in devbackend realtime runs; do
  make_folder "$services/$folder" "the folder $services/$folder (in NORVANTA_SERVICES)"
done
chmod 700 "$services"
runs="$services/runs"
links="$services/links"

# NORVANTA_SAMPLE_OWNERS=LAT,LON gives the back end four sample dog owners around that position.
samples=()
if [ -n "${NORVANTA_SAMPLE_OWNERS:-}" ]; then samples=(--sample-owners "$NORVANTA_SAMPLE_OWNERS"); fi
# The test hook: a program put before each service's command line (see the header).
wrapper=()
if [ -n "${NORVANTA_SERVICE_WRAPPER:-}" ]; then wrapper=("$NORVANTA_SERVICE_WRAPPER"); fi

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

# Sets started_at to the start time of process $1 (clock ticks after boot; empty when there is
# no such process or it has ended and waits to be reaped): with the process id it names one
# process, also after the id is used again. Builtins only: no subshell that a signal could
# reach instead of this script (see on_signal).
started_at=""
start_time() {
  local stat="" fields
  started_at=""
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 0
  read -ra fields <<<"${stat##*) }"
  [ "${fields[0]:-}" = Z ] && return 0
  started_at=${fields[19]:-}
}

# This script's own line in the registry: its process and start time.
start_time $$
me="$$ $started_at"

# Sets live_lines to the lines of a run's entry ($1) that name a process still running other
# than this script: a script or a norvanta, of the run the entry is named after or of an earlier
# one whose script had its id. Each line is "PID START"; a line of its start time alone names
# the process the entry is named after. Another process with the same id is not the one a line
# names: its start time differs.
live_lines=""
read_live_lines() {
  local pid start
  live_lines=""
  while read -r pid start; do
    if [ -z "$start" ]; then start=$pid pid=${1##*/}; fi
    [[ "$pid" =~ ^[0-9]+$ ]] && [ -n "$start" ] && [ "$pid $start" != "$me" ] || continue
    if start_time "$pid" && [ "$started_at" = "$start" ]; then live_lines+="$pid $start"$'\n'; fi
  done <"$1"
}

# The number of runs registered besides this script, after dropping the entries of runs that
# ended. Its own entry counts too when it holds a live line of an earlier run's.
other_runs() {
  local entry count=0
  for entry in "$runs"/*; do
    [ -f "$entry" ] || continue
    read_live_lines "$entry"
    if [ -n "$live_lines" ]; then count=$((count + 1)); else rm -f "$entry"; fi
  done
  echo "$count"
}

# Rewrites this run's entry keeping only the lines of processes that still run, this script's
# own line added when $1 is "join" (and dropped otherwise); an entry left with none goes. Only
# this run writes its entry (its norvanta only adds its line once this run has registered), and
# it does so holding the lock.
write_entry() {
  local entry="$runs/$$"
  live_lines=""
  if [ -f "$entry" ]; then read_live_lines "$entry"; fi
  if [ "$1" = join ]; then live_lines+="$me"$'\n'; fi
  if [ -z "$live_lines" ]; then rm -f "$entry"; return 0; fi
  printf '%s' "$live_lines" >"$runs/.$$.new" && mv -f "$runs/.$$.new" "$entry"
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

# The link a service names in its log $1, from byte $2 on (default: the whole log); "" while it
# names none.
link_in_log() {
  { tail -c "+${2:-1}" "$1" | sed -n 's|^Norvanta [a-z -]* on \(http://[^ ]*\).*|\1|p'; } 2>/dev/null || true
}

# Starts a service in a session of its own ($1 its name, $2 its folder, $3 the port, then the
# program and its options) and sets started_link once it names its link.
# Returns 3 when the port is taken. What it prints is added to its log (see start_on_kept_port).
# While it starts, its process is `launching`, which leaving stops. It is started with the end
# signals at their default action (a command started in the background of a script would
# ignore Ctrl-C's signal).
started_link=""
launching="" launching_start=""
# Whether the service being started still runs (the same process, not one given its id since).
still_launching() {
  [ -n "$launching" ] && [ -n "$launching_start" ] && start_time "$launching" && [ "$started_at" = "$launching_start" ]
}
start_service() {
  local name=$1 folder=$2 port=$3 log from i
  shift 3
  log="$services/${folder##*/}.log"
  (umask 077 && : >>"$log")
  # This start's lines begin past what the log holds (an earlier try's, on the kept port).
  from=$(($(stat -c %s "$log") + 1))
  touched=1
  env --default-signal=INT,QUIT,TERM setsid "${wrapper[@]}" "$@" --host 127.0.0.1 --port "$port" --data "$folder" \
    </dev/null >>"$log" 2>&1 {lock_fd}>&- &
  launching=$!
  start_time "$launching"
  launching_start=$started_at
  for ((i = 0; i < 600; i++)); do
    started_link=$(link_in_log "$log" "$from")
    if [ -n "$started_link" ]; then
      disown "$launching"  # not this script's job: its end is no news here
      launching=""
      return 0
    fi
    if ! still_launching; then
      wait "$launching" 2>/dev/null || true
      launching=""
      if [[ "$(tail -c "+$from" "$log")" == *"cannot listen on"* ]]; then return 3; fi
      echo "run.sh: the $name did not start:" >&2
      tail -c "+$from" "$log" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "run.sh: the $name did not answer within a minute (see $log)" >&2
  exit 1
}

# Starts a service on its kept port; see the header for a port another program took. The log
# of the service's previous start is kept as LOG.1 (it says why that one ended), once for both
# tries: the second adds to the log of the first.
start_on_kept_port() {
  local name=$1 folder=$2 port=$3 others=$4 status=0 log="$services/${2##*/}.log"
  shift 4
  if [ -s "$log" ]; then mv -f "$log" "$log.1"; fi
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

# Stops both services and one still starting, and waits until they have ended.
stop_services() {
  local i
  stop_service "$services/realtime"
  stop_service "$services/devbackend"
  if still_launching; then kill -TERM "$launching" 2>/dev/null || true; fi
  wait_stopped "$services/realtime"
  wait_stopped "$services/devbackend"
  if [ -n "$launching" ]; then
    for ((i = 0; i < 600; i++)); do
      still_launching || break
      sleep 0.1
    done
    if still_launching; then kill -KILL "$launching" 2>/dev/null || true; fi
    wait "$launching" 2>/dev/null || true
    launching=""
  fi
}

# Leaving, on this script's exit: the last run stops the services; so does a start cut short
# (a signal, a failure) when no other run uses them. It runs once, in this script's process
# only (a subshell that met a signal leaves nothing), and a signal meanwhile does not cut it
# short.
touched=""      # this run started a service or registered itself
interrupted=""  # the signal that cut the start short
left=""
leave() {
  trap '' INT TERM HUP
  [ "$BASHPID" = "$$" ] || return 0
  [ -z "$left" ] || return 0
  left=1
  set +e
  if [ -z "$touched" ]; then
    release_lock
  elif [ -n "$lock_fd" ] || take_lock; then
    write_entry leave
    if [ "$(other_runs)" -eq 0 ]; then
      stop_services
      [ -z "$interrupted" ] || echo "run.sh: SIG$interrupted while starting; no other run uses the services, so they are stopped" >&2
    else
      [ -z "$interrupted" ] || echo "run.sh: SIG$interrupted while starting; the services serve the other runs on" >&2
    fi
    release_lock
  fi
}
# Until norvanta starts, a signal ends the start (and leave cleans up after it). A subshell
# (a command substitution) the signal reached before it dropped this trap ends by the signal
# itself: bash takes a child that ended otherwise as having handled Ctrl-C, and would not run
# this script's own trap.
on_signal() {
  if [ "$BASHPID" != "$$" ]; then
    trap - "$1"
    kill -s "$1" "$BASHPID"
    exit 1
  fi
  interrupted=$1
  exit "$2"
}
trap leave EXIT
trap 'on_signal INT 130' INT
trap 'on_signal TERM 143' TERM
trap 'on_signal HUP 129' HUP

take_lock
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
# A service that runs serves on; only one that does not is started, on its kept port. A running
# one whose link is not kept says it in its log; failing that, with no other run, it starts
# afresh.
need_backend=1 need_database=1
if service_running "$services/devbackend"; then
  [ -n "$backend" ] || backend=$(link_in_log "$services/devbackend.log")
  if [ -n "$backend" ]; then need_backend=""; elif [ "$others" -eq 0 ]; then stop_service "$services/devbackend"; wait_stopped "$services/devbackend"; fi
fi
if service_running "$services/realtime"; then
  [ -n "$database" ] || database=$(link_in_log "$services/realtime.log")
  if [ -n "$database" ]; then need_database=""; elif [ "$others" -eq 0 ]; then stop_service "$services/realtime"; wait_stopped "$services/realtime"; fi
fi
if [ -z "$need_backend$need_database" ]; then
  echo "Norvanta joins the running back end at $backend and realtime database at $database" >&2
else
  if [ -n "$need_backend" ]; then
    start_on_kept_port "development back end" "$services/devbackend" "$(port_of "$backend")" "$others" \
      "$devbackend" "${samples[@]}"
    backend=$started_link
  fi
  if [ -n "$need_database" ]; then
    start_on_kept_port "realtime database" "$services/realtime" "$(port_of "$database")" "$others" \
      "$realtime" --secret-file "$secret_file"
    database=$started_link
  fi
  (umask 077 && printf 'backend %s\ndatabase %s\n' "$backend" "$database" >"$links.new" && mv "$links.new" "$links")
  echo "Norvanta against the development back end at $backend and the realtime database at $database" >&2
fi
write_entry join
touched=1
release_lock

echo "(type \"help\" for the commands, \"quit\" to end)" >&2
# Ctrl-C reaches norvanta too, which ends as "quit" does: wait for it, then leave.
trap ':' INT TERM HUP
# norvanta runs where run.sh was started (its relative paths are the user's), and registers
# itself beside this script, so its run counts while it runs, also if this script was killed.
# This script's own standard error goes to /dev/null meanwhile (norvanta keeps the real one):
# bash would report norvanta's death by a signal there with the command's text; the line below
# says it instead.
status=0
exec {errors}>&2 2>/dev/null
(
  start_time "$BASHPID"
  echo "$BASHPID $started_at" >>"$runs/$$"
  cd "$started_in" 2>/dev/null || true
  export NORVANTA_DATABASESECRET="$secret" NORVANTA_PUSHRELAYSECRET="$secret"
  exec "$norvanta" --data "$data" --backend "$backend" --website "$backend" \
    --set "databaseLink=$database" --set "pushRelayLink=$database" "$@" {errors}>&-
) 2>&"$errors" || status=$?
exec 2>&"$errors" {errors}>&-
if [ "$status" -gt 128 ]; then
  echo "run.sh: norvanta was killed (signal $((status - 128)), SIG$(kill -l "$status"))" >&2
fi
exit "$status"
