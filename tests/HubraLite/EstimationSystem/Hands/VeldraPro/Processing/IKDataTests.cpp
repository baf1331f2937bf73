/*
 * Checks the finger and thumb solver by building a sensor pose from known joint angles and asking
 * for those angles back. The small helpers are tested first: the bend of two bones from the
 * distance they span, the flex and inversion fractions, and the finger frame. The full solves
 * follow, on straight, curled and degenerate input, and the last tests apply casing corrections to
 * a single pose. Poses are in metres and angles in degrees, with +Z along a straight finger and a
 * positive turn about X curling it down. Each test builds its own input, so their order does not
 * matter.
 */
#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/IKData.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "HubraLite/EstimationSystem/Hands/VeldraPro/Processing/CasingCompensation.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Transform;
using HubraLite::EstimationSystem::Hands::CasingCompensation;
using HubraLite::EstimationSystem::Hands::DigitLengths;
using HubraLite::EstimationSystem::Hands::FingerIKData;
using HubraLite::EstimationSystem::Hands::IKData;
using HubraLite::EstimationSystem::Hands::ThumbIKData;
using KalvoTest::IsFinite;
using KalvoTest::s_Identity;
using KalvoTest::s_X;
using KalvoTest::s_Y;
using KalvoTest::s_Z;
using KalvoTest::SameRotation;
using KalvoTest::Turn;
using KalvoTest::VecNear;

// The three bones add up to the digit's length (0.045 + 0.03 + 0.025 = 0.1), so a straight finger
// reaches exactly 0.1 m. The sensor sits 5 mm short of the tip, at z = 0.095 when nothing is bent.
DigitLengths Lengths()
{
    DigitLengths lengths;
    lengths.length = 0.1f;
    lengths.bone1 = 0.045f;
    lengths.bone2 = 0.03f;
    lengths.bone3 = 0.025f;
    lengths.sensorZOffset = 0.005f;
    return lengths;
}

// The sensor of a finger from the origin curled by the angle at every joint.
Transform CurledSensor(const DigitLengths& lengths, float degrees)
{
    glm::vec3 tip(0.0f);
    glm::quat bone = s_Identity;
    for (const float length : {lengths.bone1, lengths.bone2, lengths.bone3})
    {
        // Multiplying on the right adds each joint's turn to the bones before it: 40 degrees per
        // joint leaves the bones at 40, 80 and 120 degrees.
        bone = bone * Turn(s_X, degrees);
        tip += (bone * s_Z) * length;
    }
    // The step back from the tip follows the last bone, because the offset turns with the
    // fingertip.
    return Transform(tip - (bone * s_Z) * lengths.sensorZOffset, bone, glm::vec3(1.0f));
}
} // namespace

TEST(VeldraProIKData, TrigonometryAngleIsZeroStraightAndHalfATurnFoldedAndClamps)
{
    const glm::vec3 start(0.0f);
    // Bones of 0.04 and 0.03 span 0.07 when straight and 0.01 when folded back. Near both ends the
    // angle grows with the square root of the length error, so rounding alone costs hundredths of
    // a degree; hence the wide tolerance.
    EXPECT_NEAR(IKData::CalculateTrigonometryAngle(start, glm::vec3(0.0f, 0.0f, 0.07f), 0.04f, 0.03f), 0.0f, 0.05f);
    EXPECT_NEAR(IKData::CalculateTrigonometryAngle(start, glm::vec3(0.0f, 0.0f, 0.01f), 0.04f, 0.03f), 180.0f, 0.05f);
    // Distances that no triangle can have, 1.0 above the reach of 0.07 and 0 below the fold of
    // 0.01, end at the nearer limit.
    EXPECT_FLOAT_EQ(IKData::CalculateTrigonometryAngle(start, glm::vec3(0.0f, 0.0f, 1.0f), 0.04f, 0.03f), 0.0f);
    EXPECT_FLOAT_EQ(IKData::CalculateTrigonometryAngle(start, start, 0.04f, 0.03f), 180.0f);
    // A bone without length has no bend rather than NaN.
    EXPECT_FLOAT_EQ(IKData::CalculateTrigonometryAngle(start, glm::vec3(0.0f, 0.0f, 0.03f), 0.0f, 0.03f), 0.0f);
}

TEST(VeldraProIKData, FlexPercentageRunsFromTheStraightLengthOverTheRange)
{
    const float length = 0.08f;
    EXPECT_FLOAT_EQ(IKData::CalculateFlexPercentage(length, length, 0.2f), 0.0f);
    // The range is a share of the length: shortening 0.08 to 0.064 loses 0.016, which is the whole
    // of 0.2 * 0.08. Losing 0.008 is half of it.
    EXPECT_NEAR(IKData::CalculateFlexPercentage(length, 0.8f * length, 0.2f), 1.0f, 1e-5f);
    EXPECT_NEAR(IKData::CalculateFlexPercentage(length, 0.9f * length, 0.2f), 0.5f, 1e-4f);
    // An overstretched finger would come out negative and is held at 0; the zero length below must
    // not end in 0 / 0.
    EXPECT_FLOAT_EQ(IKData::CalculateFlexPercentage(length, 2.0f * length, 0.2f), 0.0f);
    EXPECT_FLOAT_EQ(IKData::CalculateFlexPercentage(0.0f, 0.0f, 0.2f), 0.0f);
}

TEST(VeldraProIKData, InversionPercentageOnlyCountsBendingBackwards)
{
    // The quarter turn of -90 degrees about X takes Z onto +Y. A bone that
    // points up from the direction to its joint (the direction turned down,
    // about +X, from the bone) is bent backwards.
    const glm::quat quarter(0.70710677f, -0.70710677f, 0.0f, 0.0f);
    const glm::vec2 range = FingerIKData::s_FingerInversionAngles;
    const glm::vec3 from(0.0f);
    struct Case
    {
        float degrees;
        float expected;
    };
    // The expected values lie on a ramp from 0 to 60 degrees, so 30 gives 0.5. A negative angle is
    // normal bending and counts as 0, and 80 stays at 1.
    for (const Case c : {Case{0.0f, 0.0f}, Case{-30.0f, 0.0f}, Case{30.0f, 0.5f}, Case{60.0f, 1.0f},
                         Case{80.0f, 1.0f}})
    {
        SCOPED_TRACE(c.degrees);
        const glm::vec3 to = Turn(s_X, c.degrees) * s_Z;
        EXPECT_NEAR(IKData::CalculateInversionPercentage(from, to, s_Z, quarter, range), c.expected, 1e-4f);
    }
}

TEST(VeldraProIKData, FingerFrameTakesTheSensorsSideUpTo15DegreesAndThePlaneNormalFrom45)
{
    // Along the finger: the sensor's own X, turned about the finger.
    const glm::quat rolled = Turn(s_Z, 20.0f);
    const glm::quat along = IKData::CalculateFingerSpaceRotation(glm::vec3(0.0f), Transform(s_Z, rolled, glm::vec3(1.0f)));
    EXPECT_TRUE(VecNear(along * s_X, rolled * s_X, 1e-5f));
    EXPECT_TRUE(VecNear(along * s_Z, s_Z, 1e-5f));

    // 60 degrees off the finger: the normal of the plane of the finger and
    // the sensor forward, whatever the sensor's roll.
    const glm::quat tilted = Turn(s_X, 60.0f) * Turn(s_Z, 30.0f);
    const glm::quat frame = IKData::CalculateFingerSpaceRotation(glm::vec3(0.0f), Transform(s_Z, tilted, glm::vec3(1.0f)));
    const glm::vec3 normal = glm::normalize(glm::cross(s_Z, tilted * s_Z));
    // The absolute value accepts the normal in either direction, since the plane alone does not
    // fix its sign.
    EXPECT_NEAR(std::abs(glm::dot(frame * s_X, normal)), 1.0f, 1e-5f);
}

TEST(VeldraProIKData, StraightFingerGivesTheFrameForEveryBoneAndNoBend)
{
    const DigitLengths lengths = Lengths();
    const Transform sensor = CurledSensor(lengths, 0.0f);
    // With no bend to distribute, both settings of the flag must agree.
    for (const bool useMaxAngle : {false, true})
    {
        SCOPED_TRACE(useMaxAngle);
        const FingerIKData result = FingerIKData::Solve(sensor, glm::vec3(0.0f), s_Identity, lengths, useMaxAngle);
        EXPECT_TRUE(SameRotation(result.GetMcpRotation(), s_Identity, 1e-4f));
        EXPECT_TRUE(SameRotation(result.GetPipRotation(), s_Identity, 1e-4f));
        EXPECT_TRUE(SameRotation(result.GetDipRotation(), s_Identity, 1e-4f));
        EXPECT_NEAR(result.GetMcpAngle(), 0.0f, 0.1f);
        EXPECT_NEAR(result.GetPipAngle(), 0.0f, 0.1f);
        EXPECT_NEAR(result.GetDipAngle(), 0.0f, 0.1f);
    }
    // The MCP angle is measured against the MCP node's current forward axis.
    const FingerIKData turned = FingerIKData::Solve(sensor, glm::vec3(0.0f), Turn(s_X, -20.0f), lengths, false);
    // The node is turned 20 degrees up, so a finger along +Z lies 20 degrees below its forward
    // axis and the angle is positive.
    EXPECT_NEAR(turned.GetMcpAngle(), 20.0f, 0.1f);
}

TEST(VeldraProIKData, CurledFingerIsSolvedBackToItsJointAngles)
{
    const DigitLengths lengths = Lengths();
    for (const float curl : {20.0f, 35.0f, 50.0f})
    {
        SCOPED_TRACE(curl);
        const FingerIKData result =
            FingerIKData::Solve(CurledSensor(lengths, curl), glm::vec3(0.0f), s_Identity, lengths, false);
        EXPECT_NEAR(result.GetMcpAngle(), curl, 1.5f);
        EXPECT_NEAR(result.GetPipAngle(), curl, 1.5f);
        EXPECT_NEAR(result.GetDipAngle(), curl, 1.5f);
        // The last bone takes the sum of the three joint turns, for example 105 degrees at a curl
        // of 35. It is held to a far tighter limit than the single joint angles above.
        EXPECT_TRUE(SameRotation(result.GetDipRotation(), Turn(s_X, 3.0f * curl), 1e-4f));
    }
}

TEST(VeldraProIKData, AllocatingFormsNeedBonesAndProfile)
{
    EXPECT_EQ(FingerIKData::Calculate(Transform::Default(), nullptr, nullptr, true), nullptr);
    EXPECT_EQ(ThumbIKData::Calculate(Transform::Default(), nullptr, nullptr, true), nullptr);
}

TEST(VeldraProIKData, ThumbHasNoAnglesAndAStraightThumbGivesTheFrame)
{
    const DigitLengths lengths = Lengths();
    const ThumbIKData straight = ThumbIKData::Solve(CurledSensor(lengths, 0.0f), glm::vec3(0.0f), lengths, false);
    EXPECT_TRUE(SameRotation(straight.GetCmcRotation(), s_Identity, 1e-4f));
    EXPECT_TRUE(SameRotation(straight.GetMcpRotation(), s_Identity, 1e-4f));
    EXPECT_TRUE(SameRotation(straight.GetIpRotation(), s_Identity, 1e-4f));

    // Even with 40 degrees in every joint the thumb reports exact zeros, so callers have to read
    // its bend from the rotations.
    const ThumbIKData curled = ThumbIKData::Solve(CurledSensor(lengths, 40.0f), glm::vec3(0.0f), lengths, true);
    EXPECT_EQ(curled.GetCmcAngle(), 0.0f);
    EXPECT_EQ(curled.GetMcpAngle(), 0.0f);
    EXPECT_EQ(curled.GetIpAngle(), 0.0f);
}

TEST(VeldraProIKData, ThumbSensorWhoseSideLiesAlongTheThumbStillGivesAUnitFrame)
{
    // The sensor's X points from the joint to the sensor: no side axis.
    const Transform sensor(s_X * 0.05f, Turn(s_Y, -90.0f), glm::vec3(1.0f));
    const glm::quat frame = ThumbIKData::CalculateFingerSpaceRotation(glm::vec3(0.0f), sensor);
    ASSERT_TRUE(IsFinite(frame));
    EXPECT_NEAR(glm::length(frame), 1.0f, 1e-5f);
    // The frame's forward axis must run from the joint to the sensor, here +X, however the sensor
    // itself is turned.
    EXPECT_TRUE(VecNear(frame * s_Z, s_X, 1e-5f));
    const ThumbIKData result = ThumbIKData::Solve(sensor, glm::vec3(0.0f), Lengths(), true);
    EXPECT_TRUE(IsFinite(result.GetCmcRotation()) && IsFinite(result.GetMcpRotation()));
}

TEST(VeldraProIKData, DegenerateInputsGiveFiniteUnitRotations)
{
    std::mt19937 random(25);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    // These run from a sensor right on the joint to 1e20, whose square no longer fits into a
    // float.
    const float scales[] = {0.0f, 1e-9f, 0.05f, 10.0f, 1e6f, 1e20f};
    DigitLengths zero;
    const DigitLengths lengths[] = {Lengths(), zero};
    for (int i = 0; i < 400; ++i)
    {
        const float scale = scales[static_cast<size_t>(i) % 6];
        const glm::vec3 position(unit(random) * scale, unit(random) * scale, unit(random) * scale);
        // The small addition to w gives an all-zero draw a length, so that it can be normalised.
        const glm::quat rotation =
            glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random)) + glm::quat(1e-3f, 0, 0, 0));
        const Transform sensor(position, rotation, glm::vec3(1.0f));
        const DigitLengths& digit = lengths[static_cast<size_t>(i) % 2];
        const FingerIKData finger = FingerIKData::Solve(sensor, glm::vec3(0.0f), s_Identity, digit, i % 3 == 0);
        const ThumbIKData thumb = ThumbIKData::Solve(sensor, glm::vec3(0.0f), digit, i % 3 == 1);
        for (const glm::quat& q : {finger.GetMcpRotation(), finger.GetPipRotation(), finger.GetDipRotation(),
                                  thumb.GetCmcRotation(), thumb.GetMcpRotation(), thumb.GetIpRotation()})
        {
            // The index in the message tells which scale, digit and flag were in use: i modulo 6,
            // 2 and 3.
            ASSERT_TRUE(IsFinite(q)) << i;
            ASSERT_NEAR(glm::length(q), 1.0f, 1e-4f) << i;
        }
        ASSERT_TRUE(std::isfinite(finger.GetMcpAngle()) && std::isfinite(finger.GetPipAngle()) &&
                    std::isfinite(finger.GetDipAngle()))
            << i;
    }
}

TEST(VeldraProCasingCompensation, InstancesHoldMetresAndDegrees)
{
    EXPECT_TRUE(VecNear(CasingCompensation::s_ThumbCompensation->GetPivot(), glm::vec3(0.0f, -0.069f, 0.0f)));
    EXPECT_TRUE(VecNear(CasingCompensation::s_ThumbCompensation->GetMotion(), glm::vec3(0.003f, -0.0015f, -0.0069f)));
    EXPECT_TRUE(VecNear(CasingCompensation::s_OverExtensionCompensation->GetRotationAngles(), glm::vec3(15, 0, 5)));
    EXPECT_TRUE(VecNear(CasingCompensation::s_FistCompensation->GetMotion(), glm::vec3(0.0f, 0.003f, -0.004f)));
    EXPECT_TRUE(VecNear(CasingCompensation::s_SensorFistCompensation->GetPivot(), glm::vec3(0.0f, -0.0075f, -0.008f)));
}

TEST(VeldraProCasingCompensation, PoseRidesAlongWithTheTurnedAndShiftedFrame)
{
    // The constructor takes millimetres and degrees: -1000 becomes a pivot at z = -1 m, and 10
    // becomes a shift of 1 cm.
    const CasingCompensation correction(glm::vec3(0.0f, 0.0f, -1000.0f), glm::vec3(0.0f, 10.0f, 0.0f),
                                        glm::vec3(0.0f, 90.0f, 0.0f));
    // The pivot one metre behind: a quarter turn about Y swings a point at the
    // origin to (1, 0, -1), then the frame moves 1 cm along its Y.
    glm::vec3 position(0.0f);
    glm::quat rotation = s_Identity;
    correction.Apply(correction.GetPivot(), s_Identity, 1.0f, 1.0f, position, rotation);
    EXPECT_TRUE(VecNear(position, glm::vec3(1.0f, 0.01f, -1.0f), 1e-5f));
    EXPECT_TRUE(SameRotation(rotation, Turn(s_Y, 90.0f), 1e-5f));

    // Half the strength is half the turn; strength 0 leaves the pose.
    position = glm::vec3(0.0f);
    rotation = s_Identity;
    correction.Apply(correction.GetPivot(), s_Identity, 0.5f, 1.0f, position, rotation);
    EXPECT_TRUE(SameRotation(rotation, Turn(s_Y, 45.0f), 1e-5f));
    position = glm::vec3(0.2f, 0.3f, 0.4f);
    rotation = Turn(s_X, 10.0f);
    // The comparison below is exact, so strength 0 may not even add rounding, although the frame
    // passed in is itself turned by 30 degrees.
    correction.Apply(correction.GetPivot(), Turn(s_Z, 30.0f), 0.0f, 1.0f, position, rotation);
    EXPECT_EQ(position, glm::vec3(0.2f, 0.3f, 0.4f));
    EXPECT_EQ(rotation, Turn(s_X, 10.0f));
}
