#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/NormalizedHand.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/TarviHand.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::EstimationSystem::Hands::Processing::NormalizedHand;
using HubraLite::EstimationSystem::Hands::Processing::TarviFinger;
using HubraLite::EstimationSystem::Hands::Processing::TarviFingerType;
using HubraLite::EstimationSystem::Hands::Processing::TarviHand;
using KalvoTest::s_Identity;
using KalvoTest::s_X;
using KalvoTest::s_Y;
using KalvoTest::s_Z;
using KalvoTest::Turn;

const float s_NaN = std::numeric_limits<float>::quiet_NaN();
const float s_Inf = std::numeric_limits<float>::infinity();
const glm::quat s_Zero(0.0f, 0.0f, 0.0f, 0.0f);
// A wrist that is neither level nor facing forward, to show that every value
// is measured relative to the wrist IMU.
const glm::quat s_TiltedWrist = Turn(glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)), 35.0f);
constexpr float s_Tolerance = 1e-4f;
constexpr float s_AngleNoise = 1e-3f;

float SideSign(Side side)
{
    return side == Side::Right ? -1.0f : 1.0f;
}

// A Tarvi sample with the same flex pair on every digit; the thumb and finger
// IMUs are given relative to the wrist IMU.
Glove MakeGlove(DeviceFamilyType family, Side side, float mcp, float pip, glm::quat wrist = s_Identity,
                glm::quat thumb = s_Identity, glm::quat finger = s_Identity)
{
    auto* raw = new TarviGloveRaw();
    for (uint64_t digit = 0; digit < 5; ++digit)
    {
        raw->SetFlexData(digit * 2, mcp);
        raw->SetFlexData(digit * 2 + 1, pip);
    }
    raw->SetIMUData(0, wrist);
    raw->SetIMUData(1, wrist * thumb);
    for (uint64_t imu = 2; imu < 6; ++imu)
    {
        raw->SetIMUData(imu, wrist * finger);
    }
    return Glove(GloveInfo(7, side, family), raw);
}

TarviGloveRaw& Sample(Glove& glove)
{
    return *static_cast<TarviGloveRaw*>(glove.GetRaw());
}

std::string SideName(Side side)
{
    return side == Side::Left ? "Left" : "Right";
}

TEST(NormalizedHandTest, RangesHoldTheJointSpans)
{
    struct Case
    {
        const char* name;
        Math::NormalizedValue range;
        float min;
        float max;
    };
    const std::vector<Case> cases = {
        {"thumb CMC stretch", NormalizedHand::s_ThumbCMCStretchRange, -40.0f, 5.0f},
        {"thumb CMC spread full", NormalizedHand::s_ThumbCMCSpreadFullRange, -45.0f, 60.0f},
        {"thumb CMC spread", NormalizedHand::s_ThumbCMCSpreadRange, 0.0f, 45.0f},
        {"thumb MCP flex", NormalizedHand::s_ThumbMCPStretchFlexRange, 0.0f, 55.0f},
        {"thumb MCP", NormalizedHand::s_ThumbMCPStretchRange, -20.0f, 55.0f},
        {"thumb IP flex", NormalizedHand::s_ThumbIPStretchFlexRange, 0.0f, 80.0f},
        {"thumb IP", NormalizedHand::s_ThumbIPStretchRange, -15.0f, 80.0f},
        {"finger MCP flex", NormalizedHand::s_FingerMCPStretchFlexRange, 0.0f, 80.0f},
        {"finger MCP", NormalizedHand::s_FingerMCPStretchRange, -90.0f, 80.0f},
        {"finger MCP spread", NormalizedHand::s_FingerMCPSpreadRange, 0.0f, 20.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.range.GetMin(), c.min);
        EXPECT_EQ(c.range.GetMax(), c.max);
    }
}

TEST(TarviHandTest, FiveDigitsOfThreePhalangesThumbFirstAndResetKeepsTheWrist)
{
    TarviHand hand;
    ASSERT_EQ(hand.GetFingersSize(), 5u);
    EXPECT_EQ(hand.GetFinger(0)->GetFingerType(), TarviFingerType::Thumb);
    for (unsigned int i = 1; i < 5; ++i)
    {
        EXPECT_EQ(hand.GetFinger(i)->GetFingerType(), TarviFingerType::Finger);
    }
    EXPECT_EQ(hand.GetFinger(5), nullptr);
    EXPECT_TRUE(KalvoTest::QuatNear(hand.GetWrist(), s_Identity));

    const glm::quat wrist = Turn(s_Y, 40.0f);
    hand.SetWrist(wrist);
    for (unsigned int i = 0; i < 5; ++i)
    {
        ASSERT_EQ(hand.GetFinger(i)->GetPhalangeSize(), 3u);
        EXPECT_EQ(hand.GetFinger(i)->GetPhalange(3), nullptr);
        for (unsigned int p = 0; p < 3; ++p)
        {
            hand.GetFinger(i)->GetPhalange(p)->SetStretch(0.5f + static_cast<float>(p));
            hand.GetFinger(i)->GetPhalange(p)->SetSpread(-0.25f);
        }
    }
    hand.ResetFingers();
    EXPECT_EQ(hand.GetFinger(0)->GetFingerType(), TarviFingerType::Thumb);
    for (const TarviFinger& finger : hand.GetFingers())
    {
        for (const auto& phalange : finger.GetPhalanges())
        {
            EXPECT_EQ(phalange.GetStretch(), 0.0f);
            EXPECT_EQ(phalange.GetSpread(), 0.0f);
        }
    }
    EXPECT_TRUE(KalvoTest::QuatNear(hand.GetWrist(), wrist));
}

struct ThumbCase
{
    const char* name;
    glm::quat wrist;
    // Thumb IMU relative to the wrist, for the left hand; the right hand's
    // bend is mirrored.
    float bendDegrees;
    float spreadDegrees;
    float mcp;
    float pip;
    bool ignoreThumbIMU;
    float cmcStretch;
    float cmcSpread;
    float mcpStretch;
    float ipStretch;
};

void PrintTo(const ThumbCase& c, std::ostream* os)
{
    *os << c.name;
}

// Bend is about the wrist's Z axis (mirrored for the right hand), spread
// about its X axis; the CMC stretch angle is the bend plus 5 degrees.
const ThumbCase s_ThumbCases[] = {
    {"Straight", s_Identity, 0.0f, 0.0f, 0.5f, 0.5f, false, 1.0f, 0.0f, 0.5f, 0.5f},
    {"StraightTiltedWrist", s_TiltedWrist, 0.0f, 0.0f, 0.5f, 0.5f, false, 1.0f, 0.0f, 0.5f, 0.5f},
    {"BentInRange", s_TiltedWrist, -25.0f, 0.0f, 0.2f, 0.7f, false, 20.0f / 45.0f, 0.0f, 0.2f, 0.7f},
    // 152.5 degrees normalises to 4.28 and is clamped to 1; the thumb points
    // backwards, so the spread is at its clamped end (-60/45).
    {"OverStretched152_5", s_Identity, 147.5f, 0.0f, 0.5f, 0.5f, false, 1.0f, -60.0f / 45.0f, 0.5f, 0.5f},
    // -142.5 degrees gives stretch 0 and an excess of -102.5 degrees, which
    // takes fully bent MCP and IP joints down to their clamped minima.
    {"OverBentMinus142_5", s_Identity, -147.5f, 0.0f, 1.0f, 1.0f, false, 0.0f, -60.0f / 45.0f, -20.0f / 55.0f,
     -15.0f / 80.0f},
    // 5 degrees below the range: the excess of -5 moves the next joints.
    {"JustBelowRange", s_TiltedWrist, -50.0f, 0.0f, 0.5f, 0.5f, false, 0.0f, 0.0f, 22.5f / 55.0f, 35.0f / 80.0f},
    {"SpreadInRange", s_TiltedWrist, 0.0f, -30.0f, 0.0f, 0.0f, false, 1.0f, 30.0f / 45.0f, 0.0f, 0.0f},
    {"SpreadBeyondFullRange", s_Identity, 0.0f, 80.0f, 0.0f, 0.0f, false, 1.0f, -60.0f / 45.0f, 0.0f, 0.0f},
    {"SpreadBelowFullRange", s_Identity, 0.0f, -60.0f, 0.0f, 0.0f, false, 1.0f, 1.0f, 0.0f, 0.0f},
    // The stand-in thumb pose relative to the wrist, whatever the thumb IMU.
    {"IgnoredIMU", s_Identity, 70.0f, 20.0f, 0.3f, 0.4f, true, 0.5745409f, 0.3523837f, 0.3f, 0.4f},
};

class NormalizedThumbTest : public ::testing::TestWithParam<std::tuple<ThumbCase, Side>>
{
};

TEST_P(NormalizedThumbTest, ThumbJointsFollowTheThumbIMURelativeToTheWrist)
{
    const ThumbCase& c = std::get<0>(GetParam());
    const Side side = std::get<1>(GetParam());
    const glm::quat thumb = Turn(s_Z, SideSign(side) * c.bendDegrees) * Turn(s_X, c.spreadDegrees);
    const Glove glove = MakeGlove(DeviceFamilyType::Tarvi2, side, c.mcp, c.pip, c.wrist, thumb);
    TarviHand hand;
    NormalizedHand::ComputeThumb(&glove, &hand, c.ignoreThumbIMU);

    const TarviFinger& t = *hand.GetFinger(0);
    // Angles near zero come from acos near 1, which is good to a few
    // hundredths of a degree in single precision.
    EXPECT_NEAR(t.GetPhalange(0)->GetStretch(), c.cmcStretch, s_AngleNoise);
    EXPECT_NEAR(t.GetPhalange(0)->GetSpread(), c.cmcSpread, s_AngleNoise);
    EXPECT_NEAR(t.GetPhalange(1)->GetStretch(), c.mcpStretch, s_Tolerance);
    EXPECT_NEAR(t.GetPhalange(2)->GetStretch(), c.ipStretch, s_Tolerance);
    EXPECT_EQ(t.GetPhalange(1)->GetSpread(), 0.0f);
    EXPECT_EQ(t.GetPhalange(2)->GetSpread(), 0.0f);
    // The fingers are not the thumb's business.
    EXPECT_EQ(hand.GetFinger(1)->GetPhalange(0)->GetStretch(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalizedThumbTest,
                         ::testing::Combine(::testing::ValuesIn(s_ThumbCases),
                                            ::testing::Values(Side::Left, Side::Right)),
                         [](const ::testing::TestParamInfo<std::tuple<ThumbCase, Side>>& info) {
                             return std::string(std::get<0>(info.param).name) + SideName(std::get<1>(info.param));
                         });

TEST(NormalizedHandTest, IgnoredThumbIMUDoesNotMatter)
{
    for (const Side side : {Side::Left, Side::Right})
    {
        std::vector<float> stretches;
        std::vector<float> spreads;
        for (const glm::quat& thumb : {s_Identity, Turn(s_X, 50.0f), Turn(s_Z, -70.0f), s_Zero})
        {
            const Glove glove = MakeGlove(DeviceFamilyType::TarviX, side, 0.3f, 0.4f, s_TiltedWrist, thumb);
            TarviHand hand;
            NormalizedHand::ComputeThumb(&glove, &hand, true);
            stretches.push_back(hand.GetFinger(0)->GetPhalange(0)->GetStretch());
            spreads.push_back(hand.GetFinger(0)->GetPhalange(0)->GetSpread());
        }
        for (size_t i = 1; i < stretches.size(); ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_FLOAT_EQ(stretches[i], stretches[0]);
            EXPECT_FLOAT_EQ(spreads[i], spreads[0]);
        }
        EXPECT_GT(stretches[0], 0.3f);
        EXPECT_LT(stretches[0], 0.9f);
    }
}

struct FingerCase
{
    const char* name;
    DeviceFamilyType family;
    bool ignoreFingerIMU;
    glm::quat wrist;
    // Finger IMU relative to the wrist: a bend about X, then a spread about Z
    // (mirrored for the right hand).
    float bendDegrees;
    float spreadDegrees;
    float mcp;
    float pip;
    float knuckleStretch;
    float knuckleSpread;
};

void PrintTo(const FingerCase& c, std::ostream* os)
{
    *os << c.name;
}

const FingerCase s_FingerCases[] = {
    // Below a flex value of 0.25 the IMU's bend is blended in by 1 - 4m.
    {"FlexOnlyTarvi1", DeviceFamilyType::Tarvi1, false, s_Identity, 0.0f, 0.0f, 0.2f, 0.6f, 0.2f, 0.0f},
    {"BlendTarvi2", DeviceFamilyType::Tarvi2, false, s_Identity, 0.0f, 0.0f, 0.2f, 0.6f, 0.16f, 0.0f},
    {"BlendTarviX", DeviceFamilyType::TarviX, false, s_TiltedWrist, 0.0f, 0.0f, 0.2f, 0.6f, 0.16f, 0.0f},
    {"IgnoredIMUTarviX", DeviceFamilyType::TarviX, true, s_Identity, 0.0f, 0.0f, 0.2f, 0.6f, 0.2f, 0.0f},
    {"BlendWithIMUBend", DeviceFamilyType::Tarvi2, false, s_TiltedWrist, -8.0f, 0.0f, 0.2f, 0.1f, 0.18f, 0.0f},
    {"HyperextendedIMU", DeviceFamilyType::Tarvi2, false, s_Identity, 20.0f, 0.0f, 0.1f, 0.0f, -0.11f, 0.0f},
    // The flex value wins outright when it is below the IMU's bend ...
    {"FlexBelowIMUWins", DeviceFamilyType::Tarvi2, false, s_TiltedWrist, -40.0f, 0.0f, 0.1f, 0.3f, 0.1f, 0.0f},
    // ... and from 0.25 on when it is above.
    {"FlexAboveQuarterWins", DeviceFamilyType::TarviX, false, s_Identity, -40.0f, 0.0f, 0.6f, 0.3f, 0.6f, 0.0f},
    {"StrongFlexStraightIMU", DeviceFamilyType::Tarvi2, false, s_Identity, 0.0f, 0.0f, 0.3f, 0.3f, 0.3f, 0.0f},
    // Spread: -10 degrees gives 0.5, fading with the square of the flex.
    {"Spread", DeviceFamilyType::Tarvi2, false, s_TiltedWrist, 0.0f, -10.0f, 0.0f, 0.0f, 0.0f, 0.5f},
    {"SpreadBent", DeviceFamilyType::TarviX, false, s_TiltedWrist, -40.0f, -10.0f, 0.6f, 0.2f, 0.6f, 0.32f},
    {"SpreadHalfFlex", DeviceFamilyType::Tarvi2, false, s_Identity, 0.0f, -10.0f, 0.5f, 0.2f, 0.5f, 0.375f},
    {"SpreadTarvi1", DeviceFamilyType::Tarvi1, false, s_Identity, 0.0f, -10.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    {"SpreadIgnored", DeviceFamilyType::Tarvi2, true, s_Identity, 0.0f, -10.0f, 0.0f, 0.0f, 0.0f, 0.0f},
};

class NormalizedFingerTest : public ::testing::TestWithParam<std::tuple<FingerCase, Side>>
{
};

TEST_P(NormalizedFingerTest, KnuckleMixesFlexAndFingerIMUMiddleJointsTakeThePIPFlex)
{
    const FingerCase& c = std::get<0>(GetParam());
    const Side side = std::get<1>(GetParam());
    const glm::quat finger = Turn(s_X, c.bendDegrees) * Turn(s_Z, SideSign(side) * c.spreadDegrees);
    const Glove glove = MakeGlove(c.family, side, c.mcp, c.pip, c.wrist, s_Identity, finger);
    TarviHand hand;
    NormalizedHand::ComputeFinger(&glove, &hand, c.ignoreFingerIMU);

    for (unsigned int n = 1; n < 5; ++n)
    {
        SCOPED_TRACE(n);
        const TarviFinger& f = *hand.GetFinger(n);
        EXPECT_NEAR(f.GetPhalange(0)->GetStretch(), c.knuckleStretch, s_Tolerance);
        EXPECT_NEAR(f.GetPhalange(0)->GetSpread(), c.knuckleSpread, s_Tolerance);
        EXPECT_FLOAT_EQ(f.GetPhalange(1)->GetStretch(), c.pip);
        EXPECT_FLOAT_EQ(f.GetPhalange(2)->GetStretch(), c.pip);
        EXPECT_EQ(f.GetPhalange(1)->GetSpread(), 0.0f);
        EXPECT_EQ(f.GetPhalange(2)->GetSpread(), 0.0f);
    }
    EXPECT_EQ(hand.GetFinger(0)->GetPhalange(0)->GetStretch(), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cases, NormalizedFingerTest,
                         ::testing::Combine(::testing::ValuesIn(s_FingerCases),
                                            ::testing::Values(Side::Left, Side::Right)),
                         [](const ::testing::TestParamInfo<std::tuple<FingerCase, Side>>& info) {
                             return std::string(std::get<0>(info.param).name) + SideName(std::get<1>(info.param));
                         });

TEST(NormalizedHandTest, FingersReadTheirOwnFlexAndIMU)
{
    Glove glove = MakeGlove(DeviceFamilyType::Tarvi2, Side::Left, 0.0f, 0.0f);
    // Index to pinky: knuckle flex 0.3 to 0.6, and each IMU spread a little
    // more.
    for (unsigned int n = 1; n < 5; ++n)
    {
        Sample(glove).SetFlexData(n * 2, 0.2f + 0.1f * static_cast<float>(n));
        Sample(glove).SetFlexData(n * 2 + 1, 0.05f * static_cast<float>(n));
        Sample(glove).SetIMUData(n + 1, Turn(s_Z, -2.0f * static_cast<float>(n)));
    }
    TarviHand hand;
    NormalizedHand::ComputeFinger(&glove, &hand, false);
    for (unsigned int n = 1; n < 5; ++n)
    {
        SCOPED_TRACE(n);
        const float m = 0.2f + 0.1f * static_cast<float>(n);
        const float spread = 2.0f * static_cast<float>(n) / 20.0f;
        EXPECT_NEAR(hand.GetFinger(n)->GetPhalange(0)->GetStretch(), m, s_Tolerance);
        EXPECT_NEAR(hand.GetFinger(n)->GetPhalange(0)->GetSpread(), (1.0f - m * m) * spread, s_Tolerance);
        EXPECT_NEAR(hand.GetFinger(n)->GetPhalange(2)->GetStretch(), 0.05f * static_cast<float>(n), s_Tolerance);
    }
}

TEST(NormalizedHandTest, WristIsTheConvertedWristIMUTurnedAQuarterAboutY)
{
    struct Case
    {
        const char* name;
        glm::quat imu;
        glm::quat expected;
    };
    // The IMU frame's up (+Z) is the engine's +Y and its forward (+Y) the
    // engine's +Z; the change of handedness reverses the turns.
    const std::vector<Case> cases = {
        {"identity", s_Identity, Turn(s_Y, -90.0f)},
        {"turn about the IMU's up", Turn(s_Z, 30.0f), Turn(s_Y, -120.0f)},
        {"turn about the IMU's right", Turn(s_X, 20.0f), Turn(s_Y, -90.0f) * Turn(s_X, -20.0f)},
        {"not of unit length", glm::quat(2.0f, 0.0f, 0.0f, 0.0f), Turn(s_Y, -90.0f)},
        {"zero", s_Zero, Turn(s_Y, -90.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Glove glove = MakeGlove(DeviceFamilyType::Tarvi1, Side::Left, 0.0f, 0.0f);
        Sample(glove).SetIMUData(0, c.imu);
        TarviHand hand;
        NormalizedHand::ComputeWrist(&glove, &hand);
        EXPECT_TRUE(KalvoTest::SameRotation(hand.GetWrist(), c.expected, 1e-5f));
    }
}

TEST(NormalizedHandTest, NormalizeHandDataFillsThumbFingersAndWrist)
{
    const Glove glove = MakeGlove(DeviceFamilyType::TarviX, Side::Right, 0.4f, 0.8f, Turn(s_Z, 30.0f));
    TarviHand hand;
    NormalizedHand::NormalizeHandData(&glove, &hand, false, false);
    EXPECT_NEAR(hand.GetFinger(0)->GetPhalange(0)->GetStretch(), 1.0f, s_Tolerance);
    EXPECT_NEAR(hand.GetFinger(0)->GetPhalange(2)->GetStretch(), 0.8f, s_Tolerance);
    EXPECT_NEAR(hand.GetFinger(4)->GetPhalange(0)->GetStretch(), 0.4f, s_Tolerance);
    EXPECT_NEAR(hand.GetFinger(4)->GetPhalange(1)->GetStretch(), 0.8f, s_Tolerance);
    EXPECT_TRUE(KalvoTest::SameRotation(hand.GetWrist(), Turn(s_Y, -120.0f), 1e-5f));
}

TEST(NormalizedHandTest, OtherSamplesLeaveTheHandAsItIs)
{
    std::vector<Glove> gloves;
    gloves.emplace_back(GloveInfo(1, Side::Left, DeviceFamilyType::Tarvi2), nullptr);
    gloves.emplace_back(GloveInfo(1, Side::Left, DeviceFamilyType::Tarvi2), new Tarvi3GloveRaw());
    gloves.emplace_back(GloveInfo(1, Side::Left, DeviceFamilyType::Tarvi2), new LumarGloveRaw());
    for (size_t i = 0; i < gloves.size(); ++i)
    {
        SCOPED_TRACE(i);
        TarviHand hand;
        hand.GetFinger(2)->GetPhalange(1)->SetStretch(0.7f);
        hand.SetWrist(Turn(s_X, 10.0f));
        NormalizedHand::NormalizeHandData(&gloves[i], &hand, false, false);
        EXPECT_EQ(hand.GetFinger(2)->GetPhalange(1)->GetStretch(), 0.7f);
        EXPECT_EQ(hand.GetFinger(0)->GetPhalange(0)->GetStretch(), 0.0f);
        EXPECT_TRUE(KalvoTest::QuatNear(hand.GetWrist(), Turn(s_X, 10.0f)));
    }
    TarviHand hand;
    NormalizedHand::NormalizeHandData(nullptr, &hand, true, true);
    EXPECT_EQ(hand.GetFinger(0)->GetPhalange(0)->GetStretch(), 0.0f);
}

TEST(NormalizedHandTest, BrokenValuesGiveFiniteResults)
{
    struct Case
    {
        const char* name;
        float flex;
        glm::quat imu;
    };
    const std::vector<Case> cases = {
        {"zero IMUs", 0.5f, s_Zero},
        {"NaN IMUs", 0.5f, glm::quat(s_NaN, 0.0f, 0.0f, 1.0f)},
        {"infinite IMUs", 0.5f, glm::quat(1.0f, s_Inf, 0.0f, 0.0f)},
        {"tiny IMUs", 0.5f, glm::quat(1e-30f, 1e-30f, 0.0f, 0.0f)},
        {"NaN flex", s_NaN, s_Identity},
        {"infinite flex", -s_Inf, s_Identity},
        {"huge flex", 1e30f, Turn(s_Z, -10.0f)},
    };
    for (const Case& c : cases)
    {
        for (const DeviceFamilyType family : {DeviceFamilyType::Tarvi1, DeviceFamilyType::TarviX})
        {
            SCOPED_TRACE(std::string(c.name) + (family == DeviceFamilyType::Tarvi1 ? " Tarvi1" : " TarviX"));
            Glove glove = MakeGlove(family, Side::Right, c.flex, c.flex);
            for (uint64_t i = 0; i < 6; ++i)
            {
                Sample(glove).SetIMUData(i, c.imu);
            }
            for (const bool ignore : {false, true})
            {
                TarviHand hand;
                NormalizedHand::NormalizeHandData(&glove, &hand, ignore, ignore);
                EXPECT_TRUE(KalvoTest::IsFinite(hand.GetWrist()));
                for (const TarviFinger& finger : hand.GetFingers())
                {
                    for (const auto& phalange : finger.GetPhalanges())
                    {
                        EXPECT_TRUE(std::isfinite(phalange.GetStretch()));
                        EXPECT_TRUE(std::isfinite(phalange.GetSpread()));
                    }
                }
            }
        }
    }
}

TEST(NormalizedHandTest, ZeroIMUsReadAsIdentity)
{
    Glove zero = MakeGlove(DeviceFamilyType::Tarvi2, Side::Left, 0.1f, 0.3f);
    for (uint64_t i = 0; i < 6; ++i)
    {
        Sample(zero).SetIMUData(i, s_Zero);
    }
    const Glove identity = MakeGlove(DeviceFamilyType::Tarvi2, Side::Left, 0.1f, 0.3f);
    TarviHand fromZero;
    TarviHand fromIdentity;
    NormalizedHand::NormalizeHandData(&zero, &fromZero, false, false);
    NormalizedHand::NormalizeHandData(&identity, &fromIdentity, false, false);
    for (unsigned int n = 0; n < 5; ++n)
    {
        for (unsigned int p = 0; p < 3; ++p)
        {
            SCOPED_TRACE(n * 10 + p);
            EXPECT_FLOAT_EQ(fromZero.GetFinger(n)->GetPhalange(p)->GetStretch(),
                            fromIdentity.GetFinger(n)->GetPhalange(p)->GetStretch());
            EXPECT_FLOAT_EQ(fromZero.GetFinger(n)->GetPhalange(p)->GetSpread(),
                            fromIdentity.GetFinger(n)->GetPhalange(p)->GetSpread());
        }
    }
    EXPECT_TRUE(KalvoTest::SameRotation(fromZero.GetWrist(), fromIdentity.GetWrist()));
}

TEST(NormalizedHandTest, FindUnreadableReasonNamesSamplesThatCannotBeRead)
{
    struct Case
    {
        const char* name;
        Glove glove;
        bool readable;
    };
    const GloveInfo info(1, Side::Left, DeviceFamilyType::Tarvi1);
    const glm::quat nanIMU(1.0f, 0.0f, s_NaN, 0.0f);
    std::vector<Case> cases;
    cases.push_back({"Tarvi sample", MakeGlove(DeviceFamilyType::Tarvi1, Side::Left, 0.5f, 0.5f), true});
    cases.push_back({"zero IMUs are readable",
                     MakeGlove(DeviceFamilyType::Tarvi1, Side::Left, 0.5f, 0.5f, s_Zero, s_Zero, s_Zero), true});
    cases.push_back({"no sample", Glove(info, nullptr), false});
    cases.push_back({"Tarvi3 sample", Glove(info, new Tarvi3GloveRaw()), false});
    cases.push_back({"Lumar sample", Glove(info, new LumarGloveRaw()), false});
    cases.push_back({"NaN flex", MakeGlove(DeviceFamilyType::Tarvi1, Side::Left, 0.5f, s_NaN), false});
    cases.push_back({"infinite flex", MakeGlove(DeviceFamilyType::Tarvi1, Side::Left, s_Inf, 0.5f), false});
    cases.push_back(
        {"NaN IMU", MakeGlove(DeviceFamilyType::Tarvi1, Side::Left, 0.5f, 0.5f, s_Identity, s_Identity, nanIMU), false});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const char* reason = NormalizedHand::FindUnreadableReason(c.glove.GetRaw());
        EXPECT_EQ(reason == nullptr, c.readable);
        if (reason != nullptr)
        {
            EXPECT_GT(std::string(reason).size(), 10u);
        }
    }
}
} // namespace
