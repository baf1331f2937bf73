#!/usr/bin/env bash
# Configures the test tree, build/test: AddressSanitizer and
# UndefinedBehaviorSanitizer, the tests and the benchmarks; through ccache when
# KALVO_CCACHE is set and ccache is present. Used by test.sh and hostile.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
if [ -n "${KALVO_CCACHE:-}" ] && command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build/test -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVO_SANITIZE=ON \
  -DKALVO_QUICK_CHECK_BUILD=ON \
  -DKALVO_BUILD_TESTS=ON \
  -DKALVO_BUILD_BENCHMARKS=ON \
  "${launcher[@]}"
