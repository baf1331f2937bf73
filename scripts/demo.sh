#!/usr/bin/env bash
# Sets up, builds the demo (release, build/demo) and runs it: the engine with a
# simulated glove, its devices, users, ergonomics and skeleton shown live.
# Arguments go to the demo: the number of seconds to run (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build/demo -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DKALVO_BUILD_TESTS=OFF \
  -DKALVO_BUILD_BENCHMARKS=OFF \
  -DKALVO_BUILD_EXAMPLES=ON
cmake --build build/demo --parallel "$(nproc)" --target HubraDemo
exec build/demo/examples/HubraDemo/HubraDemo "$@"
