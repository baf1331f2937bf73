#pragma once

#include <cstdint>

namespace HostilePeers
{
// The child processes, each driven through the exported InterHubra_
// functions. Each answers on its standard output and ends, shutting the
// component down, when its standard input closes; the result is its exit
// code.

// The net device on 127.0.0.1 and the port, with a device service that carries
// out every request at once and a glove streamed 100 times a second. Answers
// "ready", then forwards every log line as "log <ms> <severity> <text>". A
// connection time-out of 0 keeps the default (30 s).
int RunNetDevice(uint16_t port, uint32_t connectionTimeoutMs);

// A legitimate client: connects, answers "connected", reports "state <ms>
// up|down" when its connection comes or goes, and on "calls <interval ms>"
// pairs a glove of the net device again and again, answering
// "call <start ms> <latency ms> <1|0>" for each until "stop".
int RunClient(uint16_t port);

// A client that connects once started and answers "admitted <ms>" with the
// time from its first attempt until the net device took it and negotiated,
// or "refused" after giveUpMs; once admitted it pairs a glove
// kLateClientCalls times, 10 ms apart (connecting again when its connection
// is gone), and answers "late-calls <answered> <made> <reconnects>", the
// last being the connection attempts and connections that ended from its
// start until then.
constexpr int kLateClientCalls = 20;
int RunLateClient(uint16_t port, int64_t giveUpMs);
} // namespace HostilePeers
