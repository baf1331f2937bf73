#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a short while
# (seconds per target: first argument, default 60) on its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
if ! command -v clang++ >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends clang libclang-rt-dev
fi

seconds="${1:-60}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVO_BUILD_TESTS=OFF \
  -DKALVO_BUILD_FUZZERS=ON
cmake --build build/fuzz --parallel "$(nproc)"
for fuzzer in $(find build/fuzz/fuzz -maxdepth 1 -type f -executable -name '*Fuzzer' | sort); do
  name=$(basename "$fuzzer")
  corpus="build/fuzz/corpus/$name"
  mkdir -p "$corpus"
  seeds="fuzz/corpus/$name"
  [ -d "$seeds" ] && cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
  "$fuzzer" -max_total_time="$seconds" "$corpus"
done
