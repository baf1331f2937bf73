#!/usr/bin/env bash
# Builds the hostile-peer program in the test tree (build/test, with
# AddressSanitizer and UndefinedBehaviorSanitizer, as the test command builds
# it) and runs its nine attacks on a net device for 45 seconds each:
#   scripts/hostile.sh [seconds] [attack]
# (attack: garbage, after-negotiation, named-calls, data-messages,
# tiny-packets, many-connections, shared-socket-recorders, wrong-password,
# vanished-connections (its late client waits out the shipped 30-second
# connection time-out), or all). Every check is enforced here; the program exits 1 when one fails. JOBS
# (default: all cores) sets the build's width; KALVO_CCACHE builds through
# ccache, as for the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-45}"
attack="${2:-all}"
jobs="${JOBS:-$(nproc)}"

bash scripts/setup.sh
bash scripts/configure-test.sh
cmake --build build/test --parallel "$jobs" --target HostilePeers

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
echo "machine: $(nproc) cores;$(uptime | sed 's/.*,  *load/ load/')"
build/test/tests/HostilePeers --attack="$attack" --seconds="$seconds"
