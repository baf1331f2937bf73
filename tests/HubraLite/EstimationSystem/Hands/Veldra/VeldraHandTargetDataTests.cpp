/*
 * Builds a hand target for a glove from a calibration profile, feeds it raw samples tick by tick
 * and checks the pose, the log lines and the refusals that follow. In the posing tests MakeTarget
 * creates the target, Sample or a hand-made reading supplies the data, and Feed stamps it with a
 * tick and calls Update. The bone helpers then measure the model, and HandIsSound looks for broken
 * rotations. A target carries state from frame to frame, such as the time of its last frame, so
 * the order of the Feed calls within a test matters. The tests on profiles also go through the
 * factory row and the whole estimation system.
 */
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/EstimationSystem/EstimationSystem.h"
#include "HubraLite/EstimationSystem/Hands/HandTargetFactory.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Definitions/User.h"
#include "tests/HubraLite/EstimationSystem/Hands/Veldra/VeldraTestGlove.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Calibration::Veldra::FingerCurve;
using HubraLite::Definitions::Calibration::Veldra::FingerProfile;
using HubraLite::Definitions::Calibration::Veldra::Profile;
using HubraLite::Definitions::Calibration::Veldra::ThumbProfile;
using HubraLite::EstimationSystem::Hands::FindHandTargetLine;
using HubraLite::EstimationSystem::Hands::HandTargetData;
using HubraLite::EstimationSystem::Hands::VeldraHandTargetData;
using HubraLite::EstimationSystem::Models::FingerBones;
using HubraLite::EstimationSystem::Models::Hand;
using HubraLite::Settings::EstimationSystemSettings;
using KalvoTest::SameRotation;
using KalvoTest::Veldra::MakeGlove;
using KalvoTest::Veldra::Sample;
using TimePoint = std::chrono::steady_clock::time_point;

// A fixed time rather than the clock's current one keeps the ticks the same on each run. It also
// differs from the default TimePoint() that MakeTarget puts on its glove.
const TimePoint s_Start(std::chrono::seconds(100));

// A frame lasts one millisecond, so Tick(3) is 100.003 s. Equal frame numbers give identical time
// points, which lets the tests compare times exactly.
TimePoint Tick(int frame)
{
    return s_Start + std::chrono::milliseconds(frame);
}

// The caller gives the profile up to the target and must not delete it afterwards; without one,
// the default of the side is used. Settings may be null.
std::unique_ptr<VeldraHandTargetData> MakeTarget(Side side, const EstimationSystemSettings* settings,
                                                 Profile* profile = nullptr)
{
    // This glove carries no raw sample and lives only until the function returns, so it serves the
    // construction alone. The frames come later through Feed, each with a glove of its own.
    const Glove glove = MakeGlove(side, nullptr, TimePoint());
    return std::make_unique<VeldraHandTargetData>(3, s_Start, settings, nullptr, &glove,
                                                  profile != nullptr ? profile : Profile::Default(side));
}

// Stamps the glove with the same tick that Update receives, which is what makes the frame count as
// current. The result is Update's own: true if the frame was used. Callers pass a newly made
// sample each time and do not delete it.
bool Feed(VeldraHandTargetData& target, Side side, GloveRaw* raw, int frame)
{
    const Glove glove = MakeGlove(side, raw, Tick(frame));
    return target.Update(Tick(frame), &glove, nullptr, nullptr);
}

// Bone 0 is the knuckle and bone 3 the tip. The positions are in world space, so the distance
// between neighbouring bones is a bone length whatever the pose.
glm::vec3 BonePosition(const FingerBones* finger, unsigned int bone)
{
    return finger->GetBonePtrAt(bone)->GetNode()->GetWorldPosition();
}

// The angle between a bone's rest and its current local rotation.
float TurnFromRest(const FingerBones* finger, unsigned int bone)
{
    const auto* b = finger->GetBonePtrAt(bone);
    // Undoing the rest rotation first leaves just the turn away from it, so a bone at rest gives
    // about 0 degrees. The angle says how far the bone turned, not about which axis.
    return glm::degrees(glm::angle(glm::inverse(b->GetRestRotation()) * b->GetNode()->GetLocalRotation()));
}

// The difference is taken without its sign, so quaternions that are too short fail like those that
// are too long: a length of 0.9995 passes, 0.998 does not, and a zero quaternion is off by 1.
bool IsUnit(const glm::quat& q, float tolerance = 1e-3f)
{
    return KalvoTest::IsFinite(q) && std::fabs(glm::length(q) - 1.0f) < tolerance;
}

// Every node rotation of the target's model (local and world) finite and of
// unit length, and so is the wrist IMU rotation.
::testing::AssertionResult HandIsSound(const VeldraHandTargetData& target)
{
    const Hand* hand = target.GetHand();
    // A target built from an unusable profile has no hand, so this must come before the first use
    // of the model.
    if (hand == nullptr)
    {
        return ::testing::AssertionFailure() << "no hand model";
    }
    if (!IsUnit(hand->GetImuWristRotation()))
    {
        return ::testing::AssertionFailure() << "wrist IMU rotation";
    }
    for (const FingerBones* finger : hand->GetFingers())
    {
        std::vector<const Node*> nodes;
        for (const auto* bone : finger->GetBonePtrs())
        {
            nodes.push_back(bone->GetNode());
        }
        // The metacarpal bone is fetched separately and may be missing, so it joins the list only
        // where the finger has one.
        if (finger->GetMetacarpalBonePtr() != nullptr)
        {
            nodes.push_back(finger->GetMetacarpalBonePtr()->GetNode());
        }
        for (const Node* node : nodes)
        {
            // A position has no expected length and need only be finite. The message prints the
            // local rotation whichever of the three checks failed, so the node's ID is the surer
            // lead.
            if (!IsUnit(node->GetLocalRotation()) || !IsUnit(node->GetWorldRotation()) ||
                !KalvoTest::IsFinite(node->GetWorldPosition()))
            {
                return ::testing::AssertionFailure() << "node " << node->GetID() << " local "
                                                     << glm::to_string(node->GetLocalRotation());
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// No frame is fed here, so the lengths measured are those the construction gave the model. Null
// settings are enough for that.
TEST(VeldraHandTargetData, SetupReshapesTheBuiltInHandToTheProfilesBoneLengths)
{
    for (const Side side : {Side::Left, Side::Right})
    {
        SCOPED_TRACE(static_cast<int>(side));
        Profile* profile = Profile::Default(side);
        const auto target = MakeTarget(side, nullptr, profile);
        const Hand* hand = target->GetHand();
        ASSERT_NE(hand, nullptr);
        ASSERT_EQ(hand->GetFingersSize(), 5u);
        ASSERT_NE(target->GetPinchHand(), nullptr);
        // Four fingers beside the thumb leave three gaps between neighbouring knuckles.
        EXPECT_EQ(target->GetKnuckleDistances().size(), 3u);
        EXPECT_EQ(target->GetProfileInitTime(), profile->GetInitTimestamp());

        for (size_t k = 0; k < Profile::s_FingerCount; ++k)
        {
            SCOPED_TRACE(k);
            const FingerProfile* finger = profile->GetFingerPtrs()[k];
            const float length = finger->GetFingerLength();
            // The model counts the thumb as finger 0, while the profile keeps it apart. Profile
            // finger 0, the index, is therefore model finger 1.
            const FingerBones* bones = hand->GetFinger(static_cast<unsigned int>(k + 1));
            ASSERT_EQ(bones->GetBonesSize(), 4u);
            float total = 0.0f;
            // Four bones bound three segments, one for each proportion. With a length of 0.08 and
            // a proportion of 0.5, for instance, the first segment would have to measure 0.04.
            for (unsigned int i = 0; i < 3; ++i)
            {
                const float bone = glm::length(BonePosition(bones, i + 1) - BonePosition(bones, i));
                EXPECT_NEAR(bone, length * finger->GetProportions()[i], 1e-5f);
                total += bone;
            }
            // The default proportions sum to 1: knuckle to tip is the length.
            EXPECT_NEAR(total, length, 1e-4f);
        }
        // The thumb follows the same rule, but its profile has a type and a getter of its own, so
        // the loop above does not cover it.
        const ThumbProfile* thumb = profile->GetThumbPtr();
        const FingerBones* thumbBones = hand->GetFinger(0);
        for (unsigned int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(glm::length(BonePosition(thumbBones, i + 1) - BonePosition(thumbBones, i)),
                        thumb->GetFingerLength() * thumb->GetProportions()[i], 1e-5f);
        }
        // In metres, this asks for gaps between 5 mm and 5 cm: wide enough that knuckles do not
        // fall together, narrow enough for a hand.
        for (const float distance : target->GetKnuckleDistances())
        {
            EXPECT_GT(distance, 0.005f);
            EXPECT_LT(distance, 0.05f);
        }
        // The wrist lies behind the profile's knuckles.
        const Transform* wrist = hand->GetLocalWristTransformPtr();
        ASSERT_NE(wrist, nullptr);
        // A smaller z is further back towards the wrist. Entry 1 is the middle finger, since the
        // list starts at the index.
        EXPECT_LT(wrist->GetPosition().z, profile->GetFingerPtrs()[1]->GetMcpPosition().z);
    }
}

// The open hand is measured first and the fist second on the same target, so the test also covers
// the step from one frame to the next.
TEST(VeldraHandTargetData, ScriptedFramesBendTheFingersAndTipsFollowTheBoneBeforeThem)
{
    const EstimationSystemSettings settings;
    for (const Side side : {Side::Left, Side::Right})
    {
        SCOPED_TRACE(static_cast<int>(side));
        const auto target = MakeTarget(side, &settings);
        const Profile& profile = *target->GetProfile();
        ASSERT_TRUE(Feed(*target, side, Sample(profile, 0.0f), 0));
        // Holds the turn of each middle joint in the open hand. The thumb is left out, so finger k
        // is found at k - 1.
        std::vector<float> open;
        for (unsigned int k = 1; k < 5; ++k)
        {
            open.push_back(TurnFromRest(target->GetHand()->GetFinger(k), 1));
        }
        ASSERT_TRUE(Feed(*target, side, Sample(profile, 1.0f), 1));
        for (unsigned int k = 1; k < 5; ++k)
        {
            SCOPED_TRACE(k);
            const FingerBones* finger = target->GetHand()->GetFinger(k);
            // A fist turns the middle joint by its full stretch maximum.
            const float curled = TurnFromRest(finger, 1);
            // The comparison with the open hand guards against a joint that is bent all the time:
            // a joint at 10 degrees when open must pass 40 in the fist.
            EXPECT_GT(curled, open[k - 1] + 30.0f);
            // The y of the extents is the upper limit in degrees. The tolerance of 6 degrees
            // leaves room for a fitted bend that stops just short of it or slightly beyond.
            EXPECT_NEAR(curled, finger->GetBonePtrAt(1)->GetExtentStretch().GetExtents().y, 6.0f);
        }
        // The last bone marks the tip and has no joint of its own, so it must point the same way
        // as its parent. With four bones, these are bones 3 and 2. The thumb is included here.
        for (const FingerBones* finger : target->GetHand()->GetFingers())
        {
            const size_t n = finger->GetBonesSize();
            EXPECT_TRUE(SameRotation(finger->GetBonePtrAt(static_cast<unsigned int>(n - 1))->GetNode()->GetWorldRotation(),
                                     finger->GetBonePtrAt(static_cast<unsigned int>(n - 2))->GetNode()->GetWorldRotation(),
                                     1e-4f));
        }
        EXPECT_TRUE(HandIsSound(*target));
        EXPECT_EQ(target->GetLastFrameTime(), Tick(1));
    }
}

// The default profile of the side with calibrated-size curves of 50 points,
// each finger's own: the arc its tip sweeps round the knuckle.
Profile* ProfileWithFullCurves(Side side)
{
    Profile* profile = Profile::Default(side);
    for (FingerProfile* finger : profile->GetFingerPtrs())
    {
        const glm::vec3 knuckle = finger->GetMcpPosition();
        // Must be read before SetPoints below replaces the curve. It gives the arc the reach and
        // direction of this finger, so that the four curves differ wherever the fingers do.
        const glm::vec3 stretched = finger->GetFingerCurvePtr()->GetPoints().front() - knuckle;
        std::vector<glm::vec3> points;
        for (int i = 0; i < 50; ++i)
        {
            // Dividing by 49, not 50, makes the last point reach a share of exactly 1. Point 0 is
            // the old first point; point 49 is turned by 160 degrees about x and drawn in to 60
            // percent of the reach.
            const float share = static_cast<float>(i) / 49.0f;
            points.push_back(knuckle + glm::angleAxis(glm::radians(160.0f * share), glm::vec3(1.0f, 0.0f, 0.0f)) *
                                           stretched * (1.0f - 0.4f * share));
        }
        FingerCurve* curve = finger->GetFingerCurvePtr();
        curve->SetCenter(knuckle);
        curve->SetPoints(points);
        // The normals are derived from the points, so this has to follow SetPoints.
        curve->CalculateNormalsFromPoints();
    }
    return profile;
}

TEST(VeldraHandTargetData, EachFingerIsFittedToItsOwnCurveAsIfFittedAfresh)
{
    // The target prepares the curve fitting of its own profile at setup; a
    // profile handed in from outside is fitted afresh. Two targets of the
    // same profile, one posed through each path, must match to the bit.
    const EstimationSystemSettings settings;
    for (const Side side : {Side::Left, Side::Right})
    {
        SCOPED_TRACE(static_cast<int>(side));
        const auto prepared = MakeTarget(side, &settings, ProfileWithFullCurves(side));
        const auto afresh = MakeTarget(side, &settings, ProfileWithFullCurves(side));
        // This profile stays with the test and is only lent to AnimateFinger, so it needs an owner
        // here, unlike the two given to the targets.
        const std::unique_ptr<Profile> outside(ProfileWithFullCurves(side));
        ASSERT_NE(prepared->GetHand(), nullptr);
        ASSERT_NE(afresh->GetHand(), nullptr);
        const float sideSign = side == Side::Right ? -1.0f : 1.0f;
        // Nine steps move the bend from 0 to 1 in eighths, and both targets go through the same
        // sequence, so any state left by earlier calls is alike in both.
        for (int step = 0; step <= 8; ++step)
        {
            for (unsigned long k = 0; k < Profile::s_FingerCount; ++k)
            {
                SCOPED_TRACE(testing::Message() << "step " << step << " finger " << k);
                const FingerProfile* finger = outside->GetFingerPtrs()[k];
                const float bend = static_cast<float>(step) / 8.0f;
                const glm::vec3 knuckle = finger->GetMcpPosition();
                const glm::vec3 stretched = finger->GetFingerCurvePtr()->GetPoints().front() - knuckle;
                // The tip's path is deliberately not the curve's. At step 4 it has turned 75
                // degrees and keeps 0.85 of the reach, while the curve at 75 degrees has about
                // 0.81. The fit must therefore handle a tip that lies off the curve, not just hit
                // a stored point.
                const Transform tip(knuckle + glm::angleAxis(glm::radians(150.0f * bend), glm::vec3(1.0f, 0.0f, 0.0f)) *
                                                  stretched * (1.0f - 0.3f * bend),
                                    glm::angleAxis(glm::radians(170.0f * bend), glm::vec3(1.0f, 0.0f, 0.0f)),
                                    glm::vec3(1.0f));
                // The start values differ, so the comparison below also fails if neither call
                // writes a bend.
                float preparedBend = -1.0f;
                float afreshBend = -2.0f;
                prepared->AnimateFinger(prepared->GetHand(), prepared->GetProfile(), tip, sideSign, k, preparedBend);
                afresh->AnimateFinger(afresh->GetHand(), outside.get(), tip, sideSign, k, afreshBend);
                ASSERT_EQ(preparedBend, afreshBend);
                // All four fingers are compared after each call, not just finger k, so a call that
                // disturbs a neighbour in one target alone is noticed too.
                for (unsigned int f = 1; f < 5; ++f)
                {
                    const FingerBones* a = prepared->GetHand()->GetFinger(f);
                    const FingerBones* b = afresh->GetHand()->GetFinger(f);
                    for (unsigned int i = 0; i < a->GetBonesSize(); ++i)
                    {
                        const glm::quat qa = a->GetBonePtrAt(i)->GetNode()->GetLocalRotation();
                        const glm::quat qb = b->GetBonePtrAt(i)->GetNode()->GetLocalRotation();
                        // Exact equality is meant: a tolerance would hide small differences
                        // between the prepared and the fresh fitting.
                        ASSERT_TRUE(qa == qb) << "finger " << f << " bone " << i;
                    }
                }
            }
        }
    }
}

TEST(VeldraHandTargetData, OnlyAFrameOfThisTickIsAnimatedAndANullGloveOnlyWarns)
{
    const auto target = MakeTarget(Side::Left, nullptr);
    const Profile& profile = *target->GetProfile();
    EXPECT_TRUE(Feed(*target, Side::Left, Sample(profile, 0.5f), 0));
    // The sample is a readable one, so the only ground for refusing it is its time: it is stamped
    // with tick 0, while the update runs at tick 1.
    const Glove old = MakeGlove(Side::Left, Sample(profile, 0.9f), Tick(0));
    EXPECT_FALSE(target->Update(Tick(1), &old, nullptr, nullptr)) << "the glove has no frame of this tick";
    // Starts after the stale glove was refused, so the count below covers the null glove alone.
    KalvoTest::LogCapture log;
    EXPECT_FALSE(target->Update(Tick(1), nullptr, nullptr, nullptr));
    EXPECT_EQ(log.Count("GetGloveData nullptr"), 1u);
    // Neither refused update may move the time of the last frame; it still belongs to the one
    // accepted at tick 0.
    EXPECT_EQ(target->GetLastFrameTime(), Tick(0));
}

TEST(VeldraHandTargetData, UnreadableSamplesSkipTheFrameWithOneWarningPerRun)
{
    const auto target = MakeTarget(Side::Left, nullptr);
    const Profile& profile = *target->GetProfile();
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        // A function rather than a sample, because each case is fed twice and each Feed needs a
        // sample of its own.
        std::function<GloveRaw*()> make;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"no sample", [] { return nullptr; }, "no raw sample"},
        {"flex sample", [] { return new HubraLite::Definitions::Tarvi3GloveRaw(); }, "not a magnetic-sensor sample"},
        {"NaN position",
         [&] {
             auto* raw = Sample(profile, 0.2f);
             raw->UpdateSensorData(2, glm::vec3(nan, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
             return raw;
         },
         "not finite"},
        {"infinite rotation",
         [&] {
             auto* raw = Sample(profile, 0.2f);
             raw->UpdateSensorData(0, glm::vec3(0.0f), glm::quat(inf, 0.0f, 0.0f, 0.0f));
             return raw;
         },
         "not finite"},
        {"NaN IMU",
         [&] {
             auto* raw = Sample(profile, 0.2f);
             raw->SetImu(glm::quat(nan, 0.0f, 0.0f, 0.0f));
             return raw;
         },
         "not finite"},
        {"sensor far away",
         [&] {
             auto* raw = Sample(profile, 0.2f);
             // 1e20 is a finite float and passes the check for finite values, so a separate range
             // check has to catch it. Its square would exceed the largest float, about 3.4e38, and
             // turn into infinity.
             raw->UpdateSensorData(4, glm::vec3(0.0f, 1e20f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
             return raw;
         },
         "out of range"},
    };
    int frame = 0;
    // A readable frame first gives the target a last frame time, which the refused frames must
    // then leave unchanged.
    ASSERT_TRUE(Feed(*target, Side::Left, Sample(profile, 0.2f), frame++));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        KalvoTest::LogCapture log;
        const TimePoint before = target->GetLastFrameTime();
        // Two refused frames in a row form one run, so the second must stay silent. Each case uses
        // three ticks: the first takes 1 and 2 for these and 3 for the readable sample.
        EXPECT_FALSE(Feed(*target, Side::Left, c.make(), frame++));
        EXPECT_FALSE(Feed(*target, Side::Left, c.make(), frame++));
        EXPECT_EQ(target->GetLastFrameTime(), before);
        EXPECT_EQ(log.Count("Skipping frames of glove"), 1u) << "one warning per run of unreadable samples";
        EXPECT_EQ(log.Count(c.reason), 1u);
        // A readable sample re-arms the warning.
        EXPECT_TRUE(Feed(*target, Side::Left, Sample(profile, 0.2f), frame++));
        EXPECT_TRUE(HandIsSound(*target));
    }
}

TEST(VeldraHandTargetData, PinchCompensationOffMakesNoApproximations)
{
    EstimationSystemSettings settings;
    for (const bool pinch : {false, true})
    {
        SCOPED_TRACE(pinch);
        // Set before the target is built, as the target receives a pointer to these settings. Each
        // pass gets a fresh target.
        settings.m_PinchCompensation = pinch;
        const auto target = MakeTarget(Side::Right, &settings);
        const Profile& profile = *target->GetProfile();
        // The index tip on the thumb tip: a pinch.
        LumarGloveRaw* raw = Sample(profile, 0.6f);
        // Taken as a copy, so the reading stays as it was while the sample is changed on the next
        // line.
        const Transform thumb = raw->GetSensorData()[0];
        raw->UpdateSensorData(1, thumb.GetPosition(), thumb.GetRotation());
        ASSERT_TRUE(Feed(*target, Side::Right, raw, 0));
        size_t approximations = 0;
        for (const auto* proxy : target->GetSkeletonProxyData()->GetAllProxyData())
        {
            approximations += proxy->GetApproxmationsDataPtrs().size();
        }
        // Only the switched-off case has a definite number, zero. With compensation on, the test
        // asks just for a sound hand.
        if (!pinch)
        {
            EXPECT_EQ(approximations, 0u);
        }
        EXPECT_TRUE(HandIsSound(*target));
    }
}

TEST(VeldraHandTargetData, ThreeThousandExtremeFramesKeepEveryRotationFiniteAndUnit)
{
    EstimationSystemSettings settings;
    settings.m_PinchCompensation = true;
    // The fixed seed repeats the same frames on each run with the same standard library, so a
    // reported frame number can be reproduced.
    std::mt19937 random(25);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // The values 6 and 7 both land in the default case below, so about a quarter of the frames are
    // ordinary ones mixed in with the extremes.
    std::uniform_int_distribution<int> kind(0, 7);
    for (const Side side : {Side::Left, Side::Right})
    {
        SCOPED_TRACE(static_cast<int>(side));
        // One target takes all 1500 frames of a side, so damage that an extreme frame leaves in
        // its state would show up in the frames after it.
        const auto target = MakeTarget(side, &settings);
        const Profile& profile = *target->GetProfile();
        const glm::vec3 knuckle = profile.GetFingerPtrs()[1]->GetMcpPosition();
        for (int frame = 0; frame < 1500; ++frame)
        {
            const Transform none = Transform::Default();
            std::array<Transform, 5> sensors{none, none, none, none, none};
            const int shape = kind(random);
            for (Transform& sensor : sensors)
            {
                // The values are drawn before the switch, even for shapes that discard them. The
                // rotations are not normalized, so Update regularly meets quaternions that are not
                // of unit length.
                glm::vec3 position(unit(random), unit(random), unit(random));
                glm::quat rotation(unit(random), unit(random), unit(random), unit(random));
                switch (shape)
                {
                case 0: position *= 999.0f; break;                     // far, but within reach
                case 1: position = glm::vec3(0.0f); break;             // all sensors on one spot
                case 2: position = knuckle; break;                     // on the knuckle
                case 3: rotation = glm::quat(0.0f, 0.0f, 0.0f, 0.0f); break; // no rotation at all
                // Squares of up to 1e36 still fit a float, and so does the sum of four, so the
                // length stays finite here.
                case 4: rotation *= 1e18f; break;                      // very long quaternions
                // The square of 1e-30 is too small for a float and becomes 0, so a length computed
                // directly from these values is zero although the quaternion is not.
                case 5: position *= 1e-30f; rotation *= 1e-30f; break; // tiny values
                default: position *= 0.15f; break;                     // anywhere about the hand
                }
                sensor = Transform(position, rotation, glm::vec3(1.0f));
            }
            const glm::quat imu = shape == 3 ? glm::quat(0.0f, 0.0f, 0.0f, 0.0f)
                                             : glm::quat(unit(random), unit(random), unit(random), unit(random)) * 7.0f;
            // These samples are extreme but readable, so Update must accept them, unlike the far
            // sensor in the test of unreadable samples. The assertion stops at the first bad frame
            // and names it.
            ASSERT_TRUE(Feed(*target, side, new LumarGloveRaw(sensors, imu), frame)) << frame;
            ASSERT_TRUE(HandIsSound(*target)) << "frame " << frame << " shape " << shape;
        }
    }
}

// A bent, spread thumb whose sensor lies 1 cm from the index fingertip's.
LumarGloveRaw* PinchSample(const Profile& profile)
{
    LumarGloveRaw* raw = Sample(profile, 0.8f);
    // The wanted thumb position, 6 cm below and 5 cm in front of the base of the thumb, which is
    // about 7.8 cm away from it.
    const glm::vec3 thumb = profile.GetThumbPtr()->GetCmcPosition() + glm::vec3(0.0f, -0.06f, 0.05f);
    // RawSensor is given the wanted pose together with the finger's own coil-to-tip offset, so the
    // thumb and the index each need theirs. The angle of -1.5 is in radians, about -86 degrees.
    const Transform thumbSensor = KalvoTest::Veldra::RawSensor(
        profile, thumb, glm::angleAxis(-1.5f, glm::vec3(1.0f, 0.0f, 0.0f)), profile.GetThumbPtr()->GetCoilToTipOffset());
    raw->UpdateSensorData(0, thumbSensor.GetPosition(), thumbSensor.GetRotation());
    // The shift of 5 mm sideways and 10 mm up puts the index about 1.1 cm from the thumb: close,
    // but not touching, so compensation has a gap to close.
    const Transform index = KalvoTest::Veldra::RawSensor(
        profile, thumb + glm::vec3(0.005f, 0.01f, 0.0f), glm::angleAxis(glm::radians(160.0f), glm::vec3(1.0f, 0.0f, 0.0f)),
        profile.GetFingerPtrs()[0]->GetCoilToTipOffset());
    raw->UpdateSensorData(1, index.GetPosition(), index.GetRotation());
    return raw;
}

TEST(VeldraHandTargetData, APinchPullsTheModelsThumbAndIndexTipsTogether)
{
    EstimationSystemSettings settings;
    // Entry 0 is the gap without compensation, entry 1 the gap with it. Both come from a fresh
    // target fed the same sample, so the setting is the only difference.
    float gap[2] = {0.0f, 0.0f};
    for (const bool pinch : {false, true})
    {
        settings.m_PinchCompensation = pinch;
        const auto target = MakeTarget(Side::Left, &settings);
        ASSERT_TRUE(Feed(*target, Side::Left, PinchSample(*target->GetProfile()), 0));
        const Hand* hand = target->GetHand();
        gap[pinch ? 1 : 0] = glm::length(BonePosition(hand->GetFinger(0), 3) - BonePosition(hand->GetFinger(1), 3));
        EXPECT_TRUE(HandIsSound(*target));
    }
    // The gap must shrink by more than a fifth: 10 mm without compensation would need less than 8
    // mm with it.
    EXPECT_LT(gap[1], gap[0] * 0.8f) << "without " << gap[0] << ", with " << gap[1];
}

// Profiles that pass IsValid but cannot pose a hand.
std::vector<std::pair<std::string, Profile*>> UnusableProfiles()
{
    std::vector<std::pair<std::string, Profile*>> profiles;
    // Rebuilds the default left profile piece by piece and spoils the part that the flags name.
    // Each profile below sets one flag, so a refusal can be traced to a single defect.
    auto build = [](bool shortThumb, bool shortFinger, bool emptyCurve) {
        const Profile* base = Profile::Default(Side::Left);
        std::array<FingerProfile*, Profile::s_FingerCount> fingers{};
        for (size_t k = 0; k < Profile::s_FingerCount; ++k)
        {
            const FingerProfile* f = base->GetFingerPtrs()[k];
            std::vector<float> proportions = f->GetProportions();
            // The curve is cloned because the base profile is deleted at the end, while the new
            // finger profile goes on using its curve.
            auto* curve = f->GetFingerCurvePtr()->Clone();
            if (k == 2 && shortFinger)
            {
                proportions.resize(2);
            }
            if (k == 3 && emptyCurve)
            {
                // Points and normals are emptied together, so the curve is consistently empty
                // rather than having normals without points.
                curve->SetPoints({});
                curve->SetNormals({});
            }
            fingers[k] = new FingerProfile(f->GetSensorRotationOffset(), curve, f->GetRange(), f->GetMcpPosition(),
                                           proportions, f->GetCmcProportion(), f->GetCoilToTipOffset());
        }
        std::vector<float> thumbProportions = base->GetThumbPtr()->GetProportions();
        if (shortThumb)
        {
            thumbProportions.resize(1);
        }
        auto* thumb = new ThumbProfile(base->GetThumbPtr()->GetCmcPosition(), base->GetThumbPtr()->GetDefaultPosition(),
                                       thumbProportions, base->GetThumbPtr()->GetCoilToTipOffset());
        auto* profile = new Profile(base->GetInitTimestamp(), Side::Left, base->GetWristRotationOffset(), 0.0f,
                                    fingers, thumb);
        // Possible only now that the values needed from the base have been copied or cloned.
        delete base;
        return profile;
    };
    profiles.emplace_back("thumb with one proportion", build(true, false, false));
    profiles.emplace_back("ring finger with two proportions", build(false, true, false));
    profiles.emplace_back("pinky with an empty curve", build(false, false, true));
    return profiles;
}

TEST(VeldraHandTargetData, AnUnusableProfileBuildsNoTargetAndIsReportedOnce)
{
    const EstimationSystemSettings settings;
    for (auto& [name, profile] : UnusableProfiles())
    {
        SCOPED_TRACE(name);
        // Takes over the raw pointer from the list, so the profile is freed even if an assertion
        // ends the test early.
        std::unique_ptr<Profile> owned(profile);
        // A null reason stands for a usable profile, so each of the three must yield a text.
        EXPECT_NE(VeldraHandTargetData::FindUnusableProfileReason(owned.get()), nullptr);

        // Straight from the factory row: no target.
        const HubraLite::EstimationSystem::Hands::HandTargetLine* line = FindHandTargetLine(DeviceFamilyType::Veldra);
        ASSERT_NE(line, nullptr);
        const Glove glove = MakeGlove(Side::Left, nullptr, s_Start);
        // The factory consumes the profile it receives, so it gets a clone; the original is needed
        // for the checks that follow.
        EXPECT_EQ(line->create(1, s_Start, &settings, nullptr, &glove,
                               std::unique_ptr<HubraLite::Definitions::Calibration::GloveProfile>(owned->Clone())),
                  nullptr);

        // Through the estimation system, over several ticks: one error line.
        KalvoTest::LogCapture log;
        // Created after the log capture, so lines written while the system is being set up count
        // as well.
        HubraLite::EstimationSystem::EstimationSystem system(&settings);
        HubraLite::Users::User user;
        user.SetUserID(4);
        Glove streaming = MakeGlove(Side::Left, Sample(*owned, 0.3f), s_Start);
        HubraLite::Definitions::UserDeviceData data(&user);
        data.SetLeftGloveDataPtr(&streaming);
        data.AddGloveProfilePtr(owned.get());
        for (int tick = 0; tick < 4; ++tick)
        {
            // The device data points at this glove, so a new stamp is all it takes to offer a
            // current frame at each tick. The system thus gets four occasions to build the target,
            // yet may report the failure once.
            streaming.SetFrameTime(Tick(tick));
            system.Update(Tick(tick), {&data});
        }
        EXPECT_EQ(system.GetHandTargetCount(), 0u);
        // Counts all captured lines, not just matching ones, so an extra message of any kind fails
        // the test.
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_TRUE(log.Contains("could not be initialized"));

        // Built directly, the target has no hand and says why once.
        KalvoTest::LogCapture direct;
        // The target takes the profile over here and owned is null afterwards, so this has to
        // remain the last use of it.
        const auto target = MakeTarget(Side::Left, &settings, owned.release());
        EXPECT_EQ(target->GetHand(), nullptr);
        EXPECT_EQ(direct.Count("The Veldra profile cannot be used"), 1u);
    }
}

TEST(VeldraHandTargetData, TheFactoryBuildsAVeldraTargetOnlyForAVeldraProfile)
{
    const EstimationSystemSettings settings;
    const auto* line = FindHandTargetLine(DeviceFamilyType::Veldra);
    ASSERT_NE(line, nullptr);
    const Glove glove = MakeGlove(Side::Right, nullptr, s_Start);
    auto target = line->create(2, s_Start, &settings, nullptr, &glove,
                               std::unique_ptr<HubraLite::Definitions::Calibration::GloveProfile>(
                                   Profile::Default(Side::Right)));
    ASSERT_NE(target, nullptr);
    // The factory returns the general target type, so the cast is what proves that the Veldra one
    // was built.
    EXPECT_NE(dynamic_cast<VeldraHandTargetData*>(target.get()), nullptr);
    EXPECT_NE(target->GetHand(), nullptr);
    // With the same glove and settings but no profile the row must return null, so the profile
    // alone decides the outcome.
    EXPECT_EQ(line->create(2, s_Start, &settings, nullptr, &glove, nullptr), nullptr);
}
} // namespace
