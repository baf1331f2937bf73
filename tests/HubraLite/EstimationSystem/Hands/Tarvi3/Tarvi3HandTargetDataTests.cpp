/*
 * Drives a hand target frame by frame with synthetic glove samples and checks the skeleton, the
 * proxy data, the fusion model and the log. Helpers build a glove stamped with a time, construct a
 * target for one side and run a number of ticks. A frame is processed when the glove's time equals
 * the time given to the update, so the helpers use one tick for both. The fusion model appears
 * with the first processed frame and lasts until the next setup, and its filters carry state
 * between frames. Tests that compare settled values therefore run 40 frames first.
 */
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Tarvi3HandTargetData.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/HandProxyData.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/Definitions/SkeletonProxyData.h"
#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3Hand.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "Math/CoordinateSystem.h"
#include "Math/Math.h"
#include "tests/HubraLite/EstimationSystem/Hands/Tarvi3/Processing/Tarvi3TestHand.h"
#include "tests/Math/GlmTestUtilities.h"
#include "tests/support/LogCapture.h"

namespace
{
using HubraLite::Definitions::ChainType;
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::FingerProxyData;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::Node;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::Transform;
using HubraLite::EstimationSystem::Hands::Tarvi3HandTargetData;
using HubraLite::EstimationSystem::Models::Hand;
using HubraLite::Settings::EstimationSystemSettings;
using KalvoTest::SameRotation;
using KalvoTest::UniformSample;
using KalvoTest::VecNear;
using TimePoint = std::chrono::steady_clock::time_point;

// A target reports this as its last frame time until a frame is processed. Tick(0) is the same
// moment, so the first frame has to be accepted although its time is not later than the stored
// one.
const TimePoint s_Start(std::chrono::seconds(100));

TimePoint Tick(int frame)
{
    return s_Start + std::chrono::milliseconds(frame);
}

// Callers pass a fresh clone, a new object or null as raw and keep no pointer to it, so one sample
// is not shared between gloves.
Glove MakeGlove(Side side, GloveRaw* raw, TimePoint frameTime)
{
    Glove glove(GloveInfo(0x1234u, side, DeviceFamilyType::Tarvi3), raw);
    glove.SetFrameTime(frameTime);
    return glove;
}

std::unique_ptr<Tarvi3HandTargetData> MakeTarget(Side side, const EstimationSystemSettings* settings = nullptr)
{
    // This glove ends with the function, so the target can read it only during construction. It
    // has no sample, which is enough because the side and the device family come from its info.
    const Glove glove = MakeGlove(side, nullptr, TimePoint());
    return std::make_unique<Tarvi3HandTargetData>(9, s_Start, settings, nullptr, &glove);
}

// Feeds the sample for a number of ticks; returns whether every update
// reported a processed frame.
bool RunFrames(Tarvi3HandTargetData& target, Side side, const Tarvi3GloveRaw& sample, int frames, int first = 0)
{
    bool all = true;
    for (int i = 0; i < frames; ++i)
    {
        // The first argument lets a test continue its timeline: after one frame at 0, a call with
        // first = 1 goes on at Tick(1).
        const TimePoint now = Tick(first + i);
        const Glove glove = MakeGlove(side, sample.Clone(), now);
        // The update stands on the left of && so that it runs even after an earlier frame failed;
        // the other way round, one failure would skip the remaining frames.
        all = target.Update(now, &glove, nullptr, nullptr) && all;
    }
    return all;
}

// The returned text becomes part of the test name, so it has to differ between the sides and stay
// alphanumeric.
std::string SideName(const ::testing::TestParamInfo<Side>& info)
{
    return info.param == Side::Left ? "Left" : "Right";
}

// The local rotations of every node of the target's skeleton, in node order.
std::vector<glm::quat> Pose(const Tarvi3HandTargetData& target)
{
    std::vector<glm::quat> pose;
    const Hand* hand = target.GetHand();
    for (unsigned int k = 0; k < hand->GetFingersSize(); ++k)
    {
        for (const auto* bone : hand->GetFinger(k)->GetBonePtrs())
        {
            pose.push_back(bone->GetNode()->GetLocalRotation());
        }
        // Not every finger needs a metacarpal. Where there is one, its rotation follows the
        // finger's other bones, so two poses of the same hand line up entry by entry.
        if (hand->GetFinger(k)->GetMetacarpalBonePtr() != nullptr)
        {
            pose.push_back(hand->GetFinger(k)->GetMetacarpalBonePtr()->GetNode()->GetLocalRotation());
        }
    }
    return pose;
}

// Gives null when the index chain has no list, an empty list or a first entry of another type. The
// setup test asserts that it is not null; the frame-time test dereferences it directly.
const FingerProxyData* IndexProxy(const Tarvi3HandTargetData& target)
{
    const auto* list = target.GetSkeletonProxyData()->GetProxyData(ChainType::FingerIndex);
    return list != nullptr && !list->empty() ? dynamic_cast<const FingerProxyData*>(list->front()) : nullptr;
}

class Tarvi3TargetSideTest : public ::testing::TestWithParam<Side>
{
};

TEST_P(Tarvi3TargetSideTest, SetupBuildsTheHandWithTheSidesWristOffset)
{
    const Side side = GetParam();
    const auto target = MakeTarget(side);
    const Hand* hand = target->GetHand();
    ASSERT_NE(hand, nullptr);
    ASSERT_EQ(hand->GetFingersSize(), 5u);
    EXPECT_EQ(target->GetFamilyType(), DeviceFamilyType::Tarvi3);
    // Setup alone makes no fusion model; the first processed frame does.
    EXPECT_EQ(target->GetFusionModel(), nullptr);
    ASSERT_NE(IndexProxy(*target), nullptr);

    glm::vec3 knuckles(0.0f);
    // Averages the first joints of fingers 1 to 4; finger 0 is left out. The expected wrist
    // position is the wrist relative to this middle point plus a fixed offset whose x changes sign
    // with the side.
    for (unsigned int k = 1; k < 5; ++k)
    {
        knuckles += hand->GetFinger(k)->GetBonePtrAt(0)->GetNode()->GetWorldPosition() / 4.0f;
    }
    const bool left = side == Side::Left;
    const glm::vec3 expectedPosition =
        hand->GetWristNode()->GetWorldPosition() - knuckles + glm::vec3(left ? -0.01f : 0.01f, -0.05f, 0.038f);
    const glm::quat expectedRotation = glm::UnityEuler(-10.0f, 0.0f, left ? -10.0f : 10.0f);

    const Transform* local = hand->GetLocalWristTransformPtr();
    ASSERT_NE(local, nullptr);
    EXPECT_TRUE(VecNear(local->GetPosition(), expectedPosition, 1e-6f));
    EXPECT_TRUE(SameRotation(local->GetRotation(), expectedRotation));
    // Each call returns a new transform that the caller has to free, hence the unique_ptr. The
    // address check makes sure that it is not the one the hand holds, which would then be freed
    // twice.
    std::unique_ptr<Transform> fresh(target->CalculateLocalWristTransform());
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh.get(), local);
    EXPECT_TRUE(VecNear(fresh->GetPosition(), expectedPosition, 1e-6f));
    EXPECT_TRUE(VecNear(fresh->GetScale(), glm::vec3(1.0f)));
}

TEST_P(Tarvi3TargetSideTest, FusionModelIsMadeOnTheFirstFrameOnly)
{
    const Side side = GetParam();
    const auto target = MakeTarget(side);
    ASSERT_TRUE(RunFrames(*target, side, UniformSample(0.2f), 1));
    // This pointer is good only until the next setup. It is used for identity checks and reads
    // before that, and the model is fetched anew afterwards.
    const auto* fusion = target->GetFusionModel();
    ASSERT_NE(fusion, nullptr);
    EXPECT_EQ(fusion->GetSide(), side);
    EXPECT_EQ(target->GetLastFrameTime(), Tick(0));

    // Later frames reuse the model: its filters keep filling, so after 0.2,
    // 0.2 the step to 0.3 is blended with the median of all three (0.25),
    // where a new model would take 0.3 as it is.
    ASSERT_TRUE(RunFrames(*target, side, UniformSample(0.2f), 1, 1));
    ASSERT_TRUE(RunFrames(*target, side, UniformSample(0.3f), 1, 2));
    EXPECT_EQ(target->GetFusionModel(), fusion);
    // The expected value is 0.1875 + 0.075 = 0.2625, far enough from 0.3 to tell a kept model from
    // a new one.
    EXPECT_NEAR(fusion->GetFilteredFlex()[0], 0.25f * 0.75f + 0.3f * 0.25f, 1e-6f);
    EXPECT_EQ(target->GetLastFrameTime(), Tick(2));

    // A new setup replaces the hand model the fusion model pointed into: the
    // model goes with it and the next frame makes a fresh one (under the
    // address sanitizer a kept model would write into the freed skeleton).
    ASSERT_TRUE(target->Setup());
    EXPECT_EQ(target->GetFusionModel(), nullptr);
    ASSERT_TRUE(RunFrames(*target, side, UniformSample(0.3f), 1, 3));
    ASSERT_NE(target->GetFusionModel(), nullptr);
    // A fresh filter has no history, so the first sample comes through as it is: 0.3 instead of a
    // blend with the earlier frames.
    EXPECT_NEAR(target->GetFusionModel()->GetFilteredFlex()[0], 0.3f, 1e-6f);
}

TEST_P(Tarvi3TargetSideTest, FramesOfAnotherTimeChangeNothing)
{
    const Side side = GetParam();
    const auto target = MakeTarget(side);
    // Three frames at Tick(0) to Tick(2) give the target a pose and a last frame time worth
    // keeping.
    ASSERT_TRUE(RunFrames(*target, side, UniformSample(0.3f), 3));
    const std::vector<glm::quat> pose = Pose(*target);
    const glm::vec3 indexEnd = IndexProxy(*target)->GetEndPtr()->GetPosition();
    const TimePoint last = target->GetLastFrameTime();

    struct Case
    {
        const char* name;
        TimePoint frame;
    };
    // The update time is later than all processed frames, so each case is turned down for the
    // glove's own time. One nanosecond of difference is enough, and a newer frame is refused just
    // like an older one.
    const TimePoint now = Tick(10);
    const Case cases[] = {{"older by a nanosecond", now - std::chrono::nanoseconds(1)},
                          {"newer", now + std::chrono::milliseconds(1)},
                          {"the last processed frame", last}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The sample has full flex while the pose was built with 0.3, so a frame processed by
        // mistake would move the fingers.
        const Glove glove = MakeGlove(side, UniformSample(1.0f).Clone(), c.frame);
        EXPECT_FALSE(target->Update(now, &glove, nullptr, nullptr));
        // Exact comparison is right here: a refused frame must not write to the skeleton, so not
        // even rounding may differ.
        EXPECT_EQ(Pose(*target), pose);
        EXPECT_EQ(IndexProxy(*target)->GetEndPtr()->GetPosition(), indexEnd);
        EXPECT_EQ(target->GetLastFrameTime(), last);
    }
}

TEST_P(Tarvi3TargetSideTest, IgnoreSettingsReachTheFusion)
{
    // The settings are passed by address, so they are declared before the target and outlive it.
    EstimationSystemSettings settings;
    settings.m_IgnoreFingerIMU = true;
    const auto target = MakeTarget(GetParam(), &settings);
    ASSERT_TRUE(RunFrames(*target, GetParam(), UniformSample(0.0f), 1));
    // With the finger IMUs ignored, flags 1 to 4 are set from the first frame, though the sample
    // itself is fresh. Flags 0 and 5 stay clear, so the setting must not reach them.
    const auto& stale = target->GetFusionModel()->GetStaleFlags();
    EXPECT_FALSE(stale[0]);
    EXPECT_TRUE(stale[1] && stale[2] && stale[3] && stale[4]);
    EXPECT_FALSE(stale[5]);
}

// ---- Synthetic frames -------------------------------------------------------

// The merged first-joint value of a settled frame with every flex channel at
// f, IMUs in agreement and fresh counters.
float ExpectedMerged(float f, size_t finger)
{
    // Trust falls as flex grows: 1 at f = 0, 0.925 at 0.25, 0.7 at 0.5 and 0 at 1. It scales the
    // flex part down by 1 - trust and sets the lower limit -trust.
    const float trust = (1.0f - f) + f * std::max(0.0f, 1.0f - 1.2f * std::fabs(f));
    const float scaled = 1.2f * f;
    float h = 0.0f;
    // Half weight is reached once the scaled flex passes 0.5. Below that the weight is 2 * scaled
    // - 0.5, held at 0 until scaled is 0.25, so the two branches meet at 0.5 without a jump.
    if (2.0f * scaled > 1.0f)
    {
        h = 0.5f;
    }
    else if (2.0f * scaled >= 0.0f)
    {
        h = std::clamp(2.0f * scaled - 0.5f, 0.0f, 1.0f);
    }
    // For f = 0.5, scaled is 0.6 and h is 0.5, so the flex part is 0.3 and the merged value 0.3 *
    // 0.3 = 0.09. For f = 1, scaled is above 1, the part is h = 0.5, and with trust 0 the merged
    // value is 0.5.
    const float flexPart = scaled < 0.0f ? 0.0f : (scaled > 1.0f ? h : scaled * h);
    float merged = (1.0f - trust) * std::min(1.0f, std::max(-trust, flexPart));
    // Finger 1 gets a constant 0.1 on top and is limited again, so it is bent a little even on a
    // flat hand: 0.1 at f = 0 and 0.6 at f = 1.
    if (finger == 1)
    {
        merged = std::min(1.0f, std::max(-trust, merged + 0.1f));
    }
    return merged;
}

// A joint's Euler angles in the glove frame, each in (-180, 180].
glm::vec3 GloveEuler(const Node* node, Side side)
{
    using Math::CoordinateSystem::AxisDirection;
    // The forward axis differs between the hands, so joint angles have to be converted with the
    // settings of their own side before they are compared.
    const Math::CoordinateSystem::Settings glove(side == Side::Left ? AxisDirection::Forward : AxisDirection::Back,
                                                 AxisDirection::Up, AxisDirection::Right, 1.0f);
    const Math::CoordinateSystem::Converter fromEngine(Math::CoordinateSystem::s_Hubra, glove);
    glm::vec3 e = glm::ToUnityEuler(fromEngine.ConvertRotation(node->GetLocalRotation()));
    for (int i = 0; i < 3; ++i)
    {
        // An angle read as 350 becomes -10, so a slight turn backwards compares as a small
        // negative number and not as a large bend.
        e[i] = e[i] > 180.0f ? e[i] - 360.0f : e[i];
    }
    return e;
}

TEST_P(Tarvi3TargetSideTest, FingersBendWithTheFlexValue)
{
    const Side side = GetParam();
    // Bending is negative about z on the left hand and positive on the right. Multiplying by the
    // sign further down makes a bend positive for both, so one set of comparisons serves both
    // sides.
    const float bendScale = side == Side::Left ? -90.0f : 90.0f;
    const std::vector<float> sweep = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    // Bend (along the side's bend direction) of bones 0 to 2 of fingers 1 to
    // 4, per flex value.
    std::vector<std::array<std::array<float, 3>, 5>> bends;
    for (float f : sweep)
    {
        SCOPED_TRACE(f);
        // Each flex value gets its own target, so no filter history leaks from one step of the
        // sweep to the next.
        const auto target = MakeTarget(side);
        ASSERT_TRUE(RunFrames(*target, side, UniformSample(f), 40));
        const Hand* hand = target->GetHand();
        // Slot 0 stays zero; the loops below start at finger 1.
        std::array<std::array<float, 3>, 5> bend{};
        for (unsigned int k = 1; k < 5; ++k)
        {
            SCOPED_TRACE(k);
            for (unsigned int b = 0; b < 3; ++b)
            {
                const glm::vec3 euler = GloveEuler(hand->GetFinger(k)->GetBonePtrAt(b)->GetNode(), side);
                bend[k][b] = euler.z * glm::Sign(bendScale);
            }
            const float merged = ExpectedMerged(f, k);
            // The merged values hold two entries per finger, with the first joint's at the even
            // index 2 * k.
            EXPECT_NEAR(target->GetFusionModel()->GetMergedFlex()[2 * k], merged, 1e-4f);
            // The pinky's first joint also carries the small metacarpal twist.
            EXPECT_NEAR(bend[k][0], std::fabs(bendScale) * merged, k == 4 ? 1.5f : 0.5f);
        }
        bends.push_back(bend);
    }
    for (size_t i = 1; i < bends.size(); ++i)
    {
        for (unsigned int k = 1; k < 5; ++k)
        {
            for (unsigned int b = 0; b < 3; ++b)
            {
                // Bends may not shrink from one flex value to the next; 1e-3 leaves room for
                // rounding where a joint does not move.
                EXPECT_GE(bends[i][k][b], bends[i - 1][k][b] - 1e-3f)
                    << "flex " << sweep[i] << " finger " << k << " bone " << b;
            }
        }
    }
    // A fist bends every finger clearly more than a flat hand.
    for (unsigned int k = 1; k < 5; ++k)
    {
        // By the merged values the first joint gains 0.5 * 90 = 45 degrees between flat and fist,
        // for finger 1 from 9 to 54, so a margin of 30 holds for each finger.
        EXPECT_GT(bends.back()[k][0], bends.front()[k][0] + 30.0f) << k;
        EXPECT_GT(bends.back()[k][1], bends.front()[k][1] + 60.0f) << k;
    }
}

// Without IMU spread a flat hand spreads its ring and pinky by the side's
// offsets; the first joints carry the applied spread.
TEST_P(Tarvi3TargetSideTest, FlatHandCarriesTheSpreadIntoTheFirstJoints)
{
    const Side side = GetParam();
    const auto target = MakeTarget(side);
    ASSERT_TRUE(RunFrames(*target, side, UniformSample(0.0f), 40));
    const auto* fusion = target->GetFusionModel();
    const Hand* hand = target->GetHand();
    // Finger 4 is left out because its first joint also carries the metacarpal twist.
    for (unsigned int k = 1; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        const float spread = fusion->GetAppliedSpreads()[k];
        const float merged = fusion->GetMergedFlex()[2 * k];
        const glm::vec3 euler = GloveEuler(hand->GetFinger(k)->GetBonePtrAt(0)->GetNode(), side);
        // A first joint splits its spread between two axes according to its bend. Fingers 2 and 3
        // have a merged value of 0 here and show it in y alone; finger 1, at 0.1, moves a tenth of
        // its spread into x with the sign reversed.
        EXPECT_NEAR(euler.x, -spread * merged, 0.05f);
        EXPECT_NEAR(euler.y, spread * (1.0f - merged), 0.05f);
    }
    EXPECT_LT(fusion->GetSpreads()[3], -4.0f);
    EXPECT_FLOAT_EQ(fusion->GetSpreads()[4], -20.0f);
    EXPECT_FLOAT_EQ(fusion->GetSpreads()[1], 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Sides, Tarvi3TargetSideTest, ::testing::Values(Side::Left, Side::Right), SideName);

// ---- Failures -------------------------------------------------------------------

TEST(Tarvi3TargetTest, SamplesOfAnotherKindSkipTheFrameWithOneWarning)
{
    struct Case
    {
        const char* name;
        // A function and not a finished sample, because a new object is needed for each glove made
        // below.
        std::function<GloveRaw*()> make;
    };
    const Case cases[] = {
        {"Tarvi sample", [] { return new HubraLite::Definitions::TarviGloveRaw(); }},
        {"magnetic sample", [] { return new HubraLite::Definitions::LumarGloveRaw(); }},
        {"no sample", []() -> GloveRaw* { return nullptr; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto target = MakeTarget(Side::Right);
        // Capture starts after the target is built, so messages from its construction do not
        // count.
        KalvoTest::LogCapture log;
        for (int i = 0; i < 3; ++i)
        {
            const Glove glove = MakeGlove(Side::Right, c.make(), Tick(i));
            EXPECT_FALSE(target->Update(Tick(i), &glove, nullptr, nullptr));
        }
        // Three bad frames give one warning: it is raised on the first and then held back until a
        // readable sample arrives. The total line count rules out messages of other levels as
        // well.
        EXPECT_EQ(log.Count("", 2), 1u);
        EXPECT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(target->GetFusionModel(), nullptr);
        EXPECT_EQ(target->GetLastFrameTime(), s_Start);

        // A readable sample is animated and re-arms the warning.
        EXPECT_TRUE(RunFrames(*target, Side::Right, UniformSample(0.1f), 1, 5));
        EXPECT_NE(target->GetFusionModel(), nullptr);
        const Glove again = MakeGlove(Side::Right, c.make(), Tick(6));
        EXPECT_FALSE(target->Update(Tick(6), &again, nullptr, nullptr));
        // The good frame at Tick(5) armed the warning again, so the bad one at Tick(6) brings the
        // count to two, while the last frame time stays at Tick(5).
        EXPECT_EQ(log.Count("", 2), 2u);
        EXPECT_EQ(target->GetLastFrameTime(), Tick(5));
    }
}

TEST(Tarvi3TargetTest, NullGloveWarns)
{
    const auto target = MakeTarget(Side::Left);
    KalvoTest::LogCapture log;
    // A null glove must end in a failed update and a warning, before its frame time or sample is
    // looked at.
    EXPECT_FALSE(target->Update(Tick(0), nullptr, nullptr, nullptr));
    EXPECT_EQ(log.Count("GetGloveData nullptr", 2), 1u);
}

TEST(Tarvi3TargetTest, ATargetWithoutSideHasNoHandAndReportsFrames)
{
    // Capture starts before construction here, so the error is counted wherever in the sequence it
    // is raised, and it must come exactly once.
    KalvoTest::LogCapture log;
    const auto target = MakeTarget(Side::Invalid);
    EXPECT_EQ(target->GetHand(), nullptr);
    EXPECT_FALSE(target->Setup());
    EXPECT_EQ(target->CalculateLocalWristTransform(), nullptr);
    // The glove's time matches the update's, so the frame is refused for the missing hand and not
    // for its time.
    EXPECT_FALSE(RunFrames(*target, Side::Invalid, UniformSample(0.5f), 1));
    EXPECT_EQ(log.Count("This should never happen!", 3), 1u);
    EXPECT_EQ(target->GetFusionModel(), nullptr);
}
} // namespace
