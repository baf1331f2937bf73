/*
 * Tests how a ReceiveQueue shares its output among sources, holds each source to a rate and to
 * byte limits, and drops what waits. Each test fills a queue through Add with items from MakeItem
 * and drains it through TakeAll, so that one string of first bytes shows both what came out and in
 * which order. Time is passed in as a value, so the rate test steps from interval to interval
 * without sleeping.
 */
#include "HubraLite/Transport/ReceiveQueue.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Transport::Packet;
using HubraLite::Transport::ReceiveQueue;
using namespace std::chrono_literals;

// Far above what a test here queues, so a limit given as this refuses nothing.
constexpr size_t kPlenty = 1u << 30;

ReceiveQueue::Item MakeItem(uint8_t first, size_t size = 1, bool notice = false)
{
    ReceiveQueue::Item item;
    item.notice = notice;
    item.packet = std::make_unique<Packet>();
    item.packet->data.assign(size, first);
    return item;
}

// The first bytes of the items taken, until none may be taken.
std::string TakeAll(ReceiveQueue& queue, ReceiveQueue::Clock::time_point now)
{
    std::string taken;
    ReceiveQueue::Item item;
    while (queue.Take(item, now))
    {
        // Byte 0 is read unchecked, so an item drained here needs a size of at least 1.
        taken.push_back(static_cast<char>(item.packet->data[0]));
    }
    return taken;
}

TEST(ReceiveQueue, SourcesAreServedInTurnEachInItsOwnOrder)
{
    ReceiveQueue queue(0);
    for (char c : std::string("abcdef"))
    {
        ASSERT_EQ(queue.Add(1, MakeItem(static_cast<uint8_t>(c)), kPlenty, kPlenty), ReceiveQueue::Outcome::Queued);
    }
    for (char c : std::string("XY"))
    {
        queue.Add(2, MakeItem(static_cast<uint8_t>(c)), kPlenty, kPlenty);
    }
    queue.Add(3, MakeItem('z'), kPlenty, kPlenty);
    // Three sources take turns: aXz, then bY as source 3 has run out, then cdef from source 1
    // alone.
    EXPECT_EQ(TakeAll(queue, ReceiveQueue::Clock::now()), "aXzbYcdef");
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.TotalBytes(), 0u);
}

TEST(ReceiveQueue, ASourceOverItsRateWaitsForItsNextIntervalButItsNoticesDoNot)
{
    // 100 a second: 10 per tenth of a second.
    ReceiveQueue queue(100);
    const auto start = ReceiveQueue::Clock::now();
    for (int index = 0; index < 25; ++index)
    {
        queue.Add(1, MakeItem('a'), kPlenty, kPlenty);
    }
    queue.Add(1, MakeItem('!', 1, true), kPlenty, kPlenty);
    queue.Add(2, MakeItem('b'), kPlenty, kPlenty);
    // One 'a', the turn of source 2, then nine more: the ten that source 1 may have in this
    // interval. Fifteen and the notice stay behind.
    EXPECT_EQ(TakeAll(queue, start), "abaaaaaaaaa");
    EXPECT_EQ(queue.NextRelease(), start + ReceiveQueue::s_Interval);
    EXPECT_EQ(TakeAll(queue, start + 50ms), "");
    EXPECT_EQ(TakeAll(queue, start + 100ms), std::string(10, 'a'));
    // The notice waits behind the packets before it, then goes at once.
    EXPECT_EQ(TakeAll(queue, start + 200ms), "aaaaa!");
    // With nothing waiting there is no release to wait for, which shows as the latest time there
    // is.
    EXPECT_EQ(queue.NextRelease(), ReceiveQueue::Clock::time_point::max());
}

TEST(ReceiveQueue, ItemsBeyondASourcesShareOrTheTotalAreRefusedButNoticesAreNot)
{
    ReceiveQueue queue(0);
    const size_t weight = MakeItem('a', 100).Weight();
    EXPECT_EQ(weight, 100 + ReceiveQueue::s_ItemOverhead);
    EXPECT_EQ(queue.Add(1, MakeItem('a', 100), 2 * weight, kPlenty), ReceiveQueue::Outcome::Queued);
    EXPECT_EQ(queue.Add(1, MakeItem('a', 100), 2 * weight, kPlenty), ReceiveQueue::Outcome::Queued);
    EXPECT_EQ(queue.Add(1, MakeItem('a', 100), 2 * weight, kPlenty), ReceiveQueue::Outcome::OverSourceShare);
    // Brings the total to exactly 3 * weight, which still fits: a limit may be reached but not
    // passed, so 'c' is refused next.
    EXPECT_EQ(queue.Add(2, MakeItem('b', 100), kPlenty, 3 * weight), ReceiveQueue::Outcome::Queued);
    EXPECT_EQ(queue.Add(3, MakeItem('c', 100), kPlenty, 3 * weight), ReceiveQueue::Outcome::OverTotal);
    // Both limits are 0 and the notice still enters, yet its weight counts in the total below.
    EXPECT_EQ(queue.Add(3, MakeItem('!', 1, true), 0, 0), ReceiveQueue::Outcome::Queued);
    EXPECT_EQ(queue.BytesOf(1), 2 * weight);
    EXPECT_EQ(queue.TotalBytes(), 3 * weight + MakeItem('!', 1, true).Weight());

    queue.Add(1, MakeItem('?', 1, true), 0, 0);
    queue.Drop(1);
    EXPECT_EQ(queue.BytesOf(1), MakeItem('?', 1, true).Weight());
    // Drop took both 'a' packets and left the notice, and source 1 still has the first turn.
    EXPECT_EQ(TakeAll(queue, ReceiveQueue::Clock::now()), "?b!");
}

TEST(ReceiveQueue, DroppingUnreliableItemsTakesTheOldestOfTheSourceUntilEnoughIsFreed)
{
    ReceiveQueue queue(0);
    const auto item = [](char first, bool reliable) {
        ReceiveQueue::Item made = MakeItem(static_cast<uint8_t>(first), 100);
        made.reliable = reliable;
        return made;
    };
    const size_t weight = item('a', true).Weight();
    for (const auto& [first, reliable] : std::vector<std::pair<char, bool>>{
             {'R', true}, {'u', false}, {'v', false}, {'S', true}, {'w', false}})
    {
        queue.Add(1, item(first, reliable), kPlenty, kPlenty);
    }
    queue.Add(1, MakeItem('!', 1, true), 0, 0);
    queue.Add(2, item('x', false), kPlenty, kPlenty);

    // Freeing 'u' leaves the request one byte short, so 'v' goes whole as well. 'R' is older than
    // both but reliable, so it stays.
    EXPECT_EQ(queue.DropUnreliable(1, weight + 1), 2 * weight) << "whole items, the oldest first";
    EXPECT_EQ(queue.DropUnreliable(1, 10 * weight), weight) << "no more than there is";
    EXPECT_EQ(queue.DropUnreliable(3, weight), 0u);
    EXPECT_EQ(queue.BytesOf(1), 2 * weight + MakeItem('!', 1, true).Weight());
    EXPECT_EQ(queue.BytesOf(2), weight) << "other sources keep theirs";
    EXPECT_EQ(TakeAll(queue, ReceiveQueue::Clock::now()), "RxS!");
}
} // namespace
