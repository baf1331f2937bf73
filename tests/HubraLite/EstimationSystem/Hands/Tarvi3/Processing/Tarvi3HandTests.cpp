/*
 * Feeds hand-made glove samples to Tarvi3Hand and checks the numbers and rotations that come out.
 * Two tests run on a null hand, since flex filtering and stale flags can be observed without a
 * skeleton; the others pose a built-in hand model and read back its nodes or the fusion's getters.
 * The fusion carries state from frame to frame (filter windows, IMU trust), so expected values
 * depend on how many samples went in before and in what order. For that reason each test builds
 * its own fusion and starts from fresh state. The closing test replaces exact values with
 * invariants: finite state and unit-length rotations under random extreme input.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3Hand.h"

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Node.h"
#include "Math/Math.h"
#include "tests/HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3TestHand.h"
#include "tests/Math/GlmTestUtilities.h"

namespace Tarvi3HandTests
{
namespace
{
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::EstimationSystem::Hands::Processing::Tarvi3Hand;
using KalvoTest::BuiltInHand;
using KalvoTest::UniformSample;

// Becomes the suffix of the generated test name, where GoogleTest accepts only letters, digits and
// underscores and needs a distinct result per parameter.
std::string SideName(const ::testing::TestParamInfo<Side>& info)
{
    return info.param == Side::Left ? "Left" : "Right";
}

// ---- Flex stage ---------------------------------------------------------------

TEST(Tarvi3HandFlexTest, BlendsTowardsDeviatingSamplesAndRestartsOnJumps)
{
    // The steps form one sequence through a single channel, so reordering them changes the
    // results. For 0.6 the window median is 0.5, giving 0.5 + 0.5 * (0.6 - 0.5) = 0.55. The last
    // step shows that the window was really restarted: 0.15 comes back unchanged rather than
    // blended half way from 0.1, which would give 0.125.
    struct Step
    {
        float sample;
        float expected;
    };
    // Five steady samples, then a deviation of 0.1 (half way to the raw value:
    // median 0.5), a jump of 0.4 (taken as it is, filter restarted) and a
    // sample that starts the fresh window.
    const std::vector<Step> steps = {{0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                     {0.6f, 0.55f}, {0.9f, 0.9f}, {0.1f, 0.1f}, {0.15f, 0.15f}};
    Tarvi3Hand fusion(Side::Right, nullptr);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_NEAR(fusion.ApplyFlexFiltering(3, steps[i].sample), steps[i].expected, 1e-6f);
    }
    // Channels are independent, and one past the last passes through.
    EXPECT_FLOAT_EQ(fusion.ApplyFlexFiltering(4, 0.7f), 0.7f);
    // Valid channels are 0 to 9, so 10 is the first index without a filter of its own.
    EXPECT_FLOAT_EQ(fusion.ApplyFlexFiltering(10, 0.3f), 0.3f);
}

// ---- Trust and stale IMUs over frames -------------------------------------------

enum class Expect
{
    // One frame closes 2% of the gap to 1: t becomes 1 - 0.98 * (1 - t).
    Build,
    // One frame multiplies the trust by 0.98.
    Decay,
    // Trust is left untouched, which differs from decay: lacking evidence does not count against
    // the IMU.
    Hold,
};

struct StaleRunCase
{
    std::string name;
    // One counter per IMU, six in total, with the thumb at 0 and the fingers at 1 to 4. The last
    // has no matching entry in the five trust values.
    Tarvi3GloveRaw::SameIMUArray counters;
    bool ignoreThumb;
    bool ignoreFinger;
    // Expected behaviour per digit, thumb first, in the same order as GetImuTrust.
    std::array<Expect, 5> trust;
};

class Tarvi3HandTrustTest : public ::testing::TestWithParam<StaleRunCase>
{
};

// A flat hand whose IMUs all read the identity agrees fully: every trust
// builds as 1 - 0.98^n. Then the case's counters and settings run for 20
// frames.
TEST_P(Tarvi3HandTrustTest, TrustBuildsDecaysOrHolds)
{
    const StaleRunCase& c = GetParam();
    // The fusion gets only a raw pointer to this hand, so the model is declared first and thereby
    // outlives it. The hand stays null when the built-in skeleton fails to load, hence the
    // assertion.
    BuiltInHand model(Side::Right);
    ASSERT_NE(model.hand, nullptr);
    Tarvi3Hand fusion(Side::Right, model.hand.get());
    // UniformSample would not do here: the fusion turns the thumb IMU by the side's offset, so an
    // identity reading would end up rotated away from the other IMUs and the thumb would not agree
    // fully.
    const Tarvi3GloveRaw flat = KalvoTest::AlignedSample(Side::Right, 0.0f);
    // Trust has to be well between 0 and 1 before the cases run, or holding could not be told from
    // decaying or building. After 30 frames it is 1 - 0.98^30, about 0.455; 20 further frames lead
    // to about 0.636 when building and 0.303 when decaying.
    const int warmUp = 30;
    for (int i = 0; i < warmUp; ++i)
    {
        fusion.ApplySensorData(flat, false, false);
    }
    const float built = 1.0f - std::pow(0.98f, static_cast<float>(warmUp));
    for (size_t k = 0; k < 5; ++k)
    {
        // Fatal on purpose, because the expectations below all start from this value.
        ASSERT_NEAR(fusion.GetImuTrust()[k], built, 1e-4f) << k;
    }

    Tarvi3GloveRaw sample = flat;
    for (size_t j = 0; j < 6; ++j)
    {
        sample.SetSameIMUData(j, c.counters[j]);
    }
    const int frames = 20;
    for (int i = 0; i < frames; ++i)
    {
        fusion.ApplySensorData(sample, c.ignoreThumb, c.ignoreFinger);
    }
    const float decay = std::pow(0.98f, static_cast<float>(frames));
    for (size_t k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        const float trust = fusion.GetImuTrust()[k];
        switch (c.trust[k])
        {
        case Expect::Build:
            // The remaining gap to 1 shrinks by 0.98 per frame, so this equals 1 - 0.98^50.
            EXPECT_NEAR(trust, 1.0f - (1.0f - built) * decay, 1e-4f);
            break;
        case Expect::Decay:
            EXPECT_NEAR(trust, built * decay, 1e-4f);
            // These two checks also cover IgnoreThumb, whose counters are all 0: an ignored digit
            // must be reported as stale, with its counter at the limit.
            EXPECT_TRUE(fusion.GetStaleFlags()[k]);
            EXPECT_EQ(fusion.GetSameImuCounters()[k], 400u);
            break;
        case Expect::Hold:
            EXPECT_FLOAT_EQ(trust, built);
            break;
        }
    }
}

// Smallest counter that counts as stale, one above the limit of 400.
constexpr uint32_t s_Stale = 401;

// The last two cases reach the same hold by different routes, one through the setting and one
// through the counters. In both, the thumb is neither ignored nor stale, yet its trust must not
// move either, as it has no finger to be compared with.
INSTANTIATE_TEST_SUITE_P(
    Counters, Tarvi3HandTrustTest,
    ::testing::Values(
        StaleRunCase{"Fresh",
                     {},
                     false,
                     false,
                     {Expect::Build, Expect::Build, Expect::Build, Expect::Build, Expect::Build}},
        StaleRunCase{"StaleMiddleFinger",
                     {0, 0, s_Stale, 0, 0, 0},
                     false,
                     false,
                     {Expect::Build, Expect::Build, Expect::Decay, Expect::Build, Expect::Build}},
        StaleRunCase{"IgnoreThumb",
                     {},
                     true,
                     false,
                     {Expect::Decay, Expect::Build, Expect::Build, Expect::Build, Expect::Build}},
        // No finger IMU left to vote: every trust stays where it is.
        StaleRunCase{"IgnoreFingers",
                     {},
                     false,
                     true,
                     {Expect::Hold, Expect::Hold, Expect::Hold, Expect::Hold, Expect::Hold}},
        StaleRunCase{"AllFingersStale",
                     {0, s_Stale, s_Stale, s_Stale, s_Stale, 0},
                     false,
                     false,
                     {Expect::Hold, Expect::Hold, Expect::Hold, Expect::Hold, Expect::Hold}}),
    [](const ::testing::TestParamInfo<StaleRunCase>& info) { return info.param.name; });

// Pins the comparison as strictly greater than 400. The stored counter is capped at 400, so it
// reads the same for both fingers and only the flag tells them apart.
TEST(Tarvi3HandStaleTest, ACounterOfTheLimitIsNotStale)
{
    Tarvi3Hand fusion(Side::Right, nullptr);
    Tarvi3GloveRaw sample = UniformSample(0.0f);
    sample.SetSameIMUData(1, 400);
    sample.SetSameIMUData(2, 401);
    fusion.ApplySensorData(sample, false, false);
    EXPECT_FALSE(fusion.GetStaleFlags()[1]);
    EXPECT_TRUE(fusion.GetStaleFlags()[2]);
    EXPECT_EQ(fusion.GetSameImuCounters()[1], 400u);
    EXPECT_EQ(fusion.GetSameImuCounters()[2], 400u);
}

// ---- Side conventions -------------------------------------------------------------

class Tarvi3HandSideTest : public ::testing::TestWithParam<Side>
{
};

// On the first frame the trust is 0, so the thumb's fused rotation is the
// compensated IMU (the identity turned by the side's thumb IMU offset) turned
// by the thumb bend term, whose sign follows the side's bend scale.
TEST_P(Tarvi3HandSideTest, ThumbBendTermFollowsTheSide)
{
    BuiltInHand model(GetParam());
    ASSERT_NE(model.hand, nullptr);
    Tarvi3Hand fusion(GetParam(), model.hand.get());
    const float bendScale = GetParam() == Side::Left ? -90.0f : 90.0f;
    EXPECT_EQ(fusion.GetBendScale(), bendScale);
    EXPECT_EQ(fusion.GetDistalBendScale(), GetParam() == Side::Left ? -110.0f : 110.0f);
    fusion.ApplySensorData(UniformSample(0.4f), false, false);
    const float offset = GetParam() == Side::Left ? Tarvi3Hand::s_ThumbOffsetLeft.z : Tarvi3Hand::s_ThumbOffsetRight.z;
    // With a flex of 0.4 the bend term is 0.5 * 90 * 0.4 = 18 degrees, subtracted from the offset
    // on the right and added on the left, where the scale is negative.
    EXPECT_NEAR(fusion.GetSplitEuler()[0].z, offset - 0.5f * bendScale * 0.4f, 1e-3f);
}

// Without IMU spread the index and middle fingers do not spread and the ring
// and pinky take the side's offsets, scaled by trust and openness.
TEST_P(Tarvi3HandSideTest, FlatHandSpreadsRingAndPinkyBySide)
{
    BuiltInHand model(GetParam());
    ASSERT_NE(model.hand, nullptr);
    Tarvi3Hand fusion(GetParam(), model.hand.get());
    fusion.ApplySensorData(UniformSample(0.0f), false, false);
    // Only the ring offset depends on the side; the pinky expects -20 on both.
    const float ring = GetParam() == Side::Left ? -10.0f : -5.0f;
    const Tarvi3Hand::FingerFloats expected{0.0f, 0.0f, 0.0f, ring, -20.0f};
    for (size_t k = 0; k < 5; ++k)
    {
        EXPECT_NEAR(fusion.GetSpreads()[k], expected[k], 1e-5f) << k;
        EXPECT_TRUE(std::isfinite(fusion.GetAppliedSpreads()[k])) << k;
    }
}

// A zero quaternion from the glove counts as the identity.
TEST_P(Tarvi3HandSideTest, ZeroImuActsAsIdentity)
{
    // Two models are needed because the fusion writes its result into the nodes of its hand. With
    // a shared one the comparison below would check a pose against itself.
    BuiltInHand identityModel(GetParam());
    BuiltInHand zeroModel(GetParam());
    ASSERT_NE(identityModel.hand, nullptr);
    ASSERT_NE(zeroModel.hand, nullptr);
    Tarvi3Hand identity(GetParam(), identityModel.hand.get());
    Tarvi3Hand zero(GetParam(), zeroModel.hand.get());
    const Tarvi3GloveRaw identitySample = UniformSample(0.3f);
    Tarvi3GloveRaw zeroSample = identitySample;
    for (size_t j = 0; j < 6; ++j)
    {
        zeroSample.SetIMUData(j, glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
    }
    // Several frames let a difference in the carried state show up too, not just one in the first
    // pose.
    for (int i = 0; i < 5; ++i)
    {
        identity.ApplySensorData(identitySample, false, false);
        zero.ApplySensorData(zeroSample, false, false);
    }
    const auto& nodes = identityModel.skeleton->GetNodes();
    for (const Node* node : nodes)
    {
        const Node* other = zeroModel.skeleton->GetNode(node->GetID());
        ASSERT_NE(other, nullptr);
        EXPECT_TRUE(KalvoTest::QuatNear(other->GetLocalRotation(), node->GetLocalRotation(), 1e-6f))
            << node->GetName();
    }
    EXPECT_TRUE(KalvoTest::QuatNear(zeroModel.hand->GetImuWristRotation(), identityModel.hand->GetImuWristRotation()));
}

// ---- Robustness -------------------------------------------------------------------

float PickFlex(std::mt19937& random)
{
    static const float s_Extremes[] = {std::numeric_limits<float>::quiet_NaN(),
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(),
                                       1e30f,
                                       -1e30f,
                                       std::numeric_limits<float>::max(),
                                       0.0f,
                                       1.0f};
    // Eight of the ten outcomes index the table above, so its length and the check below must
    // change together. The other two draw an ordinary number that may lie up to 1 outside the 0 to
    // 1 range.
    std::uniform_int_distribution<int> kind(0, 9);
    const int pick = kind(random);
    if (pick < 8)
    {
        return s_Extremes[pick];
    }
    return std::uniform_real_distribution<float>(-1.0f, 2.0f)(random);
}

glm::quat PickImu(std::mt19937& random)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_real_distribution<float> component(-1.0f, 1.0f);
    switch (kind(random))
    {
    case 0:
        return glm::quat(0.0f, 0.0f, 0.0f, 0.0f);
    case 1:
        return glm::quat(nan, 0.0f, nan, 0.0f);
    case 2:
        // Finite components whose squares overflow a float, so a plain length calculation yields
        // infinity.
        return glm::quat(3e38f, -3e38f, 3e38f, 1.0f);
    case 3:
        // Not zero, but its square underflows to 0 in a float, so an exact comparison with the
        // zero quaternion would not catch it.
        return glm::quat(1e-30f, 0.0f, 0.0f, 0.0f);
    // Two of the six kinds land here and give quaternions that are generally not of unit length.
    default:
        return glm::quat(component(random), component(random), component(random), component(random));
    }
}

uint32_t PickCounter(std::mt19937& random)
{
    // Values on both sides of the 400 limit, plus the largest 32-bit value, which would wrap to 0
    // if incremented.
    static const uint32_t s_Counters[] = {0, 1, 399, 400, 401, 4294967295u};
    return s_Counters[std::uniform_int_distribution<int>(0, 5)(random)];
}

TEST_P(Tarvi3HandSideTest, ExtremeInputsNeverLeaveAnUnusableRotation)
{
    BuiltInHand model(GetParam());
    ASSERT_NE(model.hand, nullptr);
    Tarvi3Hand fusion(GetParam(), model.hand.get());
    // Fixed seeds make a failing frame repeatable, though only with the same standard library,
    // because the distributions are not specified bit for bit.
    std::mt19937 random(GetParam() == Side::Left ? 7u : 11u);
    std::uniform_int_distribution<int> coin(0, 1);
    const auto& nodes = model.skeleton->GetNodes();
    // Blocks of 100 frames alternate, beginning with garbage: 0 to 99 garbage, 100 to 199 sane,
    // and so on, 15 blocks of each.
    for (int frame = 0; frame < 3000; ++frame)
    {
        Tarvi3GloveRaw sample;
        // Runs of sane data between the bursts of garbage, so that the
        // fusion also moves through its ordinary states.
        const bool garbage = (frame / 100) % 2 == 0;
        for (size_t i = 0; i < 10; ++i)
        {
            const float sane = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            sample.SetFlexData(i, garbage ? PickFlex(random) : sane);
        }
        for (size_t j = 0; j < 6; ++j)
        {
            // IMU values come from PickImu in both kinds of block; only flex and counters switch
            // to ordinary values.
            sample.SetIMUData(j, PickImu(random));
            sample.SetSameIMUData(j, garbage ? PickCounter(random) : 0u);
        }
        // The ignore settings are drawn anew per frame, so digits drop out and return in the
        // middle of a run.
        fusion.ApplySensorData(sample, coin(random) == 1, coin(random) == 1);

        for (const Node* node : nodes)
        {
            const glm::quat rotation = node->GetLocalRotation();
            ASSERT_TRUE(KalvoTest::IsFinite(rotation)) << "frame " << frame << " node " << node->GetName();
            ASSERT_NEAR(glm::length(rotation), 1.0f, 1e-3f) << "frame " << frame << " node " << node->GetName();
        }
        const glm::quat wrist = model.hand->GetImuWristRotation();
        ASSERT_TRUE(KalvoTest::IsFinite(wrist)) << frame;
        ASSERT_NEAR(glm::length(wrist), 1.0f, 1e-3f) << frame;
        ASSERT_TRUE(std::isfinite(fusion.GetThumbCompensationAngle())) << frame;
        // The state carried to the next frame stays finite as well, so the
        // pose recovers once the data is sane again.
        for (size_t i = 0; i < 10; ++i)
        {
            ASSERT_TRUE(std::isfinite(fusion.GetFilteredFlex()[i])) << frame;
            ASSERT_TRUE(std::isfinite(fusion.GetMergedFlex()[i])) << frame;
            ASSERT_TRUE(std::isfinite(fusion.GetChannelScales()[i])) << frame;
        }
        for (size_t k = 0; k < 5; ++k)
        {
            ASSERT_TRUE(std::isfinite(fusion.GetImuTrust()[k])) << frame;
            ASSERT_TRUE(std::isfinite(fusion.GetAppliedSpreads()[k])) << frame;
            ASSERT_TRUE(std::isfinite(fusion.GetTipCorrections()[k])) << frame;
            ASSERT_TRUE(KalvoTest::IsFinite(fusion.GetSplitEuler()[k])) << frame;
        }
        ASSERT_TRUE(KalvoTest::IsFinite(fusion.GetWristCorrection())) << frame;
    }
}

// Runs every TEST_P of this fixture once per side, including ones added later.
INSTANTIATE_TEST_SUITE_P(Sides, Tarvi3HandSideTest, ::testing::Values(Side::Left, Side::Right), SideName);
} // namespace
} // namespace Tarvi3HandTests
