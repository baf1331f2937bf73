// The pose maths of the Veldra hand target: soft limiter, curve fitting,
// pinch detection and the pinch solver's fallbacks.
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/Node.h"
#include "HubraLite/EstimationSystem/Hands/Veldra/VeldraHandTargetData.h"
#include "HubraLite/EstimationSystem/Models/Hand.h"
#include "tests/HubraLite/EstimationSystem/Hands/Veldra/VeldraTestGlove.h"
#include "tests/Math/GlmTestUtilities.h"

namespace
{
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Calibration::Veldra::FingerCurve;
using HubraLite::Definitions::Calibration::Veldra::FingerProfile;
using HubraLite::Definitions::Calibration::Veldra::Profile;
using HubraLite::EstimationSystem::Hands::PinchDetectionInfo;
using HubraLite::EstimationSystem::Hands::VeldraHandTargetData;
using KalvoTest::VecNear;
using V = VeldraHandTargetData;

// The quaternion constructor takes w first, so this is no rotation.
const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);

// Values inside the limits come back unchanged. Beyond a limit, the excess is squeezed so that the
// result approaches limit plus or minus softness: 1.3 against a limit of 1 with softness 0.2 gives
// 1 + 0.2 * 0.635 = 1.127.
TEST(VeldraPoseMath, SigmoidsLimitingPassesTheRangeAndSqueezesTheExcess)
{
    struct Case
    {
        float value, lower, upper, softness, expected;
    };
    // Spelled out as a float so that the expected values below can be worked out with pow from the
    // same formula.
    const float e = 2.7182817f;
    const Case cases[] = {
        {0.5f, 0.0f, 1.0f, 0.2f, 0.5f},
        {0.0f, 0.0f, 1.0f, 0.2f, 0.0f},
        {1.0f, 0.0f, 1.0f, 0.2f, 1.0f},
        {0.0f, 0.1f, 0.9f, 0.1f, 0.0538f},
        {1.3f, 0.0f, 1.0f, 0.2f, 1.0f + 0.2f * (2.0f / (1.0f + std::pow(e, -0.3f / 0.2f)) - 1.0f)},
        {-0.3f, 0.0f, 1.0f, 0.2f, -0.2f * (2.0f / (1.0f + std::pow(e, -0.3f / 0.2f)) - 1.0f)},
        {1000.0f, -5.0f, 5.0f, 10.0f, 15.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(V::SigmoidsLimiting(c.value, c.lower, c.upper, c.softness), c.expected, 1e-4f);
    }
    // At 1.5 the result is about 1.17, still clearly below the bound. At 50 the exponential is so
    // small that rounding lands on the bound itself, hence the weaker comparisons that follow.
    EXPECT_LT(V::SigmoidsLimiting(1.5f, 0.0f, 1.0f, 0.2f), 1.2f);
    EXPECT_LE(V::SigmoidsLimiting(50.0f, 0.0f, 1.0f, 0.2f), 1.2f);
    EXPECT_GE(V::SigmoidsLimiting(-50.0f, 0.0f, 1.0f, 0.2f), -0.2f);
}

TEST(VeldraPoseMath, AnglesAboutTheCentreRunFromPlusYRoundTheSideOfNormalCrossY)
{
    // The first argument is null in all of these calls, so the angle has to come from the point,
    // the normal and the centre alone.
    const glm::vec3 normal(1.0f, 0.0f, 0.0f);
    const glm::vec3 centre(0.0f, 0.0f, 0.0f);
    // normal x Y = +Z.
    EXPECT_FLOAT_EQ(V::CalculateAngleInCurve(nullptr, {0.0f, 1.0f, 0.0f}, normal, centre), 360.0f);
    EXPECT_NEAR(V::CalculateAngleInCurve(nullptr, {0.0f, -1.0f, 0.0f}, normal, centre), 180.0f, 1e-3f);
    EXPECT_NEAR(V::CalculateAngleInCurve(nullptr, {0.0f, 0.0f, 1.0f}, normal, centre), 90.0f, 1e-3f);
    EXPECT_NEAR(V::CalculateAngleInCurve(nullptr, {0.0f, 0.0f, -1.0f}, normal, centre), 270.0f, 1e-3f);
    // The scale jumps at +Y: the axis itself reads 360, but a point just past it towards +Z reads
    // atan(0.05), about 2.86 degrees. Code that compares such angles must expect that step.
    EXPECT_NEAR(V::CalculateAngleInCurve(nullptr, {0.0f, 1.0f, 0.05f}, normal, centre), 2.862f, 1e-2f);
    // This variant takes its arguments in another order and counts from +Z, where the one above
    // gives 90.
    EXPECT_NEAR(V::CalculateAngleBasedOnKnuckle({0.0f, 0.0f, 1.0f}, centre, normal), 0.0f, 1e-3f);
    // A point on the centre has no direction: a finite angle all the same.
    EXPECT_TRUE(std::isfinite(V::CalculateAngleInCurve(nullptr, centre, normal, centre)));
}

TEST(VeldraPoseMath, ClosestPointOnCurveInterpolatesByAngleAndClampsAtTheEnds)
{
    // A quarter circle from +Z (90 degrees) down to -Y (180 degrees).
    std::vector<glm::vec3> points;
    std::vector<glm::vec3> normals;
    // Ten points 10 degrees apart; i = 0 lies at +Z and i = 9 at -Y.
    for (int i = 0; i <= 9; ++i)
    {
        const float a = glm::radians(10.0f * static_cast<float>(i));
        points.emplace_back(0.0f, -std::sin(a), std::cos(a));
        normals.emplace_back(1.0f, 0.0f, 0.0f);
    }
    const FingerCurve curve(glm::vec3(0.0f), points, normals);
    const glm::vec3 normal(1.0f, 0.0f, 0.0f);
    glm::vec3 point;
    glm::vec3 pointNormal;
    // 25 degrees round: halfway between the third and fourth point.
    const float a = glm::radians(25.0f);
    // The target is twice as far out as the curve, which shows that its angle alone counts. The
    // expected point is the middle of the straight segment between its neighbours, slightly inside
    // the circle, so the interpolation is linear and not along the arc.
    V::FindClosestPointOnCurve(&curve, glm::vec3(0.0f, -std::sin(a), std::cos(a)) * 2.0f, glm::vec3(0.0f), normal,
                               point, pointNormal);
    EXPECT_TRUE(VecNear(point, (points[2] + points[3]) * 0.5f, 1e-4f));
    EXPECT_TRUE(VecNear(pointNormal, normal, 1e-5f));
    // Before the first and beyond the last point's angle.
    V::FindClosestPointOnCurve(&curve, {0.0f, 1.0f, 1.0f}, glm::vec3(0.0f), normal, point, pointNormal);
    // The target lies at 45 degrees while the curve begins at 90, so the first point is returned
    // without extrapolating. The next target, at 225 degrees, is beyond the end at 180 and gives
    // the last point.
    EXPECT_TRUE(VecNear(point, points.front(), 1e-5f));
    V::FindClosestPointOnCurve(&curve, {0.0f, -1.0f, -1.0f}, glm::vec3(0.0f), normal, point, pointNormal);
    EXPECT_TRUE(VecNear(point, points.back(), 1e-5f));

    // Points at the same angle: a finite point of the segment.
    const FingerCurve flat(glm::vec3(0.0f), {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 2.0f}, {0.0f, 0.0f, 3.0f}},
                           {normal, normal, normal});
    // All three points lie at 90 degrees, so a fraction taken over the angle between neighbours
    // would be 0 / 0. The test asks for finite results and leaves open which point is chosen.
    V::FindClosestPointOnCurve(&flat, {0.0f, 0.0f, 5.0f}, glm::vec3(0.0f), normal, point, pointNormal);
    EXPECT_TRUE(KalvoTest::IsFinite(point));
    EXPECT_TRUE(KalvoTest::IsFinite(pointNormal));

    // One point: that point with the normal +X, whatever its own normals.
    const FingerCurve single(glm::vec3(0.0f), {{0.0f, 0.2f, 1.0f}}, {{std::nanf(""), 0.0f, 0.0f}});
    // The normal passed in is +Z and the curve's own is NaN, so the expected +X can come from
    // neither of them.
    V::FindClosestPointOnCurve(&single, {0.0f, -1.0f, 0.0f}, glm::vec3(0.0f), {0.0f, 0.0f, 1.0f}, point, pointNormal);
    EXPECT_TRUE(VecNear(point, {0.0f, 0.2f, 1.0f}));
    EXPECT_TRUE(VecNear(pointNormal, normal));
}

TEST(VeldraPoseMath, FingerDataOfTheDefaultProfileFollowsTheRange)
{
    // The finger, its curve and the points read below belong to this profile, so it has to live to
    // the end of the test.
    std::unique_ptr<Profile> profile(Profile::Default(Side::Left));
    const FingerProfile* finger = profile->GetFingerPtrs()[0];
    const glm::vec3 knuckle = finger->GetMcpPosition();
    glm::vec3 axis, normal, mcp, target;
    // Starts outside the valid range of 0 to 1, so a call that left it unset would be noticed.
    float bend = -1.0f;

    // At the fist distance or nearer: fully bent.
    V::GetFingerData(finger, knuckle + glm::vec3(0.0f, -finger->GetRange().x, 0.0f), axis, normal, mcp, target, bend);
    EXPECT_FLOAT_EQ(bend, 1.0f);
    EXPECT_TRUE(VecNear(normal, {1.0f, 0.0f, 0.0f})) << "no curve weight below a quarter of the range";
    EXPECT_TRUE(VecNear(mcp, knuckle));
    EXPECT_TRUE(VecNear(axis, {0.0f, 0.0f, 1.0f}));

    // At the first curve point: stretched.
    const glm::vec3 first = finger->GetFingerCurvePtr()->GetPoints().front();
    V::GetFingerData(finger, first, axis, normal, mcp, target, bend);
    EXPECT_NEAR(bend, 0.0f, 0.02f);
    // The tip is itself a point of the curve, so the closest point found must be the tip again.
    EXPECT_TRUE(VecNear(target, first, 1e-5f));

    // A range without span, and a tip on the knuckle: finite all the same.
    const FingerProfile flat(s_Identity, finger->GetFingerCurvePtr()->Clone(), glm::vec2(0.05f, 0.05f), knuckle,
                             finger->GetProportions(), 0.1f, glm::vec3(0.0f));
    for (const glm::vec3& tip : {knuckle, knuckle + glm::vec3(0.0f, 0.0f, 0.05f), first})
    {
        // With both range ends at 0.05, a share of the range means dividing by zero, and the tip
        // at exactly 0.05 would make it 0 / 0. The tip on the knuckle also has no direction. The
        // bend must still stay between 0 and 1.
        V::GetFingerData(&flat, tip, axis, normal, mcp, target, bend);
        EXPECT_TRUE(std::isfinite(bend));
        EXPECT_GE(bend, 0.0f);
        EXPECT_LE(bend, 1.0f);
        EXPECT_TRUE(KalvoTest::IsFinite(axis));
        EXPECT_TRUE(KalvoTest::IsFinite(normal));
    }
}

TEST(VeldraPoseMath, PinchesAreListedUpToSixCentimetresWithInfluenceFromOneCentimetre)
{
    struct Case
    {
        float distance;
        bool listed;
        float influence;
    };
    // Influence is full up to 0.01 and falls in a straight line to zero at 0.06: for 0.035 it is
    // (0.06 - 0.035) / 0.05 = 0.5. The far limit is inclusive, so 0.06 is listed with no
    // influence, while 0.0601 is not listed.
    const Case cases[] = {
        {0.0f, true, 1.0f},    {0.005f, true, 1.0f}, {0.01f, true, 1.0f},  {0.035f, true, 0.5f},
        {0.06f, true, 0.0f},   {0.0601f, false, 0.0f}, {0.5f, false, 0.0f},
    };
    const Transform thumb(glm::vec3(0.0f), s_Identity, glm::vec3(1.0f));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance);
        // The finger's pinch point lies the distance from the thumb's along X.
        const std::vector<Transform> fingers = {
            Transform(glm::vec3(1.0f, 0.0f, 0.0f), s_Identity, glm::vec3(1.0f)),
            Transform(glm::vec3(-c.distance, 0.0f, 0.0f), s_Identity, glm::vec3(1.0f)),
        };
        const std::vector<PinchDetectionInfo> pinches = V::DetectPinches(thumb, fingers);
        // An assertion that stops the test, because the entry is read by index right after it.
        ASSERT_EQ(pinches.size(), c.listed ? 1u : 0u);
        if (c.listed)
        {
            // The first finger is a metre away and not listed, so index 1 shows that the number is
            // the finger's place in the input and not in the result.
            EXPECT_EQ(pinches[0].GetFingerIndex(), 1);
            EXPECT_NEAR(pinches[0].GetInfluence(), c.influence, 1e-4f);
            // The offset leads from the finger to the thumb: 0 - (-distance) is positive along X.
            EXPECT_TRUE(VecNear(pinches[0].GetOffset(), {c.distance, 0.0f, 0.0f}, 1e-6f));
        }
    }
}

TEST(VeldraPoseMath, TheConvertedSensorCarriesTheCoilOffsetWithItsRotation)
{
    // The wrist turn is put into both the sensor's position and its rotation, so it has to cancel
    // out when the result is expressed relative to the wrist.
    const glm::quat wrist = glm::angleAxis(glm::radians(30.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::quat sensor = wrist * glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f));
    const glm::quat offset = glm::angleAxis(glm::radians(10.0f), glm::vec3(0.0f, 0.0f, 1.0f));
    const Transform converted = V::ConvertSensorData(Transform(wrist * glm::vec3(0.0f, 0.0f, 0.1f), sensor,
                                                               glm::vec3(1.0f)),
                                                     wrist, offset, glm::vec3(0.0f, 0.0f, 0.01f));
    // Turned 90 degrees about X, the offset along Z points along -Y.
    EXPECT_TRUE(VecNear(converted.GetPosition(), {0.0f, -0.01f, 0.1f}, 1e-5f));
    // The rotation offset is applied on the right, in the sensor's own frame. As it turns about Z
    // and the position offset lies along Z, it has no effect on the position checked above.
    EXPECT_TRUE(KalvoTest::SameRotation(converted.GetRotation(),
                                        glm::angleAxis(glm::radians(90.0f), glm::vec3(1.0f, 0.0f, 0.0f)) * offset,
                                        1e-5f));
}

TEST(VeldraPoseMath, CurlCorrectionOfADigitWithoutLengthChangesNothing)
{
    const HubraLite::Definitions::Glove glove = KalvoTest::Veldra::MakeGlove(Side::Left, nullptr, {});
    VeldraHandTargetData target(1, {}, nullptr, nullptr, &glove, Profile::Default(Side::Left));
    ASSERT_NE(target.GetHand(), nullptr);
    HubraLite::EstimationSystem::Models::FingerBones* finger = target.GetHand()->GetFinger(2);
    // With every local position at zero, the joints fall on one point, so bone lengths and
    // directions between joints are zero. Divisions by a length or normalising a direction are
    // what could turn the rotations into NaN here.
    for (const auto* bone : finger->GetBonePtrs())
    {
        bone->GetNode()->SetLocalPosition(glm::vec3(0.0f));
    }
    // Taken after the positions are flattened and before the two corrections, so a difference can
    // come from the corrections alone.
    std::vector<glm::quat> before;
    for (const auto* bone : finger->GetBonePtrs())
    {
        before.push_back(bone->GetNode()->GetLocalRotation());
    }
    V::FingerCurlCorrection(finger, glm::vec3(0.0f, 0.0f, 0.05f));
    V::IKFinger(finger, glm::vec3(0.0f, 0.0f, 0.05f), true);
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_TRUE(KalvoTest::IsFinite(finger->GetBonePtrAt(static_cast<unsigned int>(i))->GetNode()->GetLocalRotation()));
    }
    // Bone 1 must keep its rotation through both calls; for the others the test asks just for
    // finite values.
    EXPECT_TRUE(KalvoTest::QuatNear(finger->GetBonePtrAt(1)->GetNode()->GetLocalRotation(), before[1]));
}

TEST(VeldraPoseMath, CurlCorrectionBendsTheMiddleJointsTowardsANearerTarget)
{
    const HubraLite::Definitions::Glove glove = KalvoTest::Veldra::MakeGlove(Side::Left, nullptr, {});
    VeldraHandTargetData target(1, {}, nullptr, nullptr, &glove, Profile::Default(Side::Left));
    ASSERT_NE(target.GetHand(), nullptr);
    HubraLite::EstimationSystem::Models::FingerBones* finger = target.GetHand()->GetFinger(1);
    const glm::vec3 base = finger->GetBonePtrAt(0)->GetNode()->GetWorldPosition();
    const glm::vec3 tip = finger->GetBonePtrAt(3)->GetNode()->GetWorldPosition();
    const float before = glm::length(tip - base);
    // The target lies on the line from knuckle to tip at 70 percent of the distance. Its direction
    // is the one the finger already has, so turning the knuckle would not help and the digit can
    // get nearer only by bending.
    V::FingerCurlCorrection(finger, base + (tip - base) * 0.7f);
    // Measured from the knuckle position read before the call, so both lengths share one origin.
    const float after = glm::length(finger->GetBonePtrAt(3)->GetNode()->GetWorldPosition() - base);
    EXPECT_LT(after, before);
    // A shorter reach alone does not show where the bend went; this makes sure that the joint
    // after the knuckle took part in it.
    EXPECT_GT(V::GetFingerBoneBendAngle(finger->GetBonePtrAt(1)), 1.0f);
}
} // namespace
