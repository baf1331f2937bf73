#pragma once

// Hostile remotes for the tests of the transport's guards (and the hostile
// peer program): plain UDP sockets on loopback addresses of their own that
// send whatever bytes they are given, the first datagram of a connection
// request of the network library's protocol, and a connection of the network
// library itself that the test steers below our transport.

#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HubraLite/Transport/EnetMemory.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace TransportTest
{
// A UDP socket bound to a loopback address (127.0.0.1 to 127.255.255.254 all
// reach this machine) on a port the system chooses.
class RawUdp
{
public:
    explicit RawUdp(const std::string& host = "127.0.0.2")
    {
        m_Descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (m_Descriptor >= 0 && bind(m_Descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        {
            close(m_Descriptor);
            m_Descriptor = -1;
        }
    }
    ~RawUdp()
    {
        if (m_Descriptor >= 0)
        {
            close(m_Descriptor);
        }
    }
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    bool IsOpen() const { return m_Descriptor >= 0; }
    int Descriptor() const { return m_Descriptor; }

    bool SendTo(const HubraLite::Transport::SystemAddress& to, const uint8_t* data, size_t length) const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(to.host);
        address.sin_port = htons(to.port);
        return sendto(m_Descriptor, data, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&address),
                      sizeof(address)) == static_cast<ssize_t>(length);
    }
    bool SendTo(const HubraLite::Transport::SystemAddress& to, const std::vector<uint8_t>& bytes) const
    {
        return SendTo(to, bytes.data(), bytes.size());
    }

private:
    int m_Descriptor = -1;
};

// The first datagram of a connection request of the network library: the
// receiver sets a connection slot aside and answers; a sender that never
// acknowledges the answer leaves the attempt unfinished.
inline std::vector<uint8_t> ConnectionRequestDatagram(uint32_t connectID)
{
    struct
    {
        ENetProtocolHeader header;
        ENetProtocolConnect connect;
    } ENET_PACKED datagram{};
    datagram.header.peerID = htons(ENET_PROTOCOL_MAXIMUM_PEER_ID | ENET_PROTOCOL_HEADER_FLAG_SENT_TIME);
    datagram.header.sentTime = htons(1);
    datagram.connect.header.command = ENET_PROTOCOL_COMMAND_CONNECT | ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;
    datagram.connect.header.channelID = 0xFF;
    datagram.connect.header.reliableSequenceNumber = htons(1);
    datagram.connect.outgoingPeerID = htons(0);
    datagram.connect.incomingSessionID = 0xFF;
    datagram.connect.outgoingSessionID = 0xFF;
    datagram.connect.mtu = htonl(1400);
    datagram.connect.windowSize = htonl(ENET_PROTOCOL_MAXIMUM_WINDOW_SIZE);
    datagram.connect.channelCount = htonl(9);
    datagram.connect.packetThrottleInterval = htonl(ENET_PEER_PACKET_THROTTLE_INTERVAL);
    datagram.connect.packetThrottleAcceleration = htonl(ENET_PEER_PACKET_THROTTLE_ACCELERATION);
    datagram.connect.packetThrottleDeceleration = htonl(ENET_PEER_PACKET_THROTTLE_DECELERATION);
    datagram.connect.connectID = connectID;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&datagram);
    return std::vector<uint8_t>(bytes, bytes + sizeof(datagram));
}

// A host of the network library bound to a loopback address, with one
// connection the test drives by hand: it says nothing of our transport's
// handshake unless told to, and can send what a well-behaved sender never
// would. The library must be set up through EnetMemory::InitializeLibrary,
// as our transport does.
class RawEnetClient
{
public:
    explicit RawEnetClient(const std::string& host = "127.0.0.2")
    {
        HubraLite::Transport::EnetMemory::InitializeLibrary();
        ENetAddress address{};
        enet_address_set_host_ip(&address, host.c_str());
        address.port = 0;
        m_Host = enet_host_create(&address, 1, 9, 0, 0);
    }
    ~RawEnetClient()
    {
        if (m_Host != nullptr)
        {
            enet_host_destroy(m_Host);
        }
    }
    RawEnetClient(const RawEnetClient&) = delete;
    RawEnetClient& operator=(const RawEnetClient&) = delete;

    bool IsOpen() const { return m_Host != nullptr; }
    ENetPeer* Peer() const { return m_Peer; }

    // Connects at the library's level (no handshake of ours); true once up.
    bool Connect(const HubraLite::Transport::SystemAddress& to, int waitMs = 5000)
    {
        ENetAddress address{};
        address.host = htonl(to.host);
        address.port = to.port;
        m_Peer = enet_host_connect(m_Host, &address, 9, 0);
        for (int waited = 0; m_Peer != nullptr && waited < waitMs; waited += 10)
        {
            Service(10);
            if (m_Peer->state == ENET_PEER_STATE_CONNECTED)
            {
                return true;
            }
        }
        return false;
    }

    // Sends the bytes as one packet on the channel.
    bool Send(uint8_t channel, const std::vector<uint8_t>& bytes, bool reliable)
    {
        ENetPacket* packet =
            enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
        if (enet_peer_send(m_Peer, channel, packet) != 0)
        {
            enet_packet_destroy(packet);
            return false;
        }
        return true;
    }

    // Services the host for up to the time; false once the connection is gone.
    bool Service(int milliseconds)
    {
        ENetEvent event;
        bool alive = true;
        int result = enet_host_service(m_Host, &event, static_cast<enet_uint32>(milliseconds));
        while (result > 0)
        {
            if (event.type == ENET_EVENT_TYPE_RECEIVE)
            {
                enet_packet_destroy(event.packet);
                ++m_Received;
            }
            else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
            {
                alive = false;
                m_Disconnected = true;
            }
            result = enet_host_service(m_Host, &event, 0);
        }
        return alive && !m_Disconnected;
    }

    bool WasDisconnected() const { return m_Disconnected; }
    // Packets received so far.
    size_t Received() const { return m_Received; }

private:
    ENetHost* m_Host = nullptr;
    ENetPeer* m_Peer = nullptr;
    bool m_Disconnected = false;
    size_t m_Received = 0;
};
} // namespace TransportTest
