#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (only the libraries they need) and
# runs each for a fixed time on its corpus: seconds per target as the first
# argument (default 60). Targets run side by side, one per core. Any crash,
# leak, sanitizer report, time-out or out-of-memory of a target fails the
# script; its log and the input that caused it stay in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

seconds="${1:-60}"
launcher=()
if [ -n "${KALVO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVO_QUICK_CHECK_BUILD=ON \
  -DKALVO_BUILD_TESTS=OFF \
  -DKALVO_BUILD_EXAMPLES=OFF \
  -DKALVO_BUILD_FUZZERS=ON \
  "${launcher[@]}" >/dev/null
cmake --build build/fuzz --target fuzzers --parallel "$(nproc)"

mkdir -p build/fuzz/findings
run_one() {
  local name=$1 seconds=$2
  local corpus="build/fuzz/corpus/$name" log="build/fuzz/findings/$name.log"
  mkdir -p "$corpus"
  if [ -d "fuzz/corpus/$name" ]; then
    cp -n "fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  fi
  if "build/fuzz/fuzz/$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="build/fuzz/findings/$name-" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    echo "fuzz $name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$') runs, no finding"
  else
    echo "fuzz $name: FAILED (see $log)"
    tail -n 40 "$log"
    return 1
  fi
}
export -f run_one
xargs -a build/fuzz/fuzz/fuzzers.txt -P "$(nproc)" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds"
