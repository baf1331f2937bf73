#!/usr/bin/env bash
# The share demo's two sides (HubraShareDemo serve and watch) with a
# host-to-host settings file that gives a port of the test's choosing and the
# bind address "0.0.0.0" (every local address): the net device listens on
# every address, and the watcher dials 127.0.0.1, gets the glove's frames and
# its landscape and exits 0.
#
#   ShareDemoOnEveryAddress.sh <HubraShareDemo>
set -uo pipefail
demo="$1"
scratch="$(mktemp -d)"
server=""
cleanup() {
  if [ -n "$server" ]; then
    kill -TERM "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# A free UDP port on loopback, chosen by the system.
port="$(python3 -c 'import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config"
settings="$XDG_CONFIG_HOME/Kalvo/Hubra 3"
mkdir -p "$HOME" "$settings"
printf '{ "netDevicePort": %s, "bindAddress": "0.0.0.0" }\n' "$port" > "$settings/KalvoHubra.InterHubra.json"
cd "$scratch"

"$demo" serve 120 > "$scratch/serve.log" 2>&1 &
server=$!
"$demo" watch 4 > "$scratch/watch.log" 2>&1
status=$?
kill -TERM "$server" 2>/dev/null
wait "$server"
server_status=$?
server=""

if [ "$status" -ne 0 ] || [ "$server_status" -ne 0 ]; then
  echo "--- watch (exit $status)"
  cat "$scratch/watch.log"
  echo "--- serve (exit $server_status)"
  cat "$scratch/serve.log"
  exit 1
fi
grep -q "on port $port" "$scratch/serve.log" || { echo "the net device did not serve on port $port"; cat "$scratch/serve.log"; exit 1; }
echo "share demo on every address, port $port: served and watched"
