/*
 * Feeds hand-built dongle sub-packets to parseDonglePackets and checks what comes out: events on a
 * recording sink, and info records, acknowledgements and log lines on a fake context. A sub-packet
 * starts with its length and type, and several can lie end to end in one buffer. Results add up
 * over successive parse calls, so a test that compares one call's events clears the earlier ones
 * first.
 */
#include <gtest/gtest.h>

#include "Embedded/protocol/PacketContext.h"
#include "tests/Embedded/protocol/PacketTestSupport.h"

namespace DonglePacketsTest
{
using namespace KalvoPacketTest;

namespace
{

// A sub-packet of `length` bytes with its length and type set and the rest 0.
std::vector<uint8_t> packetOf(uint8_t type, size_t length)
{
    // The length counts the two header bytes, so 6 leaves four bytes of payload. It has to be at
    // least 2, as both header bytes are written without a check, and at most 255 to fit byte 0.
    std::vector<uint8_t> p(length, 0);
    p[0] = static_cast<uint8_t>(length);
    p[1] = type;
    return p;
}

class DonglePackets : public ::testing::Test
{
protected:
    // The context points at a member of the same fixture, so the two live equally long. A test can
    // set the pointer to null to run the parser without a sink.
    DonglePackets() { context.sink = &sink; }

    void parse(const std::vector<uint8_t>& bytes)
    {
        ExactBuffer buffer(bytes);
        parseDonglePackets(context, buffer.data(), buffer.size());
    }

    RecordingSink sink;
    FakePacketContext context;
};

// Builds a 73-byte info sub-packet: numeric fields up to byte 25, zeros, then 35 bytes of text
// from byte 38 to the end. A text of 35 characters fills that area and leaves no terminating zero.
std::vector<uint8_t> infoPacket(uint8_t boardType, const char* text)
{
    std::vector<uint8_t> p = packetOf(4, 73);
    putU32(p, 2, 0x11223344);
    p[6] = boardType;
    putU16(p, 7, 0x0102);
    p[9] = 1;
    putU16(p, 10, 7);
    putU16(p, 12, 8);
    putU16(p, 14, 9);
    putU16(p, 16, 0x0310);
    putU64(p, 18, 1700000000);
    std::memcpy(p.data() + 38, text, std::min<size_t>(std::strlen(text), 35));
    return p;
}

} // namespace

TEST_F(DonglePackets, InfoThenConnectRaiseBothInOrderAndStoreTheRecord)
{
    std::vector<uint8_t> connect = packetOf(16, 10);
    putU32(connect, 2, 0xAAAA0001);
    putU32(connect, 6, 0xBBBB0002);
    const std::vector<uint8_t> info = infoPacket(0x20, "build 1");
    parse(concat({info, connect}));

    ASSERT_EQ(sink.events.size(), 2u);
    // 0x0102 prints as 258 and 0x0310 as 784, while the id and the board type print in hex. The
    // 00C0FFEE of the connect event is in neither sub-packet; it comes from the context.
    EXPECT_EQ(sink.events[0], "info 11223344 20 258 1 7 8 9 784 1700000000 'build 1'");
    EXPECT_EQ(sink.events[1], "connect 00C0FFEE AAAA0001 BBBB0002");
    EXPECT_EQ(sink.lastDevice, context.device);
    ASSERT_EQ(context.infoRecords.size(), 1u);
    // The record is the payload as raw bytes: 73 less the two header bytes.
    EXPECT_EQ(context.infoRecords[0], "dongle " + RecordingSink::hex(info.data() + 2, 71));
    EXPECT_TRUE(context.logLines.empty());
}

TEST_F(DonglePackets, BuildTextIsBoundedAtItsThirtyFiveBytesOrItsFirstZero)
{
    // 35 text bytes with no zero, followed directly by more non-zero bytes in
    // the buffer: the text handed on stops after 35 characters.
    std::vector<uint8_t> full = infoPacket(1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
    std::vector<uint8_t> trailing = packetOf(36, 3);
    trailing[2] = 0x7F;
    parse(concat({full, trailing}));
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_NE(sink.events[0].find("'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678'"), std::string::npos) << sink.events[0];

    sink.events.clear();
    std::vector<uint8_t> early = infoPacket(1, "short");
    // The zero sits at byte 43, right after the five letters. The X behind it shows that reading
    // stops at the first zero, rather than trimming zeros from the end.
    early[38 + 5] = 0;
    early[38 + 6] = 'X'; // after the zero: not part of the text
    parse(early);
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_NE(sink.events[0].find("'short'"), std::string::npos) << sink.events[0];
}

TEST_F(DonglePackets, EachTypeRaisesItsEventWithThePayloadFields)
{
    struct Case
    {
        std::vector<uint8_t> packet;
        std::vector<std::string> events;
    };
    // Writes 32-bit values at byte offsets counted from the start of the sub-packet, so offset 2
    // is the first payload byte.
    auto with = [](uint8_t type, size_t length, std::initializer_list<std::pair<size_t, uint32_t>> words) {
        std::vector<uint8_t> p = packetOf(type, length);
        for (const auto& word : words)
            putU32(p, word.first, word.second);
        return p;
    };
    // 0x80000006 sets bits 1, 2 and 31, and the three flags at the end of the event read 111. The
    // next packet sets bit 0 alone and they read 000, so that bit feeds none of them.
    std::vector<uint8_t> advertisement = with(17, 22, {{2, 0x01020304}, {6, 0x05060708}, {10, 0x80000006}});
    putU16(advertisement, 18, 0xBEEF);
    advertisement[20] = 3;
    advertisement[21] = 2;
    std::vector<uint8_t> advertisementBit0 = with(17, 22, {{10, 0x00000001}});
    std::vector<uint8_t> bandScan = packetOf(34, 47);
    for (size_t k = 0; k < 45; ++k)
        bandScan[2 + k] = static_cast<uint8_t>(k);
    // Types 34 and 35 share a layout, but the numbers in their events run the other way: 34
    // reports bandScan 2 and 35 reports bandScan 1.
    std::vector<uint8_t> bandScan1 = bandScan;
    bandScan1[1] = 35;
    std::vector<uint8_t> rssi = packetOf(50, 4);
    // Read as a signed byte: 246 - 256 = -10.
    rssi[2] = 0xF6;
    rssi[3] = 5;
    // One sanity sub-packet raises two events, the first with byte 2 and the second with the word
    // at byte 3.
    std::vector<uint8_t> sanity = with(242, 7, {{3, 0xCAFEBABE}});
    sanity[2] = 1;
    std::vector<uint8_t> channel = packetOf(36, 3);
    channel[2] = 42;
    const std::string scanBytes = RecordingSink::hex(bandScan.data() + 2, 45);

    const std::vector<Case> cases{
        {advertisement, {"advertisement 00C0FFEE 01020304 05060708 BEEF 3 2 111"}},
        {advertisementBit0, {"advertisement 00C0FFEE 00000000 00000000 0000 0 0 000"}},
        {with(19, 10, {{2, 1}, {6, 2}}), {"ignore 00C0FFEE 00000001 00000002"}},
        {with(20, 6, {{2, 0x12345678}}), {"pair 12345678"}},
        {with(21, 10, {{2, 3}, {6, 4}}), {"disconnect 00C0FFEE 00000003 00000004"}},
        {with(22, 10, {{2, 5}, {6, 6}}), {"reconnect 00C0FFEE 00000005 00000006"}},
        {with(24, 6, {{2, 0xCD}}), {"dongleBoardType 000000CD"}},
        {with(25, 6, {{2, 600}}), {"donglePoweron 600"}},
        {bandScan, {"bandScan 2 45 " + scanBytes}},
        {bandScan1, {"bandScan 1 45 " + scanBytes}},
        {channel, {"channel 42"}},
        {rssi, {"dongleRssi 00C0FFEE -10 5"}},
        {with(81, 6, {{2, 0xDEADBEEF}}), {"dongleDebugInfo 00C0FFEE DEADBEEF"}},
        {sanity, {"dongleSanity 00C0FFEE 1", "dongleSanityEx 00C0FFEE CAFEBABE"}},
    };
    for (const Case& c : cases)
    {
        sink.events.clear();
        parse(c.packet);
        EXPECT_EQ(sink.events, c.events) << "type " << int(c.packet[1]);
    }
    EXPECT_TRUE(context.logLines.empty());
    EXPECT_TRUE(context.acks.empty());
}

TEST_F(DonglePackets, IgnoredTypesRaiseNothingAndLogNothing)
{
    // The parser knows these types and skips them in silence, unlike the unknown types further
    // down, which leave a log line.
    for (uint8_t type : {1, 2, 3, 32, 33, 37, 48, 49, 51, 65, 66})
        parse(packetOf(type, 6));
    EXPECT_TRUE(sink.events.empty());
    EXPECT_TRUE(context.logLines.empty());
}

TEST_F(DonglePackets, AcknowledgementsGoToTheirSlotWithTypeAndSignExtendedStatus)
{
    // Type 80 is the dongle's own acknowledgement: 0x25 is request type 37 and 0xF4 is 244 - 256 =
    // -12. Type 82 is a relayed one whose byte 2 picks the slot: 6 is left, 7 is right, and the 1
    // used here falls to the dongle. Even the non-zero statuses raise no event.
    std::vector<uint8_t> dongleAck = packetOf(80, 4);
    dongleAck[2] = 0x25;
    dongleAck[3] = 0xF4;
    std::vector<uint8_t> left = packetOf(82, 5);
    left[2] = 6;
    left[3] = 0x11;
    left[4] = 0;
    std::vector<uint8_t> right = left;
    right[2] = 7;
    right[4] = 0x05;
    std::vector<uint8_t> other = left;
    other[2] = 1;
    other[4] = 0xFF;
    parse(concat({dongleAck, left, right, other}));

    // A relayed acknowledgement names no request type: byte 3 is not read.
    EXPECT_EQ(context.acks, (std::vector<std::string>{"dongle 37 -12", "left -1 0", "right -1 5", "dongle -1 -1"}));
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(DonglePackets, UnknownTypeLogsOneLineAndTheNextSubPacketIsStillHandled)
{
    std::vector<uint8_t> channel = packetOf(36, 3);
    channel[2] = 9;
    // The parser steps over an unknown sub-packet by its length, 5 and then 2 bytes here, to reach
    // the channel one. Type 0 is unknown to this parser, although the glove parser reads it as a
    // quaternion.
    parse(concat({packetOf(0x60, 5), packetOf(0x00, 2), channel}));

    EXPECT_EQ(context.logLines, (std::vector<std::string>{"ERROR : Dongle: Received unknown packet type 60\n",
                                    "ERROR : Dongle: Received unknown packet type 00\n"}));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"channel 9"}));
}

TEST_F(DonglePackets, WithoutASinkTheDongleStillGetsInfoAndAcknowledgements)
{
    // Info records and acknowledgements go to the context, so they do not depend on the sink. The
    // connect sub-packet at the end would raise an event, so the parser has to check the pointer
    // first.
    context.sink = nullptr;
    std::vector<uint8_t> ack = packetOf(80, 4);
    parse(concat({infoPacket(1, "x"), ack, packetOf(16, 10)}));
    EXPECT_EQ(context.infoRecords.size(), 1u);
    EXPECT_EQ(context.acks.size(), 1u);
}
} // namespace DonglePacketsTest
