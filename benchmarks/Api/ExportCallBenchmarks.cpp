// What one call of an exported function costs when its body does next to
// nothing: the road every export takes (the call marks of the calling thread,
// the dispatch, a component's hold). Driven through the shared library as an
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
