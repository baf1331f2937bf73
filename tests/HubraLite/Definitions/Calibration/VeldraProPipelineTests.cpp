/*
 * Drives the calibration from four captures to a finished profile and compares the result with the
 * synthetic hand that produced the captures. One run uses the full swarm and checks accuracy; the
 * others shrink the swarm or feed input that has to fail, where the outcome is a null profile. The
 * settings object carries the swarm size, the seed and a hook that starts the worker threads,
 * which lets a test count the threads or refuse one.
 */
#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include "HubraLite/Definitions/Calibration/GloveProfile.h"
#include "HubraLite/Definitions/Calibration/VeldraPro/Calibration.h"
#include "SyntheticHand.h"
#include "tests/support/LogCapture.h"

// The whole VeldraPro calibration on captures of a known hand. Each run costs
// four full swarm fits, so the runs are few.
namespace
{
namespace Calibration = HubraLite::Definitions::Calibration;
namespace Pro = Calibration::VeldraPro;
using HubraLite::Definitions::Side;

// A fixed seed keeps the swarm fits repeatable, so the tolerances below do not depend on chance.
constexpr uint32_t s_Seed = 20240611u;

// Only the seed differs from the default settings; tests that do not check accuracy reduce the
// swarm afterwards.
Pro::Internal::PipelineSettings Seeded()
{
    Pro::Internal::PipelineSettings settings;
    settings.swarm.seed = s_Seed;
    return settings;
}

// Where a stored profile point lies in the glove's sensor space (the wrist IMU
// of the captures is the identity).
glm::vec3 SensorSpace(const Pro::Profile& profile, const glm::vec3& stored)
{
    // This only rotates the point; the wrist position is not added.
    return profile.GetWristRotationOffset() * stored;
}

TEST(VeldraProPipeline, RecoversEveryKnuckleOfAKnownHandOnFourThreads)
{
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const SyntheticHand::ProCaptures captures = SyntheticHand::MakeProCaptures(hand, 1440, 0.0005f);

    // Count the worker threads the pipeline starts.
    static std::atomic<int> s_Started{0};
    // A static keeps its value when the test is repeated in one process, so the count starts again
    // from zero here.
    s_Started = 0;
    Pro::Internal::PipelineSettings settings = Seeded();
    // The hook counts and then passes the work on, so the fits still run on real threads.
    settings.startWorker = [](unsigned int finger, std::function<void()> work, std::thread& thread) {
        ++s_Started;
        return Pro::Internal::StartWorkerThread(finger, std::move(work), thread);
    };

    std::unique_ptr<Pro::Profile> profile(Pro::Internal::ProcessCalibrationData(
        Side::Right, &captures.palm, &captures.fist, &captures.fingerMotion, &captures.thumbMotion, nullptr,
        settings));
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(s_Started.load(), 4);
    EXPECT_TRUE(Calibration::GloveProfile::IsValid(profile.get()));
    EXPECT_EQ(profile->GetSide(), Side::Right);

    const auto fingers = profile->GetFingerPtrs();
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        const glm::vec3 mcp = SensorSpace(*profile, fingers[i]->GetMcpPosition());
        // X has the widest tolerance of the three axes: the finger fit takes it as an input and
        // searches only for the other two.
        EXPECT_NEAR(mcp.x, hand.fingers[i].mcp.x, 0.0015f);
        EXPECT_NEAR(mcp.y, hand.fingers[i].mcp.y, 0.0012f);
        EXPECT_NEAR(mcp.z, hand.fingers[i].mcp.z, 0.0012f);
        EXPECT_NEAR(fingers[i]->GetFingerLength(), hand.fingers[i].length, 0.0025f);
    }
    ASSERT_NE(profile->GetMeasurementsPtr(), nullptr);
    // No measurements were passed in, yet the profile holds some, with recalculation switched off.
    EXPECT_FALSE(profile->GetMeasurementsPtr()->GetRecalculate());
    ASSERT_NE(profile->GetCalibrationDataPtr(), nullptr);
    EXPECT_TRUE(profile->GetCalibrationDataPtr()->HasAllData());
}

TEST(VeldraProPipeline, FailsWithoutProfileOnATwoSampleFingerCaptureOrAMissingCapture)
{
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const SyntheticHand::ProCaptures captures = SyntheticHand::MakeProCaptures(hand, 240, 0.0005f);
    std::array<std::vector<HubraLite::Definitions::Transform>, 4> motion =
        captures.fingerMotion.GetFingerSensorTransforms();
    // Finger 2 keeps only its first two samples. The edit is made on a copy, so the captures stay
    // complete for the second call.
    motion[2].erase(motion[2].begin() + 2, motion[2].end());
    const Calibration::Veldra::FingerMotionCalibrationData shortMotion(motion);

    EXPECT_EQ(Pro::ProcessCalibrationData(Side::Right, &captures.palm, &captures.fist, &shortMotion,
                                          &captures.thumbMotion),
              nullptr);

    // The log capture starts after the first failure, so the count covers only the call with the
    // missing fist.
    KalvoTest::LogCapture log;
    EXPECT_EQ(Pro::ProcessCalibrationData(Side::Right, &captures.palm, nullptr, &captures.fingerMotion,
                                          &captures.thumbMotion),
              nullptr);
    EXPECT_EQ(log.Count("a capture is missing", 3), 1u);
}

TEST(VeldraProPipeline, AWorkerThreadThatCannotStartGivesNoProfile)
{
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const SyntheticHand::ProCaptures captures = SyntheticHand::MakeProCaptures(hand, 240, 0.0005f);
    Pro::Internal::PipelineSettings settings = Seeded();
    // The two workers that do start run real fits whose results are thrown away, so a tiny swarm
    // will do.
    settings.swarm.particleCount = 4;
    settings.swarm.iterationCount = 2;
    // The third thread is refused, after two have started (and must be joined).
    settings.startWorker = [](unsigned int finger, std::function<void()> work, std::thread& thread) {
        if (finger == 2)
        {
            // The thread object is left without a running thread. The two already started are
            // different: destroying a std::thread that is still joinable ends the process, so a
            // pipeline that returned without joining them would abort this test.
            return false;
        }
        return Pro::Internal::StartWorkerThread(finger, std::move(work), thread);
    };

    KalvoTest::LogCapture log;
    EXPECT_EQ(Pro::Internal::ProcessCalibrationData(Side::Right, &captures.palm, &captures.fist,
                                                    &captures.fingerMotion, &captures.thumbMotion, nullptr, settings),
              nullptr);
    EXPECT_EQ(log.Count("worker thread could not be started", 3), 1u);
}

TEST(VeldraProPipeline, RecalculatingWithAbsentFingerMeasurementsNeverReadsThem)
{
    const SyntheticHand::ProHand hand = SyntheticHand::MakeProHand();
    const SyntheticHand::ProCaptures captures = SyntheticHand::MakeProCaptures(hand, 240, 0.0005f);
    Pro::Internal::PipelineSettings settings = Seeded();
    // Only lengths, validity and the copied measurements are checked here, not accuracy, so few
    // particles are enough.
    settings.swarm.particleCount = 6;
    settings.swarm.iterationCount = 4;

    // Index and ring measured, middle and pinky absent, no thumb measurements.
    const Pro::Measurements measurements(
        true, 0.19f, 0.097f, 0.07f,
        {new Pro::FingerMeasurements(0.1f, 0.07f, 0.04f, 0.022f, 0.019f, 0.011f, 0.005f), nullptr,
         new Pro::FingerMeasurements(0.1f, 0.065f, 0.041f, 0.025f, 0.02f, 0.012f, 0.005f), nullptr},
        nullptr);
    std::unique_ptr<Pro::Profile> profile(Pro::Internal::ProcessCalibrationData(
        Side::Right, &captures.palm, &captures.fist, &captures.fingerMotion, &captures.thumbMotion, &measurements,
        settings));
    ASSERT_NE(profile, nullptr);
    // The profile carries a copy of the measurements as they came.
    ASSERT_NE(profile->GetMeasurementsPtr(), nullptr);
    EXPECT_TRUE(profile->GetMeasurementsPtr()->GetRecalculate());
    // The gap must survive the copy as null and not turn into an empty set of measurements.
    EXPECT_EQ(profile->GetMeasurementsPtr()->GetFingerMeasurementPtrs()[1], nullptr);
    EXPECT_FLOAT_EQ(profile->GetMeasurementsPtr()->GetHandWidth(), 0.097f);
    // Measured fingers keep their measured length; the others are fitted.
    EXPECT_NEAR(profile->GetFingerPtrs()[0]->GetFingerLength(), 0.081f, 1e-6f);
    EXPECT_NEAR(profile->GetFingerPtrs()[2]->GetFingerLength(), 0.086f, 1e-6f);
    // A valid profile needs all four fingers, so the two without measurements must have been
    // filled in as well.
    EXPECT_TRUE(Calibration::GloveProfile::IsValid(profile.get()));

    // Widths that cannot be used decline the recalculation.
    const Pro::Measurements noWidth(true, 0.19f, 0.0f, 0.07f, {nullptr, nullptr, nullptr, nullptr}, nullptr);
    KalvoTest::LogCapture log;
    EXPECT_EQ(Pro::Internal::ProcessCalibrationData(Side::Right, &captures.palm, &captures.fist,
                                                    &captures.fingerMotion, &captures.thumbMotion, &noWidth,
                                                    settings),
              nullptr);
    EXPECT_EQ(log.Count("Recalculation refused", 3), 1u);
}
} // namespace
