#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/bench -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DKALVO_BUILD_TESTS=OFF \
  -DKALVO_BUILD_BENCHMARKS=ON
cmake --build build/bench --parallel "$(nproc)"
# Like the test suite, nothing the benchmarks start posts telemetry.
export DO_NOT_TRACK=1
for benchmark in $(find build/bench/benchmarks -maxdepth 1 -type f -executable -name '*Benchmarks' | sort); do
  "$benchmark" "$@"
done
