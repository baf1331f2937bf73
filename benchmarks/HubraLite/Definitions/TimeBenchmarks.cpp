/*
 * Times the conversions between calendar fields, packed 64-bit timestamps and time points, and the
 * cost of reading the clocks. Each pass does one conversion or clock read and hands the result to
 * DoNotOptimize, so the compiler cannot drop the work.
 */
#include <chrono>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "HubraLite/Definitions/Time.h"
#include "HubraLite/Definitions/Timestamp.h"

namespace
{
using HubraLite::Definitions::Time;
using HubraLite::Definitions::Timestamp;
using HubraLite::Definitions::TimestampInfo;

void BM_TimestampInfoPack(benchmark::State& state)
{
    uint16_t fraction = 0;
    uint8_t second = 30;
    for (auto _ : state)
    {
        // DoNotOptimize on the inputs makes the compiler treat them as unknown, so it cannot
        // compute the packed value ahead of the loop.
        benchmark::DoNotOptimize(fraction);
        benchmark::DoNotOptimize(second);
        TimestampInfo info(fraction, second, 45, 13, 17, 5, 2024, false);
        bool outOfRange = false;
        benchmark::DoNotOptimize(info.ToTimestamp(&outOfRange));
        benchmark::DoNotOptimize(outOfRange);
        // The mask keeps the fraction within 0 to 1023: after 1023 the sum is 1024, and 1024 &
        // 0x3FF is 0.
        fraction = static_cast<uint16_t>((fraction + 1) & 0x3FF);
    }
}
BENCHMARK(BM_TimestampInfoPack);

void BM_TimestampUnpack(benchmark::State& state)
{
    uint64_t word = 0x00007E858B6D78FAull;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(word);
        const TimestampInfo info = Timestamp(word).ToTimestampInfo();
        benchmark::DoNotOptimize(info);
    }
}
BENCHMARK(BM_TimestampUnpack);

// A glove frame time turned into a timestamp (calendar breakdown included).
void BM_TimestampFromTimePoint(benchmark::State& state)
{
    auto moment = std::chrono::system_clock::time_point(std::chrono::seconds(1715953530));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(TimestampInfo(moment).ToTimestamp());
        // The odd step gives each pass a different input; 1,000 passes move the moment by 0.997 s.
        moment += std::chrono::microseconds(997);
    }
}
BENCHMARK(BM_TimestampFromTimePoint);

// A received timestamp turned back into a time point.
void BM_TimestampToUTCTimePoint(benchmark::State& state)
{
    const Timestamp timestamp(uint64_t{0x00007E858B6D78FA});
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(timestamp.ToUTCTimePoint());
    }
}
BENCHMARK(BM_TimestampToUTCTimePoint);

void BM_GetPreciseSystemTime(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(Time::GetPreciseSystemTime());
    }
}
// Runs with 1, 2 and 4 threads, which shows whether concurrent callers slow each other down.
BENCHMARK(BM_GetPreciseSystemTime)->ThreadRange(1, 4);

// The raw clock read, for comparison.
void BM_SteadyClockNow(benchmark::State& state)
{
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::chrono::steady_clock::now());
    }
}
BENCHMARK(BM_SteadyClockNow);
} // namespace
