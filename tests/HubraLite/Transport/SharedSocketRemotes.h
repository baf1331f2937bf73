#pragma once

// Remotes of a net device that share one socket: one host of the network
// library with many connections to the same net device, each taking our
// transport's handshake by hand (the password), negotiating the protocol
// version and making named calls, as the connections one process opens
// through one socket would. They all have the host's address and port.
// Vanish closes the socket without a word, as a process that dies.

#include <arpa/inet.h>
#include <enet/enet.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "HubraLite/Brotocol/BrotoMessage.h"
#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/Transport/BitStream.h"
#include "HubraLite/Transport/EnetMemory.h"
#include "HubraLite/Transport/Framing.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace TransportTest
{
// Threads: the thread that made it owns it.
class SharedSocketRemotes
{
public:
    // Remotes taken up to negotiation at once: a net device holds only a few
    // connections not yet admitted from one address.
    static constexpr size_t s_Batch = 4;

    // count remotes on one socket bound to the loopback address host.
    SharedSocketRemotes(const std::string& host, size_t count) : m_Remotes(count)
    {
        HubraLite::Transport::EnetMemory::InitializeLibrary();
        ENetAddress address{};
        enet_address_set_host_ip(&address, host.c_str());
        address.port = 0;
        m_Host = enet_host_create(&address, count, s_Channels, 0, 0);
        // Peer ids of their own, as every process draws them.
        std::random_device random;
        const uint64_t first = (static_cast<uint64_t>(random()) << 32 | random()) & ~uint64_t{0xFFFF};
        for (size_t index = 0; index < count; ++index)
        {
            m_Remotes[index].id = first + index + 1;
        }
    }
    ~SharedSocketRemotes() { Vanish(); }
    SharedSocketRemotes(const SharedSocketRemotes&) = delete;
    SharedSocketRemotes& operator=(const SharedSocketRemotes&) = delete;

    bool IsOpen() const { return m_Host != nullptr; }

    // Takes the remotes not negotiated yet up to negotiation with the net
    // device at the target, s_Batch at a time, each batch given up to
    // waitMs; a remote the net device refused or dropped tries again, one
    // still on its way goes on. The number negotiated.
    size_t Connect(const HubraLite::Transport::SystemAddress& target, const std::string& password, int waitMs)
    {
        m_Password = password;
        for (size_t first = 0; m_Host != nullptr && first < m_Remotes.size(); first += s_Batch)
        {
            const size_t end = std::min(first + s_Batch, m_Remotes.size());
            for (size_t index = first; index < end; ++index)
            {
                Remote& remote = m_Remotes[index];
                if (remote.state != State::Idle && remote.state != State::Gone)
                {
                    continue;
                }
                if (remote.peer != nullptr)
                {
                    remote.peer->data = nullptr;
                    enet_peer_reset(remote.peer);
                }
                ENetAddress address{};
                address.host = htonl(target.host);
                address.port = target.port;
                remote.peer = enet_host_connect(m_Host, &address, s_Channels, 0);
                remote.state = remote.peer != nullptr ? State::Connecting : State::Gone;
                if (remote.peer != nullptr)
                {
                    remote.peer->data = &remote;
                }
            }
            ServiceUntil(waitMs, [&] {
                return std::all_of(m_Remotes.begin() + first, m_Remotes.begin() + end, [](const Remote& remote) {
                    return remote.state == State::Negotiated || remote.state == State::Gone;
                });
            });
        }
        return Negotiated();
    }

    // Each negotiated remote makes the named call with a void message of a
    // call id of its own, and waits for the net device's response; the
    // number answered within waitMs.
    size_t CallEach(const std::string& name, int waitMs)
    {
        uint32_t callID = 0;
        for (Remote& remote : m_Remotes)
        {
            if (remote.state != State::Negotiated)
            {
                continue;
            }
            HubraLite::Brotocol::RPCVoid arguments;
            arguments.SetRPCCallID(++callID);
            HubraLite::Transport::BitStream stream;
            arguments.Write(stream, HubraLite::Brotocol::s_CompiledVersion);
            std::vector<uint8_t> frame =
                HubraLite::Transport::Framing::WriteCallHeader(HubraLite::Transport::Framing::FrameKind::Call, 0, name);
            frame.insert(frame.end(), stream.GetData(), stream.GetData() + stream.GetNumberOfBytesUsed());
            Send(remote, 1, frame);
            remote.answered = false;
        }
        ServiceUntil(waitMs, [this] {
            return std::all_of(m_Remotes.begin(), m_Remotes.end(), [](const Remote& remote) {
                return remote.state != State::Negotiated || remote.answered;
            });
        });
        return static_cast<size_t>(std::count_if(m_Remotes.begin(), m_Remotes.end(), [](const Remote& remote) {
            return remote.state == State::Negotiated && remote.answered;
        }));
    }

    size_t Negotiated() const
    {
        return static_cast<size_t>(std::count_if(m_Remotes.begin(), m_Remotes.end(), [](const Remote& remote) {
            return remote.state == State::Negotiated;
        }));
    }

    // Takes what arrives for up to the milliseconds.
    void Service(int milliseconds)
    {
        ServiceUntil(milliseconds, [] { return false; });
    }

    // The socket closes; the net device hears nothing more from any of them.
    void Vanish()
    {
        if (m_Host != nullptr)
        {
            for (Remote& remote : m_Remotes)
            {
                if (remote.peer != nullptr)
                {
                    remote.peer->data = nullptr;
                }
                remote.state = State::Gone;
            }
            // Resets every connection without sending anything.
            enet_host_destroy(m_Host);
            m_Host = nullptr;
        }
    }

private:
    static constexpr size_t s_Channels = 9;

    enum class State
    {
        Idle,
        Connecting,
        AwaitingWelcome,
        Negotiating,
        Negotiated,
        // Refused; the connection has not ended yet.
        Refused,
        Gone,
    };

    struct Remote
    {
        ENetPeer* peer = nullptr;
        State state = State::Idle;
        uint64_t id = 0;
        bool answered = false;
    };

    template <typename Done>
    void ServiceUntil(int milliseconds, Done done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // At least one pass: what the net device sent meanwhile is taken and
        // acknowledged.
        bool first = true;
        while (m_Host != nullptr && (first || (!done() && std::chrono::steady_clock::now() < deadline)))
        {
            first = false;
            ENetEvent event;
            int result = enet_host_service(m_Host, &event, 2);
            while (result > 0)
            {
                Handle(event);
                result = enet_host_service(m_Host, &event, 0);
            }
        }
    }

    void Handle(const ENetEvent& event)
    {
        auto* remote = event.peer != nullptr ? static_cast<Remote*>(event.peer->data) : nullptr;
        if (event.type == ENET_EVENT_TYPE_RECEIVE)
        {
            if (remote != nullptr)
            {
                Take(*remote, event.packet->data, event.packet->dataLength);
            }
            enet_packet_destroy(event.packet);
            return;
        }
        if (remote == nullptr)
        {
            return;
        }
        if (event.type == ENET_EVENT_TYPE_CONNECT)
        {
            HubraLite::Transport::Framing::Hello hello;
            hello.peerId = remote->id;
            hello.password = m_Password;
            remote->state = State::AwaitingWelcome;
            Send(*remote, 0, HubraLite::Transport::Framing::WriteHello(hello));
        }
        else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
        {
            remote->state = State::Gone;
            remote->peer->data = nullptr;
            remote->peer = nullptr;
        }
    }

    void Take(Remote& remote, const uint8_t* data, size_t length)
    {
        namespace Framing = HubraLite::Transport::Framing;
        namespace Brotocol = HubraLite::Brotocol;
        if (length == 0)
        {
            return;
        }
        const auto kind = static_cast<Framing::FrameKind>(data[0]);
        if (kind == Framing::FrameKind::Welcome && remote.state == State::AwaitingWelcome)
        {
            HubraLite::Transport::BitStream offer;
            Brotocol::BrotocolNegotiationMessage(Brotocol::s_CompiledVersion).WritePacket(offer);
            std::vector<uint8_t> frame = {static_cast<uint8_t>(Framing::FrameKind::Data)};
            frame.insert(frame.end(), offer.GetData(), offer.GetData() + offer.GetNumberOfBytesUsed());
            remote.state = State::Negotiating;
            Send(remote, 1, frame);
        }
        else if (kind == Framing::FrameKind::Refuse)
        {
            // The net device closes the connection; its end frees the slot.
            remote.state = State::Refused;
        }
        else if (kind == Framing::FrameKind::Data && length > 1)
        {
            if (data[1] == Brotocol::s_NegotiationPacketID && remote.state == State::Negotiating)
            {
                remote.state = State::Negotiated;
            }
            // A message: id, call id, type (big-endian).
            else if (data[1] == Brotocol::s_MessagePacketID && length >= 8 &&
                     ((data[6] << 8) | data[7]) == static_cast<int>(Brotocol::BrotoMessageType::RPCResponse))
            {
                remote.answered = true;
            }
        }
    }

    void Send(Remote& remote, uint8_t channel, const std::vector<uint8_t>& bytes)
    {
        if (remote.peer == nullptr)
        {
            return;
        }
        ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
        if (enet_peer_send(remote.peer, channel, packet) != 0)
        {
            enet_packet_destroy(packet);
        }
        enet_host_flush(m_Host);
    }

    ENetHost* m_Host = nullptr;
    std::vector<Remote> m_Remotes;
    std::string m_Password;
};
} // namespace TransportTest
