#include "HubraLite/EstimationSystem/Hands/Tarvi/TarviHandTargetData.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/Tracker.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi/Processing/TarviHand.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "Math/Math.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::Definitions::Transform;
using HubraLite::EstimationSystem::Hands::TarviHandTargetData;
using HubraLite::EstimationSystem::Models::FingerBone;
using HubraLite::EstimationSystem::Models::Hand;
using HubraLite::Settings::EstimationSystemSettings;
using KalvoTest::s_Identity;
using KalvoTest::s_X;
using KalvoTest::s_Y;
using KalvoTest::s_Z;
using KalvoTest::Turn;
using TimePoint = std::chrono::steady_clock::time_point;

const float s_NaN = std::numeric_limits<float>::quiet_NaN();
const float s_Inf = std::numeric_limits<float>::infinity();
const glm::quat s_Zero(0.0f, 0.0f, 0.0f, 0.0f);
const glm::quat s_TiltedWrist = Turn(glm::normalize(glm::vec3(1.0f, 2.0f, 3.0f)), 35.0f);
// Joint angles are compared in degrees.
constexpr float s_AngleTolerance = 0.05f;

TimePoint Tick(int milliseconds)
{
    return TimePoint(std::chrono::milliseconds(milliseconds));
}

float SideSign(Side side)
{
    return side == Side::Right ? -1.0f : 1.0f;
}

// The pose of a hand as the glove's sensors would report it: one flex pair
// for every digit, and thumb and finger IMUs relative to the wrist IMU (bends
// and spreads in left-hand terms, mirrored for the right hand).
struct SensorPose
{
    float mcp = 0.0f;
    float pip = 0.0f;
    glm::quat wrist = s_Identity;
    float thumbBend = 0.0f;
    float thumbSpread = 0.0f;
    float fingerBend = 0.0f;
    float fingerSpread = 0.0f;
};

Glove MakeGlove(DeviceFamilyType family, Side side, const SensorPose& pose, TimePoint frame)
{
    auto* raw = new TarviGloveRaw();
    for (uint64_t digit = 0; digit < 5; ++digit)
    {
        raw->SetFlexData(digit * 2, pose.mcp);
        raw->SetFlexData(digit * 2 + 1, pose.pip);
    }
    const float s = SideSign(side);
    raw->SetIMUData(0, pose.wrist);
    raw->SetIMUData(1, pose.wrist * Turn(s_Z, s * pose.thumbBend) * Turn(s_X, pose.thumbSpread));
    for (uint64_t imu = 2; imu < 6; ++imu)
    {
        raw->SetIMUData(imu, pose.wrist * Turn(s_X, pose.fingerBend) * Turn(s_Z, s * pose.fingerSpread));
    }
    Glove glove(GloveInfo(0x1234, side, family), raw);
    glove.SetFrameTime(frame);
    return glove;
}

TarviGloveRaw& Sample(Glove& glove)
{
    return *static_cast<TarviGloveRaw*>(glove.GetRaw());
}

std::unique_ptr<TarviHandTargetData> MakeTarget(DeviceFamilyType family, Side side,
                                                const EstimationSystemSettings* settings)
{
    const Glove glove(GloveInfo(0x1234, side, family), new TarviGloveRaw());
    return std::make_unique<TarviHandTargetData>(9, Tick(0), settings, nullptr, &glove);
}

// The spread (about the bone's up axis, applied first) and stretch (about its
// right axis) that turn the bone from its rest rotation to its current one,
// in degrees.
glm::vec2 SpreadAndStretch(const FingerBone& bone)
{
    const glm::quat delta = glm::inverse(bone.GetRestRotation()) * bone.GetNode()->GetLocalRotation();
    const glm::vec3 right = delta * s_X;
    const float spread = std::atan2(-right.z, right.x);
    glm::quat stretch = glm::angleAxis(-spread, s_Y) * delta;
    if (stretch.w < 0.0f)
    {
        stretch = -stretch;
    }
    return glm::degrees(glm::vec2(spread, 2.0f * std::atan2(stretch.x, stretch.w)));
}

// The normalised values a pose should produce for one digit: stretch and
// spread of the base joint, stretch of the middle and last joints.
struct DigitValues
{
    float baseStretch;
    float baseSpread;
    float middleStretch;
    float lastStretch;
};

// Joint limits of the flex-glove families, (min, max) in degrees, per posed
// bone: stretch and spread.
struct BoneLimits
{
    glm::vec2 stretch;
    glm::vec2 spread;
};
const BoneLimits s_ThumbLimits[3] = {{{-20, 25}, {5, 50}}, {{-20, 45}, {0, 0}}, {{-15, 80}, {0, 0}}};
const BoneLimits s_FingerLimits[3] = {{{0, 80}, {-20, 20}}, {{0, 100}, {0, 0}}, {{0, 90}, {0, 0}}};

float Lerp(const glm::vec2& limits, float t)
{
    return limits.x + (limits.y - limits.x) * t;
}

struct PoseCase
{
    const char* name;
    SensorPose pose;
    DigitValues thumb;
    // The fingers with their IMUs in use, and from the flex values alone.
    DigitValues fingersWithIMU;
    DigitValues fingersFlexOnly;
};

void PrintTo(const PoseCase& c, std::ostream* os)
{
    *os << c.name;
}

PoseCase MakePoseCase(const char* name, SensorPose pose, DigitValues thumb, DigitValues withIMU, DigitValues flexOnly)
{
    return PoseCase{name, pose, thumb, withIMU, flexOnly};
}

SensorPose Pose(float mcp, float pip, glm::quat wrist, float thumbBend, float thumbSpread, float fingerBend,
                float fingerSpread)
{
    SensorPose pose;
    pose.mcp = mcp;
    pose.pip = pip;
    pose.wrist = wrist;
    pose.thumbBend = thumbBend;
    pose.thumbSpread = thumbSpread;
    pose.fingerBend = fingerBend;
    pose.fingerSpread = fingerSpread;
    return pose;
}

const PoseCase s_PoseCases[] = {
    // Flex 0 and every IMU lined up with the wrist: fingers straight, the
    // thumb's base at its upper limit (the IMU reads 5 degrees).
    MakePoseCase("Flat", Pose(0, 0, s_TiltedWrist, 0, 0, 0, 0), {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}),
    // Flex 1 and finger IMUs bent by 80 degrees: every joint at its limit.
    MakePoseCase("Fist", Pose(1, 1, s_Identity, 0, 0, -80, 0), {1, 0, 1, 1}, {1, 0, 1, 1}, {1, 0, 1, 1}),
    // Fingers fanned out by their IMUs, thumb spread away.
    MakePoseCase("Spread", Pose(0, 0, s_TiltedWrist, 0, -30, 0, -10), {1, 2.0f / 3.0f, 0, 0}, {0, 0.5f, 0, 0},
                 {0, 0, 0, 0}),
    // A light knuckle flex blended with straight finger IMUs.
    MakePoseCase("PartlyBent", Pose(0.2f, 0.5f, s_Identity, -25, 0, 0, 0), {20.0f / 45.0f, 0, 0.2f, 0.5f},
                 {0.16f, 0, 0.5f, 0.5f}, {0.2f, 0, 0.5f, 0.5f}),
};

using PoseParam = std::tuple<DeviceFamilyType, Side, PoseCase, bool>;

class TarviPoseTest : public ::testing::TestWithParam<PoseParam>
{
};

TEST_P(TarviPoseTest, JointAnglesFollowTheFamilyLimits)
{
    const DeviceFamilyType family = std::get<0>(GetParam());
    const Side side = std::get<1>(GetParam());
    const PoseCase& c = std::get<2>(GetParam());
    EstimationSystemSettings settings;
    settings.m_IgnoreFingerIMU = std::get<3>(GetParam());
    const auto target = MakeTarget(family, side, &settings);
    Hand* hand = target->GetHand();
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->GetFingersSize(), 5u);

    const Glove glove = MakeGlove(family, side, c.pose, Tick(100));
    ASSERT_TRUE(target->Update(Tick(100), &glove, nullptr, nullptr));
    EXPECT_EQ(target->GetLastFrameTime(), Tick(100));

    const bool fingerIMU = family != DeviceFamilyType::Tarvi1 && !settings.m_IgnoreFingerIMU;
    const float s = SideSign(side);
    for (unsigned int digit = 0; digit < 5; ++digit)
    {
        const bool thumb = digit == 0;
        const DigitValues& v = thumb ? c.thumb : (fingerIMU ? c.fingersWithIMU : c.fingersFlexOnly);
        const BoneLimits* limits = thumb ? s_ThumbLimits : s_FingerLimits;
        const float stretch[3] = {v.baseStretch, v.middleStretch, v.lastStretch};
        const float spread[3] = {v.baseSpread, 0.0f, 0.0f};
        const auto* finger = hand->GetFinger(digit);
        ASSERT_EQ(finger->GetBonesSize(), 4u);
        for (unsigned int bone = 0; bone < 3; ++bone)
        {
            SCOPED_TRACE("digit " + std::to_string(digit) + " bone " + std::to_string(bone));
            const glm::vec2 angles = SpreadAndStretch(*finger->GetBonePtrAt(bone));
            const float expectedSpread = thumb && bone == 0 ? Lerp(limits[bone].spread, s * spread[bone])
                                                            : s * Lerp(limits[bone].spread, (1.0f + spread[bone]) / 2);
            EXPECT_NEAR(angles.y, Lerp(limits[bone].stretch, stretch[bone]), s_AngleTolerance);
            EXPECT_NEAR(angles.x, expectedSpread, s_AngleTolerance);
        }
        // Tips and metacarpals keep their rest rotation.
        const FingerBone* tip = finger->GetBonePtrAt(3);
        EXPECT_TRUE(KalvoTest::QuatNear(tip->GetNode()->GetLocalRotation(), tip->GetRestRotation()));
        if (const FingerBone* metacarpal = finger->GetMetacarpalBonePtr())
        {
            EXPECT_TRUE(KalvoTest::QuatNear(metacarpal->GetNode()->GetLocalRotation(), metacarpal->GetRestRotation()));
        }
    }
    EXPECT_TRUE(KalvoTest::SameRotation(hand->GetImuWristRotation(), target->GetTarviHand()->GetWrist()));
}

std::string FamilyName(DeviceFamilyType family)
{
    switch (family)
    {
    case DeviceFamilyType::Tarvi1:
        return "Tarvi1";
    case DeviceFamilyType::Tarvi2:
        return "Tarvi2";
    default:
        return "TarviX";
    }
}

INSTANTIATE_TEST_SUITE_P(
    FamiliesSidesPoses, TarviPoseTest,
    ::testing::Combine(::testing::Values(DeviceFamilyType::Tarvi1, DeviceFamilyType::Tarvi2, DeviceFamilyType::TarviX),
                       ::testing::Values(Side::Left, Side::Right), ::testing::ValuesIn(s_PoseCases),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<PoseParam>& info) {
        return FamilyName(std::get<0>(info.param)) + (std::get<1>(info.param) == Side::Left ? "Left" : "Right") +
               std::get<2>(info.param).name + (std::get<3>(info.param) ? "IgnoreFingerIMU" : "");
    });

TEST(TarviHandTargetDataTest, LocalWristTransformSitsBelowAndBehindTheKnuckles)
{
    struct Case
    {
        Side side;
        float xOffset;
        glm::quat rotation;
    };
    const std::vector<Case> cases = {
        {Side::Left, -0.01f, glm::UnityEuler(-10.0f, 0.0f, -10.0f)},
        {Side::Right, 0.01f, glm::UnityEuler(-10.0f, 0.0f, 10.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.side == Side::Left ? "left" : "right");
        const auto target = MakeTarget(DeviceFamilyType::Tarvi2, c.side, nullptr);
        const Hand* hand = target->GetHand();
        ASSERT_NE(hand, nullptr);
        EXPECT_TRUE(KalvoTest::SameRotation(hand->GetWristNode()->GetWorldRotation(), s_Identity));

        glm::vec3 knuckles(0.0f);
        for (unsigned int finger = 1; finger < 5; ++finger)
        {
            knuckles += hand->GetFinger(finger)->GetBonePtrAt(0)->GetNode()->GetWorldPosition() / 4.0f;
        }
        const glm::vec3 wrist = hand->GetWristNode()->GetWorldPosition();
        const glm::vec3 expected = wrist - knuckles + glm::vec3(c.xOffset, -0.05f, 0.038f);

        const std::unique_ptr<Transform> local(target->CalculateLocalWristTransform());
        ASSERT_NE(local, nullptr);
        EXPECT_TRUE(KalvoTest::VecNear(local->GetPosition(), expected, 1e-6f));
        EXPECT_TRUE(KalvoTest::SameRotation(local->GetRotation(), c.rotation));
        EXPECT_EQ(local->GetScale(), glm::vec3(1.0f));
        // Setup gave the hand model the same transform.
        ASSERT_NE(hand->GetLocalWristTransformPtr(), nullptr);
        EXPECT_TRUE(KalvoTest::VecNear(hand->GetLocalWristTransformPtr()->GetPosition(), expected, 1e-6f));
        EXPECT_TRUE(KalvoTest::SameRotation(hand->GetLocalWristTransformPtr()->GetRotation(), c.rotation));
    }
}

// The local rotations of the 15 posed joints, thumb first.
std::vector<glm::quat> PosedRotations(const Hand& hand)
{
    std::vector<glm::quat> rotations;
    for (unsigned int digit = 0; digit < hand.GetFingersSize(); ++digit)
    {
        for (unsigned int bone = 0; bone < 3; ++bone)
        {
            rotations.push_back(hand.GetFinger(digit)->GetBonePtrAt(bone)->GetNode()->GetLocalRotation());
        }
    }
    return rotations;
}

void ExpectSameRotations(const std::vector<glm::quat>& actual, const std::vector<glm::quat>& expected,
                         float tolerance = 1e-6f)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_TRUE(KalvoTest::QuatNear(actual[i], expected[i], tolerance));
    }
}

TEST(TarviHandTargetDataTest, UnreadableFramesAreSkippedWithOneWarningPerRun)
{
    struct Case
    {
        const char* name;
        Glove glove;
    };
    const GloveInfo info(0x1234, Side::Left, DeviceFamilyType::TarviX);
    std::vector<Case> cases;
    cases.push_back({"no sample", Glove(info, nullptr)});
    cases.push_back({"Tarvi3 sample", Glove(info, new Tarvi3GloveRaw())});
    cases.push_back({"Lumar sample", Glove(info, new LumarGloveRaw())});
    Glove nanFlex = MakeGlove(DeviceFamilyType::TarviX, Side::Left, SensorPose(), Tick(0));
    Sample(nanFlex).SetFlexData(5, s_NaN);
    cases.push_back({"NaN flex", nanFlex});
    Glove nanIMU = MakeGlove(DeviceFamilyType::TarviX, Side::Left, SensorPose(), Tick(0));
    Sample(nanIMU).SetIMUData(3, glm::quat(s_NaN, 0.0f, 0.0f, 0.0f));
    cases.push_back({"NaN IMU", nanIMU});
    Glove infWrist = MakeGlove(DeviceFamilyType::TarviX, Side::Left, SensorPose(), Tick(0));
    Sample(infWrist).SetIMUData(0, glm::quat(1.0f, s_Inf, 0.0f, 0.0f));
    cases.push_back({"infinite wrist IMU", infWrist});

    const SensorPose fist = Pose(1, 1, s_TiltedWrist, -20, 10, -80, 0);
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto target = MakeTarget(DeviceFamilyType::TarviX, Side::Left, nullptr);
        const Hand& hand = *target->GetHand();
        const Glove good = MakeGlove(DeviceFamilyType::TarviX, Side::Left, fist, Tick(10));
        ASSERT_TRUE(target->Update(Tick(10), &good, nullptr, nullptr));
        const std::vector<glm::quat> posed = PosedRotations(hand);
        const glm::quat wrist = hand.GetImuWristRotation();
        const auto* proxy = target->GetSkeletonProxyData();

        KalvoTest::LogCapture log;
        for (int tick : {20, 30})
        {
            c.glove.SetFrameTime(Tick(tick));
            EXPECT_FALSE(target->Update(Tick(tick), &c.glove, nullptr, nullptr));
        }
        EXPECT_EQ(log.Count("Skipping frames of glove 0x1234", 2), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        ExpectSameRotations(PosedRotations(hand), posed);
        EXPECT_TRUE(KalvoTest::QuatNear(hand.GetImuWristRotation(), wrist));
        EXPECT_EQ(target->GetLastFrameTime(), Tick(10));
        EXPECT_EQ(proxy->GetLastFrameTime(), Tick(10));

        // A readable frame is processed again, and the next unreadable run
        // is reported again.
        const Glove flat = MakeGlove(DeviceFamilyType::TarviX, Side::Left, SensorPose(), Tick(40));
        EXPECT_TRUE(target->Update(Tick(40), &flat, nullptr, nullptr));
        EXPECT_EQ(target->GetLastFrameTime(), Tick(40));
        c.glove.SetFrameTime(Tick(50));
        EXPECT_FALSE(target->Update(Tick(50), &c.glove, nullptr, nullptr));
        EXPECT_EQ(log.Count("Skipping frames of glove 0x1234", 2), 2u);
    }
}

TEST(TarviHandTargetDataTest, DegenerateButFiniteSamplesGiveAFinitePose)
{
    struct Case
    {
        const char* name;
        float flex;
        glm::quat imu;
    };
    const std::vector<Case> cases = {
        {"zero IMUs", 0.5f, s_Zero},
        {"tiny IMUs", 0.5f, glm::quat(1e-30f, 0.0f, 1e-30f, 0.0f)},
        {"huge flex", 1e30f, Turn(s_Z, -10.0f)},
        {"huge negative flex", -3e38f, Turn(s_X, 30.0f)},
    };
    for (const Case& c : cases)
    {
        for (const Side side : {Side::Left, Side::Right})
        {
            SCOPED_TRACE(std::string(c.name) + (side == Side::Left ? " left" : " right"));
            const auto target = MakeTarget(DeviceFamilyType::Tarvi2, side, nullptr);
            Glove glove = MakeGlove(DeviceFamilyType::Tarvi2, side, Pose(c.flex, c.flex, s_Identity, 0, 0, 0, 0),
                                    Tick(10));
            for (uint64_t i = 0; i < 6; ++i)
            {
                Sample(glove).SetIMUData(i, c.imu);
            }
            ASSERT_TRUE(target->Update(Tick(10), &glove, nullptr, nullptr));
            for (const glm::quat& rotation : PosedRotations(*target->GetHand()))
            {
                EXPECT_TRUE(KalvoTest::IsFinite(rotation));
            }
            EXPECT_TRUE(KalvoTest::IsFinite(target->GetHand()->GetImuWristRotation()));
        }
    }

    // Zero IMUs read as the identity: the same pose as a glove whose IMUs all
    // read the identity.
    const auto zeroTarget = MakeTarget(DeviceFamilyType::Tarvi2, Side::Left, nullptr);
    const auto identityTarget = MakeTarget(DeviceFamilyType::Tarvi2, Side::Left, nullptr);
    Glove zero = MakeGlove(DeviceFamilyType::Tarvi2, Side::Left, Pose(0.1f, 0.4f, s_Identity, 0, 0, 0, 0), Tick(10));
    const Glove identity =
        MakeGlove(DeviceFamilyType::Tarvi2, Side::Left, Pose(0.1f, 0.4f, s_Identity, 0, 0, 0, 0), Tick(10));
    for (uint64_t i = 0; i < 6; ++i)
    {
        Sample(zero).SetIMUData(i, s_Zero);
    }
    ASSERT_TRUE(zeroTarget->Update(Tick(10), &zero, nullptr, nullptr));
    ASSERT_TRUE(identityTarget->Update(Tick(10), &identity, nullptr, nullptr));
    ExpectSameRotations(PosedRotations(*zeroTarget->GetHand()), PosedRotations(*identityTarget->GetHand()), 1e-5f);
}

TEST(TarviHandTargetDataTest, IgnoreThumbIMUReplacesTheThumbIMU)
{
    const std::vector<SensorPose> thumbs = {
        Pose(0.3f, 0.3f, s_Identity, 0, 0, 0, 0),
        Pose(0.3f, 0.3f, s_Identity, -30, 0, 0, 0),
        Pose(0.3f, 0.3f, s_Identity, 10, 40, 0, 0),
    };
    for (const DeviceFamilyType family : {DeviceFamilyType::Tarvi1, DeviceFamilyType::Tarvi2, DeviceFamilyType::TarviX})
    {
        for (const Side side : {Side::Left, Side::Right})
        {
            SCOPED_TRACE(FamilyName(family) + (side == Side::Left ? " left" : " right"));
            EstimationSystemSettings ignore;
            ignore.m_IgnoreThumbIMU = true;
            std::vector<glm::quat> ignoredCMC;
            std::vector<glm::quat> usedCMC;
            for (const SensorPose& pose : thumbs)
            {
                const auto ignoring = MakeTarget(family, side, &ignore);
                const auto using_ = MakeTarget(family, side, nullptr);
                const Glove glove = MakeGlove(family, side, pose, Tick(10));
                ASSERT_TRUE(ignoring->Update(Tick(10), &glove, nullptr, nullptr));
                ASSERT_TRUE(using_->Update(Tick(10), &glove, nullptr, nullptr));
                const FingerBone& cmc = *ignoring->GetHand()->GetFinger(0)->GetBonePtrAt(0);
                ignoredCMC.push_back(cmc.GetNode()->GetLocalRotation());
                usedCMC.push_back(using_->GetHand()->GetFinger(0)->GetBonePtrAt(0)->GetNode()->GetLocalRotation());
                // The stand-in thumb reads a bend of -14.15 degrees and a
                // spread of -15.86 degrees.
                const glm::vec2 angles = SpreadAndStretch(cmc);
                EXPECT_NEAR(angles.y, -20.0f + 45.0f * 0.5745409f, s_AngleTolerance);
                EXPECT_NEAR(angles.x, 5.0f + 45.0f * SideSign(side) * 0.3523837f, s_AngleTolerance);
            }
            for (size_t i = 1; i < thumbs.size(); ++i)
            {
                EXPECT_TRUE(KalvoTest::QuatNear(ignoredCMC[i], ignoredCMC[0], 1e-5f));
                EXPECT_FALSE(KalvoTest::SameRotation(usedCMC[i], usedCMC[0], 1e-3f));
            }
        }
    }
}

TEST(TarviHandTargetDataTest, OnlyFramesOfThisTickOnAWorkingTargetArePosed)
{
    const auto target = MakeTarget(DeviceFamilyType::Tarvi1, Side::Right, nullptr);
    const Glove stale = MakeGlove(DeviceFamilyType::Tarvi1, Side::Right, Pose(1, 1, s_Identity, 0, 0, 0, 0), Tick(5));
    {
        KalvoTest::LogCapture log;
        EXPECT_FALSE(target->Update(Tick(10), nullptr, nullptr, nullptr));
        EXPECT_EQ(log.Count("GetGloveData nullptr", 2), 1u);
        log.Clear();
        const std::vector<glm::quat> before = PosedRotations(*target->GetHand());
        EXPECT_FALSE(target->Update(Tick(10), &stale, nullptr, nullptr));
        EXPECT_TRUE(log.Lines().empty());
        ExpectSameRotations(PosedRotations(*target->GetHand()), before);
        EXPECT_EQ(target->GetLastFrameTime(), Tick(0));
    }

    // A glove of neither side gets no hand model, and its frames are refused.
    const auto sideless = MakeTarget(DeviceFamilyType::Tarvi1, Side::Invalid, nullptr);
    EXPECT_EQ(sideless->GetHand(), nullptr);
    EXPECT_FALSE(sideless->Setup());
    const Glove frame = MakeGlove(DeviceFamilyType::Tarvi1, Side::Invalid, SensorPose(), Tick(10));
    KalvoTest::LogCapture log;
    EXPECT_FALSE(sideless->Update(Tick(10), &frame, nullptr, nullptr));
    EXPECT_EQ(log.Count("This should never happen!", 3), 1u);
    // Reported with the first frame, not with every one.
    const Glove next = MakeGlove(DeviceFamilyType::Tarvi1, Side::Invalid, SensorPose(), Tick(11));
    EXPECT_FALSE(sideless->Update(Tick(11), &next, nullptr, nullptr));
    EXPECT_EQ(log.Count("This should never happen!", 3), 1u);
}

TEST(TarviHandTargetDataTest, ProcessedFrameRefreshesProxiesAndTrackedWrist)
{
    const auto target = MakeTarget(DeviceFamilyType::Tarvi2, Side::Left, nullptr);
    const Glove glove = MakeGlove(DeviceFamilyType::Tarvi2, Side::Left, Pose(1, 1, s_Identity, 0, 0, -80, 0), Tick(10));
    const HubraLite::Definitions::Tracker tracker("t", HubraLite::Definitions::TrackerType::LeftHand,
                                                  glm::vec3(0, 1, 0), s_Identity);
    const HubraLite::Definitions::TrackerOffset offset(HubraLite::Definitions::TrackerOffsetType::LeftHand,
                                                       glm::vec3(0.0f), s_Identity);
    ASSERT_TRUE(target->Update(Tick(10), &glove, &tracker, &offset));
    const Hand& hand = *target->GetHand();
    ASSERT_NE(hand.GetTrackedWristTransformPtr(), nullptr);
    EXPECT_TRUE(KalvoTest::VecNear(hand.GetTrackedWristTransformPtr()->GetPosition(),
                                   glm::vec3(0, 1, 0) + hand.GetLocalWristTransformPtr()->GetPosition()));
    EXPECT_EQ(target->GetSkeletonProxyData()->GetLastFrameTime(), Tick(10));
    const auto* list = target->GetSkeletonProxyData()->GetProxyData(HubraLite::Definitions::ChainType::FingerIndex);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_TRUE(list->front()->GetValid());
}
} // namespace
