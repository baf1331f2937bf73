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
    // For tests: the share (0 to 1) of received datagrams dropped unread, as
    // a lossy network would.
    double simulatedIncomingLoss = 0.0;
};
} // namespace Transport
} // namespace HubraLite
