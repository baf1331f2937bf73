#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "HubraLite/RetargetingSystem/RetargetingSystem.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"
#include "benchmarks/support/FixedIterations.h"

namespace
{
using namespace KalvoTest::Rig;
using HubraLite::Definitions::ApproximationData;
using HubraLite::Definitions::Transform;
using HubraLite::Definitions::UserProxyData;
using HubraLite::RetargetingSystem::RetargetingSystem;

// One coordinator tick after another (1 ms apart) with a new glove frame each
// tick: Update and GetOutput of the new outputs, for a number of loaded right
// hand skeletons that all follow the first user. With approximations, the
// first `pulledFingers` fingers after the thumb pinch towards the thumb tip.
void RunTicks(benchmark::State& state, bool approximations, size_t pulledFingers = 1)
{
    const auto skeletonCount = static_cast<uint32_t>(state.range(0));
    std::vector<TargetHand> targets;
    std::vector<HubraLite::Definitions::Skeleton*> skeletons;
    for (uint32_t id = 1; id <= skeletonCount; ++id)
    {
        TargetOptions options;
        options.skeletonID = id;
        options.approximations = approximations;
        targets.push_back(MakeTargetHand(options));
        skeletons.push_back(targets.back().skeleton.get());
    }
    TimePoint now = TimePoint(std::chrono::seconds(100));
    ProxyHand proxy = MakeProxyHand(50, Side::Right, now);
    proxy.hand->SetImuWristRotation(RotX(20.0f));
    for (size_t finger = 0; finger < s_FingerCount; ++finger)
    {
        proxy.Curl(finger, 15.0f + 5.0f * static_cast<float>(finger));
    }
    if (approximations)
    {
        // A pinch: the index tip (and with more pulled fingers, the tips
        // after it) drawn to the thumb tip.
        for (size_t finger = 1; finger <= pulledFingers && finger < s_FingerCount; ++finger)
        {
            proxy.fingers[finger]->AddApproximationData(
                new ApproximationData(ChainType::FingerThumb, Side::Right, 1.0f, 0.8f, Transform::Default()));
        }
    }
    std::vector<UserProxyData> users{UserProxyData(nullptr, 1, 0, 0x10)};
    users[0].SetRightHandProxyDataPtr(proxy.data.get());

    RetargetingSystem system;
    RetargetingSystem::OutputList outputs;
    // The first tick builds the retargeters; the benchmark measures the steady state.
    system.Update(now, skeletons, users);
    for (auto _ : state)
    {
        now += std::chrono::milliseconds(1);
        proxy.SetFrame(now);
        system.Update(now, skeletons, users);
        system.GetOutput(now, true, outputs);
        benchmark::DoNotOptimize(outputs.data());
    }
    if (outputs.size() != skeletonCount)
    {
        state.SkipWithError("not every skeleton produced an output");
    }
}

using KalvoBench::IterationsFromEnvironment;

void BM_RetargetingUpdate(benchmark::State& state)
{
    RunTicks(state, false);
}

void BM_RetargetingUpdateWithApproximations(benchmark::State& state)
{
    RunTicks(state, true);
}

// Every finger pinching towards the thumb: four pulled fingers per hand.
void BM_RetargetingUpdateWithFourPinches(benchmark::State& state)
{
    RunTicks(state, true, 4);
}
} // namespace

BENCHMARK(BM_RetargetingUpdate)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond)->Apply(IterationsFromEnvironment);
BENCHMARK(BM_RetargetingUpdateWithApproximations)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(IterationsFromEnvironment);
BENCHMARK(BM_RetargetingUpdateWithFourPinches)
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond)
    ->Apply(IterationsFromEnvironment);
