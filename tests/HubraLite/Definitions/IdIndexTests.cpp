/*
 * Checks the keyed index against a plain search from the front of a list, which gives the answer
 * the index has to match. A test fills the index with Add, calls Sort, and then looks keys up with
 * Find, for the first record of a key, or AnyOf, for a walk over the key's records. Clear takes
 * the index back to empty so the same object can be filled again.
 */
#include "HubraLite/Definitions/IdIndex.h"

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Definitions::IdIndex;
using HubraLite::Definitions::SidedKey;

// The plain rule an index stands in for: the first record in list order with
// the key.
const std::pair<uint32_t, int>* FirstInList(const std::vector<std::pair<uint32_t, int>>& list, uint32_t key)
{
    for (const auto& record : list)
    {
        if (record.first == key)
        {
            // The pointer leads into the caller's list, so it holds only while that list lives and
            // is not changed.
            return &record;
        }
    }
    return nullptr;
}

TEST(IdIndex, FindsTheFirstRecordOfAKeyAsAFrontToBackSearchDoes)
{
    // A fixed seed gives the same lists on each run, so a failing round can be reproduced.
    std::mt19937 random(12345);
    IdIndex<int> index;
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        // Few keys for many records in some rounds (many repeats), many in
        // others; ascending lists (left unsorted by the index) in some.
        const uint32_t keys = 1u + random() % 40u;
        // The count may be 0, so lookups in an empty index are covered too.
        const size_t count = random() % 48u;
        const bool ascending = round % 4 == 0;
        std::vector<std::pair<uint32_t, int>> list;
        for (size_t i = 0; i < count; ++i)
        {
            // In ascending rounds i / 2 gives 0, 0, 1, 1, 2, 2 and so on: already in order, with
            // each key repeated.
            const uint32_t key = ascending ? static_cast<uint32_t>(i / 2) : static_cast<uint32_t>(random() % keys);
            list.emplace_back(key, static_cast<int>(i));
        }
        index.Clear();
        for (const auto& record : list)
        {
            index.Add(record.first, record.second);
        }
        index.Sort();
        ASSERT_EQ(index.Size(), list.size());
        // Random keys run from 0 to keys - 1, so in those rounds the last two lookups must miss.
        for (uint32_t key = 0; key <= keys + 1; ++key)
        {
            const auto* expected = FirstInList(list, key);
            const int* found = index.Find(key);
            ASSERT_EQ(found != nullptr, expected != nullptr) << key;
            if (found != nullptr)
            {
                EXPECT_EQ(*found, expected->second) << key;
            }
            // Every record of the key, in list order, and none of another.
            std::vector<int> visited;
            // A callback that returns false never ends the walk, so AnyOf visits the whole key and
            // reports false.
            EXPECT_FALSE(index.AnyOf(key, [&](int value) {
                visited.push_back(value);
                return false;
            }));
            std::vector<int> wanted;
            for (const auto& record : list)
            {
                if (record.first == key)
                {
                    wanted.push_back(record.second);
                }
            }
            EXPECT_EQ(visited, wanted) << key;
        }
    }
}

TEST(IdIndex, AnyOfStopsAtTheFirstRecordThatPasses)
{
    IdIndex<int> index;
    for (int value : {10, 11, 12, 13})
    {
        index.Add(7, value);
    }
    index.Add(3, 99);
    index.Sort();
    std::vector<int> visited;
    EXPECT_TRUE(index.AnyOf(7, [&](int value) {
        visited.push_back(value);
        return value == 11;
    }));
    EXPECT_EQ(visited, (std::vector<int>{10, 11}));
    // Key 5 lies between the held keys 3 and 7. The callback would accept anything, so false means
    // it was never called.
    EXPECT_FALSE(index.AnyOf(5, [](int) { return true; }));
}

TEST(IdIndex, SidedKeysKeepTheSidesApartAndTheFullIdRange)
{
    IdIndex<int, uint64_t> index;
    index.Add(SidedKey(true, 0xFFFFFFFFu), 1);
    index.Add(SidedKey(false, 0xFFFFFFFFu), 2);
    index.Add(SidedKey(false, 0u), 3);
    index.Sort();
    ASSERT_NE(index.Find(SidedKey(true, 0xFFFFFFFFu)), nullptr);
    EXPECT_EQ(*index.Find(SidedKey(true, 0xFFFFFFFFu)), 1);
    EXPECT_EQ(*index.Find(SidedKey(false, 0xFFFFFFFFu)), 2);
    EXPECT_EQ(*index.Find(SidedKey(false, 0u)), 3);
    // Id 0 was added for the other side only, so a key that lost its side would be found here.
    EXPECT_EQ(index.Find(SidedKey(true, 0u)), nullptr);
}

TEST(IdIndex, ClearEmptiesTheIndexForTheNextFill)
{
    IdIndex<int> index;
    index.Add(5, 1);
    index.Add(2, 2);
    index.Sort();
    index.Clear();
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(5), nullptr);
    // Key 2 held the value 2 before Clear. Finding 3 below shows that the old record is gone.
    index.Add(2, 3);
    index.Sort();
    ASSERT_NE(index.Find(2), nullptr);
    EXPECT_EQ(*index.Find(2), 3);
}
} // namespace
