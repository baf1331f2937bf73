/*
 * Checks the conversion between IDs and hex text and the generation of random IDs. The text tests
 * fix the output format and what the parser does with prefixes, blanks, stray characters and
 * overflow. The random tests replay the draws from a second generator with the same seed, then
 * look at the digits of many generated IDs, and last call the generator from several threads at
 * once. A generated ID has eight hex digits, none of them zero.
 */
#include "HubraLite/Definitions/Utils.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Definitions::Utils;

// Looks at all eight positions, so leading zeros count too: 0xABC returns true because its upper
// five nibbles are 0.
bool HasZeroNibble(uint32_t id)
{
    for (int nibble = 0; nibble < 8; ++nibble)
    {
        if (((id >> (nibble * 4)) & 0xF) == 0)
        {
            return true;
        }
    }
    return false;
}

TEST(UtilsTest, IdsAndSerialNumbersToHexText)
{
    // Output is upper case without leading zeros, yet zero still gives one digit.
    EXPECT_EQ(Utils::IDToHexString(0xABC), "0xABC");
    EXPECT_EQ(Utils::IDToHexString(0xABC, false), "ABC");
    EXPECT_EQ(Utils::IDToHexString(0), "0x0");
    EXPECT_EQ(Utils::IDToHexString(0, false), "0");
    EXPECT_EQ(Utils::IDToHexString(0xFFFFFFFF), "0xFFFFFFFF");
    EXPECT_EQ(Utils::IDToHexString(0x0000F00D), "0xF00D");

    EXPECT_EQ(Utils::SerialNumberToHexString(0x0123456789ABCDEFull), "0x123456789ABCDEF");
    EXPECT_EQ(Utils::SerialNumberToHexString(0xFFFFFFFFFFFFFFFFull, false), "FFFFFFFFFFFFFFFF");
    EXPECT_EQ(Utils::SerialNumberToHexString(0), "0x0");
}

TEST(UtilsTest, HexTextToId)
{
    struct Case
    {
        std::string text;
        uint32_t id;
    };
    // The prefix may be missing or in either case, and blanks may stand before or after it.
    // Reading stops at the first character that isn't a hex digit, so "12G4" gives 0x12 and
    // "0x0x1F" gives the 0 before the second x. Values beyond 32 bits become 0xFFFFFFFF, but
    // leading zeros don't count towards that. The last literal is split so that the NUL and the 2
    // aren't read as one octal escape.
    const Case cases[] = {
        {"0X1f", 31},
        {"1F", 31},
        {"0x1F", 31},
        {"0x", 0},
        {"", 0},
        {"12G4", 0x12},
        {"123456789", 0xFFFFFFFF},
        {"0x100000000", 0xFFFFFFFF},
        {"FFFFFFFF", 0xFFFFFFFF},
        {"0x00000000000000ABC", 0xABC},
        {"  \t0x", 0},
        {" \tabc", 0xABC},
        {"0x  7", 7},
        {"xyz", 0},
        {"-1", 0},
        {"0x0x1F", 0},
        {std::string("1F\0" "2", 4), 0x1F},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Utils::HexStringToID(c.text), c.id);
    }
}

TEST(UtilsTest, DrawnIdIsTheNumberTheDigitsSpell)
{
    std::mt19937 random(12345);
    std::uniform_int_distribution<uint32_t> distribution(1, 15);
    // The same seed and range give the same draws, so this pair predicts what the tested call
    // consumes. Each ID must take exactly eight draws, or the pairs drift apart in later rounds.
    std::mt19937 sameRandom(12345);
    std::uniform_int_distribution<uint32_t> sameDistribution(1, 15);

    for (int round = 0; round < 100; ++round)
    {
        // The eight digits behind "0x", first draw first, read back as text.
        std::string text(Utils::s_HexStringPrefix);
        for (int digit = 0; digit < 8; ++digit)
        {
            text += "0123456789ABCDEF"[sameDistribution(sameRandom)];
        }
        EXPECT_EQ(Utils::DrawRandomID(random, distribution), Utils::HexStringToID(text)) << text;
    }
}

TEST(UtilsTest, GeneratedIdsHaveNoZeroNibble)
{
    // One bit mask per position: digit 5 sets bit 5, which is 0x20.
    uint32_t seenDigits[8] = {};
    for (int round = 0; round < 2000; ++round)
    {
        const uint32_t id = Utils::GenerateRandomID();
        ASSERT_FALSE(HasZeroNibble(id)) << std::hex << id;
        // "0x" plus eight digits makes ten characters, as the top digit is never zero and so isn't
        // dropped.
        ASSERT_EQ(Utils::IDToHexString(id).size(), 10u);
        for (int nibble = 0; nibble < 8; ++nibble)
        {
            seenDigits[nibble] |= 1u << ((id >> (nibble * 4)) & 0xF);
        }
    }
    // Every digit 1 to F turns up in every position.
    for (uint32_t seen : seenDigits)
    {
        // 0xFFFE has bits 1 to 15 set and bit 0, the digit zero, clear.
        EXPECT_EQ(seen, 0xFFFEu);
    }
}

TEST(UtilsTest, ConcurrentGenerationStaysValidAndDistinct)
{
    constexpr int s_Threads = 8;
    constexpr int s_IdsPerThread = 2500;
    // Sized before the threads start, so the outer vector never moves and each thread writes to
    // its own inner vector without a lock.
    std::vector<std::vector<uint32_t>> ids(s_Threads);
    std::vector<std::thread> threads;
    for (int index = 0; index < s_Threads; ++index)
    {
        threads.emplace_back([&ids, index] {
            ids[index].reserve(s_IdsPerThread);
            for (int round = 0; round < s_IdsPerThread; ++round)
            {
                ids[index].push_back(Utils::GenerateRandomID());
            }
        });
    }
    for (std::thread& thread : threads)
    {
        // Joining all threads first makes their results complete and readable from this one.
        thread.join();
    }

    std::vector<uint32_t> all;
    for (const auto& perThread : ids)
    {
        all.insert(all.end(), perThread.begin(), perThread.end());
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(s_Threads * s_IdsPerThread));
    for (uint32_t id : all)
    {
        ASSERT_FALSE(HasZeroNibble(id)) << std::hex << id;
    }
    // 20000 draws out of 15^8 ids repeat about 0.08 times on average; draws
    // that interleaved on the shared generator would repeat its output.
    std::sort(all.begin(), all.end());
    // std::unique drops only neighbouring repeats, so it relies on the sort above. Up to three
    // repeats are tolerated.
    const size_t distinct = static_cast<size_t>(std::unique(all.begin(), all.end()) - all.begin());
    EXPECT_GE(distinct + 3, all.size());
}
} // namespace
