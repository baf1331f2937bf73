#!/usr/bin/env bash
# Sets up, builds the library (release) and installs it with its headers, its
# pkg-config file and CMake package into ./install (or the prefix given as
# first argument).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

prefix="${1:-$PWD/install}"
cmake -S . -B build/release -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DKALVO_BUILD_TESTS=OFF
cmake --build build/release --parallel "$(nproc)"
cmake --install build/release --prefix "$prefix"
echo "Installed into $prefix"
