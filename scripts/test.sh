#!/usr/bin/env bash
# Sets up, builds and runs every test: one build tree (build/test) with
# AddressSanitizer and UndefinedBehaviorSanitizer, tests through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

jobs=$(nproc)
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVO_SANITIZE=ON \
  -DKALVO_BUILD_TESTS=ON \
  -DKALVO_BUILD_BENCHMARKS=ON
cmake --build build/test --parallel "$jobs"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir build/test --output-on-failure --parallel "$jobs" "$@"
