#!/usr/bin/env bash
# Discovery by real broadcast: a net device serving the simulated glove in one
# network namespace, a client in another, the two joined by a veth pair. The
# client finds the net device by its broadcast ping to 255.255.255.255, then
# connects and receives the glove's frames (both through the exported
# functions, see tests/SDKBase/ShareNode). The namespaces are removed however
# the test ends.
#
#   BroadcastBetweenNamespaces.sh <KalvoShareNode>
#
# Needs the right to make network namespaces (root); elsewhere it prints SKIP
# and exits 77, which CTest reports as skipped.
set -u

node="$1"
suffix="$$"
device_space="kalvo-nd-$suffix"
client_space="kalvo-cl-$suffix"
device_link="kva$suffix"
client_link="kvb$suffix"
port=26985
work="$(mktemp -d)"
device_pid=""

cleanup() {
  if [ -n "$device_pid" ]; then
    kill "$device_pid" 2>/dev/null
    wait "$device_pid" 2>/dev/null
  fi
  ip netns del "$device_space" 2>/dev/null
  ip netns del "$client_space" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v ip >/dev/null 2>&1 || ! ip netns add "$device_space" 2>/dev/null; then
  echo "SKIP: network namespaces cannot be made here (needs root and iproute2)"
  exit 77
fi
ip netns add "$client_space" || fail "the client's namespace could not be made"
ip link add "$device_link" type veth peer name "$client_link" || fail "the veth pair could not be made"
ip link set "$device_link" netns "$device_space" || fail "the veth end could not be moved"
ip link set "$client_link" netns "$client_space" || fail "the veth end could not be moved"
# A default route through the pair: the limited broadcast address goes out
# through it.
for side in "$device_space:$device_link:10.231.7.1" "$client_space:$client_link:10.231.7.2"; do
  IFS=: read -r space link address <<<"$side"
  ip -n "$space" link set lo up || fail "lo in $space"
  ip -n "$space" addr add "$address/24" dev "$link" || fail "the address of $link"
  ip -n "$space" link set "$link" up || fail "$link up"
  ip -n "$space" route add default dev "$link" || fail "the default route in $space"
done

# The settings files of the components go into the test's own folder; with
# no host-to-host settings file the net device listens on port 26985 of
# every address and discovery pings go to 255.255.255.255, port 26985.
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"

ip netns exec "$device_space" "$node" net-device --ready-file "$work/ready" --stop-file "$work/stop" &
device_pid=$!
for _ in $(seq 600); do
  [ -e "$work/ready" ] && break
  kill -0 "$device_pid" 2>/dev/null || break
  sleep 0.1
done
[ -e "$work/ready" ] || fail "the net device did not come up"

ip netns exec "$client_space" "$node" client --port "$port" --discover
client_status=$?

touch "$work/stop"
wait "$device_pid"
device_status=$?
device_pid=""

[ "$client_status" -eq 0 ] || fail "the client failed ($client_status)"
[ "$device_status" -eq 0 ] || fail "the net device failed ($device_status)"
echo "The client found the net device by broadcast and received its glove's frames."
