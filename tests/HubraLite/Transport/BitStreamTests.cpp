/*
 * Pins down the bit layout BitStream writes and how its reads behave at the end of the data.
 * Writes append at the current bit, with no padding unless the text format or an explicit
 * alignment asks for it. The stream carries no type marks, so a reader must repeat the writer's
 * order and widths. Most tests compare the exact bytes, then read them back through a second
 * stream. Failed reads are expected to leave the cursor where it was, and the typed and text reads
 * their output too.
 */
#include "HubraLite/Transport/BitStream.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Transport::BitStream;
using Bytes = std::vector<uint8_t>;

Bytes Written(const BitStream& stream)
{
    return stream.GetBytes();
}

TEST(BitStream, NumbersAreBigEndianAtAnyBitOffset)
{
    BitStream stream;
    stream.Write1();
    stream.Write(uint16_t{2});
    stream.Write(uint32_t{0x12345678});
    // 1 + 16 + 32 = 49 bits, which take seven bytes. The last one holds a single used bit, and its
    // other seven are zero.
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 49u);
    // 1, then 0x0002 and 0x12345678 shifted right by one bit.
    EXPECT_EQ(Written(stream), (Bytes{0x80, 0x01, 0x09, 0x1A, 0x2B, 0x3C, 0x00}));

    BitStream read(stream.GetData(), stream.GetNumberOfBytesUsed());
    bool bit = false;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    ASSERT_TRUE(read.ReadBit(bit));
    ASSERT_TRUE(read.Read(u16));
    ASSERT_TRUE(read.Read(u32));
    EXPECT_TRUE(bit);
    EXPECT_EQ(u16, 2);
    EXPECT_EQ(u32, 0x12345678u);
}

TEST(BitStream, EveryNumberKindRoundTripsUnaligned)
{
    BitStream stream;
    // This single bit pushes all the following values off the byte boundaries.
    stream.Write0();
    stream.Write(uint8_t{0xAB});
    stream.Write(int8_t{-2});
    stream.Write(int16_t{-300});
    stream.Write(int32_t{std::numeric_limits<int32_t>::min()});
    stream.Write(uint64_t{0x0102030405060708});
    stream.Write(int64_t{-5});
    stream.Write(1.5f);
    stream.Write(-2.25);
    stream.Write(true);

    BitStream read(stream.GetBytes());
    // The two flags start as the opposite of what was written, so a read that left them untouched
    // would be noticed.
    bool first = true;
    uint8_t u8 = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    float f = 0;
    double d = 0;
    bool last = false;
    ASSERT_TRUE(read.ReadBit(first));
    ASSERT_TRUE(read.Read(u8));
    ASSERT_TRUE(read.Read(i8));
    ASSERT_TRUE(read.Read(i16));
    ASSERT_TRUE(read.Read(i32));
    ASSERT_TRUE(read.Read(u64));
    ASSERT_TRUE(read.Read(i64));
    ASSERT_TRUE(read.Read(f));
    ASSERT_TRUE(read.Read(d));
    ASSERT_TRUE(read.Read(last));
    EXPECT_FALSE(first);
    EXPECT_EQ(u8, 0xAB);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(i16, -300);
    EXPECT_EQ(i32, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(u64, 0x0102030405060708u);
    EXPECT_EQ(i64, -5);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, -2.25);
    EXPECT_TRUE(last);
}

TEST(BitStream, FloatIsItsIeeeBitsBigEndian)
{
    BitStream stream;
    stream.Write(1.0f);
    // 1.0f has the bit pattern 0x3F800000, written with its highest byte first.
    EXPECT_EQ(Written(stream), (Bytes{0x3F, 0x80, 0x00, 0x00}));
}

TEST(BitStream, TextIsLengthAlignmentAndBytes)
{
    // One bit, the length 2 over the next 16 bits, seven zero bits, "ok".
    BitStream stream;
    stream.Write1();
    stream.Write(std::string("ok"));
    EXPECT_EQ(Written(stream), (Bytes{0x80, 0x01, 0x00, 0x6F, 0x6B}));

    BitStream empty;
    empty.Write0();
    empty.Write("");
    // Empty text still writes its length and alignment: 1 + 16 bits, then 7 zero bits up to 24.
    EXPECT_EQ(Written(empty), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(empty.GetNumberOfBitsUsed(), 24u);

    BitStream read(stream.GetBytes());
    bool bit = false;
    std::string text = "x";
    ASSERT_TRUE(read.ReadBit(bit));
    ASSERT_TRUE(read.Read(text));
    EXPECT_EQ(text, "xok"); // appends
    EXPECT_EQ(read.GetNumberOfUnreadBits(), 0u);
}

TEST(BitStream, TextReadStopsAtTheFirstZeroByteButConsumesAllBytes)
{
    // The length 4 covers 'a', the zero byte, 'b' and 'c'. The text ends at the zero byte, but the
    // cursor must pass all four, or the next read would return 'b' or 'c' instead of 0x7F.
    const Bytes bytes{0x00, 0x04, 'a', 0x00, 'b', 'c', 0x7F};
    BitStream read(bytes);
    std::string text;
    ASSERT_TRUE(read.Read(text));
    EXPECT_EQ(text, "a");
    uint8_t after = 0;
    ASSERT_TRUE(read.Read(after));
    EXPECT_EQ(after, 0x7F);
}

TEST(BitStream, LongTextIsCutToTheLengthField)
{
    // Longer than a 16-bit length can express, so the tail is dropped without an error.
    const std::string longText(70000, 'q');
    BitStream stream;
    stream.Write(longText);
    // Two bytes of length, then the text. The stream starts aligned, so there is no padding
    // between them.
    EXPECT_EQ(stream.GetNumberOfBytesUsed(), 2u + BitStream::s_MaxTextLength);
    BitStream read(stream.GetBytes());
    std::string text;
    ASSERT_TRUE(read.Read(text));
    EXPECT_EQ(text.size(), BitStream::s_MaxTextLength);
}

TEST(BitStream, ShortReadsFailWithoutMovingTheCursorOrTheOutput)
{
    struct Case
    {
        Bytes bytes;
        size_t skipBits;
    };
    // After the skip, the rows leave 0, 8, 15, 24, 29, 56 and 57 bits. The 64-bit reads therefore
    // fail in all of them, while 15 and 29 are just short of a 16-bit and a 32-bit read.
    const Case cases[] = {{{}, 0}, {{0x01}, 0}, {{0xFF, 0xFF}, 1}, {{1, 2, 3}, 0}, {{1, 2, 3, 4}, 3},
                          {{1, 2, 3, 4, 5, 6, 7}, 0}, {{1, 2, 3, 4, 5, 6, 7, 8}, 7}};
    for (const Case& c : cases)
    {
        const size_t remaining = c.bytes.size() * 8 - c.skipBits;
        SCOPED_TRACE(remaining);
        // Each read on a fresh stream: it succeeds exactly when its bits are there.
        auto check = [&](size_t width, auto value, auto sentinel) {
            BitStream read(c.bytes);
            ASSERT_TRUE(read.IgnoreBits(c.skipBits));
            // The value argument only gives the type to read. The sentinel replaces it, so that a
            // failed read that wrote anything shows up.
            value = sentinel;
            const bool ok = read.Read(value);
            EXPECT_EQ(ok, remaining >= width) << width;
            if (!ok)
            {
                EXPECT_EQ(value, sentinel);
                EXPECT_EQ(read.GetReadOffset(), c.skipBits);
            }
        };
        // A bool takes one bit, so only the empty row fails here.
        check(1, false, true);
        check(8, uint8_t{}, uint8_t{0x5A});
        check(16, int16_t{}, int16_t{0x5A5A});
        check(32, uint32_t{}, uint32_t{0x5A5A5A5A});
        check(32, float{}, 3.0f);
        check(64, uint64_t{}, uint64_t{0x5A5A5A5A5A5A5A5A});
        check(64, double{}, 3.0);
    }
}

TEST(BitStream, TextCutShortFailsAndLeavesTheTextAndCursor)
{
    // Cut at each stage: no length, half a length, a length of 3 with two bytes after it, and a
    // length of 65535 with one.
    const Bytes cases[] = {{}, {0x00}, {0x00, 0x03, 'a', 'b'}, {0xFF, 0xFF, 'a'}};
    for (const Bytes& bytes : cases)
    {
        BitStream read(bytes);
        std::string text = "keep";
        EXPECT_FALSE(read.Read(text));
        EXPECT_EQ(text, "keep");
        // In the last two cases the length itself was readable, so the read has to go back over it
        // when the bytes turn out to be missing.
        EXPECT_EQ(read.GetReadOffset(), 0u);
    }
}

TEST(BitStream, ReversedBlocksAndRawBytes)
{
    const float values[4] = {1.0f, 0.0f, 0.0f, 2.0f};
    BitStream stream;
    // The whole 16-byte block is reversed, not each float by itself, so 2.0f (0x40000000) comes
    // first and 1.0f last.
    stream.WriteReversed(values, sizeof values);
    // On a little-endian host the reversed block is the floats in reverse
    // order, each big-endian.
    EXPECT_EQ(Written(stream),
              (Bytes{0x40, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0x00, 0x00}));
    BitStream read(stream.GetBytes());
    float back[4] = {};
    ASSERT_TRUE(read.ReadReversed(back, sizeof back));
    EXPECT_EQ(std::memcmp(back, values, sizeof values), 0);
    // All 16 bytes are used up, so even one more is refused.
    EXPECT_FALSE(read.ReadReversed(back, 1));

    const uint8_t raw[3] = {0xF0, 0x0F, 0xAA};
    BitStream bits;
    bits.Write1();
    bits.WriteBytes(raw, sizeof raw);
    // The leading 1 shifts F0 0F AA right by one bit: 11111000 00000111 11010101, then the last 0
    // of AA alone in a fourth byte.
    EXPECT_EQ(Written(bits), (Bytes{0xF8, 0x07, 0xD5, 0x00}));
    BitStream rawRead(bits.GetBytes());
    uint8_t rawBack[3] = {};
    ASSERT_TRUE(rawRead.IgnoreBits(1));
    ASSERT_TRUE(rawRead.ReadBytes(rawBack, sizeof rawBack));
    EXPECT_EQ(std::memcmp(rawBack, raw, sizeof raw), 0);
    // 25 of the 32 bits are read. The 7 left over are padding and too few for a byte.
    EXPECT_FALSE(rawRead.ReadBytes(rawBack, 1));
}

TEST(BitStream, AlignmentAndBitFields)
{
    BitStream stream;
    stream.WriteBits(0b101, 3);
    // Fills the byte with five zero bits after 101, which gives 10100000, or 0xA0.
    stream.AlignWriteToByteBoundary();
    stream.AlignWriteToByteBoundary(); // already aligned: nothing
    stream.Write(uint8_t{0x11});
    EXPECT_EQ(Written(stream), (Bytes{0xA0, 0x11}));
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 16u);

    BitStream read(stream.GetBytes());
    uint64_t bits = 0;
    ASSERT_TRUE(read.ReadBits(bits, 3));
    EXPECT_EQ(bits, 0b101u);
    // Moves from bit 3 to bit 8, over the padding the writer put in. Without this the next read
    // would start inside it.
    ASSERT_TRUE(read.AlignReadToByteBoundary());
    EXPECT_EQ(read.GetReadOffset(), 8u);
    uint8_t byte = 0;
    ASSERT_TRUE(read.Read(byte));
    EXPECT_EQ(byte, 0x11);
    EXPECT_FALSE(read.ReadBits(bits, 1));
    // The stream has 16 bits, so an offset of 17 lies beyond the end and is refused.
    EXPECT_FALSE(read.SetReadOffset(17));
    ASSERT_TRUE(read.SetReadOffset(0));
    // Skipping past the end fails as a whole and does not stop at the last bit: the offset stays
    // 0.
    EXPECT_FALSE(read.IgnoreBits(17));
    EXPECT_EQ(read.GetReadOffset(), 0u);
}

TEST(BitStream, ResetAndCopies)
{
    BitStream stream;
    stream.Write(uint32_t{7});
    // Taken before the reset: the copy must hold its own bytes and still give back the 7 after the
    // original is emptied.
    BitStream copy = stream;
    stream.Reset();
    EXPECT_EQ(stream.GetNumberOfBitsUsed(), 0u);
    EXPECT_EQ(copy.GetNumberOfBytesUsed(), 4u);
    uint32_t value = 0;
    ASSERT_TRUE(copy.Read(value));
    EXPECT_EQ(value, 7u);
}
} // namespace
