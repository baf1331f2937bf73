#include "tests/HostilePeers/Attacks.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Brotocol/BrotocolNegotiation.h"
#include "HubraLite/Brotocol/BrotocolVersion.h"
#include "HubraLite/InterHubra/InterHubraPeer.h"
#include "HubraLite/Transport/Framing.h"
#include "tests/HostilePeers/HostileClient.h"
#include "tests/HubraLite/Transport/RawEnet.h"
#include "tests/HubraLite/Transport/SharedSocketRemotes.h"

namespace HostilePeers
{
namespace
{
using namespace std::chrono_literals;
namespace Transport = HubraLite::Transport;
namespace Brotocol = HubraLite::Brotocol;
using Transport::PacketReliability;
using TransportTest::ConnectionRequestDatagram;
using TransportTest::RawEnetClient;
using TransportTest::RawUdp;

// The attacker stands for other machines: its threads (and the transport
// threads they start, which inherit it) run at the lowest priority, so that on
// a machine of few cores what the net device and the legitimate client get of
// the processor does not depend on how hard the attack's own code works. The
// attack still takes every processor time they leave.
void YieldProcessorToTheNetDevice()
{
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

// Threads of an attack that each build their remotes and act until stopped.
void RunThreads(int count, const std::function<void(int index, std::mt19937& random)>& body)
{
    std::vector<std::thread> threads;
    for (int index = 0; index < count; ++index)
    {
        threads.emplace_back([index, &body] {
            YieldProcessorToTheNetDevice();
            std::mt19937 random(static_cast<uint32_t>(0xBADC0DE + index));
            body(index, random);
        });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
}

std::vector<uint8_t> RandomBytes(std::mt19937& random, size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (uint8_t& byte : bytes)
    {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

Transport::SystemAddress Target(uint16_t port)
{
    Transport::SystemAddress address;
    address.SetFromText("127.0.0.1", port);
    return address;
}

// A message packet as the protocol frames it: id, call id, type, body.
std::vector<uint8_t> MessagePacket(uint32_t callID, uint16_t type, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> bytes = {Brotocol::s_MessagePacketID, static_cast<uint8_t>(callID >> 24),
                                  static_cast<uint8_t>(callID >> 16), static_cast<uint8_t>(callID >> 8),
                                  static_cast<uint8_t>(callID), static_cast<uint8_t>(type >> 8),
                                  static_cast<uint8_t>(type)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// Negotiated remotes, one per thread, acting in bursts until stopped; each
// reconnects when the net device closes it.
void WithNegotiatedClients(int count, uint16_t port, const std::atomic<bool>& stop, AttackStats& stats,
                           const std::function<void(HostileClient&, std::mt19937&)>& burst)
{
    RunThreads(count, [&](int index, std::mt19937& random) {
        HostileClient client("127.0.0.3", port);
        (void)index;
        while (!stop.load())
        {
            if (!client.IsConnected())
            {
                if (!client.Connect(true, 2s))
                {
                    std::this_thread::sleep_for(50ms);
                    continue;
                }
                ++stats.connections;
            }
            const uint64_t before = client.Sent();
            burst(client, random);
            stats.sent += client.Sent() - before;
            client.Drain();
        }
    });
}

// Random datagrams of every sort from many sockets: bytes, offline pings,
// connection requests of the network library, its headers with random
// commands.
void Garbage(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    RunThreads(2, [&](int, std::mt19937& random) {
        std::vector<std::unique_ptr<RawUdp>> sockets;
        for (int index = 0; index < 32; ++index)
        {
            sockets.push_back(std::make_unique<RawUdp>("127.0.0.2"));
        }
        const Transport::SystemAddress target = Target(port);
        while (!stop.load())
        {
            for (int datagram = 0; datagram < 150; ++datagram)
            {
                const RawUdp& socket = *sockets[random() % sockets.size()];
                std::vector<uint8_t> bytes;
                const unsigned sort = random() % 20;
                if (sort < 10)
                {
                    bytes = RandomBytes(random, 1 + random() % 1400);
                }
                else if (sort < 13)
                {
                    bytes.assign(Transport::Framing::kOfflineMagic.begin(), Transport::Framing::kOfflineMagic.end());
                    const std::vector<uint8_t> tail = RandomBytes(random, random() % 40);
                    bytes.push_back(static_cast<uint8_t>(1 + random() % 3));
                    bytes.insert(bytes.end(), tail.begin(), tail.end());
                }
                else if (sort < 16)
                {
                    bytes = ConnectionRequestDatagram(static_cast<uint32_t>(random()));
                }
                else
                {
                    bytes = RandomBytes(random, 4 + random() % 200);
                    bytes[0] = static_cast<uint8_t>(random() % 2 == 0 ? 0x80 : 0x00);
                    bytes[1] = static_cast<uint8_t>(random() % 48);
                }
                socket.SendTo(target, bytes);
                ++stats.sent;
            }
            std::this_thread::sleep_for(10ms);
        }
    });
}

// Negotiated remotes sending what no client sends: unknown packet ids,
// messages of unknown or wrong types, cut short or random, calls to names
// that do not exist or with unreadable arguments, and renegotiations with
// versions the net device refuses.
void HostileAfterNegotiation(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    static const char* const s_Names[] = {"PairGloveToDongle", "UnpairGlove", "GloveCalibrationStart",
                                          "GetInterHubraRecordedFrame", "NoSuchCall"};
    WithNegotiatedClients(4, port, stop, stats, [](HostileClient& client, std::mt19937& random) {
        for (int packet = 0; packet < 50; ++packet)
        {
            const unsigned sort = random() % 10;
            if (sort < 3)
            {
                client.SendBytes(MessagePacket(static_cast<uint32_t>(random()), static_cast<uint16_t>(random()),
                                               RandomBytes(random, random() % 200)),
                                 PacketReliability::ReliableOrdered);
            }
            else if (sort < 5)
            {
                // A known type cut short.
                client.SendBytes(MessagePacket(static_cast<uint32_t>(random()), 2020, RandomBytes(random, 1)),
                                 PacketReliability::ReliableOrdered);
            }
            else if (sort < 7)
            {
                std::vector<uint8_t> bytes = RandomBytes(random, 1 + random() % 64);
                bytes[0] = static_cast<uint8_t>(137 + random() % 100);
                client.SendBytes(bytes, PacketReliability::Unreliable);
            }
            else if (sort < 9)
            {
                Transport::BitStream arguments;
                const std::vector<uint8_t> junk = RandomBytes(random, random() % 32);
                arguments.WriteBytes(junk.data(), junk.size());
                client.Call(s_Names[random() % 5], arguments);
            }
            else if (random() % 20 == 0)
            {
                Transport::BitStream offer;
                Brotocol::BrotocolNegotiationMessage(3, 0, 9, 0).WritePacket(offer);
                client.SendBytes(offer.GetBytes(), PacketReliability::ReliableOrdered);
            }
        }
        std::this_thread::sleep_for(10ms);
    });
}

// Negotiated remotes calling a request the net device carries out, as fast as
// they can.
void NamedCallFlood(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    WithNegotiatedClients(4, port, stop, stats, [](HostileClient& client, std::mt19937& random) {
        for (int call = 0; call < 100; ++call)
        {
            Brotocol::PairArgs arguments(static_cast<uint32_t>(random() % 16), 0);
            arguments.SetRPCCallID(1 + static_cast<uint32_t>(random() % 0x7FFFFFFF));
            Transport::BitStream stream;
            arguments.Write(stream, Brotocol::s_CompiledVersion);
            client.Call("PairGloveToDongle", stream);
        }
        std::this_thread::sleep_for(1ms);
    });
}

// Negotiated remotes sending large messages as fast as they can, reliable
// and not.
void DataFlood(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    WithNegotiatedClients(4, port, stop, stats, [](HostileClient& client, std::mt19937& random) {
        const std::vector<uint8_t> body = RandomBytes(random, 32 * 1024);
        for (int message = 0; message < 8; ++message)
        {
            client.SendBytes(MessagePacket(0, static_cast<uint16_t>(Brotocol::BrotoMessageType::InterHubraStream),
                                           body),
                             message % 2 == 0 ? PacketReliability::ReliableOrdered : PacketReliability::Unreliable);
        }
        std::this_thread::sleep_for(1ms);
    });
}

// Negotiated remotes sending one-byte packets as fast as they can, and a
// remote of the network library whose reliable packets all wait for one it
// skipped.
void TinyPackets(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    std::thread gap([&] {
        YieldProcessorToTheNetDevice();
        const std::vector<uint8_t> tiny = {0x10};
        while (!stop.load())
        {
            RawEnetClient remote("127.0.0.5");
            if (!remote.Connect(Target(port), 2000))
            {
                continue;
            }
            ++stats.connections;
            remote.Peer()->channels[1].outgoingReliableSequenceNumber += 1;
            while (!stop.load() && !remote.WasDisconnected())
            {
                for (int packet = 0; packet < 200; ++packet)
                {
                    remote.Send(1, tiny, true);
                }
                stats.sent += 200;
                remote.Service(1);
            }
        }
    });
    WithNegotiatedClients(4, port, stop, stats, [](HostileClient& client, std::mt19937& random) {
        for (int packet = 0; packet < 500; ++packet)
        {
            client.SendBytes({static_cast<uint8_t>(random())},
                             packet % 2 == 0 ? PacketReliability::Unreliable : PacketReliability::ReliableOrdered);
        }
        std::this_thread::sleep_for(1ms);
    });
    gap.join();
}

// 45 connections asked at once and again whenever one is dropped: 15 that
// never finish the network library's handshake, 15 that never present the
// password, 15 with the password that never negotiate.
void ManyConnections(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    RunThreads(3, [&](int group, std::mt19937& random) {
        const Transport::SystemAddress target = Target(port);
        if (group == 0)
        {
            std::vector<std::unique_ptr<RawUdp>> sockets;
            for (int index = 0; index < 15; ++index)
            {
                sockets.push_back(std::make_unique<RawUdp>("127.0.0.4"));
            }
            while (!stop.load())
            {
                for (const auto& socket : sockets)
                {
                    socket->SendTo(target, ConnectionRequestDatagram(static_cast<uint32_t>(random())));
                    ++stats.sent;
                    ++stats.connections;
                }
                std::this_thread::sleep_for(200ms);
            }
            return;
        }
        if (group == 1)
        {
            std::vector<std::unique_ptr<RawEnetClient>> remotes(15);
            while (!stop.load())
            {
                for (auto& remote : remotes)
                {
                    if (remote == nullptr || !remote->Service(0))
                    {
                        remote = std::make_unique<RawEnetClient>("127.0.0.4");
                        remote->Connect(target, 0);
                        ++stats.connections;
                    }
                }
                std::this_thread::sleep_for(20ms);
            }
            return;
        }
        std::vector<std::unique_ptr<HostileClient>> clients;
        for (int index = 0; index < 15; ++index)
        {
            clients.push_back(std::make_unique<HostileClient>("127.0.0.4", port));
        }
        while (!stop.load())
        {
            for (auto& client : clients)
            {
                if (!client->Drain() && client->Connect(false, 200ms))
                {
                    ++stats.connections;
                }
                if (stop.load())
                {
                    break;
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    });
}
// Every connection the net device takes, opened from one socket (so all
// share its address and port), each starting a recording, and then the socket
// closed without a word; again every five seconds from a new socket. Only the
// connection whose recording runs may keep its slot past the net device's
// connection time-out.
void SharedSocketRecorders(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    YieldProcessorToTheNetDevice();
    using HubraLite::InterHubra::InterHubraPeer;
    const Transport::SystemAddress target = Target(port);
    while (!stop.load())
    {
        TransportTest::SharedSocketRemotes recorders("127.0.0.6", InterHubraPeer::s_MaxConnections);
        const size_t negotiated = recorders.Connect(target, InterHubraPeer::s_Password, 500);
        stats.connections += negotiated;
        recorders.CallEach("StartInterHubraRecording", 1000);
        stats.sent += negotiated;
        recorders.Vanish();
        for (int waited = 0; waited < 50 && !stop.load(); ++waited)
        {
            std::this_thread::sleep_for(100ms);
        }
    }
}

// Every free slot taken by negotiated connections opened from one socket on
// 127.0.0.7, which then vanish without a goodbye, once: the net device frees
// their slots at its shipped connection time-out, and the late client, turned
// away until then, gets in.
void VanishedConnections(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    YieldProcessorToTheNetDevice();
    using HubraLite::InterHubra::InterHubraPeer;
    {
        TransportTest::SharedSocketRemotes vanishing("127.0.0.7", InterHubraPeer::s_MaxConnections);
        const size_t negotiated = vanishing.Connect(Target(port), InterHubraPeer::s_Password, 500);
        stats.connections += negotiated;
        stats.sent += negotiated;
        vanishing.Vanish();
    }
    while (!stop.load())
    {
        std::this_thread::sleep_for(100ms);
    }
}

// Connection attempts with a wrong password, each going through the network
// library's handshake (9 channels, as the transport has), presenting the
// password, refused, and the remote leaving without a word (its socket
// closed) and trying again from a new port; an attempt the net device leaves
// unanswered is given up after a tenth of a second. Two kinds at once:
//  - from one remote (127.0.0.6), up to 8,000 a second with 256 under way at
//    a time, which the net device's password cool-down holds off: what it
//    answers is counted in stats.refusedFlooder;
//  - from 16 remotes (127.0.0.20 to 127.0.0.35), each under the cool-down's
//    rate (25 a second), 400 a second together: their refused connections
//    fill the slots, and only the rule that a refused connection makes room
//    before one not yet admitted keeps the late client's connection.
void WrongPasswordFlood(uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    constexpr int kFloodThreads = 4;
    constexpr int kSpreadThreads = 2;
    constexpr int kSpreadAddressesPerThread = 8;
    constexpr size_t kAttemptsInFlightPerThread = 64;
    constexpr auto kGiveUpAfter = 100ms;
    HubraLite::Transport::EnetMemory::InitializeLibrary();
    const Transport::SystemAddress target = Target(port);
    RunThreads(kFloodThreads + kSpreadThreads, [&](int index, std::mt19937&) {
        const bool flooder = index < kFloodThreads;
        std::vector<std::string> sources;
        if (flooder)
        {
            sources.push_back("127.0.0.6");
        }
        else
        {
            for (int each = 0; each < kSpreadAddressesPerThread; ++each)
            {
                sources.push_back("127.0.0." +
                                  std::to_string(20 + (index - kFloodThreads) * kSpreadAddressesPerThread + each));
            }
        }
        const uint64_t kAttemptsPerSecondPerThread = flooder ? 2000 : 25 * sources.size();
        ENetAddress address{};
        address.host = htonl(target.host);
        address.port = target.port;
        Transport::Framing::Hello hello;
        hello.peerId = 0x5EED0000ull + static_cast<uint64_t>(index);
        hello.password = "NotTheNetDevicesPassword";
        const std::vector<uint8_t> helloFrame = Transport::Framing::WriteHello(hello);
        struct Attempt
        {
            ENetHost* host = nullptr;
            std::chrono::steady_clock::time_point started;
        };
        std::vector<Attempt> attempts(kAttemptsInFlightPerThread);
        const auto end = [](Attempt& attempt) {
            if (attempt.host != nullptr)
            {
                enet_host_destroy(attempt.host);
                attempt.host = nullptr;
            }
        };
        const auto begin = std::chrono::steady_clock::now();
        uint64_t made = 0;
        while (!stop.load())
        {
            const auto now = std::chrono::steady_clock::now();
            const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - begin).count();
            const uint64_t allowed = static_cast<uint64_t>(elapsed + 1) * kAttemptsPerSecondPerThread / 1000;
            for (Attempt& attempt : attempts)
            {
                if (attempt.host != nullptr && now - attempt.started > kGiveUpAfter)
                {
                    end(attempt);
                }
                if (attempt.host == nullptr && made < allowed)
                {
                    ENetAddress bind{};
                    enet_address_set_host_ip(&bind, sources[made % sources.size()].c_str());
                    attempt.host = enet_host_create(&bind, 1, 9, 0, 0);
                    if (attempt.host == nullptr || enet_host_connect(attempt.host, &address, 9, 0) == nullptr)
                    {
                        end(attempt);
                        continue;
                    }
                    attempt.started = now;
                    ++made;
                    ++stats.connections;
                    ++stats.sent;
                }
            }
            for (Attempt& attempt : attempts)
            {
                ENetEvent event;
                while (attempt.host != nullptr && enet_host_service(attempt.host, &event, 0) > 0)
                {
                    if (event.type == ENET_EVENT_TYPE_CONNECT)
                    {
                        ENetPacket* packet =
                            enet_packet_create(helloFrame.data(), helloFrame.size(), ENET_PACKET_FLAG_RELIABLE);
                        if (enet_peer_send(event.peer, 0, packet) != 0)
                        {
                            enet_packet_destroy(packet);
                        }
                        enet_host_flush(attempt.host);
                    }
                    else if (event.type == ENET_EVENT_TYPE_RECEIVE)
                    {
                        // The refusal: the remote leaves without a word.
                        enet_packet_destroy(event.packet);
                        end(attempt);
                        if (flooder)
                        {
                            ++stats.refusedFlooder;
                        }
                    }
                    else if (event.type == ENET_EVENT_TYPE_DISCONNECT)
                    {
                        end(attempt);
                    }
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        for (Attempt& attempt : attempts)
        {
            end(attempt);
        }
    });
}
} // namespace

const std::vector<std::string>& AttackNames()
{
    static const std::vector<std::string> s_Names = {"garbage",          "after-negotiation", "named-calls",
                                                     "data-messages",    "tiny-packets",      "many-connections",
                                                     "shared-socket-recorders", "wrong-password",
                                                     "vanished-connections"};
    return s_Names;
}

std::vector<std::string> NetDeviceArguments(const std::string& name)
{
    // A lost connection is noticed within the run; a recording's own
    // time-out (ten minutes) stays as it is.
    if (name == "shared-socket-recorders")
    {
        return {"--connection-timeout-ms=2000"};
    }
    return {};
}

LateClientBounds LateClientBoundsFor(const std::string& name)
{
    // Every slot is taken by connections that have vanished without a word:
    // the net device learns they are gone only at its connection time-out (2 s
    // here), and turns newcomers away until then.
    if (name == "shared-socket-recorders")
    {
        return {4000, true};
    }
    // The same with the shipped time-out (30 s): the slots come free 30 to
    // 30.5 s after the connections vanished (the net device pings a quiet
    // remote every half second), about a second before the late client
    // starts; 1.5 s are left for its connection and negotiation.
    if (name == "vanished-connections")
    {
        LateClientBounds bounds;
        bounds.admissionMs = 31500;
        bounds.turnedAwayAllowed = true;
        bounds.giveUpMs = 40000;
        return bounds;
    }
    return {};
}

bool RunAttack(const std::string& name, uint16_t port, const std::atomic<bool>& stop, AttackStats& stats)
{
    if (name == "garbage")
    {
        Garbage(port, stop, stats);
    }
    else if (name == "after-negotiation")
    {
        HostileAfterNegotiation(port, stop, stats);
    }
    else if (name == "named-calls")
    {
        NamedCallFlood(port, stop, stats);
    }
    else if (name == "data-messages")
    {
        DataFlood(port, stop, stats);
    }
    else if (name == "tiny-packets")
    {
        TinyPackets(port, stop, stats);
    }
    else if (name == "many-connections")
    {
        ManyConnections(port, stop, stats);
    }
    else if (name == "shared-socket-recorders")
    {
        SharedSocketRecorders(port, stop, stats);
    }
    else if (name == "wrong-password")
    {
        WrongPasswordFlood(port, stop, stats);
    }
    else if (name == "vanished-connections")
    {
        VanishedConnections(port, stop, stats);
    }
    else
    {
        return false;
    }
    return true;
}
} // namespace HostilePeers
