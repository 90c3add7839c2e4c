#!/usr/bin/env bash
# One sitting of every benchmark the README's Performance section quotes: builds them (Release,
# build/bench), runs each comparison on the machine as it is and again with half the cores
# kept busy (--busy half), the logins eight times as the machine is and sixteen times with half
# the cores busy, and prints a summary (scripts/bench_summary.py): every figure with its anchor
# from the same run, the spread across pairs (and across runs for the logins), the CPU ratio,
# the busy threads and the load. Each program's running time goes to stderr as it ends. The raw
# results stay in $NORVANTA_BENCH_OUT (default build/bench/results-<date>) as Google Benchmark
# JSON. NORVANTA_JOBS sets the build's parallel jobs (default 4).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${NORVANTA_JOBS:-4}
targets=(bench_image bench_startup bench_backend bench_chat_screen bench_realtime bench_realtime_service bench_discovery bench_table bench_chat bench_local_echo)
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVANTA_BENCH=ON >/dev/null
cmake --build build/bench -j "$jobs" --target "${targets[@]}"

out=${NORVANTA_BENCH_OUT:-build/bench/results-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$out"
results=()
# run NAME PROGRAM [ARGUMENTS...]: one benchmark program, its results in $out/NAME.json.
started=$SECONDS
run() {
  local name=$1 program=$2 began=$SECONDS
  shift 2
  echo "bench.sh: $name (load $(cut -d' ' -f1 /proc/loadavg))" >&2
  "build/bench/bench/$program" "$@" --benchmark_out="$out/$name.json" --benchmark_out_format=json >/dev/null
  echo "bench.sh: $name took $((SECONDS - began)) s" >&2
  results+=("$out/$name.json")
}

for busy in 0 half; do
  run "image-busy-$busy" bench_image --busy "$busy" --benchmark_filter='UploadVsFloor'
  run "startup-busy-$busy" bench_startup --busy "$busy"
  run "backend-busy-$busy" bench_backend --busy "$busy" --benchmark_filter='-LoginsVsPlainCurl'
  run "chat-screen-busy-$busy" bench_chat_screen --busy "$busy"
  run "realtime-busy-$busy" bench_realtime --busy "$busy"
  run "realtime-service-busy-$busy" bench_realtime_service --busy "$busy"
  run "local-echo-busy-$busy" bench_local_echo --busy "$busy"
done
# The logins swing with the load and with where the scheduler puts each side's threads from one
# run to the next: several runs of each, their median and spread.
run "logins-busy-0-8-runs" bench_backend --benchmark_filter='LoginsVsPlainCurl' --benchmark_repetitions=8
run "logins-busy-half-16-runs" bench_backend --busy half --benchmark_filter='LoginsVsPlainCurl' \
  --benchmark_repetitions=16
run "discovery" bench_discovery
run "table" bench_table
run "chat" bench_chat --benchmark_filter='-ChatMemory.*/100000/'
run "chat-memory-100000" bench_chat --benchmark_filter='ChatMemory.*/100000/'  # a process of its own

python3 scripts/bench_summary.py --goal LoginsVsPlainCurl=1.25 --cpu-goal LoginsVsPlainCurl=1.5 "${results[@]}"
echo "bench.sh: results in $out; the benchmarks took $((SECONDS - started)) s" >&2
