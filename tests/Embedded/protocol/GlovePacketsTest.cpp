/*
 * Checks how parseGlovePackets turns glove sub-packets into events, with the hand and endpoint
 * given by the caller rather than read from the bytes. Events go to a recording sink, while info
 * records, acknowledgements and log lines gather in a fake context, which also holds the board
 * type that decides how many packed quaternions are reported. Expected events are lines of text in
 * which hand 2 is left and 3 is right. Both recorders keep their contents across parse calls, so
 * loops over cases clear the events first.
 */
#include <gtest/gtest.h>

#include "Embedded/protocol/PacketContext.h"
#include "Embedded/protocol/quat.h"
#include "tests/Embedded/protocol/PacketTestSupport.h"

namespace GlovePacketsTest
{
using namespace KalvoPacketTest;

namespace
{

// Uses the same two-byte header as the dongle's sub-packets, so the length must be from 2 to 255
// and includes the header. Offsets in the tests count from byte 0, which puts the payload at byte
// 2.
std::vector<uint8_t> packetOf(uint8_t type, size_t length)
{
    std::vector<uint8_t> p(length, 0);
    p[0] = static_cast<uint8_t>(length);
    p[1] = type;
    return p;
}

// A flex record whose value k is 0x100 * k + 0x10 + k, with extra k.
void putFlexRecord(std::vector<uint8_t>& p, size_t offset, const uint8_t (&extras)[10])
{
    for (size_t k = 0; k < 10; ++k)
    {
        // A value has 12 bits and takes two bytes: the low byte first, then a byte with the extra
        // in its high four bits and value bits 8 to 11 in its low four. Value 1 is 0x111, so with
        // extra 2 it is stored as 0x11, 0x21. An extra above 15 would lose its upper bits.
        const uint16_t value = static_cast<uint16_t>(0x100 * k + 0x10 + k);
        p[offset + 2 * k] = static_cast<uint8_t>(value);
        p[offset + 2 * k + 1] = static_cast<uint8_t>((extras[k] << 4) | (value >> 8));
    }
}

// The values putFlexRecord writes, in hex as the sink prints them; a change to its formula has to
// be made here too.
const char* const kFlexValues = "010 111 212 313 414 515 616 717 818 919";

class GlovePackets : public ::testing::Test
{
protected:
    GlovePackets() { context.sink = &sink; }

    // Among the events expected in these tests, just the ping shows the endpoint, so the default
    // matters little elsewhere.
    void parse(const std::vector<uint8_t>& bytes, uint8_t hand = HAND_LEFT, uint8_t endpoint = 0x82)
    {
        ExactBuffer buffer(bytes);
        parseGlovePackets(context, hand, endpoint, buffer.data(), buffer.size());
    }

    RecordingSink sink;
    FakePacketContext context;
};

} // namespace

TEST_F(GlovePackets, SensorDataTypesRaiseTheirEventsWithThePayloadFields)
{
    // Byte 2 is the quaternion's index and bytes 3 to 6 hold the stamp. The four signed 16-bit
    // components follow from byte 7 and are reported in packet order.
    std::vector<uint8_t> quat = packetOf(0, 15);
    quat[2] = 4;
    putU32(quat, 3, 1000);
    putU16(quat, 7, 16384);
    putU16(quat, 9, static_cast<uint16_t>(-2));
    putU16(quat, 11, 3);
    putU16(quat, 13, static_cast<uint16_t>(-16384));

    std::vector<uint8_t> accel = packetOf(1, 13);
    // The components change places: the packet holds 1, 2, -3 and the event gives 2, -3, 1, so the
    // first value moves to the end.
    putU32(accel, 3, 55);
    putU16(accel, 7, 1);
    putU16(accel, 9, 2);
    putU16(accel, 11, static_cast<uint16_t>(-3));

    std::vector<uint8_t> calibration = packetOf(6, 4);
    calibration[2] = 9;
    // Four two-bit fields, read from the lowest bits up: 00, 01, 10 and 11 give 0 1 2 3.
    calibration[3] = 0b11100100;

    std::vector<uint8_t> battery = packetOf(7, 11);
    // One sub-packet gives two events with the same stamp: 3900 goes to the voltage event and the
    // signed -5 to the temperature event.
    putU32(battery, 3, 77);
    putU16(battery, 7, 3900);
    putU16(battery, 9, static_cast<uint16_t>(-5));

    // In this type a value has a full 16 bits and its extra a byte of its own, so ten groups of
    // three bytes from byte 7 make 37. Values from 0x1000 up, as used here, would not fit the 12
    // bits of putFlexRecord.
    std::vector<uint8_t> flexExtras = packetOf(8, 37);
    putU32(flexExtras, 3, 12);
    for (size_t k = 0; k < 10; ++k)
    {
        putU16(flexExtras, 7 + 3 * k, static_cast<uint16_t>(0x1000 + k));
        flexExtras[9 + 3 * k] = static_cast<uint8_t>(k + 1);
    }

    std::vector<uint8_t> impact = packetOf(34, 8);
    putU32(impact, 3, 99);
    impact[7] = 200;

    struct Case
    {
        std::vector<uint8_t> packet;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases{
        {quat, {"quat 2 1000 4 16384 -2 3 -16384"}},
        {accel, {"accel 2 55 2 -3 1"}},
        {calibration, {"quatCalibration 2 9 0 1 2 3"}},
        {battery, {"voltage 2 77 3900", "temperature 2 77 -5"}},
        {flexExtras, {"flexExtras 2 12 1000 1001 1002 1003 1004 1005 1006 1007 1008 1009 / 1 2 3 4 5 6 7 8 9 10"}},
        {impact, {"impact 2 99 200"}},
    };
    for (const Case& c : cases)
    {
        sink.events.clear();
        parse(c.packet);
        EXPECT_EQ(sink.events, c.events) << "type " << int(c.packet[1]);
    }
    EXPECT_TRUE(context.logLines.empty());
}

TEST_F(GlovePackets, FlexRecordUsesTheFormWithExtrasOnlyWhenTheLastExtraIsSet)
{
    // Byte 19 of the record 0x0F: extra 9 is 0, value 9 = 0xF00 + byte 18.
    std::vector<uint8_t> plain = packetOf(4, 27);
    putU32(plain, 3, 321);
    // The first nine extras are set and the last is 0, yet the plain event is expected, so those
    // nine are dropped.
    putFlexRecord(plain, 7, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0});
    plain[7 + 18] = 0x34;
    plain[7 + 19] = 0x0F;
    parse(plain);
    EXPECT_EQ(sink.events, (std::vector<std::string>{"flex 2 321 010 111 212 313 414 515 616 717 818 F34"}));

    // Byte 19 0x1F: the form with extras, extra 9 = 1.
    sink.events.clear();
    plain[7 + 19] = 0x1F;
    parse(plain);
    EXPECT_EQ(sink.events,
        (std::vector<std::string>{"flexExtras 2 321 010 111 212 313 414 515 616 717 818 F34 / 1 2 3 4 5 6 7 8 9 1"}));
}

TEST_F(GlovePackets, SixQuaternionsThenFlexWithStampZero)
{
    // Two header bytes, six quaternions of 8 bytes and a 20-byte flex record make 70. That leaves
    // no room for a stamp or an index, so the events carry stamp 0 and the quaternion's position
    // in the packet.
    std::vector<uint8_t> p = packetOf(10, 70);
    for (size_t i = 0; i < 6; ++i)
        for (size_t c = 0; c < 4; ++c)
            putU16(p, 2 + 8 * i + 2 * c, static_cast<uint16_t>(100 * i + c));
    // Empty braces make the ten extras zero, which selects the plain flex event.
    putFlexRecord(p, 50, {});
    parse(p, HAND_RIGHT);

    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i)
        expected.push_back(format("quat 3 0 %d %d %d %d %d", i, 100 * i, 100 * i + 1, 100 * i + 2, 100 * i + 3));
    expected.push_back(std::string("flex 3 0 ") + kFlexValues);
    EXPECT_EQ(sink.events, expected);
}

TEST_F(GlovePackets, PackedQuaternionsFollowTheStoredBoardType)
{
    // The word of (0, 0, 0, 1): index 3, fields 512. It unpacks to three
    // components of about 0.00069 (Q14 11) and about 0.9999993 (Q14 16,384);
    // the event gets c3 first.
    const uint32_t word = (3u << 30) | (512u << 20) | (512u << 10) | 512u;
    // 2 + 6 * 4 + 20 = 46 bytes, so the flex record starts at byte 26 however many quaternions are
    // reported.
    std::vector<uint8_t> p = packetOf(11, 46);
    for (size_t i = 0; i < 6; ++i)
        putU32(p, 2 + 4 * i, word);
    putFlexRecord(p, 26, {});
    const std::string quat = "16384 11 11 11";
    const std::string flex = std::string("flex 2 0 ") + kFlexValues;

    struct Case
    {
        uint8_t boardType;
        size_t quaternions;
    };
    // The same bytes are parsed under four board types: 0xCD and 0xCC report just the first
    // quaternion, 0 reports none and 0x21 reports the six. The flex event follows in each case.
    for (const Case& c : {Case{0xCD, 1}, Case{0xCC, 1}, Case{0, 0}, Case{0x21, 6}})
    {
        sink.events.clear();
        // Has to be set before parsing, since the sub-packet does not carry the board type.
        context.boardType = c.boardType;
        parse(p);
        std::vector<std::string> expected;
        for (size_t i = 0; i < c.quaternions; ++i)
            expected.push_back(format("quat 2 0 %zu ", i) + quat);
        expected.push_back(flex);
        EXPECT_EQ(sink.events, expected) << "board type " << int(c.boardType);
    }
}

TEST_F(GlovePackets, PackedQuaternionOutsideTheUnitSphereGivesZeroNotGarbage)
{
    // All three fields at their maximum leave no room for the fourth
    // component (NaN): it is reported as 0.
    const uint32_t word = (0u << 30) | (1023u << 20) | (1023u << 10) | 1023u;
    std::vector<uint8_t> p = packetOf(11, 46);
    putU32(p, 2, word);
    context.boardType = 0xCC;
    parse(p);
    // Board type 0xCC gives one quaternion, and the flex record makes the second event.
    ASSERT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[0], "quat 2 0 0 11585 0 11585 11585");
}

TEST_F(GlovePackets, InfoStoresTheRecordAndReportsTheBoundedBuildText)
{
    std::vector<uint8_t> p = packetOf(16, 73);
    putU32(p, 2, 0x0000ABCD);
    p[6] = 5;
    putU16(p, 16, 0x0205);
    // Fills the 35 text bytes up to the end of the sub-packet with no zero, so the length limit
    // has to end the text.
    for (size_t k = 38; k < 73; ++k)
        p[k] = 'a';
    parse(p, HAND_RIGHT);

    ASSERT_EQ(context.infoRecords.size(), 1u);
    // The hand is part of the stored record but not of the info event, where 0x0205 shows as 517.
    EXPECT_EQ(context.infoRecords[0], "glove 3 " + RecordingSink::hex(p.data() + 2, 71));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"info 0000ABCD 05 0 0 0 0 0 517 0 '" + std::string(35, 'a') + "'"}));
}

TEST_F(GlovePackets, AnswersAndSensorBoardTypesRaiseTheirEvents)
{
    // Answers with a single field come in two shapes, a 32-bit word or one byte, placed right
    // after the header.
    auto word = [](uint8_t type, uint32_t value) {
        std::vector<uint8_t> p = packetOf(type, 6);
        putU32(p, 2, value);
        return p;
    };
    auto byte = [](uint8_t type, uint8_t value) {
        std::vector<uint8_t> p = packetOf(type, 3);
        p[2] = value;
        return p;
    };
    std::vector<uint8_t> fingerscale = packetOf(64, 9);
    putU16(fingerscale, 2, 300);
    for (size_t k = 0; k < 5; ++k)
        fingerscale[4 + k] = static_cast<uint8_t>(0xA0 + k);
    std::vector<uint8_t> matrix = packetOf(209, 17);
    matrix[2] = 3;
    putU32(matrix, 3, 0x3FC00000); // 1.5f
    // Expected as 129, so this byte is unsigned, unlike the status byte of an acknowledgement.
    matrix[7] = 0x81;
    for (size_t k = 0; k < 9; ++k)
        matrix[8 + k] = static_cast<uint8_t>(k);
    std::vector<uint8_t> sinewave = packetOf(210, 8);
    sinewave[2] = 1;
    sinewave[3] = 2;
    putU16(sinewave, 4, 0xBEEF);
    std::vector<uint8_t> brennSanity = packetOf(212, 7);
    // The sanity byte is reported as a flag: 0 stays 0 here, while the 3 in the glove variant
    // comes out as 1.
    brennSanity[2] = 0;
    putU32(brennSanity, 3, 0x01020304);
    std::vector<uint8_t> gloveSanity = brennSanity;
    gloveSanity[1] = 242;
    gloveSanity[2] = 3;
    // Type 241 is told apart by its length: 5 bytes raise the settings event and 18 bytes, 2 + 4 *
    // 4, the one with four words. The 9-byte case in the table raises nothing and logs nothing.
    std::vector<uint8_t> txSettings = packetOf(241, 5);
    txSettings[2] = 1;
    std::vector<uint8_t> txStats = packetOf(241, 18);
    for (size_t k = 0; k < 4; ++k)
        putU32(txStats, 2 + 4 * k, static_cast<uint32_t>(k + 10));

    struct Case
    {
        std::vector<uint8_t> packet;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases{
        {word(28, 4), {"lraSequences 3 4"}},
        {word(29, 0xFFFFFFFE), {"lraFlags 00C0FFEE 3 -2"}},
        {word(33, 0xCD), {"gloveBoardType 3 000000CD"}},
        {word(35, 0x00010203), {"impactSettings 3 00010203"}},
        {word(37, 1234), {"glovePoweron 3 1234"}},
        {byte(38, 0x1F), {"haptic 3 1F"}},
        {fingerscale, {"fingerscale 3 300 A0A1A2A3A4"}},
        {matrix, {"matrix 3 3 1.5 129 000102030405060708"}},
        {sinewave, {"sinewave 3 1 2 BEEF"}},
        {brennSanity, {"brennSanity 00C0FFEE 3 0", "brennSanityEx 00C0FFEE 3 01020304"}},
        {gloveSanity, {"gloveSanity 00C0FFEE 3 1", "gloveSanityEx 00C0FFEE 3 01020304"}},
        {txSettings, {"txSettings 00C0FFEE 3 1"}},
        {txStats, {"txStats 00C0FFEE 3 10 11 12 13"}},
        {packetOf(241, 9), {}},
        {byte(243, 2), {"sensorTimeout 3 2"}},
        {byte(244, 4), {"sensorStalled 3 4"}},
        {word(253, 0xFEEDFACE), {"debugInfo 3 FEEDFACE"}},
        {packetOf(254, 2), {"ping 86"}},
    };
    for (const Case& c : cases)
    {
        sink.events.clear();
        // The ping sub-packet has no payload; the 86 in its event is the endpoint passed here.
        parse(c.packet, HAND_RIGHT, 0x86);
        EXPECT_EQ(sink.events, c.events) << "type " << int(c.packet[1]) << " length " << c.packet.size();
    }
    // These types are accepted without the log line that an unknown type leaves.
    for (uint8_t ignored : {2, 3, 5, 17, 18, 19, 20, 21, 22})
        parse(packetOf(ignored, 4));
    EXPECT_TRUE(context.logLines.empty());
}

TEST_F(GlovePackets, ExtendedAnswersBySubType)
{
    // Type 240 is split further by the sub-type in byte 2. The extended status event gives bytes 4
    // and 5, here 1 and 7, while the calibration info event gives byte 3.
    std::vector<uint8_t> status = packetOf(240, 6);
    status[2] = 0x34;
    status[3] = 0;
    status[4] = 1;
    std::vector<uint8_t> statusEx = status;
    statusEx[2] = 0x35;
    statusEx[5] = 7;
    std::vector<uint8_t> calibrationInfo = packetOf(240, 4);
    calibrationInfo[2] = 0x38;
    calibrationInfo[3] = 1;
    // The twenty 32-bit values start at byte 5, after the sub-type and two bytes left at zero: 5 +
    // 20 * 4 = 85.
    std::vector<uint8_t> flexCalibration = packetOf(240, 85);
    flexCalibration[2] = 0x36;
    for (size_t k = 0; k < 20; ++k)
        putU32(flexCalibration, 5 + 4 * k, static_cast<uint32_t>(1000 + k));
    parse(concat({status, statusEx, calibrationInfo, flexCalibration}));

    EXPECT_EQ(sink.events, (std::vector<std::string>{"imusStatus 2 1 0", "imusStatusEx 2 1 7", "imusCalibrationInfo 2 1",
                               "flexCalibration 2 1000 1001 1002 1003 1004 1005 1006 1007 1008 1009 1010 1011 1012 1013 "
                               "1014 1015 1016 1017 1018 1019"}));
}

TEST_F(GlovePackets, RecordFrameOrdersItsThirtyFiveValues)
{
    // The blocks A, B, C and D hold six 16-bit values each and start at bytes 12, 24, 36 and 48.
    // Bytes 60 to 79 stay zero and have no place in the expected event.
    std::vector<uint8_t> p = packetOf(179, 100);
    putU16(p, 2, 7);
    putU64(p, 4, 0x0102030405060708ull);
    for (size_t k = 0; k < 6; ++k)
    {
        putU16(p, 12 + 2 * k, static_cast<uint16_t>(100 + k)); // A
        putU16(p, 24 + 2 * k, static_cast<uint16_t>(200 + k)); // B
        putU16(p, 36 + 2 * k, static_cast<uint16_t>(300 + k)); // C
        putU16(p, 48 + 2 * k, static_cast<uint16_t>(400 + k)); // D
    }
    for (size_t j = 0; j < 10; ++j)
        putU16(p, 80 + 2 * j, static_cast<uint16_t>(0xF000 + 0x100 * j + j)); // high four bits dropped
    parse(p);

    // The 64-bit stamp comes before the 7 from byte 2, the reverse of their order in the packet.
    // Then the four blocks are interleaved, D, A, B, C for each k, which makes 1 + 6 * 4 + 10 = 35
    // values after the stamp.
    std::string expected = "recordFrame 2 72623859790382856 7";
    for (int k = 0; k < 6; ++k)
        expected += format(" %d %d %d %d", 400 + k, 100 + k, 200 + k, 300 + k);
    // With the high four bits gone, j = 9 turns 0xF909 into 0x909, printed as 2313.
    for (int j = 0; j < 10; ++j)
        expected += format(" %d", 0x100 * j + j);
    EXPECT_EQ(sink.events, (std::vector<std::string>{expected}));
}

TEST_F(GlovePackets, AcknowledgementsFillTheHandSlotAndPendingIsDropped)
{
    auto ack = [](uint8_t type, uint8_t status) {
        std::vector<uint8_t> p = packetOf(255, 4);
        p[2] = type;
        p[3] = status;
        return p;
    };
    // 0xF4 is -12, the pending status: it does not reach the slot, so just the 0 after it is
    // recorded. The dongle parser, by contrast, does store a -12.
    parse(concat({ack(0x21, 0xF4), ack(0x21, 0x00)}), HAND_LEFT);
    EXPECT_EQ(context.acks, (std::vector<std::string>{"left 33 0"}));
    EXPECT_TRUE(sink.events.empty());

    context.acks.clear();
    parse(ack(0x30, 0x05), HAND_RIGHT);
    parse(ack(0x31, 0xF9), HAND_RIGHT);
    // A non-zero status other than pending both raises an event and fills the slot. The request
    // type prints in hex in the event and in decimal in the slot, so 0x30 shows as 30 and as 48.
    // 0xF9 is 249 - 256 = -7.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"errorResponse 3 30 5", "errorResponse 3 31 -7"}));
    EXPECT_EQ(context.acks, (std::vector<std::string>{"right 48 5", "right 49 -7"}));
}

TEST_F(GlovePackets, UnknownTypeLogsOneLineNamingTheHand)
{
    // A type 243 sub-packet, whatever the variable's name suggests. Its zero payload byte gives
    // the sensorTimeout event, which shows that parsing went on after the unknown type.
    std::vector<uint8_t> channelLike = packetOf(243, 3);
    parse(concat({packetOf(0x90, 6), channelLike}), HAND_RIGHT);
    parse(packetOf(0x91, 2), HAND_LEFT);
    EXPECT_EQ(context.logLines, (std::vector<std::string>{"ERROR : Right Glove: Received unknown packet type 90 (6 bytes)\n",
                                    "ERROR : Left Glove: Received unknown packet type 91 (2 bytes)\n"}));
    EXPECT_EQ(sink.events, (std::vector<std::string>{"sensorTimeout 3 0"}));
}

TEST_F(GlovePackets, WithoutASinkTheDongleStillGetsInfoAndAcknowledgements)
{
    context.sink = nullptr;
    std::vector<uint8_t> ack = packetOf(255, 4);
    // With a sink, a non-zero status like this would also raise an error event, so the null check
    // is needed on that path too. The status is stored all the same.
    ack[3] = 3;
    parse(concat({packetOf(16, 73), ack, packetOf(0, 15)}));
    EXPECT_EQ(context.infoRecords.size(), 1u);
    EXPECT_EQ(context.acks, (std::vector<std::string>{"left 0 3"}));
}
} // namespace GlovePacketsTest
