#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "HubraLite/Definitions/Glove.h"
#include "HubraLite/Definitions/GloveRaw.h"
#include "HubraLite/Definitions/SkeletonOutput.h"
#include "HubraLite/Definitions/User.h"
#include "HubraLite/Definitions/UserDeviceData.h"
#include "HubraLite/Definitions/UserProxyData.h"
#include "HubraLite/EstimationSystem/EstimationSystem.h"
#include "HubraLite/RetargetingSystem/RetargetingSystem.h"
#include "HubraLite/Settings/HubraLiteSettings.h"
#include "benchmarks/support/FixedIterations.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"

namespace
{
using HubraLite::Definitions::DeviceFamilyType;
using HubraLite::Definitions::Glove;
using HubraLite::Definitions::GloveInfo;
using HubraLite::Definitions::GloveRaw;
using HubraLite::Definitions::HandMotion;
using HubraLite::Definitions::Side;
using HubraLite::Definitions::SkeletonProxyData;
using HubraLite::Definitions::Tarvi3GloveRaw;
using HubraLite::Definitions::UserDeviceData;
using HubraLite::Definitions::UserProxyData;
using HubraLite::EstimationSystem::EstimationSystem;
using HubraLite::RetargetingSystem::RetargetingSystem;
using TimePoint = std::chrono::steady_clock::time_point;

constexpr uint32_t s_Gloves = 16;
// Gloves with a new frame per tick: with 16 gloves streaming at their 90 Hz
// output, the coordinator takes about four frames per wake-up.
constexpr uint32_t s_FramesPerTick = 4;
constexpr uint32_t s_FirstGloveID = 0x100;

// A right Tarvi3 sample whose fingers bend and open with the phase.
GloveRaw* MakeSample(float phase)
{
    auto* sample = new Tarvi3GloveRaw();
    const float flex = 0.5f + 0.5f * std::sin(phase);
    const glm::quat wrist = glm::angleAxis(0.2f * std::sin(phase), glm::vec3(1.0f, 0.0f, 0.0f));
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

// The coordinator's work for 16 users, each with one right Tarvi3 glove and
// one loaded hand skeleton that follows the user by id: one tick after
// another (1 ms apart), each with new frames of four gloves in turn. A tick
// is what the coordinator does with the systems: the hand estimation update
// over every user's device data, the users' proxy data from the estimation,
// the retargeting update over every skeleton, and the new raw skeletons,
// ergonomics and skeleton outputs.
void BM_Tarvi3SixteenGlovesTick(benchmark::State& state)
{
    HubraLite::Settings::EstimationSystemSettings settings;
    EstimationSystem estimation(&settings);
    RetargetingSystem retargeting;

    std::vector<std::unique_ptr<HubraLite::Users::User>> users;
    std::vector<std::unique_ptr<Glove>> gloves;
    std::vector<KalvoTest::Rig::TargetHand> hands;
    std::vector<HubraLite::Definitions::Skeleton*> skeletons;
    for (uint32_t i = 0; i < s_Gloves; ++i)
    {
        auto user = std::make_unique<HubraLite::Users::User>();
        user->SetUserID(i + 1);
        user->SetRightGloveID(s_FirstGloveID + i);
        users.push_back(std::move(user));
        gloves.push_back(std::make_unique<Glove>(GloveInfo(s_FirstGloveID + i, Side::Right, DeviceFamilyType::Tarvi3),
                                                 MakeSample(0.3f * static_cast<float>(i))));
        KalvoTest::Rig::TargetOptions options;
        options.skeletonID = i + 1;
        options.target = HubraLite::Definitions::SkeletonTargetType::UserID;
        options.targetValue = i + 1;
        hands.push_back(KalvoTest::Rig::MakeTargetHand(options));
        skeletons.push_back(hands.back().skeleton.get());
    }
    std::vector<std::unique_ptr<GloveRaw>> samples;
    for (int i = 0; i < 64; ++i)
    {
        samples.emplace_back(MakeSample(0.1f * static_cast<float>(i)));
    }

    std::vector<UserDeviceData> deviceData;
    std::vector<UserDeviceData*> deviceDataPtrs;
    std::vector<UserProxyData> proxyData;
    std::vector<std::unique_ptr<HubraLite::Definitions::SkeletonOutput>> raw;
    RetargetingSystem::OutputList outputs;
    size_t estimated = 0;
    size_t retargeted = 0;
    const auto tick = [&](TimePoint now) {
        deviceData.clear();
        for (uint32_t i = 0; i < s_Gloves; ++i)
        {
            UserDeviceData data(users[i].get());
            data.SetRightGloveDataPtr(gloves[i].get());
            deviceData.push_back(data);
        }
        deviceDataPtrs.clear();
        for (UserDeviceData& data : deviceData)
        {
            deviceDataPtrs.push_back(&data);
        }
        estimation.Update(now, deviceDataPtrs);

        proxyData.clear();
        for (const auto& user : users)
        {
            UserProxyData proxy(user.get(), user->GetUserID(), user->GetLeftGloveID(), user->GetRightGloveID());
            SkeletonProxyData* hand = nullptr;
            if (estimation.GetHandProxyData(user->GetRightGloveID(), &hand))
            {
                proxy.SetRightHandProxyDataPtr(hand);
            }
            proxyData.push_back(proxy);
        }
        retargeting.Update(now, skeletons, proxyData);

        estimated = estimation.GenerateRawSkeleton(now, HandMotion::None, true, raw);
        auto ergonomics = estimation.GenerateErgonomics(now, true);
        retargeting.GetOutput(now, true, outputs);
        retargeted = outputs.size();
        benchmark::DoNotOptimize(raw.data());
        benchmark::DoNotOptimize(ergonomics);
        benchmark::DoNotOptimize(outputs.data());
    };

    // Every glove sends once first: every hand gets its target and every
    // skeleton its retargeter, and the benchmark measures the steady state.
    TimePoint now = TimePoint(std::chrono::seconds(100));
    for (const auto& glove : gloves)
    {
        glove->SetFrameTime(now);
    }
    tick(now);

    size_t frame = 0;
    uint32_t next = 0;
    for (auto _ : state)
    {
        now += std::chrono::milliseconds(1);
        for (uint32_t k = 0; k < s_FramesPerTick; ++k)
        {
            Glove& glove = *gloves[next];
            next = (next + 1) % s_Gloves;
            glove.SetRaw(samples[frame++ % samples.size()]->Clone());
            glove.SetFrameTime(now);
        }
        tick(now);
    }
    if (estimated != s_FramesPerTick || retargeted != s_FramesPerTick)
    {
        state.SkipWithError("a tick did not estimate and retarget exactly the gloves with a new frame");
    }
}
} // namespace

BENCHMARK(BM_Tarvi3SixteenGlovesTick)->Unit(benchmark::kMicrosecond)->Apply(KalvoBench::IterationsFromEnvironment);
