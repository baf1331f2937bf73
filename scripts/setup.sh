#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Idempotent: does nothing when everything is present; runs apt-get update only
# when something is missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git lld
  libspdlog-dev libfmt-dev
  libjsoncpp-dev
  libglm-dev
  zlib1g-dev
  libusb-1.0-0-dev
  libcurl4-openssl-dev libssl-dev
  libenet-dev
  libhidapi-dev libudev-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  iproute2
  python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
