// Per-frame cost of the Veldra hand target through the estimation system:
// the update alone, and with the raw skeleton and ergonomics of the same tick.
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "HubraLite/Definitions/Calibration/Veldra/FingerCurve.h"
#include "HubraLite/Definitions/Calibration/Veldra/Profile.h"
#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/EstimationSystem/EstimationSystem.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "HubraLite/Definitions/User.h"
#include "benchmarks/support/FixedIterations.h"

namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::LumarGloveRaw;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::UserDeviceData;
using HubraLite::Definitions::Calibration::Veldra::FingerCurve;
using HubraLite::Definitions::Calibration::Veldra::FingerProfile;
using HubraLite::Definitions::Calibration::Veldra::Profile;
using HubraLite::EstimationSystem::EstimationSystem;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr size_t s_CurvePoints = 50;

// The default profile, or the same with calibrated-size curves: 50 points
// on the arc the fingertip sweeps round the knuckle from the stretched tip.
Profile* MakeProfile(bool fullCurves)
{
    // The profile is a raw pointer that passes to the caller; RunTicks holds it in a unique_ptr.
    Profile* profile = Profile::Default(Side::Left);
    if (!fullCurves)
    {
        return profile;
    }
    for (FingerProfile* finger : profile->GetFingerPtrs())
    {
        const glm::vec3 knuckle = finger->GetMcpPosition();
        // This is read before SetPoints replaces the curve. The new first point lands on the same
        // place, so MakeSample, which also starts from the front point, sees the same stretched
        // tip with either kind of curve, apart from rounding.
        const glm::vec3 stretched = finger->GetFingerCurvePtr()->GetPoints().front() - knuckle;
        std::vector<glm::vec3> points;
        for (size_t i = 0; i < s_CurvePoints; ++i)
        {
            // The first point has angle 0 and full length. Point 24 is turned by about 78 degrees
            // at about 0.8 of the length, and the last, point 49, by 160 degrees at 0.6. Dividing
            // by the count less one makes the last point reach both end values.
            const float angle = glm::radians(160.0f * static_cast<float>(i) / (s_CurvePoints - 1));
            const float length = glm::length(stretched) * (1.0f - 0.4f * static_cast<float>(i) / (s_CurvePoints - 1));
            points.push_back(knuckle + glm::angleAxis(angle, glm::vec3(1.0f, 0.0f, 0.0f)) *
                                           glm::normalize(stretched) * length);
        }
        FingerCurve* curve = finger->GetFingerCurvePtr();
        curve->SetCenter(knuckle);
        curve->SetPoints(points);
        // The normals are derived from the points, so this has to follow SetPoints.
        curve->CalculateNormalsFromPoints();
    }
    return profile;
}

// Works backwards from the wanted fingertip to the raw reading. The rotated coil offset is taken
// off the tip to get the sensor position, then the wrist offset turns both position and rotation.
// Undoing the wrist offset and adding rotation * coilToTip gives the tip back.
Transform RawSensor(const Profile& profile, glm::vec3 position, glm::quat rotation, glm::vec3 coilToTip)
{
    const glm::quat wrist = profile.GetWristRotationOffset();
    return Transform(wrist * (position - rotation * coilToTip), wrist * rotation, glm::vec3(1.0f));
}

// The fingers bend and open with the phase. In the closed half the index
// tip meets the bent and spread thumb, so that the pinch correction works on
// every other frame with the thumb fully taking part.
GloveRaw* MakeSample(const Profile& profile, float phase)
{
    // The bend runs from 0, stretched, to 1, closed; phase 0 gives 0.5. The pointing rotation
    // follows it from 0 to 180 degrees.
    const float bend = 0.5f + 0.5f * std::sin(phase);
    const Transform none = Transform::Default();
    std::array<Transform, 5> sensors{none, none, none, none, none};
    const glm::quat pointing = glm::angleAxis(glm::radians(180.0f * bend), glm::vec3(1.0f, 0.0f, 0.0f));
    // The thumb tip does not depend on the phase, so the index finger has a fixed place to meet
    // it.
    const glm::vec3 thumb = profile.GetThumbPtr()->GetCmcPosition() + glm::vec3(0.0f, -0.06f, 0.05f);
    for (size_t k = 0; k < Profile::s_FingerCount; ++k)
    {
        const FingerProfile* finger = profile.GetFingerPtrs()[k];
        const glm::vec3 knuckle = finger->GetMcpPosition();
        const glm::vec3 stretched = finger->GetFingerCurvePtr()->GetPoints().front() - knuckle;
        const glm::vec3 fist(0.0f, -finger->GetRange().x, 0.0f);
        // Direction and distance are blended separately. Blending the two vectors alone would pull
        // the tip towards the knuckle halfway through the bend; here the distance goes evenly from
        // the stretched length to the finger's range.x.
        glm::vec3 tip = knuckle + glm::normalize(stretched * (1.0f - bend) + fist * bend) *
                                      (glm::length(stretched) * (1.0f - bend) + finger->GetRange().x * bend);
        // The comparison is strict, so sample 0 with a bend of exactly 0.5 stays on the normal
        // path. Of the 64 samples made in RunTicks, 1 to 31 take this branch, and so does 63,
        // whose phase 6.3 is just past a full turn: 32 in all. The index tip then sits about 0.011
        // from the thumb tip.
        if (k == 0 && bend > 0.5f)
        {
            tip = thumb + glm::vec3(0.005f, 0.01f, 0.0f);
        }
        // Slot 0 belongs to the thumb, so finger k goes into slot k + 1.
        sensors[k + 1] = RawSensor(profile, tip, pointing, finger->GetCoilToTipOffset());
    }
    sensors[0] = RawSensor(profile, thumb, glm::angleAxis(-1.5f, glm::vec3(1.0f, 0.0f, 0.0f)),
                           profile.GetThumbPtr()->GetCoilToTipOffset());
    const glm::quat wrist = glm::angleAxis(0.2f * std::sin(phase), glm::vec3(1.0f, 0.0f, 0.0f));
    return new LumarGloveRaw(sensors, wrist);
}

void RunTicks(benchmark::State& state, bool fullCurves, bool withOutputs)
{
    HubraLite::Settings::EstimationSystemSettings settings;
    // The benchmark argument switches the pinch correction: 1 turns it on, 0 turns it off. It is
    // set before the system is built.
    settings.m_PinchCompensation = state.range(0) != 0;
    EstimationSystem system(&settings);
    HubraLite::Users::User user;
    user.SetUserID(1);
    user.SetLeftGloveID(0x10);
    // The device data only gets the raw pointer, so the profile is declared before it and lives
    // until the run ends. The same profile shapes the samples, which keeps the readings consistent
    // with the offsets used for estimation.
    const std::unique_ptr<Profile> profile(MakeProfile(fullCurves));
    Glove glove(GloveInfo(0x10, Side::Left, DeviceFamilyType::Veldra), MakeSample(*profile, 0.0f));
    UserDeviceData data(&user);
    data.SetLeftGloveDataPtr(&glove);
    data.AddGloveProfilePtr(profile.get());
    const std::vector<UserDeviceData*> list{&data};

    std::vector<std::unique_ptr<GloveRaw>> samples;
    for (int i = 0; i < 64; ++i)
    {
        samples.emplace_back(MakeSample(*profile, 0.1f * static_cast<float>(i)));
    }

    TimePoint now = TimePoint(std::chrono::seconds(100));
    glove.SetFrameTime(now);
    system.Update(now, list); // creates the target
    // Without a target the loop would time updates that estimate nothing, so the run is reported
    // as an error before any timing starts.
    if (system.GetHandTargetCount() != 1)
    {
        state.SkipWithError("the Veldra glove got no hand target");
        return;
    }
    size_t frame = 0;
    for (auto _ : state)
    {
        now += std::chrono::milliseconds(1);
        // The modulo starts the 64 samples over for as long as the loop runs, and the clone keeps
        // the originals for the next round.
        glove.SetRaw(samples[frame++ % samples.size()]->Clone());
        glove.SetFrameTime(now);
        system.Update(now, list);
        if (withOutputs)
        {
            // The results are local to the pass, so creating and destroying them counts towards
            // the tick.
            auto raw = system.GenerateRawSkeleton(now, HandMotion::None, true);
            auto ergonomics = system.GenerateErgonomics(now, true);
            benchmark::DoNotOptimize(raw);
            benchmark::DoNotOptimize(ergonomics);
        }
    }
}

// With KALVO_BENCHMARK_ITERATIONS, a multiple of 64 ticks covers whole cycles of the samples.
using KalvoBench::IterationsFromEnvironment;

void BM_VeldraUpdate(benchmark::State& state) { RunTicks(state, false, false); }
void BM_VeldraUpdateFullCurves(benchmark::State& state) { RunTicks(state, true, false); }
void BM_VeldraTickWithOutputs(benchmark::State& state) { RunTicks(state, false, true); }
void BM_VeldraTickWithOutputsFullCurves(benchmark::State& state) { RunTicks(state, true, true); }

// Each benchmark runs twice, first with the pinch correction and then without it, so the
// difference between the two rows is its cost.
BENCHMARK(BM_VeldraUpdate)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)
    ->Apply(IterationsFromEnvironment);
BENCHMARK(BM_VeldraUpdateFullCurves)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)
    ->Apply(IterationsFromEnvironment);
BENCHMARK(BM_VeldraTickWithOutputs)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)
    ->Apply(IterationsFromEnvironment);
BENCHMARK(BM_VeldraTickWithOutputsFullCurves)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)
    ->Apply(IterationsFromEnvironment);
} // namespace
