// Per-call cost of the conversions that run for every node of every skeleton
// each frame, and of the Euler-angle utilities of hand estimation.
#include <array>

#include <benchmark/benchmark.h>

#include "Math/CoordinateSystem.h"
#include "Math/Math.h"

namespace
{
// Inputs are built before timing and then cycled through; the index wraps from 63 back to 0, and a
// power of two lets that modulo, which runs inside the timed loop, reduce to a bit mask.
constexpr size_t s_InputCount = 64;

std::array<glm::vec3, s_InputCount> MakePositions()
{
    std::array<glm::vec3, s_InputCount> positions{};
    for (size_t i = 0; i < s_InputCount; ++i)
    {
        const float f = static_cast<float>(i);
        // Runs from (0, 1, 0.3) at i = 0 to about (6.3, -2.15, -0.96) at i = 63, so y and z both
        // change sign along the way.
        positions[i] = glm::vec3(0.1f * f, -0.05f * f + 1.0f, 0.3f - 0.02f * f);
    }
    return positions;
}

std::array<glm::quat, s_InputCount> MakeRotations()
{
    std::array<glm::quat, s_InputCount> rotations{};
    for (size_t i = 0; i < s_InputCount; ++i)
    {
        const float f = static_cast<float>(i);
        // The angles leave a single turn on purpose of range: i = 0 gives (0, 360, -90) and i = 63
        // gives (441, -333, 99).
        rotations[i] = glm::UnityEuler(7.0f * f, 360.0f - 11.0f * f, 3.0f * f - 90.0f);
    }
    return rotations;
}

void ConvertPosition(benchmark::State& state)
{
    // Constructed outside the loop, so its setup cost stays out of the per-call figure.
    const Math::CoordinateSystem::Converter converter(Math::CoordinateSystem::s_Hubra, Math::CoordinateSystem::s_Unreal);
    const auto positions = MakePositions();
    size_t i = 0;
    for (auto _ : state)
    {
        // The result is otherwise unused, so without DoNotOptimize the compiler could remove the
        // conversion being timed.
        benchmark::DoNotOptimize(converter.ConvertPosition(positions[i]));
        i = (i + 1) % s_InputCount;
    }
}
BENCHMARK(ConvertPosition);

void ConvertRotation(benchmark::State& state)
{
    // Two rotation operations: neither side is the glm frame.
    const Math::CoordinateSystem::Converter converter(Math::CoordinateSystem::s_Hubra, Math::CoordinateSystem::s_Unreal);
    const auto rotations = MakeRotations();
    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(converter.ConvertRotation(rotations[i]));
        i = (i + 1) % s_InputCount;
    }
}
BENCHMARK(ConvertRotation);

void UnityEuler(benchmark::State& state)
{
    const auto positions = MakePositions();
    size_t i = 0;
    for (auto _ : state)
    {
        // Scaling spreads the small positions over wide angles, up to about (630, -215, -96); this
        // multiplication is part of the measured time.
        const glm::vec3 angles = positions[i] * 100.0f;
        benchmark::DoNotOptimize(glm::UnityEuler(angles));
        i = (i + 1) % s_InputCount;
    }
}
BENCHMARK(UnityEuler);

void ToUnityEuler(benchmark::State& state)
{
    const auto rotations = MakeRotations();
    size_t i = 0;
    for (auto _ : state)
    {
        // The quaternions come from MakeRotations before the loop, so only the conversion back to
        // angles is timed.
        benchmark::DoNotOptimize(glm::ToUnityEuler(rotations[i]));
        i = (i + 1) % s_InputCount;
    }
}
BENCHMARK(ToUnityEuler);
} // namespace
