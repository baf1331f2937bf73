/*
 * Round-trip and rejection checks for the transport's wire frames: handshake frames, call and
 * reply frames, and offline datagrams. A value is written to bytes, read back through the matching
 * reader and compared field by field, with exact bytes pinned for the hello and the reply so that
 * a change of layout shows even if writer and reader change together. The last test turns to the
 * refusals, feeding the readers shortened, lengthened and wrongly tagged input. Nothing is shared
 * between the tests, so they can run in any order.
 */
#include "HubraLite/Transport/Framing.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using namespace HubraLite::Transport::Framing;
using Bytes = std::vector<uint8_t>;

TEST(TransportFraming, HandshakeFramesReadBackAsWritten)
{
    Hello hello;
    hello.peerId = 0x0102030405060708ull;
    hello.password = "QuillFernWabbit";
    const Bytes helloBytes = WriteHello(hello);
    // Kind, magic, version 1, the id big-endian, the password with its length.
    const Bytes expectedStart = {0x01, 'K', 'L', 'V', 'T', 0x00, 0x01, 1, 2, 3, 4, 5, 6, 7, 8, 15};
    ASSERT_GE(helloBytes.size(), expectedStart.size());
    // The prefix is 1 kind byte, 4 of magic, 2 of version, 8 of id and 1 of password length, 16 in
    // all. The 15 password bytes that follow are covered by the read-back below.
    EXPECT_EQ(Bytes(helloBytes.begin(), helloBytes.begin() + 16), expectedStart);
    Hello helloRead;
    ASSERT_TRUE(ReadHello(helloBytes.data(), helloBytes.size(), helloRead));
    EXPECT_EQ(helloRead.peerId, hello.peerId);
    EXPECT_EQ(helloRead.password, hello.password);
    EXPECT_EQ(helloRead.layerVersion, kLayerVersion);

    Welcome welcome;
    welcome.peerId = 99;
    welcome.seenHost = 0x7F000001;
    welcome.seenPort = 26985;
    const Bytes welcomeBytes = WriteWelcome(welcome);
    Welcome welcomeRead;
    ASSERT_TRUE(ReadWelcome(welcomeBytes.data(), welcomeBytes.size(), welcomeRead));
    EXPECT_EQ(welcomeRead.peerId, 99u);
    EXPECT_EQ(welcomeRead.seenHost, 0x7F000001u);
    EXPECT_EQ(welcomeRead.seenPort, 26985);

    uint8_t reason = 0;
    const Bytes refuse = WriteRefuse(24);
    ASSERT_TRUE(ReadRefuse(refuse.data(), refuse.size(), reason));
    EXPECT_EQ(reason, 24);
}

TEST(TransportFraming, CallFramesCarryNameTokenAndPayload)
{
    const Bytes payload = {9, 8, 7};
    struct Case
    {
        FrameKind kind;
        uint32_t token;
    };
    // Only the blocking call has a token other than zero, since it is the kind that a reply must
    // be matched to; the other two must read back as token 0.
    for (const Case& test : {Case{FrameKind::Call, 0}, Case{FrameKind::Signal, 0}, Case{FrameKind::BlockingCall, 77}})
    {
        Bytes frame = WriteCallHeader(test.kind, test.token, "Pair");
        // The writer produces the header alone and the caller appends the payload. The reader
        // takes whatever follows the name as payload, so its length comes from the frame's size.
        frame.insert(frame.end(), payload.begin(), payload.end());
        CallFrame read;
        ASSERT_TRUE(ReadCall(frame.data(), frame.size(), read));
        EXPECT_EQ(read.kind, test.kind);
        EXPECT_EQ(read.token, test.token);
        EXPECT_EQ(read.name, "Pair");
        EXPECT_EQ(Bytes(read.payload, read.payload + read.payloadLength), payload);
    }
    Bytes reply = WriteReplyHeader(0xA1B2C3D4, ReplyStatus::NoSuchFunction);
    // One kind byte, the token big-endian in four, then the status in the last. With nothing after
    // these six bytes the payload length reads as 0.
    EXPECT_EQ(reply, (Bytes{0x14, 0xA1, 0xB2, 0xC3, 0xD4, 0x01}));
    CallFrame read;
    ASSERT_TRUE(ReadCall(reply.data(), reply.size(), read));
    EXPECT_EQ(read.token, 0xA1B2C3D4u);
    EXPECT_EQ(read.status, ReplyStatus::NoSuchFunction);
    EXPECT_EQ(read.payloadLength, 0u);
}

TEST(TransportFraming, OfflineDatagramsCarryTheTimeAndResponse)
{
    // The flag picks the kind: true gives the ping that asks for open connections, which the read
    // below confirms.
    const Bytes ping = WriteOfflinePing(true, 0x01020304);
    EXPECT_TRUE(IsOfflineDatagram(ping.data(), ping.size()));
    OfflineMessage read;
    ASSERT_TRUE(ReadOffline(ping.data(), ping.size(), read));
    EXPECT_EQ(read.kind, OfflineKind::PingOpenConnections);
    EXPECT_EQ(read.sendTime, 0x01020304u);

    const Bytes response = {1, 3, 1, 1, 0, 0};
    const Bytes pong = WriteOfflinePong(5, response.data(), response.size());
    ASSERT_TRUE(ReadOffline(pong.data(), pong.size(), read));
    EXPECT_EQ(read.kind, OfflineKind::Pong);
    EXPECT_EQ(read.sendTime, 5u);
    EXPECT_EQ(Bytes(read.response, read.response + read.responseLength), response);

    // An over-long response is cut to the largest one.
    const Bytes huge(kMaxOfflineResponseLength + 10, 0xAB);
    // Ten bytes over the limit are dropped by the writer, so the pong stays readable instead of
    // being refused by the reader.
    const Bytes cut = WriteOfflinePong(5, huge.data(), huge.size());
    ASSERT_TRUE(ReadOffline(cut.data(), cut.size(), read));
    EXPECT_EQ(read.responseLength, kMaxOfflineResponseLength);
}

// Every whole frame read back; every shortened one, and every one with a byte
// too many where the frame has a fixed end, refused.
TEST(TransportFraming, ReadersRefuseShortAndOverlongFrames)
{
    Hello hello;
    hello.peerId = 5;
    hello.password = "pw";
    using Reader = std::function<bool(const Bytes&)>;
    struct Case
    {
        const char* what;
        Bytes frame;
        Reader read;
        // False for calls and replies, where an extra byte is simply payload and the frame stays
        // valid.
        bool fixedEnd;
    };
    const Case cases[] = {
        {"hello", WriteHello(hello),
         [](const Bytes& b) {
             Hello out;
             return ReadHello(b.data(), b.size(), out);
         },
         true},
        {"welcome", WriteWelcome(Welcome()),
         [](const Bytes& b) {
             Welcome out;
             return ReadWelcome(b.data(), b.size(), out);
         },
         true},
        {"refuse", WriteRefuse(20),
         [](const Bytes& b) {
             uint8_t out = 0;
             return ReadRefuse(b.data(), b.size(), out);
         },
         true},
        {"blocking call", WriteCallHeader(FrameKind::BlockingCall, 3, "Name"),
         [](const Bytes& b) {
             CallFrame out;
             return ReadCall(b.data(), b.size(), out);
         },
         false},
        {"reply", WriteReplyHeader(3, ReplyStatus::Answered),
         [](const Bytes& b) {
             CallFrame out;
             return ReadCall(b.data(), b.size(), out);
         },
         false},
        {"ping", WriteOfflinePing(false, 1),
         [](const Bytes& b) {
             OfflineMessage out;
             return ReadOffline(b.data(), b.size(), out);
         },
         true},
    };
    for (const Case& test : cases)
    {
        EXPECT_TRUE(test.read(test.frame)) << test.what;
        // Starts at 0, so the empty frame is tried too, and stops one byte short of the whole. A
        // frame kind added to the table gets each of its cuts checked without further code.
        for (size_t length = 0; length < test.frame.size(); ++length)
        {
            EXPECT_FALSE(test.read(Bytes(test.frame.begin(), test.frame.begin() + length)))
                << test.what << " cut to " << length;
        }
        if (test.fixedEnd)
        {
            Bytes longer = test.frame;
            longer.push_back(0);
            EXPECT_FALSE(test.read(longer)) << test.what << " with a byte too many";
        }
    }
    // Wrong kinds and values.
    Bytes welcomeAsHello = WriteWelcome(Welcome());
    Hello out;
    EXPECT_FALSE(ReadHello(welcomeAsHello.data(), welcomeAsHello.size(), out));
    Bytes reply = WriteReplyHeader(3, ReplyStatus::Answered);
    // Index 5 is the status byte, after one kind byte and four of token. The value 2 is no known
    // status, so a frame of the right length is still refused.
    reply[5] = 2;
    CallFrame frame;
    EXPECT_FALSE(ReadCall(reply.data(), reply.size(), frame));
    // A call whose name is empty is refused, even though the frame is not cut short.
    const Bytes noName = {static_cast<uint8_t>(FrameKind::Call), 0};
    EXPECT_FALSE(ReadCall(noName.data(), noName.size(), frame));
    // A null pointer must be refused before any byte is read, whatever length is claimed with it.
    EXPECT_FALSE(ReadCall(nullptr, 10, frame));
}
} // namespace
