// The 8-lane AVX form of the FABRIK solver: one chain of 2 to 6 joints with
// both solutions of a joint in one register of eight lanes, joint i of the
// chain in lanes 0 to 3 and joint i of the reversed chain in lanes 4 to 7.
// Each step of both solutions is then one instruction where the fixed-lane
// form needs two, and the three-operand forms need no copies. It runs for a
// single chain of 2 to 6 joints where Math::Lanes::AvxInUse(), and for a
// chain that the columns form leaves to go on alone. Its positions are the
// fixed-lane form's to the bit: lane by lane the same operations in the same
// order, and AVX brings no fused multiply-add, so every product and sum is
// rounded as there (see KALVO_AVX).
#include <array>
#include <cstddef>

#include "HubraLite/Definitions/FabrikForms.h"
#include "Math/Lanes.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace HubraLite
{
namespace Definitions
{
namespace FabrikForms
{
namespace
{
using ::Math::Lanes::Splat;

KALVO_AVX inline Wide SplatPair(float low, float high) noexcept
{
    return Pair(Splat(low), Splat(high));
}

// ReachBoth on both halves: the squared length ((x x + y y) + z z) in lane 0
// of each half, 1 / sqrt of it, and the joint at the length from the anchor.
KALVO_AVX inline Wide ReachWide(Wide anchor, Wide joint, Wide length) noexcept
{
    const Wide offset = _mm256_sub_ps(joint, anchor);
    const Wide products = _mm256_mul_ps(offset, offset);
    const Wide xy = _mm256_add_ps(products, _mm256_permute_ps(products, 0x55));
    const Wide squared = _mm256_add_ps(xy, _mm256_permute_ps(products, 0xAA));
    const Wide inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(squared));
    return _mm256_add_ps(anchor, _mm256_mul_ps(_mm256_mul_ps(offset, _mm256_permute_ps(inverse, 0x00)), length));
}

// What SolveFixedWide's iterations work with, for a chain of N joints.
template <size_t N>
struct WideChain
{
    // both[i]: joint i of the chain, and joint i of the reversed chain
    // (joint N - 1 - i of the chain seen from its other end).
    std::array<Wide, N> both;
    // The lengths of the backward step onto joint i (from joint i + 1) and
    // of the forward step onto joint i (from joint i - 1), for both chains.
    std::array<Wide, N> backward;
    std::array<Wide, N> forward;
    // The chain's last joint goes to the end and the reversed chain's to
    // the start; the chain's first joint goes back to the start, the
    // reversed chain's stays where the averages put it.
    Wide ends;
    Wide starts;
};

// The lengths, ends and starts of the chain whose first and last joints
// are at `start` and `end`.
template <size_t N>
KALVO_AVX __attribute__((always_inline)) inline void SetUpWide(WideChain<N>& chain, const float* segmentLengths,
                                                               Float4 start, Float4 end) noexcept
{
    for (size_t i = 1; i + 1 < N; ++i)
    {
        chain.backward[i] = SplatPair(segmentLengths[i], segmentLengths[N - 2 - i]);
    }
    for (size_t i = 1; i < N; ++i)
    {
        chain.forward[i] = SplatPair(segmentLengths[i - 1], segmentLengths[N - 1 - i]);
    }
    chain.ends = Pair(end, start);
    chain.starts = Pair(start, start);
}

// Iterations from the `iterations` already taken until both solutions agree
// or the limit is reached (at least one).
template <size_t N>
KALVO_AVX __attribute__((always_inline)) inline void RunWide(WideChain<N>& chain, float toleranceSquared,
                                                             int iterations, int iterationLimit) noexcept
{
    std::array<Wide, N> both = chain.both;
    const std::array<Wide, N>& backward = chain.backward;
    const std::array<Wide, N>& forward = chain.forward;
    const Wide ends = chain.ends;
    const Wide starts = chain.starts;
    const Wide half = _mm256_set1_ps(0.5f);
    const Wide tolerance = _mm256_set1_ps(toleranceSquared);

    bool converged = false;
    do
    {
        both[N - 1] = ends;
        for (size_t i = N - 2; i >= 1; --i)
        {
            both[i] = ReachWide(both[i + 1], both[i], backward[i]);
        }
        both[0] = _mm256_blend_ps(both[0], starts, 0x0F);
        for (size_t i = 1; i < N; ++i)
        {
            both[i] = ReachWide(both[i - 1], both[i], forward[i]);
        }

        // Joint j of the chain meets joint N - 1 - j of the reversed chain,
        // the high half of both[N - 1 - j]: with the halves of that one
        // swapped, each half meets its partner (the high half of both[j]
        // meets the low half of both[N - 1 - j], the same pair seen from the
        // other side; a sum is the same either way round, a difference only
        // changes its sign).
        std::array<Wide, N> swapped;
        for (size_t j = 0; j < N; ++j)
        {
            swapped[j] = _mm256_permute2f128_ps(both[N - 1 - j], both[N - 1 - j], 0x01);
        }
        // Every pair is in a half of some both[j] with j < (N + 1) / 2.
        int apart = 0;
        for (size_t j = 0; j < (N + 1) / 2; ++j)
        {
            const Wide offset = _mm256_sub_ps(both[j], swapped[j]);
            const Wide products = _mm256_mul_ps(offset, offset);
            const Wide xy = _mm256_add_ps(products, _mm256_permute_ps(products, 0x55));
            const Wide squared = _mm256_add_ps(xy, _mm256_permute_ps(products, 0xAA));
            // A NaN is not apart, as in SolveFixed.
            apart |= _mm256_movemask_ps(_mm256_cmp_ps(squared, tolerance, _CMP_GT_OQ));
        }
        for (size_t j = 0; j < N; ++j)
        {
            both[j] = _mm256_mul_ps(half, _mm256_add_ps(both[j], swapped[j]));
        }
        converged = (apart & 0x11) == 0;
        ++iterations;
    } while (!converged && iterations < iterationLimit);
    chain.both = both;
}
} // namespace

template <size_t N>
KALVO_AVX void SolveFixedWide(Float4* positions, const float* segmentLengths, float toleranceSquared,
                              int iterationLimit)
{
    WideChain<N> chain;
    for (size_t i = 0; i < N; ++i)
    {
        chain.both[i] = Pair(positions[i], positions[N - 1 - i]);
    }
    SetUpWide(chain, segmentLengths, positions[0], positions[N - 1]);
    RunWide(chain, toleranceSquared, 0, iterationLimit);
    for (size_t i = 0; i < N; ++i)
    {
        positions[i] = _mm256_castps256_ps128(chain.both[i]);
    }
}

template <size_t N>
KALVO_AVX void GoOnWide(const std::array<Wide, N>& both, Float4* positions, const float* segmentLengths,
                        float toleranceSquared, int iterations, int iterationLimit)
{
    WideChain<N> chain;
    chain.both = both;
    SetUpWide(chain, segmentLengths, positions[0], positions[N - 1]);
    RunWide(chain, toleranceSquared, iterations, iterationLimit);
    for (size_t i = 0; i < N; ++i)
    {
        positions[i] = _mm256_castps256_ps128(chain.both[i]);
    }
}

template void SolveFixedWide<2>(Float4*, const float*, float, int);
template void SolveFixedWide<3>(Float4*, const float*, float, int);
template void SolveFixedWide<4>(Float4*, const float*, float, int);
template void SolveFixedWide<5>(Float4*, const float*, float, int);
template void SolveFixedWide<6>(Float4*, const float*, float, int);
template void GoOnWide<2>(const std::array<Wide, 2>&, Float4*, const float*, float, int, int);
template void GoOnWide<3>(const std::array<Wide, 3>&, Float4*, const float*, float, int, int);
template void GoOnWide<4>(const std::array<Wide, 4>&, Float4*, const float*, float, int, int);
template void GoOnWide<5>(const std::array<Wide, 5>&, Float4*, const float*, float, int, int);
template void GoOnWide<6>(const std::array<Wide, 6>&, Float4*, const float*, float, int, int);
} // namespace FabrikForms
} // namespace Definitions
} // namespace HubraLite
#endif
