#pragma once

#include <cstdlib>

#include <benchmark/benchmark.h>

namespace KalvoBench
{
// KALVO_BENCHMARK_ITERATIONS=N runs a benchmark for exactly N ticks after its
// one set-up: two runs of different lengths under callgrind, their
// difference, give the instructions of one tick. Without it (or with a value
// that is not a positive number) the library chooses the count.
inline void IterationsFromEnvironment(benchmark::internal::Benchmark* benchmark)
{
    const char* text = std::getenv("KALVO_BENCHMARK_ITERATIONS");
    if (text == nullptr)
    {
        return;
    }
    const long long iterations = std::strtoll(text, nullptr, 10);
    if (iterations > 0)
    {
        benchmark->Iterations(iterations);
    }
}
} // namespace KalvoBench
