/*
 * Measures what one estimation tick costs for a single left glove of the Tarvi lines. A user, a
 * glove and the device data that links them are set up once, and an untimed first update creates
 * the hand target. Each timed pass then moves the clock on, gives the glove a copy of a prepared
 * sample, stamps it with the new time and runs the update, optionally followed by the output
 * calls. The registered benchmarks differ only in the glove family and in whether the outputs are
 * generated.
 */
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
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
using HubraLite::Definitions::Side;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::TarviGloveRaw;
using HubraLite::Definitions::UserDeviceData;
using HubraLite::EstimationSystem::EstimationSystem;
using TimePoint = std::chrono::steady_clock::time_point;

// A sample of the glove's line whose fingers bend and open with the phase.
GloveRaw* MakeSample(DeviceFamilyType family, float phase)
{
    // The flex stays within 0 to 1: phase 0 gives 0.5, a quarter turn gives 1 and three quarters
    // give 0. The wrist swings by at most 0.2 radians either way about X.
    const float flex = 0.5f + 0.5f * std::sin(phase);
    const glm::quat wrist = glm::angleAxis(0.2f * std::sin(phase), glm::vec3(1.0f, 0.0f, 0.0f));
    if (family == DeviceFamilyType::Tarvi3)
    {
        auto* sample = new Tarvi3GloveRaw();
        for (uint64_t channel = 0; channel < Tarvi3GloveRaw::s_FlexCount; ++channel)
        {
            sample->SetFlexData(channel, flex);
        }
        for (uint64_t imu = 0; imu < Tarvi3GloveRaw::s_IMUCount; ++imu)
        {
            sample->SetIMUData(imu, wrist);
        }
        return sample;
    }
    // Any family other than Tarvi3 ends up here, so Tarvi1 and Tarvi2 gloves get samples of the
    // same class with the same values.
    auto* sample = new TarviGloveRaw();
    // Two flex channels are filled for each finger.
    for (uint64_t channel = 0; channel < 2 * TarviGloveRaw::s_DefaultFingerCount; ++channel)
    {
        sample->SetFlexData(channel, flex);
    }
    for (uint64_t imu = 0; imu < TarviGloveRaw::s_DefaultIMUCount; ++imu)
    {
        sample->SetIMUData(imu, wrist);
    }
    return sample;
}

// One coordinator tick after another (1 ms apart), each with a new frame of
// one glove of the family: the estimation update alone, or with the raw
// skeleton and ergonomics the coordinator asks for in the same tick.
void RunTicks(benchmark::State& state, DeviceFamilyType family, bool withOutputs)
{
    // The system is given a pointer to the settings, so they are declared first and destroyed
    // after it. In the same way the user and the glove outlive the device data that points to
    // them.
    HubraLite::Settings::EstimationSystemSettings settings;
    EstimationSystem system(&settings);
    HubraLite::Users::User user;
    user.SetUserID(1);
    user.SetLeftGloveID(0x10);
    Glove glove(GloveInfo(0x10, Side::Left, family), MakeSample(family, 0.0f));
    UserDeviceData data(&user);
    data.SetLeftGloveDataPtr(&glove);
    const std::vector<UserDeviceData*> list{&data};

    // Samples prepared up front: the benchmark measures estimation, not
    // sample making.
    std::vector<std::unique_ptr<GloveRaw>> samples;
    // Phases run from 0 to 6.3 in steps of 0.1. A full turn is about 6.283, so going from the last
    // sample back to the first is a small step and the motion has no jump.
    for (int i = 0; i < 64; ++i)
    {
        samples.emplace_back(MakeSample(family, 0.1f * static_cast<float>(i)));
    }

    TimePoint now = TimePoint(std::chrono::seconds(100));
    glove.SetFrameTime(now);
    system.Update(now, list); // creates the target
    // The raw skeletons go into outputs kept across ticks, as the
    // coordinator keeps them.
    std::vector<std::unique_ptr<HubraLite::Definitions::SkeletonOutput>> raw;
    size_t frame = 0;
    for (auto _ : state)
    {
        now += std::chrono::milliseconds(1);
        // The clone leaves the prepared sample in the vector's ownership, ready for the next
        // cycle. Its cost is part of the measured tick.
        glove.SetRaw(samples[frame++ % samples.size()]->Clone());
        glove.SetFrameTime(now);
        system.Update(now, list);
        if (withOutputs)
        {
            // The outputs use the same time as the update just before them, so they belong to the
            // frame set in this pass.
            const size_t filled = system.GenerateRawSkeleton(now, HandMotion::None, true, raw);
            auto ergonomics = system.GenerateErgonomics(now, true);
            benchmark::DoNotOptimize(filled);
            benchmark::DoNotOptimize(raw.data());
            benchmark::DoNotOptimize(ergonomics);
        }
    }
}

void BM_TarviUpdate(benchmark::State& state) { RunTicks(state, DeviceFamilyType::Tarvi1, false); }
void BM_TarviWithFingerImusUpdate(benchmark::State& state) { RunTicks(state, DeviceFamilyType::Tarvi2, false); }
void BM_Tarvi3Update(benchmark::State& state) { RunTicks(state, DeviceFamilyType::Tarvi3, false); }
void BM_TarviTickWithOutputs(benchmark::State& state) { RunTicks(state, DeviceFamilyType::Tarvi2, true); }
void BM_Tarvi3TickWithOutputs(benchmark::State& state) { RunTicks(state, DeviceFamilyType::Tarvi3, true); }

BENCHMARK(BM_TarviUpdate)->Unit(benchmark::kMicrosecond)->Apply(KalvoBench::IterationsFromEnvironment);
BENCHMARK(BM_TarviWithFingerImusUpdate)->Unit(benchmark::kMicrosecond)->Apply(KalvoBench::IterationsFromEnvironment);
BENCHMARK(BM_Tarvi3Update)->Unit(benchmark::kMicrosecond)->Apply(KalvoBench::IterationsFromEnvironment);
BENCHMARK(BM_TarviTickWithOutputs)->Unit(benchmark::kMicrosecond)->Apply(KalvoBench::IterationsFromEnvironment);
BENCHMARK(BM_Tarvi3TickWithOutputs)->Unit(benchmark::kMicrosecond)->Apply(KalvoBench::IterationsFromEnvironment);
} // namespace
