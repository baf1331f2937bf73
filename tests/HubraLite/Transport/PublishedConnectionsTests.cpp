/*
 * Checks the two-way lookup between peer ids and addresses as connections come and go. Add enters
 * a pair that can then be found from either side, Remove takes out just that pair, and Clear
 * empties both directions. Results come back through the last argument, with the return value
 * telling whether there was one.
 */
#include "HubraLite/Transport/PublishedConnections.h"

#include <gtest/gtest.h>

namespace
{
using namespace HubraLite::Transport;

SystemAddress AddressOf(const char* host, uint16_t port)
{
    SystemAddress address;
    address.SetFromText(host, port);
    return address;
}

TEST(PublishedConnections, AnswersFollowAddingAndRemoving)
{
    PublishedConnections published;
    const SystemAddress first = AddressOf("127.0.0.1", 4000);
    const SystemAddress second = AddressOf("127.0.0.2", 4000);
    SystemAddress address;
    PeerGuid guid;
    EXPECT_FALSE(published.HasAny());
    EXPECT_FALSE(published.FindAddress(PeerGuid{7}, address));

    published.Add(PeerGuid{7}, first);
    published.Add(PeerGuid{8}, second);
    EXPECT_TRUE(published.HasAny());
    ASSERT_TRUE(published.FindAddress(PeerGuid{8}, address));
    EXPECT_EQ(address, second);
    ASSERT_TRUE(published.FindGuid(first, guid));
    EXPECT_EQ(guid, PeerGuid{7});
    EXPECT_TRUE(published.Has(second));

    // Remove needs both the id and the address, because an id alone may stand for several
    // connections.
    published.Remove(PeerGuid{7}, first);
    EXPECT_FALSE(published.FindAddress(PeerGuid{7}, address));
    EXPECT_FALSE(published.Has(first));
    EXPECT_TRUE(published.Has(second));

    published.Clear();
    EXPECT_FALSE(published.HasAny());
    EXPECT_FALSE(published.FindGuid(second, guid));
}

// A remote may hold two connections (from two ports) under one peer id: the
// one that goes takes only its own entry.
TEST(PublishedConnections, RemovingOneOfTwoConnectionsOfARemoteKeepsTheOther)
{
    PublishedConnections published;
    const SystemAddress first = AddressOf("127.0.0.1", 4000);
    const SystemAddress second = AddressOf("127.0.0.1", 4001);
    published.Add(PeerGuid{7}, first);
    published.Add(PeerGuid{7}, second);
    published.Remove(PeerGuid{7}, first);
    SystemAddress address;
    // The id must now lead to the connection that is left, on port 4001, although the first one
    // was added before it.
    ASSERT_TRUE(published.FindAddress(PeerGuid{7}, address));
    EXPECT_EQ(address, second);
    EXPECT_FALSE(published.Has(first));
}
} // namespace
