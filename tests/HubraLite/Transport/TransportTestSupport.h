#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "HubraLite/Transport/TransportPeer.h"
#include "tests/support/Ports.h"
#include "tests/support/TestSupport.h"

namespace TransportTest
{
using namespace HubraLite::Transport;

// Loopback options for tests: every peer binds 127.0.0.1.
inline TransportOptions LoopbackOptions()
{
    TransportOptions options;
    options.bindAddress = "127.0.0.1";
    return options;
}

// A listening peer on a free loopback port, accepting up to four peers.
inline std::unique_ptr<TransportPeer> StartListener(uint16_t& port, TransportOptions options = LoopbackOptions(),
                                                    std::shared_ptr<PeerLogLimiter> peerLog = nullptr,
                                                    TransportPeer::Servicing servicing =
                                                        TransportPeer::Servicing::OwnThread)
{
    auto peer = std::make_unique<TransportPeer>(options, std::move(peerLog));
    port = KalvoTest::FreeLoopbackPort(KalvoTest::PortKind::Udp);
    SocketDescriptor descriptor;
    descriptor.port = port;
    descriptor.hostAddress = options.bindAddress;
    if (port == 0 || peer->Startup(4, &descriptor, 1, servicing) != StartupResult::Started)
    {
        return nullptr;
    }
    peer->SetMaximumIncomingConnections(4);
    return peer;
}

// A connecting peer on a port the system chooses.
inline std::unique_ptr<TransportPeer> StartClient(TransportOptions options = LoopbackOptions(),
                                                  TransportPeer::Servicing servicing =
                                                      TransportPeer::Servicing::OwnThread)
{
    auto peer = std::make_unique<TransportPeer>(options);
    SocketDescriptor descriptor;
    descriptor.hostAddress = options.bindAddress;
    if (peer->Startup(2, &descriptor, 1, servicing) != StartupResult::Started)
    {
        return nullptr;
    }
    return peer;
}

// Everything a peer handed out, gathered on the test thread.
struct Inbox
{
    std::vector<Packet> packets;

    void Drain(TransportPeer& peer)
    {
        while (auto packet = peer.Receive())
        {
            packets.push_back(std::move(*packet));
        }
    }

    const Packet* Find(uint8_t id) const
    {
        const auto found = std::find_if(packets.begin(), packets.end(), [id](const Packet& packet) {
            return !packet.data.empty() && packet.data[0] == id;
        });
        return found != packets.end() ? &*found : nullptr;
    }

    size_t Count(uint8_t id) const
    {
        return static_cast<size_t>(std::count_if(packets.begin(), packets.end(), [id](const Packet& packet) {
            return !packet.data.empty() && packet.data[0] == id;
        }));
    }

    // Takes packets of the peer until one with the id is there.
    bool WaitFor(TransportPeer& peer, uint8_t id)
    {
        return KalvoTest::TickUntil([&] { Drain(peer); }, [&] { return Find(id) != nullptr; });
    }
};

// Connects the client to the listener and waits for both notices.
inline bool ConnectPair(TransportPeer& listener, uint16_t port, TransportPeer& client, Inbox& listenerInbox,
                        Inbox& clientInbox)
{
    const std::string password = listener.GetIncomingPassword();
    if (client.Connect("127.0.0.1", port, password.data(), static_cast<int>(password.size())) !=
        ConnectionAttemptResult::Started)
    {
        return false;
    }
    return clientInbox.WaitFor(client, PacketId::ConnectionRequestAccepted) &&
           listenerInbox.WaitFor(listener, PacketId::NewIncomingConnection);
}
// A listener and a client connected to it, with their inboxes.
struct ConnectedPeers
{
    uint16_t port = 0;
    std::unique_ptr<TransportPeer> listener;
    std::unique_ptr<TransportPeer> client;
    Inbox listenerInbox;
    Inbox clientInbox;

    // Starts both and connects them; false when any step failed.
    bool Connect()
    {
        listener = StartListener(port);
        client = StartClient();
        return listener && client && ConnectPair(*listener, port, *client, listenerInbox, clientInbox);
    }
};
} // namespace TransportTest
