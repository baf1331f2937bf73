// Per-frame cost of the VeldraPro hand target inside the estimation system.
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "HubraLite/Definitions/Calibration/VeldraPro/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/EstimationSystem/EstimationSystem.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Definitions/User.h"
#include "Math/GlmVec3.h"

namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::UserDeviceData;
using HubraLite::Definitions::Calibration::VeldraPro::Profile;
using HubraLite::EstimationSystem::EstimationSystem;
using TimePoint = std::chrono::steady_clock::time_point;

// The digits are curled about X, and each bone points along its own Z axis.
const glm::vec3 s_X(1.0f, 0.0f, 0.0f);
const glm::vec3 s_Y(0.0f, 1.0f, 0.0f);
const glm::vec3 s_Z(0.0f, 0.0f, 1.0f);

// The raw sensor of a digit from its first joint curled by the angle at each
// joint, turned back into sensor space with the profile's offsets.
Transform CurledSensor(glm::vec3 joint, float length, const std::vector<float>& proportions, float zOffset,
                       float yOffset, glm::quat sensorOffset, glm::quat wristOffset, float degrees)
{
    // The tip starts at the first joint and moves on by one bone per step, so the proportions must
    // hold at least three entries.
    glm::vec3 tip = joint;
    glm::quat bone(1.0f, 0.0f, 0.0f, 0.0f);
    for (size_t i = 0; i < 3; ++i)
    {
        // The turn is applied on top of the previous bone's rotation, so the curls add up: with 35
        // degrees per joint the three bones stand at 35, 70 and 105 degrees.
        bone = bone * glm::angleAxis(glm::radians(degrees), s_X);
        tip += (bone * s_Z) * length * proportions[i];
    }
    // After the loop, bone is the rotation of the last bone. The sensor sits zOffset back from the
    // tip along it.
    const glm::vec3 sensor = tip - (bone * s_Z) * zOffset;
    // The inverse is multiplied on the right so that measured * sensorOffset gives the bone
    // rotation back.
    const glm::quat measured = bone * glm::inverse(sensorOffset);
    // Projecting the sensor's downward axis leaves the part at right angles to the bone, and
    // normalizing it makes yOffset a true distance. That needs a sensor Y axis that does not run
    // along the bone, as the projection would then have no length.
    const glm::vec3 towardsBone = glm::normalize(glm::ProjectOnPlane(measured * -s_Y, bone * s_Z));
    // The sensor is moved against towardsBone, so that adding towardsBone * yOffset leads back to
    // the bone. The wrist offset is applied last and to both parts, since everything before it is
    // in the hand's own space.
    return Transform(wristOffset * (sensor - towardsBone * yOffset), wristOffset * measured, glm::vec3(1.0f));
}

// A frame of the profile's hand opening and closing with the phase.
LumarGloveRaw* MakeSample(const Profile& profile, float phase)
{
    // The curl per joint runs from 0 to 70 degrees, with 35 at phase 0.
    const float curl = 35.0f + 35.0f * std::sin(phase);
    const glm::quat wrist = profile.GetWristRotationOffset();
    std::array<Transform, 5> sensors{Transform::Default(), Transform::Default(), Transform::Default(),
                                     Transform::Default(), Transform::Default()};
    const auto* thumb = profile.GetThumbPtr();
    // The thumb starts from its CMC joint and gets half the curl of the fingers, at most 35
    // degrees per joint.
    sensors[0] = CurledSensor(thumb->GetCmcPosition(), thumb->GetFingerLength(), thumb->GetProportions(),
                              thumb->GetSensorZOffset(), thumb->GetSensorYOffset(), thumb->GetSensorRotationOffset(),
                              wrist, 0.5f * curl);
    const auto fingers = profile.GetFingerPtrs();
    for (size_t i = 0; i < fingers.size(); ++i)
    {
        const auto* f = fingers[i];
        // Slot 0 holds the thumb, so the fingers start at slot 1 and at most four fit into the
        // array.
        sensors[i + 1] = CurledSensor(f->GetMcpPosition(), f->GetFingerLength(), f->GetProportions(),
                                      f->GetSensorZOffset(), f->GetSensorYOffset(), f->GetSensorRotationOffset(),
                                      wrist, curl);
    }
    // The swinging wrist rotation is a separate value of the sample. The profile's wrist offset is
    // already part of the sensor transforms.
    return new LumarGloveRaw(sensors, glm::angleAxis(0.2f * std::sin(phase), s_X));
}

// One coordinator tick after another (1 ms apart), each with a new frame of
// one VeldraPro glove: the estimation update alone, or with the raw skeleton
// and ergonomics the coordinator asks for in the same tick.
void RunTicks(benchmark::State& state, bool withOutputs)
{
    HubraLite::Settings::EstimationSystemSettings settings;
    EstimationSystem system(&settings);
    HubraLite::Users::User user;
    user.SetUserID(1);
    user.SetLeftGloveID(0x60);
    // The profile both shapes the samples and goes to the system through the device data, which
    // only gets the raw pointer. It is therefore declared first and outlives the data.
    const std::unique_ptr<Profile> profile(Profile::Default(Side::Left));
    Glove glove(GloveInfo(0x60, Side::Left, DeviceFamilyType::VeldraPro), MakeSample(*profile, 0.0f));
    UserDeviceData data(&user);
    data.SetLeftGloveDataPtr(&glove);
    data.AddGloveProfilePtr(profile.get());
    const std::vector<UserDeviceData*> list{&data};

    // Samples prepared up front: the benchmark measures estimation, not
    // sample making.
    std::vector<std::unique_ptr<LumarGloveRaw>> samples;
    // The 64 phases cover 0 to 6.3, just over one full opening and closing of the hand.
    for (int i = 0; i < 64; ++i)
    {
        samples.emplace_back(MakeSample(*profile, 0.1f * static_cast<float>(i)));
    }

    TimePoint now = TimePoint(std::chrono::seconds(100));
    glove.SetFrameTime(now);
    system.Update(now, list); // creates the target
    // Ticks without a target would measure no hand estimation, so the run ends here with an error
    // instead of a misleading time.
    if (system.GetHandTargetCount() != 1)
    {
        state.SkipWithError("no VeldraPro target");
        return;
    }
    size_t frame = 0;
    for (auto _ : state)
    {
        now += std::chrono::milliseconds(1);
        // The glove gets a copy, so each prepared sample can be used again after 64 ticks.
        glove.SetRaw(samples[frame++ % samples.size()]->Clone());
        glove.SetFrameTime(now);
        system.Update(now, list);
        if (withOutputs)
        {
            // Both results are built and destroyed within the pass, so their allocation and
            // release count towards the tick.
            auto raw = system.GenerateRawSkeleton(now, HandMotion::None, true);
            auto ergonomics = system.GenerateErgonomics(now, true);
            benchmark::DoNotOptimize(raw);
            benchmark::DoNotOptimize(ergonomics);
        }
    }
}

void BM_VeldraProUpdate(benchmark::State& state) { RunTicks(state, false); }
void BM_VeldraProTickWithOutputs(benchmark::State& state) { RunTicks(state, true); }

// No iteration count is set, so the library picks one, and a run may end partway through the
// sample cycle.
BENCHMARK(BM_VeldraProUpdate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VeldraProTickWithOutputs)->Unit(benchmark::kMicrosecond);
} // namespace
