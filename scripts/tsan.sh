#!/usr/bin/env bash
# Builds the engine's threaded tests with ThreadSanitizer (build/tsan) and runs
# them: the engine pipeline through the C API (skeletons loaded and unloaded
# while the engine streams), every kind of engine call racing connects and
# disconnects, the coordinator and the user system.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
cmake -S . -B build/tsan -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVO_THREAD_SANITIZER=ON \
  -DKALVO_BUILD_TESTS=ON
cmake --build build/tsan --parallel "$jobs" --target KalvoSdkTests HubraEngineTests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Extra arguments go to every test executable (for example
# --gtest_filter=EnginePipeline*).
build/tsan/tests/KalvoSdkTests --gtest_filter='EnginePipeline*:EngineRace*' "$@"
build/tsan/tests/HubraEngineTests \
  --gtest_filter='Coordinator*:LandscapeAssembler*:AutoAssignment*:StoredUsers*:User*:RunningEngineCallbacks*:EngineServices*' "$@"
