#!/usr/bin/env bash
# Sets up, builds and runs every test: the sanitizer build (AddressSanitizer and
# UndefinedBehaviorSanitizer) runs all of them, the ThreadSanitizer build the tests that
# cross queues.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=${NORVANTA_JOBS:-$(nproc)}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVANTA_SANITIZE=ON >/dev/null
cmake --build build/test -j "$jobs"
(cd build/test && ctest -j "$jobs" --output-on-failure --no-tests=error)

if [ "${NORVANTA_SKIP_TSAN:-0}" != "1" ]; then
  tsan_suppressions="$PWD/tests/tsan.supp"
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNORVANTA_TSAN=ON >/dev/null
  cmake --build build/tsan -j "$jobs"
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$tsan_suppressions" \
     ctest -j "$jobs" --output-on-failure --no-tests=error)
fi
