// Loading skeletons of growing size: the steps the library takes on the
// application's thread (building the skeleton from its setup, hand finding,
// preparation, the skeleton file both ways) and on the coordinator thread
// (the retargeter and its output skeleton, first ticks with a glove), for
// setups with many hands and for the largest setup the limits allow.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "HubraLite/FileLoader/KSKLLoader.h"
#include "HubraLite/RetargetingSystem/RetargetingSystem.h"
#include "HubraLite/Skeletons/Skeleton.h"
#include "tests/HubraLite/RetargetingSystem/HandRig.h"
#include "tests/HubraLite/Skeletons/SkeletonShapes.h"

namespace
{
namespace Shapes = KalvoTest::SkeletonShapes;
using HubraLite::Definitions::Skeleton;
using HubraLite::Definitions::UserProxyData;
using HubraLite::RetargetingSystem::RetargetingSystem;

// Argument 0: a setup of that many hands (21 nodes and 6 chains each);
// otherwise the largest setup the limits allow.
std::unique_ptr<KalvoSDK::SkeletonSetup> SetupFor(const benchmark::State& state)
{
    const auto hands = static_cast<uint32_t>(state.range(0));
    return Shapes::ToSetup(hands > 0 ? Shapes::Hands(hands) : Shapes::Largest());
}

void Label(benchmark::State& state, const KalvoSDK::SkeletonSetup& setup)
{
    state.counters["nodes"] = static_cast<double>(setup.nodes.size());
    state.counters["chains"] = static_cast<double>(setup.chains.size());
}

// What HubraSdk_LoadSkeleton does on the calling thread, then the
// coordinator's first ticks for the loaded skeleton: the retargeter is made,
// and a glove's hand makes it set up its working copy and output.
void BM_LoadSkeleton(benchmark::State& state)
{
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = SetupFor(state);
    using namespace KalvoTest::Rig;
    TimePoint now = TimePoint(std::chrono::seconds(100));
    for (auto _ : state)
    {
        Skeleton skeleton(*setup);
        skeleton.SetID(1);
        skeleton.PrepareSkeletonForRetargeting(true);

        ProxyHand proxy = MakeProxyHand(50, HubraLite::Definitions::Side::Right, now);
        std::vector<UserProxyData> users{UserProxyData(nullptr, 1, 0, 0x10)};
        users[0].SetRightHandProxyDataPtr(proxy.data.get());
        RetargetingSystem system;
        for (int tick = 0; tick < 3; ++tick)
        {
            now += std::chrono::milliseconds(1);
            proxy.SetFrame(now);
            system.Update(now, {&skeleton}, users);
        }
        benchmark::DoNotOptimize(system.GetSkeletonRetargeterCount());
    }
    Label(state, *setup);
}

// HubraSdk_AllocateChainsForSkeletonSetup: hand finding and the setup written
// back.
void BM_AllocateChains(benchmark::State& state)
{
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = SetupFor(state);
    for (auto _ : state)
    {
        Skeleton skeleton(*setup);
        skeleton.AllocateChains();
        benchmark::DoNotOptimize(skeleton.ToSetup(nullptr, false));
    }
    Label(state, *setup);
}

// HubraSdk_PrepareSkeletonSetup: preparation, the copy with the offsets
// applied, and the setup written back.
void BM_PrepareSkeleton(benchmark::State& state)
{
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = SetupFor(state);
    for (auto _ : state)
    {
        Skeleton skeleton(*setup);
        skeleton.PrepareSkeletonForRetargeting(true);
        const std::unique_ptr<Skeleton> withOffsets = skeleton.CloneAndApplyOffset();
        benchmark::DoNotOptimize(withOffsets->ToSetup(nullptr, false));
    }
    Label(state, *setup);
}

// The skeleton file written and read back.
void BM_SkeletonFile(benchmark::State& state)
{
    const std::unique_ptr<KalvoSDK::SkeletonSetup> setup = SetupFor(state);
    std::vector<unsigned char> bytes;
    for (auto _ : state)
    {
        if (!HubraLite::FileLoader::KSKL::ToKSKL(*setup, bytes))
        {
            state.SkipWithError("the setup was not written");
            return;
        }
        KalvoSDK::SkeletonSetup* read = nullptr;
        if (!HubraLite::FileLoader::KSKL::FromKSKL(bytes, read))
        {
            state.SkipWithError("the file was not read back");
            return;
        }
        delete read;
    }
    Label(state, *setup);
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
} // namespace

// 4 to 64 hands (85 to 1,345 nodes; files up to 40 hands, the most chains a
// file holds), then the largest allowed setup (0).
BENCHMARK(BM_LoadSkeleton)->Arg(4)->Arg(16)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocateChains)->Arg(4)->Arg(16)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrepareSkeleton)->Arg(4)->Arg(16)->Arg(64)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SkeletonFile)->Arg(4)->Arg(16)->Arg(40)->Arg(0)->Unit(benchmark::kMillisecond);
