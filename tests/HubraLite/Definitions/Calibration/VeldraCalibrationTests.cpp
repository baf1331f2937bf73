#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/Calibration.h"
#include "HubraLite/Definitions/Calibration/Veldra/FingerCurveFitting.h"
#include "SyntheticHand.h"
#include "tests/support/LogCapture.h"

namespace VeldraCalibrationTests
{
// The Veldra calibration on sweeps of a known hand, and its building blocks.
namespace
{
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;
namespace Internal = Veldra::Internal;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;

Transform At(const glm::vec3& p)
{
    return Transform(p, glm::quat(1.0f, 0.0f, 0.0f, 0.0f), glm::vec3(1.0f));
}

TEST(VeldraCalibration, PalmWidthMargins)
{
    struct Row
    {
        float raw;
        float width;
    };
    for (const Row& row : {Row{0.035f, 0.06f}, Row{0.047f, 0.077f}, Row{0.023f, 0.043f}})
    {
        const std::array<glm::vec3, 4> knuckles{glm::vec3(0.0f), glm::vec3(0.0f), glm::vec3(0.0f),
                                                glm::vec3(row.raw, 0.0f, 0.0f)};
        EXPECT_NEAR(Internal::CalculatePalmWidth(knuckles), row.width, 1e-6f) << row.raw;
    }
}

TEST(VeldraCalibration, KnownHandGivesAValidProfileStartingAtTheFlatFingertips)
{
    const SyntheticHand::VeldraHand hand = SyntheticHand::MakeVeldraHand();
    const Veldra::HandPoseCalibrationData palm = SyntheticHand::VeldraPalm(hand);
    const Veldra::HandPoseCalibrationData fist = SyntheticHand::VeldraFist(hand);
    const Veldra::FingerMotionCalibrationData motion = SyntheticHand::VeldraMotion(hand, 1440, 0.0003f);

    std::unique_ptr<Veldra::Profile> profile(Veldra::ProcessCalibrationData(Side::Left, &palm, &fist, &motion));
    ASSERT_NE(profile, nullptr);
    EXPECT_TRUE(Veldra::Profile::IsValid(profile.get()));
    EXPECT_EQ(profile->GetSide(), Side::Left);
    // An identity IMU: the hand frame is the sensor frame.
    EXPECT_GT(std::fabs(glm::dot(profile->GetWristRotationOffset(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f))), 0.99999f);

    const auto fingers = profile->GetFingerPtrs();
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const std::vector<glm::vec3>& points = fingers[i]->GetFingerCurvePtr()->GetPoints();
        ASSERT_GE(points.size(), 5u);
        EXPECT_LE(points.size(), 50u);
        const glm::vec3 flatTip = SyntheticHand::PoseOf(hand.fingers[i], 0.0f, 0.0f, 0.0f).tip;
        EXPECT_NEAR(glm::distance(points.front(), flatTip), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::distance(fingers[i]->GetMcpPosition(), hand.fingers[i].mcp), 0.0f, 0.003f);
        EXPECT_NEAR(fingers[i]->GetRange().y, hand.fingers[i].length, 0.003f);
        // The path ends curled under the knuckle: below and behind the tip.
        EXPECT_LT(points.back().y, flatTip.y - 0.03f);
    }
    // The fist capture's IMU rotation has no effect.
    Veldra::HandPoseCalibrationData turnedFist(glm::angleAxis(0.5f, glm::vec3(0, 1, 0)),
                                               fist.GetThumbSensorTransform(), fist.GetFingerSensorTransforms());
    std::unique_ptr<Veldra::Profile> again(Veldra::ProcessCalibrationData(Side::Left, &palm, &turnedFist, &motion));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetPalmWidth(), profile->GetPalmWidth());
    EXPECT_EQ(again->GetFingerPtrs()[2]->GetFingerCurvePtr()->GetPoints(),
              profile->GetFingerPtrs()[2]->GetFingerCurvePtr()->GetPoints());
}

TEST(VeldraCalibration, ACollapsedCurveOrAMissingCaptureGivesNoProfile)
{
    const SyntheticHand::VeldraHand hand = SyntheticHand::MakeVeldraHand();
    const Veldra::HandPoseCalibrationData palm = SyntheticHand::VeldraPalm(hand);
    const Veldra::HandPoseCalibrationData fist = SyntheticHand::VeldraFist(hand);
    std::array<std::vector<Transform>, 4> samples =
        SyntheticHand::VeldraMotion(hand, 240).GetFingerSensorTransforms();
    // The ring finger never left the flat hand: its path collapses to one point.
    samples[2].assign(samples[2].size(), palm.GetFingerSensorTransforms()[2]);
    const Veldra::FingerMotionCalibrationData motion(samples);

    KalvoTest::LogCapture log;
    EXPECT_EQ(Veldra::ProcessCalibrationData(Side::Right, &palm, &fist, &motion), nullptr);
    EXPECT_EQ(log.Count("Calibration went wrong, curve does not have points", 3), 1u);
    log.Clear();
    EXPECT_EQ(Veldra::ProcessCalibrationData(Side::Right, &palm, nullptr, &motion), nullptr);
    EXPECT_EQ(log.Count("a capture is missing", 3), 1u);
    log.Clear();
    // Side 0 makes the profile invalid.
    const Veldra::FingerMotionCalibrationData good = SyntheticHand::VeldraMotion(hand, 480);
    EXPECT_EQ(Veldra::ProcessCalibrationData(Side::Invalid, &palm, &fist, &good), nullptr);
    EXPECT_EQ(log.Count("Calibration went wrong, some values are not valid", 3), 1u);
}

// A flat hand whose wrist IMU points its z axis straight up or down has no
// horizontal forward: no hand frame, so no profile.
TEST(VeldraCalibration, AnImuPointingStraightUpOrDownGivesNoProfile)
{
    const SyntheticHand::VeldraHand hand = SyntheticHand::MakeVeldraHand();
    const Veldra::HandPoseCalibrationData flat = SyntheticHand::VeldraPalm(hand);
    const Veldra::HandPoseCalibrationData fist = SyntheticHand::VeldraFist(hand);
    const Veldra::FingerMotionCalibrationData motion = SyntheticHand::VeldraMotion(hand, 480);
    struct Row
    {
        const char* name;
        glm::quat imu;
    };
    // Components of one half: the axes land exactly on ±Y.
    const Row rows[] = {{"z up", glm::quat(0.5f, -0.5f, -0.5f, -0.5f)},
                        {"z up, x back", glm::quat(0.5f, -0.5f, 0.5f, 0.5f)},
                        {"z down", glm::quat(0.5f, 0.5f, 0.5f, -0.5f)}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const glm::vec3 z = row.imu * glm::vec3(0.0f, 0.0f, 1.0f);
        ASSERT_EQ(z.x, 0.0f);
        ASSERT_EQ(z.z, 0.0f);
        const glm::quat offset = Internal::CalibrateImuRotationOffset(row.imu);
        EXPECT_FALSE(std::isfinite(offset.w) && std::isfinite(offset.x) && std::isfinite(offset.y) &&
                     std::isfinite(offset.z));

        const Veldra::HandPoseCalibrationData palm(row.imu, flat.GetThumbSensorTransform(),
                                                   flat.GetFingerSensorTransforms());
        KalvoTest::LogCapture log;
        std::unique_ptr<Veldra::Profile> profile(Veldra::ProcessCalibrationData(Side::Left, &palm, &fist, &motion));
        EXPECT_EQ(profile.get(), nullptr);
        EXPECT_EQ(log.Count("Calibration went wrong, some values are not valid", 3), 1u);
    }
    // Tilted a little off straight up, the IMU still has a forward.
    const glm::quat tilted = glm::angleAxis(0.01f, glm::vec3(1.0f, 0.0f, 0.0f)) * rows[0].imu;
    const glm::quat offset = Internal::CalibrateImuRotationOffset(tilted);
    ASSERT_TRUE(std::isfinite(offset.w) && std::isfinite(offset.x) && std::isfinite(offset.y) &&
                std::isfinite(offset.z));
    EXPECT_NEAR(glm::length(offset), 1.0f, 1e-5f);
}

TEST(VeldraCurveFitting, EqualAnglesAndZeroLengthSegmentsStayFinite)
{
    const glm::vec3 centre(0.0f);
    const glm::vec3 normal(1.0f, 0.0f, 0.0f);
    // Two outer points at the same angle (one further out): the nearer end.
    const std::vector<Transform> outer{At(glm::vec3(0.0f, 0.0f, 0.05f)), At(glm::vec3(0.0f, 0.0f, 0.08f))};
    const glm::vec3 onCurve = Internal::FindClosestPointOnOuterCurve(At(glm::vec3(0, 0, 0.075f)), outer, centre,
                                                                     normal);
    EXPECT_EQ(onCurve, glm::vec3(0.0f, 0.0f, 0.08f));
    // Ordinary interpolation in angle, and extrapolation past the ends.
    const std::vector<Transform> arc{At(glm::vec3(0.0f, 0.0f, 0.05f)), At(glm::vec3(0.0f, -0.05f, 0.0f))};
    const glm::vec3 between =
        Internal::FindClosestPointOnOuterCurve(At(glm::vec3(0.0f, -0.03f, 0.03f)), arc, centre, normal);
    EXPECT_NEAR(between.y, -0.025f, 1e-6f);
    EXPECT_NEAR(between.z, 0.025f, 1e-6f);

    // Repeated points: resampling neither divides by zero nor emits NaN.
    const std::vector<Transform> repeated{At(glm::vec3(0.0f)), At(glm::vec3(0.0f)), At(glm::vec3(0.0f, 0.0f, 0.1f)),
                                          At(glm::vec3(0.0f, 0.0f, 0.1f))};
    const std::vector<glm::vec3> points = Internal::MinimizeSmoothCurve(repeated, 5);
    ASSERT_EQ(points.size(), 5u);
    for (size_t i = 0; i < points.size(); ++i)
    {
        EXPECT_NEAR(points[i].z, 0.025f * static_cast<float>(i), 1e-6f);
    }
    const std::vector<glm::vec3> single = Internal::MinimizeSmoothCurve({At(glm::vec3(1.0f)), At(glm::vec3(1.0f))}, 50);
    EXPECT_EQ(single.size(), 1u);

    // Points on the chord are kept; points inside it go; the ends stay.
    std::vector<Transform> chord{At(glm::vec3(0, 0.05f, 0)), At(glm::vec3(0, 0.025f, 0.025f)),
                                 At(glm::vec3(0, 0.0f, 0.05f))};
    Internal::FilterOutBiggestPossibleCurve(chord, centre, normal);
    EXPECT_EQ(chord.size(), 3u);
    // A position straight up from the centre reads 360 degrees.
    EXPECT_FLOAT_EQ(Internal::CalculateAngleInPlane(At(glm::vec3(0, 0.05f, 0)), centre, normal), 360.0f);
}
} // namespace
} // namespace VeldraCalibrationTests
