/*
 * Compares ProxyCast with the plain dynamic_cast it stands in for, including where a view it has
 * kept could be stale. One object serves a whole sequence of calls in each test, because a fresh
 * one would have nothing kept to get wrong.
 */
#include <algorithm>
#include <new>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/RetargetingSystem/ProxyCast.h"

namespace
{
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::FingerProxyData;
using HubraLite::Definitions::HandProxyData;
using HubraLite::Definitions::ProxyDataBase;
using HubraLite::Definitions::ProxyDataChain;
using HubraLite::Definitions::Side;
using HubraLite::RetargetingSystem::ProxyCast;

TEST(ProxyCastTests, GivesWhatTheCastGivesForEachProxyObject)
{
    FingerProxyData finger(ChainType::FingerIndex, Side::Right);
    FingerProxyData other(ChainType::FingerThumb, Side::Right);
    HandProxyData hand(Side::Right);
    ProxyCast<ProxyDataChain> view;
    // Covers a repeat, a change of class and back, another object of the same class, and null
    // between two calls for one object.
    const ProxyDataBase* const sequence[] = {&finger, &finger, &hand, &finger, &other, nullptr, &other};
    for (const ProxyDataBase* proxy : sequence)
    {
        EXPECT_EQ(view.Of(proxy), dynamic_cast<const ProxyDataChain*>(proxy));
    }
}

// A proxy destroyed and another of a different class made at its address:
// the view is taken again, not the one kept for the address.
TEST(ProxyCastTests, TakesTheViewAgainForAnotherClassAtTheSameAddress)
{
    // Sized and aligned for the larger of the two classes, so that either can be built in it.
    alignas(std::max(alignof(FingerProxyData), alignof(HandProxyData)))
        unsigned char storage[std::max(sizeof(FingerProxyData), sizeof(HandProxyData))];
    ProxyCast<ProxyDataChain> view;

    auto* finger = new (storage) FingerProxyData(ChainType::FingerIndex, Side::Left);
    const ProxyDataBase* asBase = finger;
    EXPECT_EQ(view.Of(asBase), static_cast<const ProxyDataChain*>(finger));
    finger->~FingerProxyData();

    auto* hand = new (storage) HandProxyData(Side::Left);
    asBase = hand;
    // Makes sure the base pointer is the storage address itself.
    ASSERT_EQ(static_cast<const void*>(asBase), static_cast<const void*>(storage));
    EXPECT_EQ(view.Of(asBase), nullptr);
    hand->~HandProxyData();
}
} // namespace
