#!/usr/bin/env bash
# Sets up, builds the demos (release, build/demo) and runs one.
#
#   bash scripts/demo.sh [seconds]
#     the engine with a simulated glove, its devices, users, ergonomics and
#     skeleton shown live (HubraDemo).
#   bash scripts/demo.sh --share [seconds]
#     the simulated glove shared between two processes: one serves it as a
#     net device through the device and host-to-host components, the other
#     connects through the host-to-host component and shows its frames live
#     (HubraShareDemo). Both processes take the net device's port from the
#     host-to-host settings file, as InterHubra_Initialize does:
#     "netDevicePort" of KalvoHubra.InterHubra.json in the settings directory
#     ($XDG_CONFIG_HOME/Kalvo/Hubra 3/), 26985 without one.
#
# The seconds to run default to 10. The exit status is the demo's: 0 when
# every stream arrived, 1 when one did not, 2 when a library call failed (in
# either process) or the arguments are wrong.
set -euo pipefail
cd "$(dirname "$0")/.."

share=false
if [ "${1:-}" = "--share" ]; then
  share=true
  shift
fi

bash scripts/setup.sh

cmake -S . -B build/demo -G Ninja \
  -DCMAKE_BUILD_TYPE=Release \
  -DKALVO_BUILD_TESTS=OFF \
  -DKALVO_BUILD_BENCHMARKS=OFF \
  -DKALVO_BUILD_EXAMPLES=ON

if ! "$share"; then
  cmake --build build/demo --parallel "$(nproc)" --target HubraDemo
  exec build/demo/examples/HubraDemo/HubraDemo "$@"
fi

cmake --build build/demo --parallel "$(nproc)" --target HubraShareDemo
demo=build/demo/examples/HubraDemo/HubraShareDemo
server_log="$(mktemp)"
# The serving process runs until the watcher is done.
"$demo" serve 86400 >"$server_log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -f "$server_log"' EXIT

set +e
"$demo" watch "$@"
status=$?
kill -TERM "$server" 2>/dev/null
wait "$server"
server_status=$?
set -e

cat "$server_log"
if [ "$server_status" -ne 0 ]; then
  echo "HubraShareDemo: the serving process failed ($server_status)" >&2
  exit 2
fi
exit "$status"
