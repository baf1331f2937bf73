/*
 * Checks how flex readings become ring, pinky and twist rotations of the metacarpals, and how
 * these differ between hands. The rest angles are zero here, so expected ring and pinky angles are
 * plain fractions of the limits. The ring is worked out first and handed to the pinky calculation,
 * which builds on it and uses it as a lower bound. The angles and the twist are tested on their
 * own first; the combined rotations are then compared with Unity-style Euler rotations.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/MetacarpalSim.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace MetacarpalSimTests
{
namespace
{
using HubraLite::Definitions::Side;
using HubraLite::EstimationSystem::Hands::Processing::MetacarpalSim;
using KalvoTest::SameRotation;
using KalvoTest::VecNear;
using Flex = MetacarpalSim::FlexArray;

const glm::vec3 s_RingLimits(10.0f, 15.0f, 15.0f);
const glm::vec3 s_PinkyLimits(20.0f, 30.0f, 30.0f);

// Both rest poses are zero, so an expected angle reads directly as a share of the limits; another
// rest pose would invalidate the tables below.
MetacarpalSim MakeSim(Side side)
{
    return MetacarpalSim(glm::vec3(0.0f), s_RingLimits, glm::vec3(0.0f), s_PinkyLimits, side);
}

Flex MakeFlex(std::initializer_list<std::pair<int, float>> values)
{
    // Value initialisation sets unlisted sensors to zero, an open hand. Without the braces the
    // entries not named by a case would be indeterminate.
    Flex flex{};
    for (const auto& value : values)
    {
        flex[static_cast<size_t>(value.first)] = value.second;
    }
    return flex;
}

// Starts from the ring angle, not from rest. With the ring at 5/6 of its limits, x is 8.33 and the
// pinky gets 8.33 + (20 - 8.33) / 3 = 12.22.
glm::vec3 ThirdTowardsLimits(glm::vec3 ring)
{
    return (s_PinkyLimits - ring) / 3.0f + ring;
}

struct MetacarpalCase
{
    std::string name;
    Flex flex;
    glm::vec3 ring;
    glm::vec3 pinky;
};

class MetacarpalSimTest : public ::testing::TestWithParam<MetacarpalCase>
{
};

TEST_P(MetacarpalSimTest, MovesBetweenRestAndLimits)
{
    const MetacarpalCase& c = GetParam();
    const MetacarpalSim sim = MakeSim(Side::Right);
    const glm::vec3 ring = sim.CalcRingMetacarpal(c.flex);
    EXPECT_TRUE(VecNear(ring, c.ring, 1e-4f));
    const glm::vec3 pinky = sim.CalcPinkyMetacarpal(c.flex, ring);
    EXPECT_TRUE(VecNear(pinky, c.pinky, 1e-4f));
    for (int axis = 0; axis < 3; ++axis)
    {
        // Compared per axis, since a length comparison could hide one axis falling below the ring.
        EXPECT_GE(pinky[axis], ring[axis]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flex, MetacarpalSimTest,
    ::testing::Values(
        // Open hand: the ring a third of the way to its limits, the pinky
        // halfway (the nearer of the two bases).
        MetacarpalCase{"Open", Flex{}, s_RingLimits / 3.0f, s_PinkyLimits * 0.5f},
        // A ring far from rest moves the pinky base a third of the way from the
        // ring to the pinky limits.
        MetacarpalCase{"RingBent", MakeFlex({{6, 1.0f}}), s_RingLimits * (5.0f / 6.0f),
                       ThirdTowardsLimits(s_RingLimits * (5.0f / 6.0f))},
        MetacarpalCase{"RingBeyondLimit", MakeFlex({{6, 2.0f}}), s_RingLimits, ThirdTowardsLimits(s_RingLimits)},
        // Bent index and middle fingers pull both back to rest.
        MetacarpalCase{"NeighboursBent", MakeFlex({{2, 1.0f}, {4, 1.0f}}), glm::vec3(0.0f), glm::vec3(0.0f)},
        MetacarpalCase{"PinkyBent", MakeFlex({{8, 1.0f}}), s_RingLimits / 3.0f, s_PinkyLimits}),
    [](const ::testing::TestParamInfo<MetacarpalCase>& info) { return info.param.name; });

TEST(MetacarpalSimPinkyTest, NeverBelowTheRing)
{
    const MetacarpalSim sim = MakeSim(Side::Right);
    const Flex neighboursBent = MakeFlex({{2, 1.0f}, {4, 1.0f}});
    // These flex values alone would put the pinky at rest, 0 degrees, so the 5 expected here can
    // come only from the ring passed in.
    EXPECT_TRUE(VecNear(sim.CalcPinkyMetacarpal(neighboursBent, glm::vec3(5.0f)), glm::vec3(5.0f)));
}

struct TwistCase
{
    std::string name;
    Flex flex;
    float twist;
};

class MetacarpalTwistTest : public ::testing::TestWithParam<TwistCase>
{
};

TEST_P(MetacarpalTwistTest, FollowsIndexMiddleRingAndPinky)
{
    const TwistCase& c = GetParam();
    // The angle is checked before the rotation, so a failure shows whether the gain or the
    // conversion to a quaternion is wrong.
    EXPECT_NEAR(MetacarpalSim::TwistAngle(c.flex), c.twist, 1e-6f);
    const MetacarpalSim::Rotations rotations = MakeSim(Side::Right).CalcMetacarpal(c.flex);
    EXPECT_TRUE(SameRotation(rotations.twist, glm::UnityEuler(-c.twist, c.twist, -c.twist)));
}

// Each expected value is a product of factors. Open gives 0.75 * 0.75 = 0.5625; an index flex of
// 0.5 lifts one factor to 1, giving 0.75, and a ring flex of 0.5 halves the open value to 0.28125.
// For the bent pinky, 0.25 + 0.8 = 1.05 passes 1, so the twist stops at 0 instead of turning
// negative.
INSTANTIATE_TEST_SUITE_P(
    Flex, MetacarpalTwistTest,
    ::testing::Values(TwistCase{"Open", Flex{}, 0.75f * 0.75f},
                      // 0.25 + pinky flex above 1: no twist.
                      TwistCase{"PinkyBent", MakeFlex({{8, 0.8f}}), 0.0f},
                      // Below 0 the pinky term leaves the gain as it is.
                      TwistCase{"PinkyOverstretched", MakeFlex({{8, -0.5f}}), 0.75f},
                      TwistCase{"IndexBent", MakeFlex({{2, 0.5f}}), 1.0f * 0.75f},
                      TwistCase{"MiddleBent", MakeFlex({{4, 1.0f}}), 0.0f},
                      TwistCase{"RingHalf", MakeFlex({{6, 0.5f}}), 0.5625f * 0.5f}),
    [](const ::testing::TestParamInfo<TwistCase>& info) { return info.param.name; });

TEST(MetacarpalSimSideTest, LeftHandMirrorsXAndZ)
{
    const Flex open{};
    const MetacarpalSim::Rotations right = MakeSim(Side::Right).CalcMetacarpal(open);
    const MetacarpalSim::Rotations left = MakeSim(Side::Left).CalcMetacarpal(open);
    const glm::vec3 ring = s_RingLimits / 3.0f;
    const glm::vec3 pinky = s_PinkyLimits * 0.5f;
    EXPECT_TRUE(SameRotation(right.ring, glm::UnityEuler(ring)));
    EXPECT_TRUE(SameRotation(left.ring, glm::UnityEuler(-ring.x, ring.y, -ring.z)));
    EXPECT_TRUE(SameRotation(right.pinky, glm::UnityEuler(pinky)));
    EXPECT_TRUE(SameRotation(left.pinky, glm::UnityEuler(-pinky.x, pinky.y, -pinky.z)));
    // The twist is not mirrored, unlike the ring and pinky, so negating x and z for the left hand
    // must leave it out.
    EXPECT_TRUE(SameRotation(left.twist, right.twist));
}
} // namespace
} // namespace MetacarpalSimTests
