#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/Veldra/CalibrationCommands.h"
#include "tests/support/LogCapture.h"

namespace VeldraCaptureStepTests
{
// The capture steps fed scripted frames.
namespace
{
namespace Veldra = HubraLite::Definitions::Calibration::Veldra;
using HubraLite::Definitions::Transform;

const glm::quat s_Identity(1.0f, 0.0f, 0.0f, 0.0f);
const char* s_Rotated = "IMU rotated too much, resetting calibration step";
const char* s_Moved = "Fingers moved too much, resetting calibration step";

// Five sensors, sensor k at (k / 10, 0, 0) plus the offset.
std::vector<Transform> Frame(const glm::vec3& offset, const glm::vec3& thumbOffset = glm::vec3(0.0f))
{
    std::vector<Transform> frame;
    for (int k = 0; k < 5; ++k)
    {
        frame.emplace_back(glm::vec3(0.1f * static_cast<float>(k), 0.0f, 0.0f) + (k == 0 ? thumbOffset : offset),
                           s_Identity, glm::vec3(1.0f));
    }
    return frame;
}

glm::quat TurnY(float degrees)
{
    return glm::angleAxis(glm::radians(degrees), glm::vec3(0.0f, 1.0f, 0.0f));
}

// Pose steps: (frames fed, IMU turn per frame, thumb travel per frame) and
// the outcome. A turn of r degrees about Y moves Z by r (Y stays): a sum of
// exactly 5 restarts; a travel sum above 0.02 restarts.
struct PoseRow
{
    std::string name;
    int frames;
    float turnPerFrame;
    float travelPerFrame;
    bool finished;
    size_t rotatedWarnings;
    size_t movedWarnings;
};

TEST(VeldraCaptureSteps, FlatHandStepCountsAndRestartsAtItsLimits)
{
    const std::vector<PoseRow> rows{
        {"49 still frames", 49, 0.0f, 0.0f, false, 0, 0},
        {"50 still frames", 50, 0.0f, 0.0f, true, 0, 0},
        {"rotation sum just below 5", 50, 4.9f / 49.0f, 0.0f, true, 0, 0},
        {"rotation sum just above 5", 6, 1.02f, 0.0f, false, 1, 0},
        {"travel sum 0.02", 3, 0.0f, 0.01f, false, 0, 0},
        {"travel sum above 0.02", 4, 0.0f, 0.01f, false, 0, 1},
    };
    for (const PoseRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        KalvoTest::LogCapture log;
        Veldra::PalmCalibrationCommand step;
        for (int f = 0; f < row.frames; ++f)
        {
            const float k = static_cast<float>(f);
            // Still frames still differ: the index finger wobbles by 1e-7 m.
            const bool still = row.turnPerFrame == 0.0f && row.travelPerFrame == 0.0f;
            step.Update(TurnY(row.turnPerFrame * k),
                        Frame(glm::vec3(still ? 1e-7f * static_cast<float>(f % 2) : 0.0f, 0.0f, 0.0f),
                              glm::vec3(row.travelPerFrame * k, 0.0f, 0.0f)));
        }
        EXPECT_EQ(step.IsFinished(), row.finished);
        EXPECT_EQ(log.Count(s_Rotated, 2), row.rotatedWarnings);
        EXPECT_EQ(log.Count(s_Moved, 2), row.movedWarnings);
        Veldra::HandPoseCalibrationData* result = reinterpret_cast<Veldra::HandPoseCalibrationData*>(1);
        EXPECT_EQ(step.GetResults(&result), row.finished);
        EXPECT_EQ(result != nullptr, row.finished);
        delete result;
    }
}

TEST(VeldraCaptureSteps, ARestartDiscardsTheSamplesAndASlowDriftRestarts)
{
    KalvoTest::LogCapture log;
    Veldra::PalmCalibrationCommand step;
    // 0.001 m per frame on five sensors: 0.005 per frame, above 0.02 on the
    // fifth step although no frame moves much.
    for (int f = 0; f < 6; ++f)
    {
        step.Update(s_Identity, Frame(glm::vec3(0.001f * static_cast<float>(f), 0.0f, 0.0f),
                                      glm::vec3(0.001f * static_cast<float>(f), 0.0f, 0.0f)));
    }
    EXPECT_EQ(log.Count(s_Moved, 2), 1u);
    EXPECT_EQ(step.GetSampleCount(), 1u);
}

TEST(VeldraCaptureSteps, FrameIntakeIgnoresRepeatsScaleAndShortFrames)
{
    KalvoTest::LogCapture log;
    Veldra::FistCalibrationCommand step;
    step.Update(s_Identity, Frame(glm::vec3(0.01f, 0.0f, 0.0f)));
    step.Update(s_Identity, Frame(glm::vec3(0.01f, 0.0f, 0.0f)));
    EXPECT_EQ(step.GetSampleCount(), 1u);
    std::vector<Transform> scaled = Frame(glm::vec3(0.01f, 0.0f, 0.0f));
    scaled[2].SetScale(glm::vec3(2.0f));
    EXPECT_FALSE(step.IsGloveDataNew(s_Identity, scaled));
    // A frame with four sensors is skipped, with one warning for the step.
    std::vector<Transform> shortFrame = Frame(glm::vec3(0.02f, 0.0f, 0.0f));
    shortFrame.pop_back();
    step.Update(s_Identity, shortFrame);
    step.Update(s_Identity, shortFrame);
    EXPECT_EQ(step.GetSampleCount(), 1u);
    EXPECT_EQ(log.Count("sensor transforms skipped", 2), 1u);

    // The fist's IMU rotation is the identity whatever the IMU reported.
    for (int f = 0; f < 60; ++f)
    {
        step.Update(TurnY(30.0f + static_cast<float>(f)), Frame(glm::vec3(0.01f, 0.0f, 0.0f)));
    }
    ASSERT_TRUE(step.IsFinished());
    Veldra::HandPoseCalibrationData* result = nullptr;
    ASSERT_TRUE(step.GetResults(&result));
    std::unique_ptr<Veldra::HandPoseCalibrationData> owned(result);
    EXPECT_EQ(owned->GetImuRotation(), s_Identity);
    EXPECT_NEAR(owned->GetFingerSensorTransforms()[3].GetPosition().x, 0.41f, 1e-6f);
}

// Motion steps: chunkCount chunks in which the box grows (growing) or stays
// (repeating an earlier path), and the outcome.
template <typename Step>
void FeedChunks(Step& step, int growingChunks, int repeatingChunks, int& frame)
{
    for (int c = 0; c < growingChunks + repeatingChunks; ++c)
    {
        const bool growing = c < growingChunks;
        for (int s = 0; s < 120; ++s, ++frame)
        {
            // Growing chunks reach 1 cm further each; repeating chunks run
            // the first chunk's path again.
            const float reach = growing ? 0.01f * static_cast<float>(c + 1) : 0.01f;
            const float x = reach * static_cast<float>(s) / 119.0f;
            step.Update(s_Identity, Frame(glm::vec3(x, 0.0f, 0.0f), glm::vec3(x, 0.0f, 0.0f)));
        }
    }
}

TEST(VeldraCaptureSteps, MotionStepsEndBetweenTheirChunkBounds)
{
    struct Row
    {
        int growing;
        int repeating;
        bool fingerFinished;
        int fingerChunks;
        bool thumbFinished;
        int thumbChunks;
    };
    // Finger: never before 11 chunks, at 11 once a chunk stops growing, always
    // at 15. Thumb: 6 and 10.
    const std::vector<Row> rows{
        {1, 9, false, 10, true, 6},   // 10 chunks: finger goes on, the thumb ended at 6
        {1, 10, true, 11, true, 6},   // 11th chunk without growth ends the finger step
        {15, 0, true, 15, true, 10},  // ever growing: 15 and 10 chunks at most
        {14, 0, false, 14, true, 10}, // 14 growing chunks: the finger goes on
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::to_string(row.growing) + "+" + std::to_string(row.repeating));
        Veldra::FingerMotionCalibrationCommand finger;
        Veldra::ThumbMotionCalibrationCommand thumb;
        int frame = 0;
        FeedChunks(finger, row.growing, row.repeating, frame);
        frame = 0;
        FeedChunks(thumb, row.growing, row.repeating, frame);
        EXPECT_EQ(finger.IsFinished(), row.fingerFinished);
        EXPECT_EQ(finger.GetChunkCount(), row.fingerChunks);
        EXPECT_EQ(thumb.IsFinished(), row.thumbFinished);
        EXPECT_EQ(thumb.GetChunkCount(), row.thumbChunks);
        Veldra::FingerMotionCalibrationData* fingerResult = nullptr;
        EXPECT_EQ(finger.GetResults(&fingerResult), row.fingerFinished);
        if (fingerResult != nullptr)
        {
            EXPECT_EQ(fingerResult->GetFingerSensorTransforms()[2].size(), 120u * row.fingerChunks);
            delete fingerResult;
        }
        Veldra::ThumbMotionCalibrationData* thumbResult = nullptr;
        EXPECT_EQ(thumb.GetResults(&thumbResult), row.thumbFinished);
        if (thumbResult != nullptr)
        {
            EXPECT_EQ(thumbResult->GetThumbSensorTransforms().size(), 120u * row.thumbChunks);
            delete thumbResult;
        }
    }
}

TEST(VeldraCaptureSteps, ImprovementThresholdAndStillFingers)
{
    Veldra::FingerMotionCalibrationCommand finger;
    int frame = 0;
    FeedChunks(finger, 11, 0, frame); // 11 chunks, the last one growing
    ASSERT_FALSE(finger.IsFinished());
    EXPECT_TRUE(finger.ShouldContinueCalibrating(1e-4f));
    EXPECT_FALSE(finger.ShouldContinueCalibrating(0.99e-4f));

    Veldra::ThumbMotionCalibrationCommand thumb;
    frame = 0;
    FeedChunks(thumb, 6, 0, frame);
    ASSERT_FALSE(thumb.IsFinished());
    EXPECT_TRUE(thumb.ShouldContinueCalibrating(1e-4f));
    EXPECT_FALSE(thumb.ShouldContinueCalibrating(0.99e-4f));

    // A frame in which one finger stays still is dropped for all four; the
    // first frame of a chunk is always kept.
    Veldra::FingerMotionCalibrationCommand still;
    std::vector<Transform> first = Frame(glm::vec3(0.0f));
    still.Update(s_Identity, first);
    EXPECT_EQ(still.GetChunkSampleCount(), 1u);
    std::vector<Transform> next = Frame(glm::vec3(0.001f, 0.0f, 0.0f));
    next[3] = first[3];
    still.Update(s_Identity, next);
    EXPECT_EQ(still.GetChunkSampleCount(), 1u);
    next[3].SetPosition(first[3].GetPosition() + glm::vec3(1e-5f, 0.0f, 0.0f));
    still.Update(s_Identity, next);
    EXPECT_EQ(still.GetChunkSampleCount(), 2u);
}
} // namespace
} // namespace VeldraCaptureStepTests
