#pragma once

#include <cstddef>
#include <vector>

#if defined(__x86_64__)
#include <array>

#include <immintrin.h>
#endif

#include "HubraLite/Definitions/Fabrik.h"
#include "Math/Lanes.h"

// The forms of the FABRIK solver behind FABRIK::CalculateEqual and its lane
// entry points (Fabrik.cpp), each in the file of its name: the list form
// (FabrikList.cpp), the fixed-lane form (FabrikLanes.cpp), the 8-lane AVX
// form (FabrikAvx.cpp) and the columns of up to four chains
// (FabrikColumns.cpp). For the solver's own files only.
namespace HubraLite
{
namespace Definitions
{
namespace FabrikForms
{
using ::Math::Lanes::Float4;

// CalculateEqual for any length, with the passes on the list itself.
void CalculateEqualGeneral(std::vector<JointData>& joints, float toleranceSquared, int iterationLimit);

// CalculateEqual for a chain of N joints (2 to 6) in lanes, changed in place.
// lengths[i] is the segment from joint i to joint i + 1.
template <size_t N>
void SolveFixed(Float4* positions, const float* segmentLengths, float toleranceSquared, int iterationLimit);

#if defined(__x86_64__)
// Eight lanes: two positions of four lanes, `low` in lanes 0 to 3 and `high`
// in lanes 4 to 7.
using Wide = float __attribute__((vector_size(32)));

KALVO_AVX inline Wide Pair(Float4 low, Float4 high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

// SolveFixed with both solutions of a joint in one register of eight lanes.
template <size_t N>
KALVO_AVX void SolveFixedWide(Float4* positions, const float* segmentLengths, float toleranceSquared,
                              int iterationLimit);
// SolveFixedWide from the given state of the solutions, after `iterations`
// of them: both[i] is joint i of the chain and joint i of the reversed
// chain. For a chain whose solve began in columns and goes on alone.
template <size_t N>
KALVO_AVX void GoOnWide(const std::array<Wide, N>& both, Float4* positions, const float* segmentLengths,
                        float toleranceSquared, int iterations, int iterationLimit);
// A group of one to four chains of N joints, none sharing positions.
template <size_t N>
KALVO_AVX void SolveGroupWide(const FABRIK::LaneSolve* const* group, size_t size);
#endif
} // namespace FabrikForms
} // namespace Definitions
} // namespace HubraLite
