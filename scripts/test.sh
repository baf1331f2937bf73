#!/usr/bin/env bash
# Sets up, builds and runs every check: first the layer check of the includes
# (scripts/check-layers.py, before anything is built), then one build tree
# (build/test) with AddressSanitizer and UndefinedBehaviorSanitizer, each
# engine file of its batches compiled on its own (scripts/check-alone.py),
# every test through CTest, then every fuzz target for a short while on its corpus
# (scripts/fuzz.sh).
# Extra arguments go to ctest. KALVO_FUZZ_SECONDS sets the seconds per fuzz
# target (default 20; 0 skips fuzzing).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
python3 scripts/check-layers.py

jobs=$(nproc)
bash scripts/configure-test.sh
cmake --build build/test --parallel "$jobs"
# The tree compiles the engine's files in batches; a release build compiles
# each on its own. Every file that a batch compiles after another is
# compiled again on its own here (syntax only), so that one that compiles
# only thanks to a neighbour fails here, not in scripts/build.sh.
python3 scripts/check-alone.py build/test -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
# Most tests wait (on sockets, time-outs, child processes) more than they
# compute: twice as many at once as there are cores keeps the cores busy.
ctest --test-dir build/test --output-on-failure --parallel "$((2 * jobs))" "$@"

seconds="${KALVO_FUZZ_SECONDS:-20}"
if [ "$seconds" != "0" ]; then
  bash scripts/fuzz.sh "$seconds"
fi
