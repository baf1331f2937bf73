/*
 * Checks the queue in which packets wait to be handed to the transport: its order, its byte limit,
 * its open and closed states, and who frees a packet. A successful Defer passes the packet to the
 * Outbox and TakeAll passes it back, while a refused one stays with the caller.
 */
#include "HubraLite/Transport/Outbox.h"

#include <enet/enet.h>

#include <vector>

#include <gtest/gtest.h>

namespace
{
using HubraLite::Transport::Outbox;

// The mark goes into the first byte, so length must be at least 1.
Outbox::Entry EntryOf(uint8_t mark, size_t length = 1)
{
    Outbox::Entry entry;
    entry.packet = enet_packet_create(nullptr, length, ENET_PACKET_FLAG_RELIABLE);
    entry.packet->data[0] = mark;
    entry.byGuid = true;
    entry.guid.g = mark;
    return entry;
}

TEST(Outbox, HandsOverOldestFirstAndHoldsNoMoreThanItsBytes)
{
    Outbox outbox(100);
    outbox.Open();
    std::vector<Outbox::Entry> taken;
    for (uint8_t mark = 1; mark <= 4; ++mark)
    {
        const Outbox::Entry entry = EntryOf(mark, 25);
        ASSERT_TRUE(outbox.Defer(entry, 25));
    }
    Outbox::Entry over = EntryOf(5, 25);
    EXPECT_FALSE(outbox.Defer(over, 25)) << "100 bytes wait already";
    // The refused packet still belongs to the test; 4 * 25 bytes had filled the limit exactly.
    enet_packet_destroy(over.packet);

    outbox.TakeAll(taken);
    ASSERT_EQ(taken.size(), 4u);
    for (size_t index = 0; index < taken.size(); ++index)
    {
        EXPECT_EQ(taken[index].packet->data[0], index + 1);
        enet_packet_destroy(taken[index].packet);
    }
    EXPECT_TRUE(outbox.IsEmpty());

    // Taking made room again.
    const Outbox::Entry again = EntryOf(6, 100);
    EXPECT_TRUE(outbox.Defer(again, 100));
    outbox.TakeAll(taken);
    // TakeAll replaces what the vector held: the four old entries, whose packets are already
    // destroyed, are gone.
    ASSERT_EQ(taken.size(), 1u);
    enet_packet_destroy(taken[0].packet);
}

TEST(Outbox, TakesNothingWhileClosedAndKeepsWhatItTookBefore)
{
    Outbox outbox(100);
    Outbox::Entry early = EntryOf(1);
    EXPECT_FALSE(outbox.Defer(early, 1)) << "closed until the transport runs";
    outbox.Open();
    // The same entry can be offered again, since the refusal left its packet untouched.
    EXPECT_TRUE(outbox.Defer(early, 1));
    outbox.Close();
    Outbox::Entry late = EntryOf(2);
    EXPECT_FALSE(outbox.Defer(late, 1));
    enet_packet_destroy(late.packet);

    std::vector<Outbox::Entry> taken;
    outbox.TakeAll(taken);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].packet->data[0], 1);
    enet_packet_destroy(taken[0].packet);
}

TEST(Outbox, PacketsLeftWhenItEndsAreFreed)
{
    // The leak check of the sanitizer build fails this test if they are not.
    Outbox outbox(1024);
    outbox.Open();
    ASSERT_TRUE(outbox.Defer(EntryOf(1, 64), 64));
    ASSERT_TRUE(outbox.Defer(EntryOf(2, 64), 64));
    EXPECT_FALSE(outbox.IsEmpty());
}
} // namespace
