#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace HostilePeers
{
// The attacks on a net device listening on 127.0.0.1 and the port, each from
// loopback addresses of its own (127.0.0.2 and up), so that a legitimate
// client on 127.0.0.1 shares nothing with them but the net device.
//
// Threads: Run starts the attack's threads and returns once `stop` is set and
// they have ended; `sent` counts what they sent.
struct AttackStats
{
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> connections{0};
    // wrong-password: the refusals the net device sent its flooding remote.
    std::atomic<uint64_t> refusedFlooder{0};
};

// The names the command line takes, in the order they run.
const std::vector<std::string>& AttackNames();

// What the net device of the attack is started with beyond its port (the
// role's command-line arguments).
std::vector<std::string> NetDeviceArguments(const std::string& name);

// What the late client of an attack is held to: admitted (connected and
// negotiated) within `admissionMs`; attempts turned away before that count
// against it unless `turnedAwayAllowed`. After its admission no attack may
// make it connect again.
struct LateClientBounds
{
    int64_t admissionMs = 2000;
    bool turnedAwayAllowed = false;
    // How long the late client tries before it gives up.
    int64_t giveUpMs = 10000;
};
LateClientBounds LateClientBoundsFor(const std::string& name);

// False when there is no attack of the name.
bool RunAttack(const std::string& name, uint16_t port, const std::atomic<bool>& stop, AttackStats& stats);
} // namespace HostilePeers
