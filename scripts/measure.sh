#!/usr/bin/env bash
# Builds the engine harness in release mode and runs it: end-to-end latency
# from a simulated glove to the application's callbacks, and the engine's CPU
# time per second with and without a glove. Arguments go to the harness:
#   scripts/measure.sh [frames] [seconds] [--rate=Hz] [--max-gap-us=N] [--verbose]
# BUILD_DIR (default build/bench) and JOBS (default: all cores) change where
# and how wide it builds.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build/bench}"
jobs="${JOBS:-$(nproc)}"

bash scripts/setup.sh
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DKALVO_BUILD_TESTS=OFF \
  -DKALVO_BUILD_BENCHMARKS=ON
cmake --build "$build_dir" --parallel "$jobs" --target EngineHarness

echo "machine: $(nproc) cores;$(uptime | sed 's/.*,  *load/ load/')"
"$build_dir/benchmarks/EngineHarness" "$@"
echo "after run:$(uptime | sed 's/.*,  *load/ load/')"
