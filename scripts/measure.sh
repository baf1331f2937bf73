#!/usr/bin/env bash
# Builds the engine harness in release mode and runs it: end-to-end latency
# from a simulated glove to the application's callbacks, the CPU time and the
# wake-ups per second of the engine's threads (with a per-thread split) without
# a glove, with one glove and, scaling, with 4 and 16 gloves each with its own
# user and hand skeleton, and of the HID bridge with one silent HID glove
# (--hid-only runs that alone). Arguments go to the harness:
#   scripts/measure.sh [frames] [seconds] [--rate=Hz] [--max-gap-us=N] [--gloves=N,N] [--hid-only] [--verbose]
# BUILD_DIR (default build/bench) and JOBS (default: all cores) change where
# and how wide it builds.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build/bench}"
jobs="${JOBS:-$(nproc)}"

bash scripts/setup.sh
# ccache, when present, keeps rebuilds short; without it the build is the same.
launcher=()
if command -v ccache > /dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DKALVO_BUILD_TESTS=OFF \
  -DKALVO_BUILD_BENCHMARKS=ON \
  "${launcher[@]}"
cmake --build "$build_dir" --parallel "$jobs" --target EngineHarness

# Like the test suite, the measured engines post no telemetry (the harness
# sets it as well).
export DO_NOT_TRACK=1
echo "machine: $(nproc) cores;$(uptime | sed 's/.*,  *load/ load/')"
"$build_dir/benchmarks/EngineHarness" "$@"
echo "after run:$(uptime | sed 's/.*,  *load/ load/')"
