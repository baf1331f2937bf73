/*
 * Drives the connection handshake from both ends without a network. The tests build a connection
 * in a chosen state, hand it a frame or an event, and then look at the connection's state and at
 * what a fake peer recorded. An incoming connection goes from awaiting a hello to established or
 * closing; an outgoing one goes from connecting to awaiting a welcome, and then is established or
 * dropped. The handshake acts on the outside through the peer interface, so the fake's frames,
 * notices and counters show its effects.
 */
#include "HubraLite/Transport/Handshake.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Transport::Handshake;
using HubraLite::Transport::PeerGuid;
using HubraLite::Transport::PeerLogLimiter;
using HubraLite::Transport::SystemAddress;
using HubraLite::Transport::TransportOptions;
namespace Framing = HubraLite::Transport::Framing;
namespace PacketId = HubraLite::Transport::PacketId;
using Connection = Handshake::Connection;
using State = Connection::State;

constexpr uint64_t kOwnId = 0x1111;
constexpr uint64_t kRemoteId = 0x2222;
// The one id the fake reports as connected already. The three ids differ, so each duplicate check
// can be hit on its own.
constexpr uint64_t kConnectedId = 0x3333;

// The peer as the handshake sees it: answers from its fields, and a record of
// what the handshake asked of it.
class FakePeer final : public Handshake::Peer
{
public:
    PeerGuid OwnGuid() const override { return PeerGuid{kOwnId}; }
    const std::string& IncomingPassword() const override { return password; }
    bool HasRoomForIncoming() const override { return roomForIncoming; }
    bool IsConnected(const PeerGuid& guid) const override { return guid.g == kConnectedId; }
    // The connection is ignored: frames from all connections of one fake land in a single list, in
    // the order sent. A test that uses several connections, or several rounds, has to clear the
    // list or use a fresh fake.
    void SendControl(Connection&, const std::vector<uint8_t>& frame) override { sent.push_back(frame); }
    void Notify(uint8_t id, const Connection&) override { notices.push_back(id); }
    void NotePasswordFailure(const SystemAddress&) override { ++passwordFailures; }
    void Establish(Connection&) override { ++established; }
    void CloseRefused(Connection&) override { ++closedRefused; }
    void DropAttempt(Connection&) override { ++dropped; }

    // Must equal the password that Outgoing() sets and the accepted hellos carry; changing one
    // alone turns the accepting cases into refusals.
    std::string password = "secret";
    bool roomForIncoming = true;
    std::vector<std::vector<uint8_t>> sent;
    std::vector<uint8_t> notices;
    int passwordFailures = 0;
    int established = 0;
    int closedRefused = 0;
    int dropped = 0;
};

class HandshakeTest : public ::testing::Test
{
protected:
    Connection Incoming()
    {
        Connection connection;
        connection.incoming = true;
        connection.state = State::AwaitingHello;
        // Host and port are set to values other than zero so that the welcome can be checked to
        // carry this very address back.
        connection.address.host = 0x0100007Fu;
        connection.address.port = 4321;
        return connection;
    }

    // Starts past the hello by default, as most outgoing tests are about the answer. Pass
    // State::Connecting to test the steps before it.
    Connection Outgoing(State state = State::AwaitingWelcome)
    {
        Connection connection;
        connection.state = state;
        connection.password = "secret";
        return connection;
    }

    void Frame(Connection& connection, const std::vector<uint8_t>& frame)
    {
        // The kind is the frame's first byte, and the whole frame, that byte included, is passed
        // on. The frame must therefore not be empty.
        handshake.OnFrame(connection, static_cast<Framing::FrameKind>(frame[0]), frame.data(), frame.size());
    }

    // The version can be overridden to build a hello that is well formed yet comes from another
    // layer version.
    static std::vector<uint8_t> HelloFrame(uint64_t peerId, const std::string& password,
                                           uint16_t layerVersion = Framing::kLayerVersion)
    {
        Framing::Hello hello;
        hello.peerId = peerId;
        hello.password = password;
        hello.layerVersion = layerVersion;
        return Framing::WriteHello(hello);
    }

    FakePeer peer;
    PeerLogLimiter log;
    TransportOptions options;
    // Declared last because members are built in order of declaration and this one takes the other
    // three. A test that changes the options later relies on the handshake seeing the change.
    Handshake handshake{peer, log, options};
};

TEST_F(HandshakeTest, AnOutgoingConnectionPresentsItselfOnceWhenUp)
{
    Connection connection = Outgoing(State::Connecting);
    handshake.OnConnected(connection);
    // The second call finds the state already moved on from Connecting and must send nothing,
    // hence the single frame expected below.
    handshake.OnConnected(connection);

    EXPECT_EQ(connection.state, State::AwaitingWelcome);
    ASSERT_EQ(peer.sent.size(), 1u);
    Framing::Hello hello;
    ASSERT_TRUE(Framing::ReadHello(peer.sent[0].data(), peer.sent[0].size(), hello));
    EXPECT_EQ(hello.peerId, kOwnId);
    EXPECT_EQ(hello.password, "secret");
    // Being connected is not yet success: the layer above hears of it only once the welcome
    // arrives.
    EXPECT_TRUE(peer.notices.empty());
}

TEST_F(HandshakeTest, AnAcceptedHelloEstablishesAndWelcomesWithTheSeenAddress)
{
    // With a timeout of 0 there is no admission step, so the connection is admitted at once. With
    // 5000 it is established and announced but still waits to be admitted.
    for (const uint32_t admissionMs : {0u, 5000u})
    {
        SCOPED_TRACE(admissionMs);
        options.admissionTimeoutMs = admissionMs;
        peer.sent.clear();
        peer.notices.clear();
        Connection connection = Incoming();
        Frame(connection, HelloFrame(kRemoteId, "secret"));

        EXPECT_EQ(connection.state, State::Established);
        EXPECT_EQ(connection.guid.g, kRemoteId);
        EXPECT_TRUE(connection.announced);
        EXPECT_EQ(connection.admitted, admissionMs == 0);
        ASSERT_EQ(peer.sent.size(), 1u);
        Framing::Welcome welcome;
        ASSERT_TRUE(Framing::ReadWelcome(peer.sent[0].data(), peer.sent[0].size(), welcome));
        EXPECT_EQ(welcome.peerId, kOwnId);
        EXPECT_EQ(welcome.seenHost, connection.address.host);
        EXPECT_EQ(welcome.seenPort, connection.address.port);
        EXPECT_EQ(peer.notices, std::vector<uint8_t>{PacketId::NewIncomingConnection});
    }
    // Frames and notices are cleared in each round but this counter is not, so it adds up to one
    // per round.
    EXPECT_EQ(peer.established, 2);
    EXPECT_EQ(peer.closedRefused, 0);
}

TEST_F(HandshakeTest, ARefusedHelloNamesItsReasonAndCloses)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> frame;
        bool roomForIncoming;
        uint8_t reason;
    };
    // Only the kind byte and one more, far too short for a hello. It is answered like a foreign
    // version, since the sender's version cannot be read.
    const std::vector<uint8_t> unreadable{static_cast<uint8_t>(Framing::FrameKind::Hello), 1};
    const Case cases[] = {
        {"unreadable", unreadable, true, PacketId::IncompatibleProtocolVersion},
        {"other layer version", HelloFrame(kRemoteId, "secret", Framing::kLayerVersion + 1), true,
         PacketId::IncompatibleProtocolVersion},
        {"wrong password", HelloFrame(kRemoteId, "guess"), true, PacketId::InvalidPassword},
        {"no room", HelloFrame(kRemoteId, "secret"), false, PacketId::NoFreeIncomingConnections},
        {"own id", HelloFrame(kOwnId, "secret"), true, PacketId::AlreadyConnected},
        {"reserved id", HelloFrame(UINT64_MAX, "secret"), true, PacketId::AlreadyConnected},
        {"id already connected", HelloFrame(kConnectedId, "secret"), true, PacketId::AlreadyConnected},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // A fresh fake and handshake for each case keep the counts at zero beforehand, so the ones
        // expected below belong to this case alone.
        FakePeer refusing;
        refusing.roomForIncoming = test.roomForIncoming;
        Handshake refuser(refusing, log, options);
        Connection connection = Incoming();
        refuser.OnFrame(connection, Framing::FrameKind::Hello, test.frame.data(), test.frame.size());

        EXPECT_EQ(connection.state, State::Closing);
        EXPECT_EQ(refusing.closedRefused, 1);
        EXPECT_EQ(refusing.established, 0);
        // A remote that was turned away is never announced to the layer above.
        EXPECT_TRUE(refusing.notices.empty());
        // Only the wrong password counts as a password failure; a hello refused for its version,
        // its id or lack of room must not.
        EXPECT_EQ(refusing.passwordFailures, test.reason == PacketId::InvalidPassword ? 1 : 0);
        ASSERT_EQ(refusing.sent.size(), 1u);
        uint8_t reason = 0;
        ASSERT_TRUE(Framing::ReadRefuse(refusing.sent[0].data(), refusing.sent[0].size(), reason));
        EXPECT_EQ(reason, test.reason);
    }
}

TEST_F(HandshakeTest, FramesOutOfTurnAreIgnored)
{
    // Three wrong turns: a second hello once established, a hello sent to the side that is
    // connecting, and a welcome and a refusal sent to the side that accepts. Each frame is valid
    // in itself, so only the state or direction can be the reason for ignoring it.
    Connection established = Incoming();
    established.state = State::Established;
    Frame(established, HelloFrame(kRemoteId, "secret"));
    Connection outgoing = Outgoing();
    Frame(outgoing, HelloFrame(kRemoteId, "secret"));
    Connection incoming = Incoming();
    Framing::Welcome welcome;
    welcome.peerId = kRemoteId;
    Frame(incoming, Framing::WriteWelcome(welcome));
    Frame(incoming, Framing::WriteRefuse(PacketId::InvalidPassword));

    EXPECT_EQ(established.state, State::Established);
    EXPECT_EQ(outgoing.state, State::AwaitingWelcome);
    EXPECT_EQ(incoming.state, State::AwaitingHello);
    EXPECT_TRUE(peer.sent.empty());
    EXPECT_TRUE(peer.notices.empty());
    EXPECT_EQ(peer.established + peer.closedRefused + peer.dropped, 0);
}

TEST_F(HandshakeTest, AWelcomeEstablishesTheAttemptWithTheAddressTheRemoteSaw)
{
    Connection connection = Outgoing();
    Framing::Welcome welcome;
    welcome.peerId = kRemoteId;
    // The remote reports the address it saw, and this ends up in the connection's external
    // address, not in the address being connected to.
    welcome.seenHost = 0x0A000001u;
    welcome.seenPort = 777;
    Frame(connection, Framing::WriteWelcome(welcome));

    EXPECT_EQ(connection.state, State::Established);
    EXPECT_EQ(connection.guid.g, kRemoteId);
    EXPECT_EQ(connection.external.host, 0x0A000001u);
    EXPECT_EQ(connection.external.port, 777);
    EXPECT_EQ(peer.established, 1);
    EXPECT_EQ(peer.notices, std::vector<uint8_t>{PacketId::ConnectionRequestAccepted});
}

TEST_F(HandshakeTest, ARefusalOrAForeignWelcomeAbandonsTheAttemptWithTheReason)
{
    Framing::Welcome foreign;
    // The reserved id, refused in a hello as well, marks a welcome that no proper peer would send.
    foreign.peerId = UINT64_MAX;
    // The kind byte with no reason after it.
    const std::vector<uint8_t> unreadableRefuse{static_cast<uint8_t>(Framing::FrameKind::Refuse)};
    const struct
    {
        std::vector<uint8_t> frame;
        uint8_t notice;
    } cases[] = {
        {Framing::WriteRefuse(PacketId::InvalidPassword), PacketId::InvalidPassword},
        {Framing::WriteRefuse(PacketId::NoFreeIncomingConnections), PacketId::NoFreeIncomingConnections},
        {Framing::WriteRefuse(PacketId::ConnectionBanned), PacketId::ConnectionBanned},
        // Not a refusal reason, or unreadable: another transport.
        {Framing::WriteRefuse(PacketId::NewIncomingConnection), PacketId::IncompatibleProtocolVersion},
        {unreadableRefuse, PacketId::IncompatibleProtocolVersion},
        {Framing::WriteWelcome(foreign), PacketId::IncompatibleProtocolVersion},
    };
    for (const auto& test : cases)
    {
        SCOPED_TRACE(static_cast<int>(test.notice));
        FakePeer refused;
        Handshake abandoning(refused, log, options);
        Connection connection = Outgoing();
        abandoning.OnFrame(connection, static_cast<Framing::FrameKind>(test.frame[0]), test.frame.data(),
                           test.frame.size());
        EXPECT_EQ(refused.notices, std::vector<uint8_t>{test.notice});
        // Each attempt ends with exactly one notice and one drop, so the layer above is told once,
        // whatever the cause.
        EXPECT_EQ(refused.dropped, 1);
        EXPECT_EQ(refused.established, 0);
    }
}

TEST_F(HandshakeTest, AnAttemptThatEndsOrExpiresTellsTheLayerAboveWhy)
{
    const Connection connecting = Outgoing(State::Connecting);
    const Connection awaiting = Outgoing();
    // The reason depends on the code the connection ended with: the refused code is reported as no
    // free connections, while 0 is reported as a plain failed attempt, as is an expiry.
    handshake.OnEndedEarly(connecting, HubraLite::Transport::PeerInternals::kRefusedCode);
    handshake.OnEndedEarly(awaiting, 0);
    handshake.OnExpired(awaiting);
    // Incoming connections and closing ones are no attempts of this peer.
    handshake.OnEndedEarly(Incoming(), 0);
    handshake.OnExpired(Incoming());
    Connection closing = Outgoing(State::Closing);
    handshake.OnExpired(closing);

    // The first three calls give one notice each, in call order; the three after them add none.
    EXPECT_EQ(peer.notices, (std::vector<uint8_t>{PacketId::NoFreeIncomingConnections,
                                                  PacketId::ConnectionAttemptFailed,
                                                  PacketId::ConnectionAttemptFailed}));
    // Ending early and expiring only notify. Unlike a refusal by frame, they do not ask the peer
    // to drop the attempt.
    EXPECT_EQ(peer.dropped, 0);
}
} // namespace
