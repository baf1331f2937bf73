/*
 * Pins how two peers agree on a version and the exact bytes they exchange to do so. Versions are
 * checked for validity and order first, then a table sets out the answer to each client version.
 * The negotiation packet and the matchmaking answer are compared byte for byte and read back, and
 * bodies that are short or of a wrong format must give null. The last test covers finding a
 * packet's identifier, which can sit behind a nine-byte prefix.
 */
#include "HubraLite/Brotocol/BrotocolNegotiation.h"

#include <algorithm>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoPacket.h"
#include "tests/HubraLite/Brotocol/BrotoTestSupport.h"

namespace
{
using namespace HubraLite::Brotocol;
using namespace BrotoTest;

TEST(BrotocolVersion, ValidityAndOrder)
{
    // All four parts zero is the invalid version; a one in the last part alone already makes it
    // valid.
    EXPECT_FALSE(BrotocolVersion().IsValid());
    EXPECT_TRUE(BrotocolVersion(0, 0, 0, 1).IsValid());
    EXPECT_LT(BrotocolVersion(3, 1, 0, 0), BrotocolVersion(3, 1, 0, 1));
    EXPECT_LT(BrotocolVersion(3, 1, 0, 1), BrotocolVersion(3, 1, 1, 0));
    EXPECT_LT(BrotocolVersion(3, 0, 255, 255), BrotocolVersion(3, 1, 0, 0));
    EXPECT_GT(BrotocolVersion(200, 0, 0, 0), BrotocolVersion(127, 255, 255, 255)); // bytes are unsigned
    EXPECT_LE(v3_1_1, v3_1_1);
    EXPECT_GE(v3_1_1, v3_1_0);
    EXPECT_NE(v3_1_1, v3_1_0);
    // The packet bytes and the negotiation table below are written for this version, so raising it
    // means updating them too.
    EXPECT_EQ(s_CompiledVersion, BrotocolVersion(3, 1, 1, 0));
}

TEST(BrotocolVersion, MostCompatibleIsTheLower)
{
    EXPECT_EQ(BrotocolVersion::GetMostCompatibleVersion(v3_1_1, BrotocolVersion(3, 1, 0, 5)),
              BrotocolVersion(3, 1, 0, 5));
    EXPECT_EQ(BrotocolVersion::GetMostCompatibleVersion(BrotocolVersion(4, 0, 0, 0), v3_1_1), v3_1_1);
    EXPECT_EQ(BrotocolVersion::GetMostCompatibleVersion(v2_4, v2_4), v2_4);
}

TEST(BrotocolNegotiation, NetDeviceRefusesOldClientsAndOtherwiseTheLowerWins)
{
    struct Case
    {
        BrotocolVersion client;
        NegotiationOutcome outcome;
        BrotocolVersion negotiated;
    };
    const Case cases[] = {
        {v3_0_9_9, NegotiationOutcome::Refused, {}},
        {{}, NegotiationOutcome::Refused, {}},
        {v3_1_0, NegotiationOutcome::Accepted, v3_1_0},
        {{3, 1, 0, 7}, NegotiationOutcome::Accepted, {3, 1, 0, 7}},
        {v3_1_1, NegotiationOutcome::Accepted, v3_1_1},
        {{5, 0, 0, 0}, NegotiationOutcome::Accepted, v3_1_1},
    };
    for (const Case& c : cases)
    {
        const NegotiationResult result = NegotiateWithClient(s_CompiledVersion, c.client);
        EXPECT_EQ(result.outcome, c.outcome);
        // The version of a refused result is left unchecked, so the empty ones in the table
        // promise nothing.
        if (c.outcome == NegotiationOutcome::Accepted)
        {
            EXPECT_EQ(result.version, c.negotiated);
        }
    }
}

TEST(BrotocolNegotiation, PacketBytes)
{
    BitStream stream;
    ASSERT_TRUE(BrotocolNegotiationMessage(s_CompiledVersion).WritePacket(stream));
    // The id 136, the format byte 1, then the four version parts as one byte each. WriteData below
    // gives the same bytes without the id.
    EXPECT_EQ(stream.GetBytes(), (Bytes{136, 1, 3, 1, 1, 0}));

    BitStream body;
    ASSERT_TRUE(BrotocolNegotiationMessage(3, 1, 1, 0).WriteData(body));
    EXPECT_EQ(body.GetBytes(), (Bytes{1, 3, 1, 1, 0}));

    auto read = BrotocolNegotiationMessage::ReadPacket(stream.GetData(), stream.GetNumberOfBytesUsed());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetVersion(), s_CompiledVersion);
}

TEST(BrotocolNegotiation, InvalidVersionWritesNothing)
{
    BitStream stream;
    EXPECT_FALSE(BrotocolNegotiationMessage(BrotocolVersion()).WriteData(stream));
    EXPECT_FALSE(BrotocolNegotiationMessage(0, 0, 0, 0).WritePacket(stream));
    // Both writes fail before they touch the stream, so a refused WritePacket leaves no lone id
    // byte behind.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
}

TEST(BrotocolNegotiation, ReadingChecksFormatAndLength)
{
    // Bodies.
    const Bytes refused[] = {{}, {1}, {1, 3, 1, 1}, {2, 3, 1, 1, 0}, {0, 3, 1, 1, 0}};
    for (const Bytes& bytes : refused)
    {
        BitStream stream = Over(bytes);
        EXPECT_EQ(BrotocolNegotiationMessage::ReadData(stream), nullptr) << bytes.size();
    }
    // Reading checks format and length but not the version: four zeros still give a message, and
    // the caller has to ask IsValid.
    BitStream zero = Over({1, 0, 0, 0, 0});
    auto allZero = BrotocolNegotiationMessage::ReadData(zero);
    ASSERT_NE(allZero, nullptr);
    EXPECT_FALSE(allZero->GetVersion().IsValid());

    // Whole packets: the id is looked at only when there is one.
    const Bytes packets[] = {{}, {136}, {136, 1, 3, 1, 1}, {135, 1, 3, 1, 1, 0}};
    // The last packet has its full length and is refused for its id 135 alone; the one before it
    // is a byte short.
    for (const Bytes& bytes : packets)
    {
        EXPECT_EQ(BrotocolNegotiationMessage::ReadPacket(bytes.data(), bytes.size()), nullptr) << bytes.size();
    }
    EXPECT_EQ(BrotocolNegotiationMessage::ReadPacket(nullptr, 6), nullptr);
}

TEST(MatchmakingInfo, AnswerBytesAndReadBack)
{
    BitStream stream;
    ASSERT_TRUE(MatchmakingInfo(3, 1, 1, "host").WriteData(stream));
    // The fourth version part is sent as 0 because only three are given. The length 4 comes before
    // the characters, and no terminator follows them.
    EXPECT_EQ(stream.GetBytes(), (Bytes{1, 3, 1, 1, 0, 4, 'h', 'o', 's', 't'}));
    auto read = MatchmakingInfo::Read(stream);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetMajor(), 3);
    EXPECT_EQ(read->GetMinor(), 1);
    EXPECT_EQ(read->GetPatch(), 1);
    EXPECT_EQ(read->GetHostName(), "host");

    BitStream empty;
    ASSERT_TRUE(MatchmakingInfo(3, 1, 1, "").WriteData(empty));
    EXPECT_EQ(empty.GetBytes(), (Bytes{1, 3, 1, 1, 0, 0}));
    auto emptyRead = MatchmakingInfo::Read(empty);
    ASSERT_NE(emptyRead, nullptr);
    EXPECT_EQ(emptyRead->GetHostName(), "");
}

TEST(MatchmakingInfo, HostNameIsCutAtAZeroByte)
{
    // The length of 5 is met in full, yet the name ends at the zero byte, so 'c' and 'd' are
    // dropped.
    BitStream stream = Over({1, 3, 1, 1, 0, 5, 'a', 'b', 0, 'c', 'd'});
    auto read = MatchmakingInfo::Read(stream);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->GetHostName(), "ab");
}

TEST(MatchmakingInfo, WrongFormatOrCutShortIsRefused)
{
    // In turn: nothing at all, a wrong format, a version cut short, a missing length, and a length
    // of 3 with two characters behind it.
    const Bytes cases[] = {{}, {2, 3, 1, 1, 0, 0}, {1, 3, 1}, {1, 3, 1, 1, 0}, {1, 3, 1, 1, 0, 3, 'a', 'b'}};
    for (const Bytes& bytes : cases)
    {
        BitStream stream = Over(bytes);
        EXPECT_EQ(MatchmakingInfo::Read(stream), nullptr) << bytes.size();
    }
}
} // namespace

namespace
{
TEST(BrotoPacket, IdentifierIsReadOnlyWhenThePacketHoldsIt)
{
    using HubraLite::Brotocol::GetPacketIdentifier;
    using BrotoTest::Bytes;
    struct Case
    {
        Bytes bytes;
        uint8_t id;
    };
    // 255 is the answer when there is no identifier. After a leading 27 the id sits at index 9, so
    // nine bytes are still too few and ten are enough.
    const Case cases[] = {
        {{}, 255},
        {{136}, 136},
        {{135, 0, 0}, 135},
        {{27}, 255},
        {{27, 1, 2, 3, 4, 5, 6, 7, 8}, 255},
        {{27, 1, 2, 3, 4, 5, 6, 7, 8, 136}, 136},
        {{27, 1, 2, 3, 4, 5, 6, 7, 8, 135, 9}, 135},
    };
    for (const Case& c : cases)
    {
        // A copy of exactly the packet's bytes, so a read past it is caught.
        const std::unique_ptr<uint8_t[]> packet(new uint8_t[c.bytes.size()]);
        std::copy(c.bytes.begin(), c.bytes.end(), packet.get());
        EXPECT_EQ(GetPacketIdentifier(c.bytes.empty() ? nullptr : packet.get(), c.bytes.size()), c.id)
            << c.bytes.size();
    }
    EXPECT_EQ(GetPacketIdentifier(nullptr, 10), 255);
}
} // namespace
