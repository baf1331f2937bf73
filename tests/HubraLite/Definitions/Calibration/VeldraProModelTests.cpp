/*
 * Runs the building blocks of the calibration one at a time, against values worked out by hand or
 * against captures generated from a hand whose geometry is known. The sample lists hold plain
 * pointers into those captures, so the captures have to stay alive and unresized while a list is
 * in use. Results that come back as raw pointers go straight into a unique_ptr. Transforms are in
 * metres while the generation parameters count in millimetres, which is why factors of 1000
 * appear. The last finger test joins the pieces in a small swarm fit.
 */
#include <cmath>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/VeldraPro/FingerModel.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/SampleSelection.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/SensorAnalysis.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/ThumbModel.h"
#include "SyntheticHand.h"
#include "tests/support/LogCapture.h"

namespace VeldraProModelTests
{
// The parts of the VeldraPro calibration: their exact values, and the finger
// fit with a small swarm.
namespace
{
namespace Pro = HubraLite::Definitions::Calibration::VeldraPro;
namespace Internal = Pro::Internal;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;

// The quaternion constructor of glm takes w first, so this is no rotation.
const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);

TEST(VeldraProSensorAnalysis, FingerXPositionsOfBothHands)
{
    struct Row
    {
        Side side;
        std::array<float, 4> expected;
    };
    // For a width of 0.08 the outer fingers sit at half the width, 0.04 to either side. The inner
    // two sit at -0.1 and 0.22 of it: -0.008 and 0.0176. The left hand has the same values with
    // the sign reversed.
    for (const Row& row : {Row{Side::Right, {-0.04f, -0.008f, 0.0176f, 0.04f}},
                           Row{Side::Left, {0.04f, 0.008f, -0.0176f, -0.04f}}})
    {
        const std::array<float, 4> x = Internal::CalculateFingerXPositions(s_Identity, s_Identity, row.side, 0.08f);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_NEAR(x[i], row.expected[i], 1e-7f) << static_cast<int>(row.side) << " finger " << i;
        }
    }
}

TEST(VeldraProSensorAnalysis, CalibrationSpaceFailsOnATwoSampleFingerAndIgnoresNormalTilt)
{
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const SyntheticHand::ProCaptures captures = SyntheticHand::MakeProCaptures(hand, 120, 0.0005f);
    std::array<std::vector<const Transform*>, 4> motion;
    std::array<std::vector<const Transform*>*, 4> lists{};
    std::array<const Transform*, 4> palm{};
    for (size_t i = 0; i < 4; ++i)
    {
        // The loop variable must be a reference: its address is stored, and the address of a copy
        // would dangle after the iteration.
        for (const Transform& t : captures.fingerMotion.GetFingerSensorTransforms()[i])
        {
            motion[i].push_back(&t);
        }
        // The list points at the vector itself, so the later resize of motion[1] reaches the
        // second call without rebuilding the lists.
        lists[i] = &motion[i];
        palm[i] = &captures.palm.GetFingerSensorTransforms()[i];
    }
    // Neither start value can pass the checks below, so a call that reported success without
    // writing its outputs would be caught.
    glm::vec3 origin(9.0f);
    glm::quat rotation(0.0f, 0.0f, 0.0f, 0.0f);
    ASSERT_TRUE(Internal::CalculateCalibrationSpace(s_Identity, &lists, &palm, origin, rotation));
    EXPECT_EQ(origin, glm::vec3(0.0f));
    // The hand points +Z with +X lateral: the space is (nearly) the sensor space.
    EXPECT_GT(std::fabs(glm::dot(rotation, s_Identity)), 0.9999f);

    // One finger with two samples is enough to fail the whole calculation, although the other
    // three keep their full lists. The origin must then stay as the caller set it.
    motion[1].resize(2);
    glm::vec3 untouched(9.0f);
    EXPECT_FALSE(Internal::CalculateCalibrationSpace(s_Identity, &lists, &palm, untouched, rotation));
    EXPECT_EQ(untouched, glm::vec3(9.0f));
}

TEST(VeldraProSampleSelection, AverageWeightsAndAngleWraps)
{
    // Distance and angle weights: 1 mm → 1, 5.5 mm → 0.5, 3.95 degrees → 0.5.
    EXPECT_FLOAT_EQ(Internal::SampleDistanceWeight(0.001f), 1.0f);
    // The three distances lie on a straight line from 1 at 1 mm to 0 at 10 mm: (10 - 5.5) / 9 =
    // 0.5.
    EXPECT_NEAR(Internal::SampleDistanceWeight(0.0055f), 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(Internal::SampleDistanceWeight(0.01f), 0.0f);
    EXPECT_NEAR(Internal::SampleAngleWeight(3.95f), 0.5f, 1e-6f);

    // A sample 0.5 mm away but 3.95 degrees off weighs 0.5 against one in place.
    const glm::vec3 forward(0.0f, 0.0f, 1.0f);
    const Transform inPlace(glm::vec3(0.0f), s_Identity, glm::vec3(1.0f));
    const glm::quat tilted = glm::angleAxis(3.95f * SyntheticHand::s_DegToRad, glm::vec3(1.0f, 0.0f, 0.0f));
    const Transform off(glm::vec3(0.0005f, 0.0f, 0.0f), tilted, glm::vec3(1.0f));
    const std::vector<const Transform*> samples{&inPlace, &off};
    std::unique_ptr<Transform> average(
        Internal::TakeAverageSample(glm::vec3(0.0f), forward, &samples, glm::vec3(0.0f, 1.0f, 0.0f)));
    ASSERT_NE(average, nullptr);
    // Weighted mean of x: (1 * 0 + 0.5 * 0.0005) / (1 + 0.5), about 0.00017.
    EXPECT_NEAR(average->GetPosition().x, 0.0005f * 0.5f / 1.5f, 2e-7f);
    const std::vector<const Transform*> none;
    // With no samples there is no average, so callers have to expect null here.
    EXPECT_EQ(Internal::TakeAverageSample(glm::vec3(0.0f), forward, &none, glm::vec3(0.0f, 1.0f, 0.0f)), nullptr);

    // Relative angles wrap below −70 only: −75 → 285, −70 stays.
    const glm::vec3 axis(1.0f, 0.0f, 0.0f);
    // Turning the forward vector about the same axis that the angle is measured around makes the
    // expected signed angle equal to the turn.
    const auto turned = [&](float degrees) {
        return glm::angleAxis(degrees * SyntheticHand::s_DegToRad, axis) * forward;
    };
    EXPECT_NEAR(Internal::CalculateRelativeAngle(turned(-75.0f), forward, axis), 285.0f, 1e-3f);
    EXPECT_NEAR(Internal::CalculateRelativeAngle(turned(-70.0f), forward, axis), -70.0f, 1e-3f);
    EXPECT_NEAR(Internal::CalculateRelativeAngle(turned(40.0f), forward, axis), 40.0f, 1e-3f);

    // An empty capture: no samples, and the flat sensor as the reference.
    std::unique_ptr<std::vector<const Transform*>> picked(
        Internal::PickDataSamples(&inPlace, &none, 30, Side::Right, axis));
    // An empty capture gives an empty list and not null, unlike the average above.
    EXPECT_TRUE(picked->empty());
    // The flat sensor is the displaced one here, so a result left at the zero position would not
    // pass.
    std::unique_ptr<Transform> reference(Internal::PickReferenceSensor(&off, &none, axis, glm::vec3(0, 1, 0)));
    EXPECT_EQ(reference->GetPosition(), off.GetPosition());
}

TEST(VeldraProFingerModel, ErrorBuildingBlocksAndTotalAngleWraps)
{
    // The first argument maps to 0 and the second to 1. Values below the range are held at 0, but
    // values above it keep growing: 10 in a range of 0 to 5 gives 2.
    EXPECT_FLOAT_EQ(Internal::CalculateRemappedErrorValue(0.1f, 5.0f, 5.0f), 1.0f);
    EXPECT_FLOAT_EQ(Internal::CalculateRemappedErrorValue(0.1f, 5.0f, 0.05f), 0.0f);
    EXPECT_FLOAT_EQ(Internal::CalculateRemappedErrorValue(0.0f, 5.0f, 10.0f), 2.0f);
    // Overflow is the distance outside the range, positive on both sides: -30 - (-40) = 10 and 90
    // - 85 = 5.
    EXPECT_FLOAT_EQ(Internal::CalculateOverflow(-40.0f, -30.0f, 85.0f), 10.0f);
    EXPECT_FLOAT_EQ(Internal::CalculateOverflow(90.0f, -30.0f, 85.0f), 5.0f);
    // This distance is one-sided: 70 - 60 = 10 below the value, but 0 above it.
    EXPECT_FLOAT_EQ(Internal::DistanceFromValue(60.0f, 70.0f), 10.0f);
    EXPECT_FLOAT_EQ(Internal::DistanceFromValue(71.0f, 70.0f), 0.0f);

    // A finger bent back by 71 degrees in total reads 289; the reference
    // itself reads 0.
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const Transform reference =
        SyntheticHand::ProSensor(hand, 0, SyntheticHand::PoseOf(hand.fingers[0], 0.0f, 0.0f, 0.0f));
    const Transform fist = SyntheticHand::ProSensor(hand, 0, SyntheticHand::ProSweep(hand.fingers[0], 0, 1.0f));
    std::unique_ptr<Pro::FingerGenerationParameters> p(
        Pro::FingerGenerationParameters::GuessInitialValues(0, &reference, &fist, hand.fingers[0].mcp.x));
    // The guessed Y and Z are replaced by the true knuckle, converted to millimetres. The update
    // has to follow the setters; with the knuckle in its true place, the length then matches the
    // hand that made the sensors.
    p->SetMcpPositionY(hand.fingers[0].mcp.y * 1000.0f);
    p->SetMcpPositionZ(hand.fingers[0].mcp.z * 1000.0f);
    p->UpdateGenerationParameters(&reference);
    EXPECT_NEAR(p->GetFingerLength(), hand.fingers[0].length * 1000.0f, 0.01f);
    const Transform back =
        SyntheticHand::ProSensor(hand, 0, SyntheticHand::PoseOf(hand.fingers[0], -71.0f, 0.0f, 0.0f));
    std::unique_ptr<Pro::FingerJointData> joints(Pro::FingerJointData::Extrapolate(p.get(), &reference, &back));
    // -71 lies past the wrap limit of -70, so it reads -71 + 360 = 289.
    EXPECT_NEAR(joints->GetTotalAngle(), 289.0f, 0.01f);
    joints.reset(Pro::FingerJointData::Extrapolate(p.get(), &reference, &reference));
    EXPECT_NEAR(joints->GetTotalAngle(), 0.0f, 0.01f);
    EXPECT_NEAR(joints->GetOverReach(), 0.0f, 0.001f);
    // A bent sample: the joint angles of the model that made it.
    const Transform bent =
        SyntheticHand::ProSensor(hand, 0, SyntheticHand::PoseOf(hand.fingers[0], 40.0f, 60.0f, 30.0f));
    joints.reset(Pro::FingerJointData::Extrapolate(p.get(), &reference, &bent));
    EXPECT_NEAR(joints->GetMcpAngle(), 40.0f, 0.05f);
    EXPECT_NEAR(joints->GetPipAngle(), 60.0f, 0.05f);
    EXPECT_NEAR(joints->GetDipAngle(), 30.0f, 0.05f);
    // The total is the sum of the three joints: 40 + 60 + 30.
    EXPECT_NEAR(joints->GetTotalAngle(), 130.0f, 0.05f);

    // A parameter of an unknown type is refused.
    KalvoTest::LogCapture log;
    const Pro::FingerParameter bad(static_cast<Pro::FingerParameterType>(3), 5.0f, -1.0f, 1.0f);
    // Compared exactly further down, because a refused parameter must not change the position at
    // all.
    const float before = p->GetMcpPositionY();
    p->UpdateParameter(&bad);
    EXPECT_EQ(p->GetMcpPositionY(), before);
    EXPECT_EQ(log.Count("Not a valid parameter", 3), 1u);
}

TEST(VeldraProFingerModel, SmallSeededSwarmMovesAWrongGuessTowardsTheKnuckle)
{
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const SyntheticHand::ProCaptures captures = SyntheticHand::MakeProCaptures(hand, 240, 0.0f);
    const auto& motion = captures.fingerMotion.GetFingerSensorTransforms()[1];
    std::vector<const Transform*> samples;
    // Every eighth sample still spans the whole motion but makes each error evaluation cheaper.
    for (size_t s = 0; s < motion.size(); s += 8)
    {
        samples.push_back(&motion[s]);
    }
    const Transform& reference = captures.palm.GetFingerSensorTransforms()[1];
    const Transform& fist = captures.fist.GetFingerSensorTransforms()[1];

    std::unique_ptr<Pro::FingerGenerationParameters> guess(
        Pro::FingerGenerationParameters::GuessInitialValues(1, &reference, &fist, hand.fingers[1].mcp.x));
    guess->UpdateGenerationParameters(&reference);
    // Guess and fit are scored by the same function on the same samples, so the two errors can be
    // compared directly.
    const float guessError = Pro::FingerGenerationParameters::CalculateError(guess.get(), &reference, &fist, &samples);

    Internal::SwarmSettings swarm;
    swarm.particleCount = 20;
    swarm.iterationCount = 40;
    swarm.seed = 5u;
    std::unique_ptr<Pro::FingerGenerationParameters> fit(
        Internal::OptimizeFinger(1, hand.fingers[1].mcp.x, &reference, &fist, &samples, nullptr, swarm));
    const float fitError = Pro::FingerGenerationParameters::CalculateError(fit.get(), &reference, &fist, &samples);
    EXPECT_GT(guessError, 0.0f);
    EXPECT_LT(fitError, guessError);
    // X is an input to the fit and is not searched: it goes in as metres and comes back unchanged
    // in millimetres.
    EXPECT_FLOAT_EQ(fit->GetMcpPositionX(), hand.fingers[1].mcp.x * 1000.0f);
    // The same seed gives the same fit.
    std::unique_ptr<Pro::FingerGenerationParameters> again(
        Internal::OptimizeFinger(1, hand.fingers[1].mcp.x, &reference, &fist, &samples, nullptr, swarm));
    // Exact equality is intended: one draw that did not depend on the seed could already change
    // the result.
    EXPECT_EQ(again->GetMcpPositionY(), fit->GetMcpPositionY());
    EXPECT_EQ(again->GetMcpPositionZ(), fit->GetMcpPositionZ());
}

TEST(VeldraProThumbModel, CmcInMillimetresAndTheLengthSearch)
{
    Pro::ThumbGenerationParameters thumb;
    // The vector setter and getter work in metres, the getters for single components in
    // millimetres.
    thumb.SetCmcPosition(glm::vec3(0.01f, 0.02f, -0.03f));
    EXPECT_FLOAT_EQ(thumb.GetCmcPositionX(), 10.0f);
    EXPECT_FLOAT_EQ(thumb.GetCmcPositionY(), 20.0f);
    EXPECT_FLOAT_EQ(thumb.GetCmcPositionZ(), -30.0f);
    EXPECT_NEAR(thumb.GetCmcPosition().z, -0.03f, 1e-9f);

    const Transform reference(glm::vec3(-0.03f, -0.04f, 0.06f), s_Identity, glm::vec3(1.0f));
    std::unique_ptr<Pro::ThumbGenerationParameters> guess(
        Pro::ThumbGenerationParameters::GuessInitialValues(&reference, -0.03f));
    guess->UpdateGenerationParameters(&reference, Side::Right);
    const float length = guess->GetFingerLength();

    // Every sample within reach: the search leaves 0.9 of the length.
    Pro::ThumbGenerationParameters reachable = *guess;
    const Transform halfway((guess->GetCmcPosition() + reference.GetPosition()) * 0.5f, s_Identity,
                            glm::vec3(1.0f));
    const std::vector<const Transform*> near{&halfway};
    Internal::SearchThumbLength(reachable, &reference, &near);
    EXPECT_NEAR(reachable.GetFingerLength(), 0.9f * length, 1e-3f);

    // A sample far out of reach lengthens it every iteration: 1.08 of it.
    Pro::ThumbGenerationParameters stretched = *guess;
    // This sample lies 0.5 - 0.06 = 0.44 m beyond the reference along Z.
    const Transform far(glm::vec3(-0.03f, -0.04f, 0.5f), s_Identity, glm::vec3(1.0f));
    const std::vector<const Transform*> away{&far};
    Internal::SearchThumbLength(stretched, &reference, &away);
    EXPECT_NEAR(stretched.GetFingerLength(), 1.08f * length, 1e-2f);
}
} // namespace
} // namespace VeldraProModelTests
