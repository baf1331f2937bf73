#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace HubraLite
{
namespace Transport
{
// The settings of one transport peer, fixed when it is made. There are no
// environment variables: whoever makes the peer fills these in (tests bind
// 127.0.0.1 on ports of their own).
struct TransportOptions
{
    // Largest packet the transport takes: bigger ones are refused on sending
    // and dropped on receiving.
    static constexpr size_t s_MaxPacketSizeLimit = 1024 * 1024;

    // Port of the listening peer.
    uint16_t port = 26985;
    // Address the listening peer binds (empty: every local address).
    std::string bindAddress;
    // Where discovery pings go: address and port.
    std::string discoveryTarget = "255.255.255.255";
    uint16_t discoveryPort = 26985;
    // Password a listening peer asks for and a connecting peer presents until
    // changed with SetIncomingPassword or given to Connect.
    std::string password = "QuillFernWabbit";
    // Largest packet in bytes, at most s_MaxPacketSizeLimit.
    size_t maxPacketSize = s_MaxPacketSizeLimit;
    // Time without an answer after which a connection is reported lost.
    uint32_t connectionTimeoutMs = 30000;
    // Time a connected remote has to present its handshake.
    uint32_t handshakeTimeoutMs = 5000;
    // Time a blocking named call waits for its answer.
    uint32_t blockingCallTimeoutMs = 10000;

    // What one remote can make this peer hold, and what all of them together
    // can: the bytes of a connection are its packets waiting for Receive (each
    // with a fixed overhead) plus what the network library keeps for it
    // (out-of-order and half-reassembled packets, acknowledgements, sends not
    // yet acknowledged). A connection over its share has its unreliable
    // packets dropped and is closed by a reliable one; when all together go
    // over the total, the connection holding the most is closed. Either with
    // one log line. (The total leaves room within a net device's 64 MB for
    // the layers above and the allocator's own overhead.)
    size_t maxBytesPerConnection = 4u * 1024u * 1024u;
    size_t maxBytesInAll = 32u * 1024u * 1024u;
    // Pieces (packets, commands) the network library may hold of what one
    // connection's remote sent out of order: a remote that leaves a gap in
    // its reliable packets makes it keep every later one, and each datagram
    // of that remote is then sorted in among them. Over it, the connection is
    // closed as over its share. (What arrives in order is handed on at once
    // and does not count.)
    size_t maxPiecesPerConnection = 4096;
    // After a connection was closed for holding more than its share, new
    // connections from its address are turned away for this long.
    uint32_t coolDownMs = 5000;
    // An address whose connections present a wrong password more than this
    // many times within a second has its connection requests dropped
    // unanswered, before the network library sets a slot aside for them,
    // for passwordCoolDownMs; its connections already made are not touched.
    // (A client with a mistyped password is told so many times a second;
    // a flood of attempts costs the net device a few refusals, not slots.)
    // 0 turns it off.
    uint32_t maxPasswordFailuresPerSecond = 32;
    uint32_t passwordCoolDownMs = 10000;
    // Packets (and named calls) a connection hands to Receive per second;
    // beyond it the rest wait their turn within the connection's share.
    uint32_t maxPacketsPerSecond = 10000;
    // An incoming connection must be admitted by the layer above
    // (AdmitConnection) within this time of its first datagram, or it is
    // closed; 0: the handshake admits it.
    uint32_t admissionTimeoutMs = 5000;
    // Incoming connections not yet admitted from one IPv4 address at a time;
    // more are turned away at once.
    uint32_t maxPendingPerAddress = 8;
    // Offline pings (and answers to them) taken per second from one address,
    // and from every address together; the rest are dropped unanswered.
    uint32_t offlinePerSecondPerAddress = 10;
    uint32_t offlinePerSecondInAll = 200;
    // The socket's receive buffer in bytes (the system caps it at its
    // net.core.rmem_max). A flood from a few remotes arrives in bursts of
    // hundreds of datagrams; a small buffer overflows within one burst and
    // drops other remotes' datagrams too, which then wait for the network
    // library to send them again (a second or more).
    size_t receiveBufferBytes = 4u * 1024u * 1024u;
    // The backlog of the socket (in the bytes the system counts for its
    // receive queue) over which each remote address is held to an even share
    // of what the transport takes, so that one remote's flood does not make
    // the others' datagrams wait behind it; what is over the share is
    // dropped unread. 0 turns it off.
    size_t fairIntakeBacklogBytes = 256u * 1024u;
    // While the network library holds more than this of what one
    // connection's remote sent (in the bytes it allocated for it) and some
    // of it is ready to be handed on, the remote's further datagrams are
    // dropped unread: a remote sending faster than the transport takes its
    // packets apart is slowed where it costs least, and its reliable packets
    // come again. (Well over what a burst of a well-behaved remote makes it
    // hold, and under the connection's share: a value over half of
    // maxBytesPerConnection is lowered to that half.) 0 turns it off.
    size_t intakePauseBytes = 2u * 1024u * 1024u;
    // For tests: the share (0 to 1) of received datagrams dropped unread, as
    // a lossy network would.
    double simulatedIncomingLoss = 0.0;
};
} // namespace Transport
} // namespace HubraLite
