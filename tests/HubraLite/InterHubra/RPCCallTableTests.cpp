/*
 * Checks how a table of outstanding calls keeps acknowledgements and responses by call id. An id
 * has to be opened before anything can be stored for it; taking its response, closing it or
 * clearing the table ends the call, and what arrives for it later is refused. The table is driven
 * directly here, with no connection behind it.
 */
#include "HubraLite/InterHubra/RPCCallTable.h"

#include <memory>

#include <gtest/gtest.h>

#include "HubraLite/Brotocol/BrotoMessages.h"

namespace
{
using namespace HubraLite;
using namespace HubraLite::InterHubra;

TEST(RPCCallTableTest, KeepsOnlyOutstandingCalls)
{
    RPCCallTable table;
    // Id 0 cannot be opened, so it never names a call.
    EXPECT_FALSE(table.Open(0));
    EXPECT_TRUE(table.Open(1));
    EXPECT_TRUE(table.Open(2));

    // Foreign ids are dropped.
    EXPECT_FALSE(table.StoreAcknowledgement(7));
    EXPECT_FALSE(table.StoreResponse(7, std::make_unique<Brotocol::RPCBool>(true)));
    EXPECT_FALSE(table.HasAcknowledgement(7));
    EXPECT_FALSE(table.HasResponse(7));
    EXPECT_FALSE(table.GetAcknowledgement(7));
    EXPECT_EQ(table.GetResponse(7), nullptr);

    // Two responses: the later one is the answer; once taken, the call is
    // closed and a late one is dropped.
    EXPECT_TRUE(table.StoreAcknowledgement(1));
    EXPECT_TRUE(table.StoreResponse(1, std::make_unique<Brotocol::RPCInt>(1)));
    EXPECT_TRUE(table.StoreResponse(1, std::make_unique<Brotocol::RPCInt>(2)));
    EXPECT_TRUE(table.GetAcknowledgement(1));
    // Taking the acknowledgement uses it up, but the call stays open until its response is taken.
    EXPECT_FALSE(table.GetAcknowledgement(1));
    auto answer = table.GetResponse(1);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(static_cast<Brotocol::RPCInt&>(*answer).m_Value, 2);
    EXPECT_EQ(table.GetResponse(1), nullptr);
    EXPECT_FALSE(table.IsOutstanding(1));
    EXPECT_FALSE(table.StoreResponse(1, std::make_unique<Brotocol::RPCInt>(3)));
    EXPECT_FALSE(table.StoreAcknowledgement(1));

    // A failed call's null answer counts as a response.
    EXPECT_TRUE(table.StoreResponse(2, nullptr));
    // GetResponse gives nullptr both for a stored null and for no response, so only HasResponse,
    // asked before the take, tells them apart.
    EXPECT_TRUE(table.HasResponse(2));
    EXPECT_EQ(table.GetResponse(2), nullptr);
    EXPECT_EQ(table.GetOutstandingCount(), 0u);
}

TEST(RPCCallTableTest, ClosedAndClearedCallsDropTheirEntries)
{
    RPCCallTable table;
    table.Open(4);
    table.Open(5);
    table.StoreAcknowledgement(4);
    table.StoreResponse(4, std::make_unique<Brotocol::RPCVoid>());
    table.Close(4);
    EXPECT_FALSE(table.HasAcknowledgement(4));
    EXPECT_FALSE(table.HasResponse(4));
    EXPECT_FALSE(table.StoreAcknowledgement(4));
    // Closing call 4 leaves call 5 open, and it can still store a response until Clear drops both.
    EXPECT_TRUE(table.IsOutstanding(5));
    table.StoreResponse(5, std::make_unique<Brotocol::RPCVoid>());
    table.Clear();
    EXPECT_EQ(table.GetOutstandingCount(), 0u);
    EXPECT_FALSE(table.HasResponse(5));
}
} // namespace
