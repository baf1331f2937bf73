/*
 * Checks how the parsers step through a buffer of sub-packets that each begin with a length byte
 * followed by a type. The tests build raw bytes and pass them through one helper, which runs the
 * dongle or the glove parser on fresh fakes and returns what was recorded. They separate two
 * outcomes: a length that is zero or passes the end of the buffer stops the walk without a log
 * line, while a sub-packet too short for its type is skipped with one line and the walk goes on.
 */
#include <gtest/gtest.h>

#include "Embedded/protocol/PacketContext.h"
#include "Embedded/protocol/PacketLayout.h"
#include "tests/Embedded/protocol/PacketTestSupport.h"

using namespace KalvoPacketTest;

namespace
{

// Snapshot of one parse, holding copies, so it stays valid after the sink and context are gone.
struct Parsed
{
    std::vector<std::string> events;
    std::vector<std::string> logLines;
    std::vector<std::string> acks;
    // Only the number of stored records; their contents are not compared here.
    size_t infoRecords = 0;
};

// Parses the bytes, from an exactly-sized heap block, on the dongle or a
// glove endpoint.
Parsed parseAs(bool dongle, const std::vector<uint8_t>& bytes, uint8_t boardType = 0x21)
{
    // A new sink and context for each call, so no event or log line carries over from an earlier
    // parse.
    RecordingSink sink;
    FakePacketContext context;
    context.sink = &sink;
    context.boardType = boardType;
    ExactBuffer buffer(bytes);
    if (dongle)
        parseDonglePackets(context, buffer.data(), buffer.size());
    else
        parseGlovePackets(context, HAND_LEFT, 0x82, buffer.data(), buffer.size());
    return Parsed{sink.events, context.logLines, context.acks, context.infoRecords.size()};
}

// A sub-packet of type 179 whose length byte matches its real size of 100; the rest is zero.
std::vector<uint8_t> recordFrame()
{
    std::vector<uint8_t> p(100, 0);
    p[0] = 100;
    p[1] = 179;
    return p;
}

} // namespace

TEST(PacketWalk, ThreeHundredBytesOfHundredByteSubPacketsYieldThree)
{
    const std::vector<uint8_t> p = recordFrame();
    // The walk has to step to 100, 200 and 300. A position kept in one byte would wrap to 44 after
    // the third step.
    EXPECT_EQ(parseAs(false, concat({p, p, p})).events.size(), 3u);
}

TEST(PacketWalk, AZeroOrOverlongLengthEndsTheWalk)
{
    // Length and type only, so it is the shortest sub-packet that raises an event. Counting pings
    // shows how far the walk got.
    const std::vector<uint8_t> ping{2, 254};
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t events;
    };
    const std::vector<Case> cases{
        {"empty", {}, 0},
        {"first length 0", concat({{0, 254}, ping}), 0},
        {"first length past the end", {5, 254, 0, 0}, 0},
        {"length 0 after one", concat({ping, {0}, ping}), 1},
        {"second past the end", concat({ping, {3, 254}}), 1},
        {"exactly to the end", concat({ping, ping, ping}), 3},
        {"stray byte at the end", concat({ping, {9}}), 1},
    };
    for (const Case& c : cases)
    {
        const Parsed parsed = parseAs(false, c.bytes);
        // In "second past the end" the first ping is handled, then a length of 3 meets only 2
        // remaining bytes, so one event is left.
        EXPECT_EQ(parsed.events.size(), c.events) << c.name;
        EXPECT_TRUE(parsed.logLines.empty()) << c.name;
    }
}

TEST(PacketWalk, AShortSubPacketIsSkippedWithOneLineAndTheWalkGoesOn)
{
    // A glove quaternion needs 15 bytes: 14 are refused; the ping after it
    // is still handled.
    std::vector<uint8_t> shortQuat(14, 0);
    shortQuat[0] = 14;
    const Parsed glove = parseAs(false, concat({shortQuat, {2, 254}}));
    EXPECT_EQ(glove.events, (std::vector<std::string>{"ping 82"}));
    EXPECT_EQ(glove.logLines,
        (std::vector<std::string>{"ERROR : Left Glove: Received short packet type 00 (14 bytes, 15 expected)\n"}));

    // A dongle info packet needs 73 bytes: 72 are refused, nothing is stored.
    std::vector<uint8_t> shortInfo(72, 0);
    shortInfo[0] = 72;
    shortInfo[1] = 4;
    // The channel packet starts at offset 72, so its event proves that the refused packet was
    // stepped over by its own length.
    const Parsed dongle = parseAs(true, concat({shortInfo, {3, 36, 5}}));
    EXPECT_EQ(dongle.events, (std::vector<std::string>{"channel 5"}));
    EXPECT_EQ(dongle.infoRecords, 0u);
    EXPECT_EQ(dongle.logLines,
        (std::vector<std::string>{"ERROR : Dongle: Received short packet type 04 (72 bytes, 73 expected)\n"}));

    // A one-byte sub-packet has no type.
    const Parsed untyped = parseAs(true, {1, 3, 36, 6});
    // A length of 1 moves the walk on by one byte, to the channel packet right behind it.
    EXPECT_EQ(untyped.events, (std::vector<std::string>{"channel 6"}));
    EXPECT_EQ(untyped.logLines.size(), 1u);
}

// Every type, every length up to past the longest layout, on both endpoint
// kinds, each buffer in its own exact heap block: a sub-packet shorter than
// its type's layout raises nothing and logs exactly one line, and no handler
// reads past the buffer (ASan).
TEST(PacketWalk, EveryTypeAtEveryShortLengthIsSkippedWithoutAReadPastTheEnd)
{
    for (int dongle = 0; dongle < 2; ++dongle)
    {
        for (int type = 0; type < 256; ++type)
        {
            // Taken from the layout tables, so a changed layout moves the expected border with it.
            // A minimum of 0 marks a type for which the test expects one log line at any length.
            const size_t minimum = dongle ? KalvoPacket::dongleMinimumLength(static_cast<uint8_t>(type))
                                          : KalvoPacket::gloveMinimumLength(static_cast<uint8_t>(type));
            // Starts at 1 because a length of 0 ends the walk instead of skipping. In total this
            // makes 2 x 256 x 110 = 56,320 parses.
            for (size_t length = 1; length <= 110; ++length)
            {
                // Non-zero filler, so an unbounded text or a wrong field shows.
                std::vector<uint8_t> bytes(length, 0xA5);
                bytes[0] = static_cast<uint8_t>(length);
                // A one-byte buffer has no room for the type, so writing it would go past the
                // vector.
                if (length > 1)
                    bytes[1] = static_cast<uint8_t>(type);
                const Parsed parsed = parseAs(dongle != 0, bytes);
                if (length < 2 || minimum == 0 || length < minimum)
                {
                    EXPECT_TRUE(parsed.events.empty()) << "type " << type << " length " << length;
                    EXPECT_TRUE(parsed.acks.empty()) << "type " << type << " length " << length;
                    EXPECT_EQ(parsed.infoRecords, 0u) << "type " << type << " length " << length;
                    // ASSERT ends the test at the first mismatch, so one broken rule does not
                    // print thousands of failures.
                    ASSERT_EQ(parsed.logLines.size(), 1u) << "type " << type << " length " << length;
                }
                else
                {
                    // Type 240 may still log at this length, because its sub-type can need more
                    // bytes than the type's own minimum.
                    EXPECT_TRUE(parsed.logLines.empty() || type == 240) << "type " << type << " length " << length;
                }
            }
        }
    }
}

TEST(PacketWalk, ExtendedAnswerShorterThanItsSubTypeIsSkippedWithOneLine)
{
    struct Case
    {
        uint8_t subType;
        size_t length;
        bool handled;
    };
    // Each sub-type is tried one byte below its needed length and exactly at it: 0x34 needs 5
    // bytes, 0x35 needs 6, 0x38 needs 4 and 0x36 needs 85.
    for (const Case& c : {Case{0x34, 4, false}, Case{0x34, 5, true}, Case{0x35, 5, false}, Case{0x35, 6, true},
             Case{0x38, 3, false}, Case{0x38, 4, true}, Case{0x36, 84, false}, Case{0x36, 85, true}})
    {
        std::vector<uint8_t> bytes(c.length, 0);
        bytes[0] = static_cast<uint8_t>(c.length);
        bytes[1] = 240;
        bytes[2] = c.subType;
        const Parsed parsed = parseAs(false, bytes);
        // The cast makes the message show a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(parsed.events.size(), c.handled ? 1u : 0u) << int(c.subType) << " " << c.length;
        EXPECT_EQ(parsed.logLines.size(), c.handled ? 0u : 1u) << int(c.subType) << " " << c.length;
    }
}
