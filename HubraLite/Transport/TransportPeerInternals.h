#pragma once

// What the parts of the transport peer (TransportPeer.cpp: set-up and the
// callers' side; TransportPeerThread.cpp: the transport thread;
// TransportPeerHandshake.cpp: its side of the handshake; TransportPeerGuards.cpp:
// its side of the guards; TransportPeerCalls.cpp: the named calls;
// TransportPeerSend.cpp: sending and closing) share, with the handshake
// (Handshake.h), which steps a Connection through its states. Private to them.

#include <enet/enet.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HubraLite/Transport/DeadlineClock.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace HubraLite
{
namespace Transport
{
namespace PeerInternals
{
using Clock = DeadlineClock;

constexpr const char* kTag = "Transport";
// Disconnect data telling the remote the connection was closed on purpose;
// a connection that ends without it was lost. The refusal code turns a
// connection attempt away.
constexpr enet_uint32 kClosedCode = 0x4B434C53u;
constexpr enet_uint32 kRefusedCode = 0x4B524546u;
// Channel 0 carries the handshake and the answers of blocking calls; the
// ordering channels of the peers follow it.
constexpr enet_uint8 kControlChannel = 0;
constexpr size_t kChannelCount = 1 + kOrderingChannels;
// Room for the frame header of a named call on top of the largest packet.
constexpr size_t kFrameOverhead = 512;
// Slots beyond the connections, so that refusing a connection never needs a
// free one; while fewer than kFreeSlotsKept are free, the oldest connection
// not yet admitted makes room.
constexpr size_t kSpareSlots = 4;
constexpr size_t kFreeSlotsKept = 2;
// Offline datagrams kept per pass, and the bytes of them waiting for Receive.
constexpr size_t kMaxOfflineInbox = 256;
constexpr size_t kMaxOfflineQueued = 256u * 1024u;
constexpr auto kCloseGrace = std::chrono::milliseconds(1000);
constexpr auto kConnectSlack = std::chrono::milliseconds(1000);
// Answers to offline pings are taken this long after this peer's last ping;
// other ones were never asked for.
constexpr auto kAnswerWindow = std::chrono::seconds(10);
// Longest sleep of the thread: a safety net, not a tick.
constexpr int kLongestWaitMs = 1000;
// How long the network library may hold more than the bound of a
// connection's pieces out of order before the connection is closed.
constexpr auto kLongestGap = std::chrono::milliseconds(1000);
// What the network library holds for a remote counts against its share. A
// pass that ends at its bound leaves events the library has read but not
// handed out yet, which the next pass takes (and drops what is over the
// share): the guard judges once they are taken, or after this long of
// passes that all ended at their bound.
constexpr auto kLongestGuardDelay = std::chrono::milliseconds(100);

// Kinds of the log lines remotes cause (the second key of the peer log).
enum LineKind : uint32_t
{
    kLineRefused = 1,
    kLineTurnedAway,
    kLineNotAdmitted,
    kLineUnfinishedAttempt,
    kLineEvicted,
    kLineOverShare,
    kLineOverTotal,
    kLineBadFrame,
    kLineOfflineFlood,
    kLineForeignHandshake,
    kLineNoNamedCalls,
    kLineNoConnection,
    kLineUnaskedAnswer,
    kLineOverIntake,
    kLineIntakePaused,
    kLinePasswordCoolDown,
};

SystemAddress FromEnet(const ENetAddress& address);
ENetAddress ToEnet(const SystemAddress& address);

// One connection of the peer, from the first datagram or connection attempt
// to its end. Owned by the peer, changed under its host lock.
struct Connection
{
    enum class State
    {
        Connecting,      // outgoing, the UDP connection not yet up
        AwaitingWelcome, // outgoing, handshake sent
        AwaitingHello,   // incoming, waiting for the handshake
        Established,
        Closing, // closed or refused, waiting for the remote to take note
    };

    ENetPeer* peer = nullptr;
    uint64_t id = 0; // its source in the receive queue
    State state = State::Connecting;
    bool incoming = false;
    // Incoming: admitted by the layer above (or by the handshake when the
    // options ask for no admission).
    bool admitted = false;
    // Incoming: the layer above was told of it (NewIncomingConnection).
    bool announced = false;
    // An unreliable packet was dropped over its share since the last one
    // that fitted (one log line per episode).
    bool overShare = false;
    PeerGuid guid;
    SystemAddress address;
    SystemAddress external;
    std::string password;
    // Incoming: when its first datagram was seen.
    Clock::time_point since;
    Clock::time_point deadline;
    Clock::time_point admissionDeadline;
    uint32_t timeoutMs = 0;
};

// Where a send or a close goes: a connection by its peer id or by its
// address.
struct Target
{
    bool byGuid = false;
    PeerGuid guid;
    SystemAddress address;
};

// A blocking call waiting for its answer.
struct Waiter
{
    PeerGuid guid;
    bool done = false;
    bool answered = false;
    bool noSuchFunction = false;
    std::vector<uint8_t> reply;
};
} // namespace PeerInternals
} // namespace Transport
} // namespace HubraLite
