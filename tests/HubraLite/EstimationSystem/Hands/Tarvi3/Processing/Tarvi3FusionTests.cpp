/*
 * Checks the steps that fuse flex sensors and IMUs into finger bends, spreads and corrections. The
 * tests go from raw counters to stale flags, from those to IMU trust, then to merged bends, finger
 * spread and fingertip corrections. Each step gets hand-made inputs rather than the output of the
 * step before, so a failure points at one function. State that lasts between frames, such as
 * trust, scales and corrections, belongs to the caller and is updated in place; the tests seed it
 * and compare it after the call. The last part holds a z-axis turn to the exact bits of the
 * general Euler conversion.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/AxisTurns.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3Hand.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"

namespace Tarvi3FusionTests
{
namespace
{
namespace Fusion = HubraLite::EstimationSystem::Hands::Processing::Tarvi3Fusion;
namespace Processing = HubraLite::EstimationSystem::Hands::Processing;
using HubraLite::Definitions::Tarvi3GloveRaw;
using KalvoTest::VecNear;

// NaN compares unequal to everything, itself included, so results that may be NaN are checked with
// std::isnan, not EXPECT_EQ.
const float s_NaN = std::numeric_limits<float>::quiet_NaN();
const float s_Inf = std::numeric_limits<float>::infinity();

struct TwistCase
{
    std::string name;
    float twist;
    float expected;
};

class PinkyTwistTest : public ::testing::TestWithParam<TwistCase>
{
};

// The metacarpal twist is UnityEuler(-t, t, -t); the pinky follows with t,
// limited to 10 degrees. A small positive twist stays small (its x angle is
// read as a signed angle, not as a value near 360).
TEST_P(PinkyTwistTest, FollowsTheSignedTwistAngle)
{
    const TwistCase& c = GetParam();
    const glm::quat twist = glm::UnityEuler(-c.twist, c.twist, -c.twist);
    // For a twist of 0.3 the x angle is -0.3. Read as 359.7 it would run into the 10 degree limit
    // instead of giving 0.3. The tolerance leaves room for rounding on the way through the
    // quaternion.
    EXPECT_NEAR(Fusion::PinkyTwistAngle(twist, 10.0f), c.expected, 1e-3f);
}

INSTANTIATE_TEST_SUITE_P(Twists, PinkyTwistTest,
                         ::testing::Values(TwistCase{"None", 0.0f, 0.0f}, TwistCase{"SmallPositive", 0.3f, 0.3f},
                                           TwistCase{"SmallNegative", -0.3f, -0.3f},
                                           TwistCase{"LimitedPositive", 30.0f, 10.0f},
                                           TwistCase{"LimitedNegative", -30.0f, -10.0f}),
                         [](const ::testing::TestParamInfo<TwistCase>& info) { return info.param.name; });

TEST(Tarvi3FusionTest, SanitizeFlex)
{
    // A usable reading must come back unchanged, hence the exact comparison. NaN has no direction
    // to clamp to and takes the second argument instead, while infinite or huge values keep their
    // sign and stop at the limit.
    EXPECT_EQ(Fusion::SanitizeFlex(0.4f, 0.1f), 0.4f);
    EXPECT_EQ(Fusion::SanitizeFlex(s_NaN, 0.1f), 0.1f);
    EXPECT_EQ(Fusion::SanitizeFlex(s_Inf, 0.1f), Fusion::s_FlexLimit);
    EXPECT_EQ(Fusion::SanitizeFlex(-1e30f, 0.1f), -Fusion::s_FlexLimit);
}

// ---- Stale counters -----------------------------------------------------

struct StaleCase
{
    std::string name;
    // Entry 0 is the thumb, 1 to 4 are the other fingers and 5 is the hand; the counters and flags
    // use the same order.
    Tarvi3GloveRaw::SameIMUArray raw;
    bool ignoreThumb;
    bool ignoreFinger;
    Fusion::ImuCounters counters;
    // Kept apart from the counters because a clamped counter does not tell the two states apart:
    // 400 is fresh when read as 400, but stale when it was cut down from 401 or set by an ignore
    // switch.
    Fusion::ImuFlags stale;
};

class StaleFlagsTest : public ::testing::TestWithParam<StaleCase>
{
};

TEST_P(StaleFlagsTest, ClampsCountersAndFlagsStaleImus)
{
    const StaleCase& c = GetParam();
    Fusion::ImuCounters counters{};
    Fusion::ImuFlags stale{};
    Fusion::UpdateStaleFlags(c.raw, c.ignoreThumb, c.ignoreFinger, counters, stale);
    EXPECT_EQ(counters, c.counters);
    EXPECT_EQ(stale, c.stale);
}

// The limit itself still counts as fresh: 400 passes and 401 does not. The value 4000000000 lies
// above the range of a signed 32-bit integer, so a comparison after a signed conversion could see
// a negative number and take the IMU for fresh.
INSTANTIATE_TEST_SUITE_P(
    Counters, StaleFlagsTest,
    ::testing::Values(
        StaleCase{"Fresh", {0, 1, 2, 3, 4, 5}, false, false, {0, 1, 2, 3, 4, 5}, {}},
        StaleCase{"AtTheLimit", {400, 400, 400, 400, 400, 400}, false, false, {400, 400, 400, 400, 400, 400}, {}},
        StaleCase{"AboveTheLimit",
                  {401, 0, 4000000000u, 0, 0, 401},
                  false,
                  false,
                  {400, 0, 400, 0, 0, 400},
                  {true, false, true, false, false, true}},
        StaleCase{"IgnoreThumb", {0, 0, 0, 0, 0, 0}, true, false, {400, 0, 0, 0, 0, 0}, {true}},
        StaleCase{"IgnoreFingers",
                  {0, 0, 0, 0, 0, 0},
                  false,
                  true,
                  {0, 400, 400, 400, 400, 0},
                  {false, true, true, true, true, false}},
        // The hand IMU is never ignored.
        StaleCase{"IgnoreBoth",
                  {0, 0, 0, 0, 0, 7},
                  true,
                  true,
                  {400, 400, 400, 400, 400, 7},
                  {true, true, true, true, true, false}}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

// ---- Trust ----------------------------------------------------------------

struct TrustCase
{
    std::string name;
    // Euler angles in degrees per finger. The bend is in z, and a forward bend is negative.
    Fusion::FingerVectors euler;
    Fusion::ImuFlags stale;
    Fusion::ImuCounters counters;
    // The agreement of the weakest candidate, or a negative value when no
    // finger is a candidate.
    float agreement;
};

class ImuTrustTest : public ::testing::TestWithParam<TrustCase>
{
};

TEST_P(ImuTrustTest, MovesTowardsTheWeakestAgreement)
{
    const TrustCase& c = GetParam();
    const Fusion::FlexArray flex{};
    // A start between 0 and 1 lets a case show movement either way: full agreement gives 0.51, no
    // freshness gives 0.49.
    const Fusion::FingerFloats before{0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    Fusion::FingerFloats trust = before;
    const bool updated = Fusion::UpdateImuTrust(true, c.euler, flex, c.stale, c.counters, trust);
    if (c.agreement < 0.0f)
    {
        EXPECT_FALSE(updated);
        // With no candidate the trust must hold exactly, without even the usual 2 percent decay.
        EXPECT_EQ(trust, before);
        return;
    }
    EXPECT_TRUE(updated);
    // Freshness falls linearly with the counter: 0 gives 1, 200 gives 0.5 and 400 gives 0.
    auto fresh = [&c](size_t k) { return 1.0f - static_cast<float>(c.counters[k]) / 400.0f; };
    // 0.49 is 0.98 of the starting 0.5, and the remaining 0.02 weighs the new target. The thumb
    // takes four times the agreement, capped at 1, so it loses trust only once the agreement drops
    // below 0.25.
    EXPECT_NEAR(trust[0], 0.49f + 0.02f * fresh(0) * std::min(1.0f, 4.0f * c.agreement), 1e-6f);
    for (size_t k = 1; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_NEAR(trust[k], 0.49f + 0.02f * fresh(k) * c.agreement, 1e-6f);
    }
}

// ((1 - 20/90) * 1.2)^2: an IMU 20 degrees ahead of a straight finger.
const float s_Agreement20 = (1.0f - 20.0f / 90.0f) * 1.2f * (1.0f - 20.0f / 90.0f) * 1.2f;

// An IMU 20 degrees off a straight finger gives 0.9333 squared, about 0.871. The fingers then move
// to 0.49 + 0.02 * 0.871 = 0.5074, while the thumb's capped target still takes it to 0.51. In the
// last case the thumb is fresh and yet nothing is updated, so the thumb alone does not count as a
// candidate.
INSTANTIATE_TEST_SUITE_P(
    Trust, ImuTrustTest,
    ::testing::Values(
        TrustCase{"FullAgreement", {}, {}, {}, 1.0f},
        // A stale IMU does not vote and loses its trust (counter 400).
        TrustCase{"StaleFingerDecays", {}, {false, false, true}, {0, 0, 400, 0, 0, 0}, 1.0f},
        TrustCase{"HalfFreshCounter", {}, {}, {0, 200, 0, 0, 0, 0}, 1.0f},
        TrustCase{"WeakestVotes", {glm::vec3(0), glm::vec3(0, 0, -20)}, {}, {}, s_Agreement20},
        // A bend the wrong way (overstretched) leaves only fingers bent
        // further than 15 degrees as candidates.
        TrustCase{"OverstretchedExcludesStraight", {glm::vec3(0), glm::vec3(0, 0, 20)}, {}, {}, s_Agreement20},
        TrustCase{"AllFingersStaleHold", {}, {false, true, true, true, true}, {0, 400, 400, 400, 400, 0}, -1.0f}),
    [](const ::testing::TestParamInfo<TrustCase>& info) { return info.param.name; });

TEST(Tarvi3FusionTest, CompensatedTrustFallsAsTheFingerBends)
{
    const Fusion::FingerVectors zero{};
    Fusion::FlexArray flex{};
    const float values[] = {0.0f, 0.25f, 0.5f, 1.0f, 0.5f};
    for (size_t k = 0; k < 5; ++k)
    {
        // Each finger has two flex values, the first joint at 2k and the second at 2k + 1; the
        // first one drives this test.
        flex[2 * k] = values[k];
    }
    // The last finger has the same flex as the middle one, which would give 0.7. Its counter of
    // 400 must bring that down to 0.
    const Fusion::ImuCounters counters{0, 0, 0, 0, 400, 0};
    Fusion::FingerFloats trust{};
    Fusion::CompensatedImuTrust(true, zero, flex, counters, trust);
    for (size_t k = 0; k < 5; ++k)
    {
        SCOPED_TRACE(k);
        const float f = values[k];
        // A flex of 0.25 gives 0.75 + 0.25 * 0.7 = 0.925, and 0.5 gives 0.5 + 0.5 * 0.4 = 0.7. At
        // 1 the inner term would be -0.2, so the max keeps the trust from going negative.
        const float expected = ((1.0f - f) + f * std::max(0.0f, 1.0f - 1.2f * f)) * (k == 4 ? 0.0f : 1.0f);
        EXPECT_NEAR(trust[k], expected, 1e-6f);
    }
    EXPECT_FLOAT_EQ(trust[0], 1.0f);
    EXPECT_GT(trust[1], trust[2]);
    EXPECT_GT(trust[2], trust[3]);
}

// ---- Merge -----------------------------------------------------------------

struct MergeCase
{
    std::string name;
    Fusion::FingerMergeInput input;
    // The scales carry over from frame to frame. The merged values are results and are replaced:
    // the flat case starts them at 0.3 and expects 0.
    Fusion::FingerMergeState before;
    Fusion::FingerMergeState after;
};

class MergeFingerTest : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(MergeFingerTest, MergesFlexAndImuAndAdaptsScales)
{
    const MergeCase& c = GetParam();
    Fusion::FingerMergeState state = c.before;
    Fusion::MergeFinger(c.input, state);
    // A second-scale step is about 0.0001 per call, so the tolerance has to stay well below that
    // for growth and shrinkage to show.
    EXPECT_NEAR(state.firstScale, c.after.firstScale, 1e-6f);
    EXPECT_NEAR(state.secondScale, c.after.secondScale, 1e-6f);
    EXPECT_NEAR(state.mergedFirst, c.after.mergedFirst, 1e-6f);
    EXPECT_NEAR(state.mergedSecond, c.after.mergedSecond, 1e-6f);
}

Fusion::FingerMergeInput Input(size_t finger, float imuBend, float first, float second, bool stale, float trust)
{
    Fusion::FingerMergeInput input;
    input.finger = finger;
    input.imuBend = imuBend;
    input.firstFlex = first;
    input.secondFlex = second;
    input.stale = stale;
    input.compensatedTrust = trust;
    return input;
}

// The aggregate is filled by position and all four members are floats, so reordering the struct's
// fields would still compile but swap the values.
Fusion::FingerMergeState State(float firstScale, float secondScale, float mergedFirst, float mergedSecond)
{
    return Fusion::FingerMergeState{firstScale, secondScale, mergedFirst, mergedSecond};
}

// The second joint is merged with the scale from before the call. In the growing case the scale
// ends at 1.00005, yet the merged value is 0.5, not 0.500025. In the shrinking case 0.9 * 1.5 =
// 1.35 is limited to 1. The second scale stays between 1 and 2, which is why the cases that start
// at a bound expect no change.
INSTANTIATE_TEST_SUITE_P(
    Merge, MergeFingerTest,
    ::testing::Values(
        MergeCase{"Flat", Input(2, 0, 0, 0, false, 1), State(1, 1, 0.3f, 0.3f), State(1, 1, 0, 0)},
        MergeCase{"IndexBias", Input(1, 0, 0, 0, false, 1), State(1, 1, 0, 0), State(1, 1, 0.1f, 0)},
        // A stale IMU hands the joint to the scaled flex value: 1.2 * 0.5.
        MergeCase{"StaleUsesFlex", Input(2, 0, 0.5f, 0.3f, true, 0), State(1, 1, 0, 0), State(1, 1, 0.6f, 0.3f)},
        // Flex above 1 after the gain: the scales cannot leave 1, the flex
        // share is half.
        MergeCase{"Fist", Input(3, 0, 1, 1, false, 0), State(1, 1, 0, 0), State(1, 1, 0.5f, 1)},
        // No flex but a trusted IMU bend: the ratio's limit caps the scale at 2.
        MergeCase{"ImuBendWithoutFlex", Input(2, 0.5f, 0, 0, false, 0.8f), State(1, 1, 0, 0),
                  State(2, 1, 0.5f * 0.8f + 0.2f * 0.5f, 0)},
        MergeCase{"ImuBentBackWithoutFlex", Input(2, -0.5f, 0, 0, false, 0.8f), State(1, 1, 0, 0),
                  State(1, 1, -0.5f, 0)},
        MergeCase{"SecondScaleGrows", Input(2, 0, 0, 0.5f, false, 0.9f), State(1, 1, 0, 0),
                  State(1, 1 + 0.5f * 0.0001f, 0, 0.5f)},
        MergeCase{"SecondScaleStaysBelowTwo", Input(2, 0, 0, 0.3f, false, 0.9f), State(1, 2, 0, 0),
                  State(1, 2, 0, 0.6f)},
        MergeCase{"SecondScaleShrinks", Input(2, 0, 0, 0.9f, false, 0), State(1, 1.5f, 0, 0),
                  State(1, 1.5f - 1.5f * 0.0001f, 0, 1)},
        MergeCase{"SecondScaleStaysAboveOne", Input(2, 0, 0, 0.9f, false, 0), State(1, 1, 0, 0), State(1, 1, 0, 0.9f)},
        // The thumb's scale never grows from trust.
        MergeCase{"ThumbNeverTrusted", Input(0, 0, 0, 0.5f, false, 0.9f), State(1, 1, 0, 0),
                  State(1, 1, 0, 0.5f)}),
    [](const ::testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

TEST(Tarvi3FusionTest, ImuBendIsLimitedAndNeverNaN)
{
    // The bend is the angle divided by the full range: 45 / 90 = 0.5, and a negative range flips
    // the sign. 400 / 90 is about 4.4 and stops at 1, and NaN becomes 0 so that it cannot reach
    // the scales kept between frames.
    EXPECT_FLOAT_EQ(Fusion::ImuBend(45.0f, 90.0f), 0.5f);
    EXPECT_FLOAT_EQ(Fusion::ImuBend(45.0f, -90.0f), -0.5f);
    EXPECT_FLOAT_EQ(Fusion::ImuBend(400.0f, 90.0f), 1.0f);
    EXPECT_FLOAT_EQ(Fusion::ImuBend(s_NaN, 90.0f), 0.0f);
}

// ---- Spread ------------------------------------------------------------------

TEST(Tarvi3FusionTest, SpreadFromOffsetsWithoutImu)
{
    struct Case
    {
        const char* name;
        float offset;
        float trust;
        float merged;
        float expected;
    };
    // The spread is minus offset * trust * (1 - merged). The 20 degree limit applies to the
    // product, not to the offset: 30 * 0.5 * 0.8 gives -12, where an offset cut to 20 first would
    // give -8. The merged bend is held between 0 and 1; otherwise 1.5 would turn the spread
    // positive and -0.5 would enlarge it to -18.75.
    const Case cases[] = {
        {"index and middle", 0.0f, 1.0f, 0.0f, 0.0f},
        {"right ring", 5.0f, 0.8f, 0.25f, -5.0f * 0.8f * 0.75f},
        {"left ring", 10.0f, 0.8f, 0.25f, -10.0f * 0.8f * 0.75f},
        {"pinky limited", 25.0f, 1.0f, 0.0f, -20.0f},
        {"left pinky half", 30.0f, 0.5f, 0.2f, -30.0f * 0.5f * 0.8f},
        {"bent beyond full", 25.0f, 1.0f, 1.5f, 0.0f},
        {"overstretched", 25.0f, 0.5f, -0.5f, -12.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Fusion::FingerSpread(0.0f, c.offset, c.trust, c.merged), c.expected, 1e-5f);
    }
}

// Knuckles 3 cm apart along z, second joints 5 cm ahead along x.
void SpreadHand(Fusion::FingerVectors& bone0, Fusion::FingerVectors& bone2)
{
    for (size_t k = 0; k < 5; ++k)
    {
        bone0[k] = glm::vec3(0.0f, 0.0f, 0.03f * static_cast<float>(k));
        bone2[k] = bone0[k] + glm::vec3(0.05f, 0.0f, 0.0f);
    }
}

// Distance between the second joints of neighbours i and i + 1: the knuckle distance plus the
// sideways shift of each bone, length times sine of its spread. A positive spread moves a finger
// towards the next one, so the first finger's share is subtracted.
float Gap(const Fusion::FingerVectors& bone0, const Fusion::FingerVectors& bone2, float spreadI, float spreadJ,
          size_t i)
{
    return glm::length(bone0[i + 1] - bone0[i]) +
           glm::length(bone2[i + 1] - bone0[i + 1]) * std::sin(glm::radians(spreadJ)) -
           glm::length(bone2[i] - bone0[i]) * std::sin(glm::radians(spreadI));
}

TEST(Tarvi3FusionTest, ClosingFingersShareTheShortfall)
{
    Fusion::FingerVectors bone0;
    Fusion::FingerVectors bone2;
    SpreadHand(bone0, bone2);
    // Ring and pinky lean towards each other: 0.03 - 0.05 * sin(20) - 0.05 * sin(10) leaves about
    // 4.2 mm, under the 10 mm minimum.
    const Fusion::FingerFloats spreads{0.0f, 0.0f, 0.0f, 10.0f, -20.0f};
    const float gap = Gap(bone0, bone2, spreads[3], spreads[4], 3);
    // Guards the setup: an open pair would take the decay path, and the checks below would no
    // longer concern the shortfall.
    ASSERT_LT(gap, 0.01f);
    Fusion::FingerFloats corrections{};
    Fusion::SpreadIntersectionOffsets(bone0, bone2, spreads, corrections);

    // Corrections are subtracted from the spreads. The ring goes from 10 to about 6.65 degrees and
    // the pinky from -20 to about -16.5.
    const float ring = spreads[3] - corrections[3];
    const float pinky = spreads[4] - corrections[4];
    // The applied spreads open the pair exactly to the minimum gap, each
    // finger moving its joint by half of the shortfall.
    EXPECT_NEAR(Gap(bone0, bone2, ring, pinky, 3), 0.01f, 1e-5f);
    // The shortfall is split in distance, not in angle. Each joint moves about 2.9 mm, but the two
    // angles change by slightly different amounts because the sine is not linear.
    const float halfShortfall = (0.01f - gap) * 0.5f;
    EXPECT_NEAR(0.05f * (std::sin(glm::radians(spreads[3])) - std::sin(glm::radians(ring))), halfShortfall, 1e-5f);
    EXPECT_NEAR(0.05f * (std::sin(glm::radians(pinky)) - std::sin(glm::radians(spreads[4]))), halfShortfall, 1e-5f);
    EXPECT_EQ(corrections[0], 0.0f);
    EXPECT_EQ(corrections[1], 0.0f);
    EXPECT_EQ(corrections[2], 0.0f);
}

TEST(Tarvi3FusionTest, OpenPairsDecayTheirCorrections)
{
    Fusion::FingerVectors bone0;
    Fusion::FingerVectors bone2;
    SpreadHand(bone0, bone2);
    // With zero spreads the pairs keep their 3 cm knuckle distance, so this call only decays: 2
    // becomes 1.98 at the outer fingers and 1.9602 at the inner ones.
    Fusion::FingerFloats corrections{2.0f, 2.0f, 2.0f, 2.0f, 2.0f};
    Fusion::SpreadIntersectionOffsets(bone0, bone2, Fusion::FingerFloats{}, corrections);
    // Every pair decays both of its fingers, so the inner fingers, which
    // belong to two pairs, decay twice per frame.
    EXPECT_FLOAT_EQ(corrections[0], 2.0f * 0.99f);
    EXPECT_FLOAT_EQ(corrections[1], 2.0f * 0.99f * 0.99f);
    EXPECT_FLOAT_EQ(corrections[3], 2.0f * 0.99f * 0.99f);
    EXPECT_FLOAT_EQ(corrections[4], 2.0f * 0.99f);
}

TEST(Tarvi3FusionTest, UnsolvableSpreadGeometryGivesNoCorrection)
{
    struct Case
    {
        const char* name;
        float boneLength;
        float knuckleGap;
    };
    const Case cases[] = {
        {"zero bone length", 0.0f, 0.0f},
        // A 10 mm shortfall split over 1 mm bones: no angle has that sine.
        {"sine beyond one", 0.001f, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fusion::FingerVectors bone0;
        Fusion::FingerVectors bone2;
        for (size_t k = 0; k < 5; ++k)
        {
            bone0[k] = glm::vec3(0.0f, 0.0f, c.knuckleGap * static_cast<float>(k));
            bone2[k] = bone0[k] + glm::vec3(c.boneLength, 0.0f, 0.0f);
        }
        // Starting from 3 tells the outcomes apart: decay would leave 2.97 or less and an
        // impossible arcsine NaN, while the required result is exactly 0.
        Fusion::FingerFloats corrections{3.0f, 3.0f, 3.0f, 3.0f, 3.0f};
        Fusion::SpreadIntersectionOffsets(bone0, bone2, Fusion::FingerFloats{}, corrections);
        for (float correction : corrections)
        {
            EXPECT_EQ(correction, 0.0f);
        }
    }
}

// ---- Fingertip corrections ------------------------------------------------------

// The thumb tip at the origin with its base 6 cm behind, and the fingertips
// on a circle of the given radius around the thumb tip.
void Tips(float distance, Fusion::FingerVectors& bone0, Fusion::FingerVectors& tips)
{
    // The other knuckles stay at the origin, where the thumb tip is too; just the thumb base is
    // set apart.
    bone0 = Fusion::FingerVectors{};
    bone0[0] = glm::vec3(-0.06f, -0.02f, 0.01f);
    tips[0] = glm::vec3(0.0f);
    for (size_t k = 1; k < 5; ++k)
    {
        const float angle = 0.4f * static_cast<float>(k);
        tips[k] = distance * glm::vec3(std::cos(angle), 0.0f, std::sin(angle));
    }
}

TEST(Tarvi3FusionTest, FarTipsRelaxTheCorrections)
{
    Fusion::FingerVectors bone0;
    Fusion::FingerVectors tips;
    Tips(0.2f, bone0, tips);
    Fusion::FingerFloats corrections{0.0f, 10.0f, -20.0f, 30.0f, 40.0f};
    glm::vec3 wrist(0.0f, 5.0f, -5.0f);
    const Fusion::FlexArray merged{};
    Fusion::FingerTipCorrections(bone0, tips, merged, 1.0f, corrections, wrist);
    EXPECT_EQ(corrections[0], 0.0f);
    // One frame of relaxation keeps 99.5 percent of a finger correction, 10 to 9.95, and 99
    // percent of the wrist correction, 5 to 4.95, whatever the sign.
    EXPECT_NEAR(corrections[1], 9.95f, 1e-4f);
    EXPECT_NEAR(corrections[2], -19.9f, 1e-4f);
    EXPECT_NEAR(corrections[3], 29.85f, 1e-4f);
    EXPECT_NEAR(corrections[4], 39.8f, 1e-4f);
    EXPECT_TRUE(VecNear(wrist, glm::vec3(0.0f, 4.95f, -4.95f)));
}

TEST(Tarvi3FusionTest, GripScalesTheWristCorrection)
{
    struct Case
    {
        const char* name;
        float meanMerged;
        float factor;
    };
    // The factor is 1 at a mean bend of 0.3, 0.5 at 0.5 and 0 from 0.7 on. It multiplies the
    // relaxed value, so a half grip turns 10 into 9.9 * 0.5 = 4.95, and a full grip clears the
    // correction within one frame.
    const Case cases[] = {{"open", 0.3f, 1.0f}, {"half", 0.5f, 0.5f}, {"grip", 0.7f, 0.0f}, {"fist", 1.0f, 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Fusion::FingerVectors bone0;
        Fusion::FingerVectors tips;
        Tips(0.2f, bone0, tips);
        Fusion::FingerFloats corrections{};
        glm::vec3 wrist(0.0f, 10.0f, 10.0f);
        Fusion::FlexArray merged;
        // Filling the array with one value gives that mean whichever entries the function
        // averages.
        merged.fill(c.meanMerged);
        Fusion::FingerTipCorrections(bone0, tips, merged, 1.0f, corrections, wrist);
        EXPECT_NEAR(wrist.y, 9.9f * c.factor, 1e-4f);
        EXPECT_NEAR(wrist.z, 9.9f * c.factor, 1e-4f);
    }
}

TEST(Tarvi3FusionTest, EquallyNearTipsLeaveTheWristCorrectionAsItIs)
{
    Fusion::FingerVectors bone0;
    Fusion::FingerVectors tips;
    Tips(0.01f, bone0, tips);
    // Exactly the same distance for every tip: along the axes.
    tips[1] = glm::vec3(0.01f, 0.0f, 0.0f);
    tips[2] = glm::vec3(-0.01f, 0.0f, 0.0f);
    tips[3] = glm::vec3(0.0f, 0.0f, 0.01f);
    tips[4] = glm::vec3(0.0f, 0.0f, -0.01f);
    Fusion::FingerFloats corrections{0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    glm::vec3 wrist(0.0f, 3.0f, -2.0f);
    const Fusion::FlexArray merged{};
    // Ten frames make slow drift visible: the relaxation used for far tips would take 3 down to
    // about 2.71.
    for (int frame = 0; frame < 10; ++frame)
    {
        Fusion::FingerTipCorrections(bone0, tips, merged, -1.0f, corrections, wrist);
    }
    EXPECT_TRUE(VecNear(wrist, glm::vec3(0.0f, 3.0f, -2.0f)));
    for (float correction : corrections)
    {
        // With equal distances, a weight built from their differences could become 0 / 0; a NaN
        // here would also persist into later frames.
        EXPECT_TRUE(std::isfinite(correction));
    }
    // Touching tips do pull the fingers' corrections.
    EXPECT_NE(corrections[1], 1.0f);
}

TEST(Tarvi3FusionTest, ANearTipPullsTheWristCorrection)
{
    Fusion::FingerVectors bone0;
    Fusion::FingerVectors tips;
    Tips(0.2f, bone0, tips);
    // About 11 mm from the thumb tip, while the other three stay 20 cm away, so the distances now
    // differ and the wrist has a direction to move in.
    tips[2] = glm::vec3(0.005f, 0.01f, 0.0f);
    Fusion::FingerFloats corrections{};
    glm::vec3 wrist(0.0f);
    const Fusion::FlexArray merged{};
    Fusion::FingerTipCorrections(bone0, tips, merged, 1.0f, corrections, wrist);
    EXPECT_NE(wrist.y, 0.0f);
    EXPECT_NE(wrist.z, 0.0f);
    // The wrist is corrected about y and z alone, so x must stay exactly zero.
    EXPECT_EQ(wrist.x, 0.0f);
    EXPECT_TRUE(KalvoTest::IsFinite(wrist));
}
} // namespace

namespace
{
// A byte comparison tells 0.0 from -0.0, which operator== treats as equal.
bool SameBits(const glm::quat& a, const glm::quat& b)
{
    return std::memcmp(&a, &b, sizeof(glm::quat)) == 0;
}
} // namespace

TEST(Tarvi3TurnAboutZ, IsUnityEulerAboutZBitForBit)
{
    // Covers both zeros, tiny angles, quarter and half turns, more than one full turn and a value
    // near the float maximum, where a shortcut is most likely to differ in sign or rounding.
    std::vector<float> angles{0.0f, -0.0f, 1e-30f, -1e-7f, 0.5f, -33.3f, 89.99f, 90.0f, -90.0f, 179.9f, 180.0f,
                              -180.0f, 270.0f, 359.0f, -720.5f, 1e6f, -3.4e38f};
    // Adds 4001 evenly spaced angles from -274 to 274 degrees.
    for (int i = -2000; i <= 2000; ++i)
    {
        angles.push_back(static_cast<float>(i) * 0.137f);
    }
    for (const float angle : angles)
    {
        const glm::quat expected = glm::UnityEuler(0.0f, 0.0f, angle);
        EXPECT_TRUE(SameBits(Processing::TurnAboutZ(angle), expected)) << angle;
    }
    for (const float angle : {s_NaN, s_Inf, -s_Inf})
    {
        const glm::quat turned = Processing::TurnAboutZ(angle);
        const glm::quat expected = glm::UnityEuler(0.0f, 0.0f, angle);
        for (int c = 0; c < 4; ++c)
        {
            // The sign and payload bits of a NaN may differ between equivalent calculations, so
            // non-finite angles are held to the same NaN components instead of the same bits.
            EXPECT_EQ(std::isnan(turned[c]), std::isnan(expected[c])) << angle << " component " << c;
        }
    }
}
} // namespace Tarvi3FusionTests
