/*
 * Pins the byte stream's cursor, its growth and its hex text. Reading moves the cursor on, peeking
 * leaves it, and writing appends at the end without moving it, so the tests mix the three to see
 * where it stands. A read or peek that cannot be met in full must leave both the buffer and the
 * cursor as they were. Log lines are caught by a global callback, which the fixture removes after
 * each test.
 */
#include "HubraLite/ByteStream.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SDKBase/Log.h"

namespace
{
using HubraLite::ByteStream;

// The callback is a plain function with no object behind it, so its lines are kept at file level,
// guarded by the mutex.
std::mutex s_LogMutex;
std::vector<std::string> s_LogLines;

// Copies the text by its given length and not up to a terminator. Severity and text are joined, as
// in "3:ReadBytes - ...", so that one comparison covers both.
void CaptureLog(int severity, const char* text, uint32_t length)
{
    std::lock_guard<std::mutex> lock(s_LogMutex);
    s_LogLines.push_back(std::to_string(severity) + ":" + std::string(text, length));
}

class ByteStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::lock_guard<std::mutex> lock(s_LogMutex);
        s_LogLines.clear();
    }

    // Runs even when a failed assertion ends the test early, so the next test does not inherit the
    // callback.
    void TearDown() override { KalvoSDK::Log::RegisterCallback(nullptr); }

    // Returns a copy made under the lock, so the caller can look through it without holding the
    // mutex.
    static std::vector<std::string> LogLines()
    {
        std::lock_guard<std::mutex> lock(s_LogMutex);
        return s_LogLines;
    }
};

ByteStream StreamOf(std::vector<uint8_t> bytes)
{
    return ByteStream(bytes);
}

TEST_F(ByteStreamTest, ReadsAndPeeksTakeBytesFromTheCursor)
{
    ByteStream stream = StreamOf({1, 2, 3, 4, 5});
    uint8_t buffer[8] = {};

    ASSERT_TRUE(stream.PeekBytes(buffer, 2));
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[1], 2);
    ASSERT_TRUE(stream.ReadBytes(buffer, 2));
    EXPECT_EQ(buffer[0], 1);
    ASSERT_TRUE(stream.PeekBytes(buffer, 1));
    EXPECT_EQ(buffer[0], 3);

    // Exactly the rest, then nothing is left.
    ASSERT_TRUE(stream.ReadBytes(buffer, 3));
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[2], 5);
    EXPECT_FALSE(stream.ReadBytes(buffer, 1));
    EXPECT_FALSE(stream.PeekBytes(buffer, 1));

    // Writing after the end makes the new bytes readable.
    const uint8_t more[] = {6};
    stream.WriteBytes(more, 1);
    ASSERT_TRUE(stream.ReadBytes(buffer, 1));
    EXPECT_EQ(buffer[0], 6);
}

TEST_F(ByteStreamTest, RefusedReadsChangeNothing)
{
    ByteStream stream = StreamOf({7, 8, 9});
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    ASSERT_TRUE(stream.ReadBytes(buffer, 1));
    // The read above put 7 here; the marker is restored so that a write by a refused call would
    // show.
    buffer[0] = 0xEE;

    // One byte is read and two remain. A count of zero is refused as well, not answered as an
    // empty success.
    const unsigned long refusedCounts[] = {
        0,
        3, // one more than remains
        std::numeric_limits<unsigned long>::max(),
        std::numeric_limits<unsigned long>::max() - 1, // cursor + count would wrap to 0
    };
    for (unsigned long count : refusedCounts)
    {
        SCOPED_TRACE(count);
        EXPECT_FALSE(stream.ReadBytes(buffer, count));
        EXPECT_FALSE(stream.PeekBytes(buffer, count));
        EXPECT_EQ(buffer[0], 0xEE);
    }
    // The cursor stood still through all of it.
    ASSERT_TRUE(stream.ReadBytes(buffer, 2));
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(buffer[1], 9);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(ByteStreamTest, MissingBuffersAreRefusedWithALogLine)
{
    // The function travels as a void pointer, so the compiler cannot check that CaptureLog has the
    // signature the log calls.
    KalvoSDK::Log::RegisterCallback(reinterpret_cast<void*>(&CaptureLog));
    ByteStream stream = StreamOf({1, 2});

    EXPECT_FALSE(stream.ReadBytes(nullptr, 1));
    stream.WriteBytes(nullptr, 4);
    EXPECT_EQ(stream.GetSize(), 2u);
    ASSERT_EQ(LogLines().size(), 2u);
    // Searching backwards from position 0 can match only at the very start, so this checks
    // severity and method name and leaves the rest of the wording free.
    EXPECT_EQ(LogLines()[0].rfind("3:ReadBytes - ", 0), 0u) << LogLines()[0];
    EXPECT_EQ(LogLines()[1].rfind("3:WriteBytes - ", 0), 0u) << LogLines()[1];

    uint8_t buffer[2] = {};
    // Both bytes are still there to read, so the refused null read did not move the cursor.
    EXPECT_TRUE(stream.ReadBytes(buffer, 2));
    EXPECT_EQ(buffer[1], 2);
}

TEST_F(ByteStreamTest, GrowthDoublesTheNeedUpTo128KiBSteps)
{
    struct Case
    {
        unsigned long written;
        unsigned long capacity;
    };
    // Capacity is the need plus the smaller of the need and 131072: 100000 becomes 200000, while
    // 200000 becomes 331072.
    const Case cases[] = {
        {10, 20},
        {100000, 200000},
        {131072, 262144},
        {200000, 331072},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.written);
        const std::vector<uint8_t> bytes(c.written, 0x5A);
        ByteStream stream;
        stream.WriteBytes(bytes.data(), bytes.size());
        EXPECT_EQ(stream.GetSize(), c.written);
        EXPECT_EQ(stream.GetCapacity(), c.capacity);
    }

    // Room left: nothing changes. A need equal to the capacity grows it.
    ByteStream stream(16);
    EXPECT_EQ(stream.GetCapacity(), 16u);
    stream.AllocateForNewBytes(15);
    EXPECT_EQ(stream.GetCapacity(), 16u);
    stream.AllocateForNewBytes(16);
    EXPECT_EQ(stream.GetCapacity(), 32u);
    // Making room adds no bytes; the size counts only what was written.
    EXPECT_EQ(stream.GetSize(), 0u);
}

TEST_F(ByteStreamTest, ACopyOfAHalfReadStreamContinuesWhereItStood)
{
    ByteStream original = StreamOf({1, 2, 3, 4});
    uint8_t buffer[4] = {};
    ASSERT_TRUE(original.ReadBytes(buffer, 2));

    // Two of four bytes are already read, so the copy has to take over the cursor along with the
    // bytes to go on at 3.
    ByteStream copy(original);
    ASSERT_TRUE(copy.ReadBytes(buffer, 2));
    EXPECT_EQ(buffer[0], 3);
    EXPECT_EQ(buffer[1], 4);
    EXPECT_FALSE(copy.ReadBytes(buffer, 1));

    // The original's cursor is its own.
    ASSERT_TRUE(original.ReadBytes(buffer, 1));
    EXPECT_EQ(buffer[0], 3);
}

TEST_F(ByteStreamTest, HexText)
{
    struct Case
    {
        std::vector<uint8_t> bytes;
        std::string separator;
        std::string text;
    };
    // Each byte becomes 0x and two lower-case digits. After a one-character separator nothing is
    // left at the end, while ", " leaves its comma there.
    const Case cases[] = {
        {{10, 255}, ",", "0x0a,0xff"},
        {{0}, " ", "0x00"},
        {{0xAB, 0x01, 0x7F}, ", ", "0xab, 0x01, 0x7f,"},
        {{0xAB, 0x01}, "", "0xab0x01"},
        {{}, ",", ""},
        {{}, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StreamOf(c.bytes).ToHexString(c.separator), c.text);
    }
}
} // namespace
