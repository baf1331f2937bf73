/*
 * Checks the value semantics of the three Veldra capture records: the hand pose, the finger motion
 * and the thumb motion. One test pins what a default record holds; the other clones filled
 * records, compares the samples, then overwrites the clones and looks at the sources again. The
 * samples come from a helper that gives each number its own transform, so a lost, swapped or
 * shared sample shows up as a wrong value.
 */
#include <array>
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationData.h"

namespace
{
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::Calibration::Veldra::FingerMotionCalibrationData;
using HubraLite::Definitions::Calibration::Veldra::HandPoseCalibrationData;
using HubraLite::Definitions::Calibration::Veldra::ThumbMotionCalibrationData;

::testing::AssertionResult IsIdentity(const Transform& t)
{
    // Compares exactly, without a tolerance, as identity values are stored and not calculated. The
    // quaternion is written w first; its negative would describe the same rotation but fail here.
    if (t.GetPosition() == glm::vec3(0.0f) && t.GetRotation() == glm::quat(1, 0, 0, 0) && t.GetScale() == glm::vec3(1.0f))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not the identity transform";
}

// Makes a sample that can be recognised by position and rotation alike: At(2) lies at (2, 0, 0)
// and is turned 2 radians about Z. The same argument gives the same floats again, which allows
// exact comparison.
Transform At(float x)
{
    return Transform(glm::vec3(x, 0.0f, 0.0f), glm::angleAxis(x, glm::vec3(0.0f, 0.0f, 1.0f)), glm::vec3(1.0f));
}

TEST(CaptureRecords, DefaultsHoldIdentityTransforms)
{
    const HandPoseCalibrationData pose;
    EXPECT_EQ(pose.GetImuRotation(), glm::quat(1, 0, 0, 0));
    EXPECT_TRUE(IsIdentity(pose.GetThumbSensorTransform()));
    for (const Transform& t : pose.GetFingerSensorTransforms())
    {
        EXPECT_TRUE(IsIdentity(t));
    }

    // A default motion record is not empty: one identity sample per sequence.
    const FingerMotionCalibrationData fingers;
    for (const auto& sequence : fingers.GetFingerSensorTransforms())
    {
        // Fatal, because calling front() on an empty sequence is undefined.
        ASSERT_EQ(sequence.size(), 1u);
        EXPECT_TRUE(IsIdentity(sequence.front()));
    }
    const ThumbMotionCalibrationData thumb;
    ASSERT_EQ(thumb.GetThumbSensorTransforms().size(), 1u);
    EXPECT_TRUE(IsIdentity(thumb.GetThumbSensorTransforms().front()));
}

TEST(CaptureRecords, ClonesCopyEverySampleInOrderAndStandAlone)
{
    // The sequences have 3, 0, 1 and 2 samples. Unequal lengths reveal fingers that were mixed up,
    // and the empty one must stay empty instead of getting the default identity sample.
    const std::array<std::vector<Transform>, 4> samples = {
        std::vector<Transform>{At(1), At(2), At(3)}, std::vector<Transform>{}, std::vector<Transform>{At(4)},
        std::vector<Transform>{At(5), At(6)}};
    const FingerMotionCalibrationData fingers(samples);
    std::unique_ptr<FingerMotionCalibrationData> fingersCopy(fingers.Clone());

    const ThumbMotionCalibrationData thumb({At(7), At(8), At(9)});
    std::unique_ptr<ThumbMotionCalibrationData> thumbCopy(thumb.Clone());

    const glm::quat imu = glm::angleAxis(0.3f, glm::vec3(1.0f, 0.0f, 0.0f));
    // The numbers run on from the motion samples, 10 for the thumb and 11 to 14 for the fingers,
    // so no two samples in this test are alike.
    const HandPoseCalibrationData pose(imu, At(10), {At(11), At(12), At(13), At(14)});
    std::unique_ptr<HandPoseCalibrationData> poseCopy(pose.Clone());

    for (size_t finger = 0; finger < 4; ++finger)
    {
        const auto& copied = fingersCopy->GetFingerSensorTransforms()[finger];
        // The sizes are compared first and fatally, since the loop below uses the copy's size to
        // index the source.
        ASSERT_EQ(copied.size(), samples[finger].size());
        for (size_t i = 0; i < copied.size(); ++i)
        {
            EXPECT_EQ(copied[i].GetPosition(), samples[finger][i].GetPosition());
            EXPECT_EQ(copied[i].GetRotation(), samples[finger][i].GetRotation());
        }
    }
    ASSERT_EQ(thumbCopy->GetThumbSensorTransforms().size(), 3u);
    EXPECT_EQ(thumbCopy->GetThumbSensorTransforms()[2].GetPosition(), glm::vec3(9, 0, 0));
    EXPECT_EQ(poseCopy->GetImuRotation(), imu);
    EXPECT_EQ(poseCopy->GetThumbSensorTransform().GetPosition(), glm::vec3(10, 0, 0));
    // Index 3 is the last finger, made with At(14). Checking its rotation complements the thumb
    // check above, which looks at the position.
    EXPECT_EQ(poseCopy->GetFingerSensorTransforms()[3].GetRotation(), At(14).GetRotation());

    // Replacing the copies leaves the sources as they were.
    *fingersCopy = FingerMotionCalibrationData();
    *thumbCopy = ThumbMotionCalibrationData();
    *poseCopy = HandPoseCalibrationData();
    // A clone that shared its storage with the source would now show the single default sample
    // here instead of three.
    EXPECT_EQ(fingers.GetFingerSensorTransforms()[0].size(), 3u);
    // The second sample of the last finger is At(6), so its position is (6, 0, 0).
    EXPECT_EQ(fingers.GetFingerSensorTransforms()[3][1].GetPosition(), glm::vec3(6, 0, 0));
    EXPECT_EQ(thumb.GetThumbSensorTransforms().size(), 3u);
    EXPECT_EQ(pose.GetImuRotation(), imu);
    EXPECT_EQ(pose.GetFingerSensorTransforms()[0].GetPosition(), glm::vec3(11, 0, 0));
}
} // namespace
