#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HubraLite/Transport/BitStream.h"
#include "HubraLite/Transport/NamedCalls.h"
#include "HubraLite/Transport/TransportPeer.h"

namespace HostilePeers
{
// A remote of the net device built on our own transport, bound to a loopback
// address of its own: it knows the password, may negotiate the protocol
// version like a real client, and then sends whatever it is told to.
//
// Threads: one attacking thread owns it.
class HostileClient
{
public:
    HostileClient(const std::string& bindHost, uint16_t port);

    // Connects (again) and, when asked, negotiates; true once done.
    bool Connect(bool negotiate, std::chrono::milliseconds timeout);
    // Takes what arrives; false once the connection is gone.
    bool Drain();
    bool IsConnected() const { return m_Connected; }

    bool SendBytes(const std::vector<uint8_t>& bytes, HubraLite::Transport::PacketReliability reliability);
    bool Call(const std::string& name, const HubraLite::Transport::BitStream& arguments);

    uint64_t Sent() const { return m_Sent; }

private:
    const uint16_t m_Port;
    std::unique_ptr<HubraLite::Transport::TransportPeer> m_Peer;
    HubraLite::Transport::NamedCalls m_Calls;
    HubraLite::Transport::PeerGuid m_Server;
    HubraLite::Transport::SystemAddress m_ServerAddress;
    bool m_Connected = false;
    uint64_t m_Sent = 0;
};
} // namespace HostilePeers
