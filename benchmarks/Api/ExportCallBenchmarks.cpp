// What one call of an exported function costs when its body does next to
// nothing: the road every export takes (the call marks of the calling thread,
// the dispatch, a component's hold); and what a connect of the engine costs. Driven through the shared library as an
// application links it, so that its thread-local marks are reached as they
// are in an application.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "HubraSdk.h"
#include "HubraSdkInterHubra.h"
#include "tests/support/TemporaryHome.h"

namespace
{
// A getter of the C API that takes no hold: the dispatch and the call mark.
void BM_ExportGetterWithoutHold(benchmark::State& state)
{
    bool usingTimecode = true;
    for (auto _ : state)
    {
        const SdkResult result = HubraSdk_IsUsingTimecodeTimestamps(&usingTimecode);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(usingTimecode);
    }
}
BENCHMARK(BM_ExportGetterWithoutHold);

// A getter of a running component: the call mark and the component's hold.
void BM_ComponentGetter(benchmark::State& state)
{
    bool isNetDevice = true;
    for (auto _ : state)
    {
        const int result = InterHubra_GetIsNetDevice(&isNetDevice);
        benchmark::DoNotOptimize(result);
        benchmark::DoNotOptimize(isNetDevice);
    }
}
BENCHMARK(BM_ComponentGetter);

// A connect of the engine as an application makes it (the services' starts,
// the built-in bridges): wall-clock time from the call to its return, the
// disconnect after it not counted.
void BM_Connect(benchmark::State& state)
{
    CoordinateSystemVUH coordinateSystem;
    CoordinateSystemVUH_Init(&coordinateSystem);
    coordinateSystem.view = AxisView_NegativeZ;
    coordinateSystem.up = AxisPolarity_PositiveY;
    coordinateSystem.handedness = Side_Left;
    coordinateSystem.unitScale = 1.0f;
    if (HubraSdk_InitializeCoordinateSystemWithVUH(coordinateSystem, false) != SdkResult_Success)
    {
        state.SkipWithError("no coordinate system");
        return;
    }
    for (auto _ : state)
    {
        if (HubraSdk_ConnectGRPC() != SdkResult_Success)
        {
            state.SkipWithError("the connect failed");
            break;
        }
        state.PauseTiming();
        const SdkResult disconnected = HubraSdk_Disconnect();
        state.ResumeTiming();
        if (disconnected != SdkResult_Success)
        {
            state.SkipWithError("the disconnect failed");
            break;
        }
    }
}
BENCHMARK(BM_Connect)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 1;
    }
    if (!KalvoTest::UseTemporaryHome("/tmp/kalvo-export-bench-") ||
        HubraSdk_InitializeIntegrated() != SdkResult_Success || InterHubra_Initialize() != SdkResult_Success ||
        InterHubra_Start() != SdkResult_Success)
    {
        std::fprintf(stderr, "The library could not be set up for the benchmarks\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool ended = InterHubra_ShutDown() == SdkResult_Success && HubraSdk_ShutDown() == SdkResult_Success;
    return ended ? 0 : 1;
}
