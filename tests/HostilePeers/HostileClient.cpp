/*
 * Drives one transport peer as a remote that connects, optionally negotiates, and then sends raw
 * packets or named calls. Connect has to succeed first, because it learns the server's guid that
 * SendBytes addresses; Call uses the address fixed in the constructor instead. Incoming packets
 * are read only inside Connect and Drain, so the connected flag changes only when one of them
 * runs.
 */
#include "tests/HostilePeers/HostileClient.h"

#include <thread>

#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"

namespace HostilePeers
{
namespace Transport = HubraLite::Transport;
namespace Brotocol = HubraLite::Brotocol;

HostileClient::HostileClient(const std::string& bindHost, uint16_t port) : m_Port(port)
{
    Transport::TransportOptions options;
    options.bindAddress = bindHost;
    options.port = 0;
    m_Peer = std::make_unique<Transport::TransportPeer>(options);
    Transport::SocketDescriptor descriptor;
    descriptor.hostAddress = bindHost;
    m_Peer->Startup(2, &descriptor, 1);
    m_Peer->AttachPlugin(&m_Calls);
    m_ServerAddress.SetFromText("127.0.0.1", port);
}

// Polls until the deadline, emptying the receive queue on each pass. Without negotiation the
// accepted request is enough; with it, success needs the negotiation packet that follows the
// offer.
bool HostileClient::Connect(bool negotiate, std::chrono::milliseconds timeout)
{
    m_Connected = false;
    if (m_Peer->Connect("127.0.0.1", m_Port, nullptr, 0, 2, 500) != Transport::ConnectionAttemptResult::Started)
    {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool up = false;
    while (std::chrono::steady_clock::now() < deadline)
    {
        while (auto packet = m_Peer->Receive())
        {
            const uint8_t id = packet->data.empty() ? 0 : packet->data[0];
            if (id == Transport::PacketId::ConnectionRequestAccepted)
            {
                up = true;
                m_Server = packet->guid;
                if (!negotiate)
                {
                    m_Connected = true;
                    return true;
                }
                Transport::BitStream offer;
                Brotocol::BrotocolNegotiationMessage(Brotocol::s_CompiledVersion).WritePacket(offer);
                m_Peer->Send(offer.GetData(), offer.GetNumberOfBytesUsed(), Transport::PacketPriority::High,
                             Transport::PacketReliability::ReliableOrdered, 0, m_Server, false);
            }
            else if (id == Brotocol::s_NegotiationPacketID && up)
            {
                m_Connected = true;
                return true;
            }
            else if (id < Transport::PacketId::FirstUserPacket && id != Transport::PacketId::ConnectionRequestAccepted)
            {
                return false; // refused, failed or lost
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Gives up an attempt that may be half done, such as accepted but not yet negotiated.
    m_Peer->CloseConnection(m_ServerAddress, false);
    return false;
}

bool HostileClient::Drain()
{
    while (auto packet = m_Peer->Receive())
    {
        const uint8_t id = packet->data.empty() ? 0 : packet->data[0];
        // Everything but these two notices is discarded. The flag they clear stays false until
        // Connect succeeds again.
        if (id == Transport::PacketId::DisconnectionNotification || id == Transport::PacketId::ConnectionLost)
        {
            m_Connected = false;
        }
    }
    return m_Connected;
}

bool HostileClient::SendBytes(const std::vector<uint8_t>& bytes, Transport::PacketReliability reliability)
{
    // Counted before the send, so Sent gives the attempts, whatever the transport returns.
    ++m_Sent;
    return m_Peer->Send(bytes.data(), bytes.size(), Transport::PacketPriority::Immediate, reliability, 0, m_Server,
                        false);
}

bool HostileClient::Call(const std::string& name, const Transport::BitStream& arguments)
{
    ++m_Sent;
    return m_Calls.Call(name, &arguments, Transport::PacketPriority::Immediate,
                        Transport::PacketReliability::ReliableOrdered, 0, m_ServerAddress, false);
}
} // namespace HostilePeers
