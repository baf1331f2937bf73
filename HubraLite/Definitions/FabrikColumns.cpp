// The columns form of the FABRIK solver: two to four chains of the same
// number of joints (2 to 6) solved at once, one coordinate of a joint of
// every chain in one register. It runs for FABRIK::CalculateEqualLanesTogether
// where Math::Lanes::AvxInUse(): a pass's pending solves, grouped by length.
// Each chain's positions are the 8-lane AVX form's to the bit, and so the
// list form's: every lane makes the operations of that form's lane for its
// chain in the same order (the squared lengths summed (x x + y y) + z z, as
// there), a chain that is done keeps the positions of the iteration it was
// done in, and a chain left alone goes on in the AVX form.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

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
// Two to four chains of N joints solved at once, each to the same bits as
// SolveFixedWide solves it, in columns: x[i], y[i] and z[i] hold one
// coordinate of joint i of every chain, lanes 2k and 2k + 1 for chain k and
// its reversed chain (joint i of the chain seen from its other end). A step
// of all eight solutions is then one instruction per coordinate, with none
// of the shuffles that a position in lanes needs, and the chains' chains of
// dependent square roots and divisions run side by side.
namespace columns
{
// Lanes 2k: the chain; lanes 2k + 1: the reversed chain.
constexpr int s_ChainLanes = 0x55;

// The joint at the length from the anchor, as ReachWide places it: the
// squared length ((x x + y y) + z z), 1 / sqrt of it, and
// anchor + (offset * inverse) * length.
KALVO_AVX inline void Reach(Wide anchorX, Wide anchorY, Wide anchorZ, Wide& x, Wide& y, Wide& z,
                            Wide length) noexcept
{
    const Wide offsetX = _mm256_sub_ps(x, anchorX);
    const Wide offsetY = _mm256_sub_ps(y, anchorY);
    const Wide offsetZ = _mm256_sub_ps(z, anchorZ);
    const Wide squared = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(offsetX, offsetX), _mm256_mul_ps(offsetY, offsetY)),
                                       _mm256_mul_ps(offsetZ, offsetZ));
    const Wide inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_sqrt_ps(squared));
    x = _mm256_add_ps(anchorX, _mm256_mul_ps(_mm256_mul_ps(offsetX, inverse), length));
    y = _mm256_add_ps(anchorY, _mm256_mul_ps(_mm256_mul_ps(offsetY, inverse), length));
    z = _mm256_add_ps(anchorZ, _mm256_mul_ps(_mm256_mul_ps(offsetZ, inverse), length));
}

// Bit k set for each chain k with a lane set in the mask of eight lanes.
constexpr uint8_t ChainsOfLanes(int lanes) noexcept
{
    uint8_t chains = 0;
    for (int k = 0; k < 4; ++k)
    {
        if (((lanes >> (2 * k)) & 3) != 0)
        {
            chains = static_cast<uint8_t>(chains | (1 << k));
        }
    }
    return chains;
}

struct ChainsOfLanesTable
{
    uint8_t chains[256];
    constexpr ChainsOfLanesTable() : chains()
    {
        for (int lanes = 0; lanes < 256; ++lanes)
        {
            chains[lanes] = ChainsOfLanes(lanes);
        }
    }
};
constexpr ChainsOfLanesTable s_ChainsOfLanes{};

// A joint of four chains in columns, one register per coordinate: lanes 2k
// and 2k + 1 from the positions `first` and `second` of chain k (a, b, c,
// d), put in place by the unpacks and shuffles of a transposition.
struct Gathered
{
    Wide x;
    Wide y;
    Wide z;
};

KALVO_AVX inline Gathered Gather(Float4 firstA, Float4 secondA, Float4 firstB, Float4 secondB, Float4 firstC,
                                 Float4 secondC, Float4 firstD, Float4 secondD) noexcept
{
    // Chains a and b in the low half, c and d in the high half.
    const Wide first0 = Pair(firstA, firstC);
    const Wide second0 = Pair(secondA, secondC);
    const Wide first1 = Pair(firstB, firstD);
    const Wide second1 = Pair(secondB, secondD);
    // [a.x A.x a.y A.y], [b.x B.x b.y B.y], and so on for z and the unused
    // lane.
    const Wide low0 = _mm256_unpacklo_ps(first0, second0);
    const Wide low1 = _mm256_unpacklo_ps(first1, second1);
    const Wide high0 = _mm256_unpackhi_ps(first0, second0);
    const Wide high1 = _mm256_unpackhi_ps(first1, second1);
    return {_mm256_shuffle_ps(low0, low1, 0x44), _mm256_shuffle_ps(low0, low1, 0xEE),
            _mm256_shuffle_ps(high0, high1, 0x44)};
}

template <size_t N>
KALVO_AVX void Solve(const FABRIK::LaneSolve* const* group, size_t size)
{
    // A group of fewer than four repeats its first chain, whose copies are
    // taken as done from the start.
    const FABRIK::LaneSolve* chains[4];
    for (size_t k = 0; k < 4; ++k)
    {
        chains[k] = group[k < size ? k : 0];
    }
    const Float4* a = chains[0]->positions;
    const Float4* b = chains[1]->positions;
    const Float4* c = chains[2]->positions;
    const Float4* d = chains[3]->positions;
    std::array<Wide, N> x;
    std::array<Wide, N> y;
    std::array<Wide, N> z;
    for (size_t i = 0; i < N; ++i)
    {
        const size_t j = N - 1 - i;
        const Gathered joint = Gather(a[i], a[j], b[i], b[j], c[i], c[j], d[i], d[j]);
        x[i] = joint.x;
        y[i] = joint.y;
        z[i] = joint.z;
    }
    // The lengths of the backward step onto joint i (from joint i + 1) and
    // of the forward step onto joint i (from joint i - 1), for every lane.
    const float* la = chains[0]->lengths;
    const float* lb = chains[1]->lengths;
    const float* lc = chains[2]->lengths;
    const float* ld = chains[3]->lengths;
    std::array<Wide, N> backward;
    std::array<Wide, N> forward;
    for (size_t i = 1; i + 1 < N; ++i)
    {
        const size_t r = N - 2 - i;
        backward[i] = _mm256_setr_ps(la[i], la[r], lb[i], lb[r], lc[i], lc[r], ld[i], ld[r]);
    }
    for (size_t i = 1; i < N; ++i)
    {
        const size_t r = N - 1 - i;
        forward[i] = _mm256_setr_ps(la[i - 1], la[r], lb[i - 1], lb[r], lc[i - 1], lc[r], ld[i - 1], ld[r]);
    }
    const float ta = chains[0]->tolerance * chains[0]->tolerance;
    const float tb = chains[1]->tolerance * chains[1]->tolerance;
    const float tc = chains[2]->tolerance * chains[2]->tolerance;
    const float td = chains[3]->tolerance * chains[3]->tolerance;
    const Wide tolerance = _mm256_setr_ps(ta, ta, tb, tb, tc, tc, td, td);
    int limits[4];
    int lowestLimit = chains[0]->iterationLimit;
    for (size_t k = 0; k < 4; ++k)
    {
        limits[k] = chains[k]->iterationLimit;
        lowestLimit = std::min(lowestLimit, limits[k]);
    }
    // The chain's last joint goes to its end and the reversed chain's to
    // the chain's start: joint N - 1 as it came. The chain's first joint
    // goes back to the start, joint 0 of the chain lanes as it came.
    const Wide endX = x[N - 1];
    const Wide endY = y[N - 1];
    const Wide endZ = z[N - 1];
    const Wide startX = x[0];
    const Wide startY = y[0];
    const Wide startZ = z[0];
    const Wide half = _mm256_set1_ps(0.5f);

    unsigned done = size >= 4 ? 0u : (0xFu & ~((1u << size) - 1u));
    int iterations = 0;
    do
    {
        x[N - 1] = endX;
        y[N - 1] = endY;
        z[N - 1] = endZ;
        for (size_t i = N - 2; i >= 1; --i)
        {
            Reach(x[i + 1], y[i + 1], z[i + 1], x[i], y[i], z[i], backward[i]);
        }
        x[0] = _mm256_blend_ps(x[0], startX, s_ChainLanes);
        y[0] = _mm256_blend_ps(y[0], startY, s_ChainLanes);
        z[0] = _mm256_blend_ps(z[0], startZ, s_ChainLanes);
        for (size_t i = 1; i < N; ++i)
        {
            Reach(x[i - 1], y[i - 1], z[i - 1], x[i], y[i], z[i], forward[i]);
        }

        // Joint j of a chain meets joint N - 1 - j of its reversed chain,
        // the other lane of the pair in column N - 1 - j: with the lanes of
        // each pair swapped, each lane meets its partner, as the halves of
        // SolveFixedWide do.
        std::array<Wide, N> swappedX;
        std::array<Wide, N> swappedY;
        std::array<Wide, N> swappedZ;
        for (size_t j = 0; j < N; ++j)
        {
            swappedX[j] = _mm256_permute_ps(x[N - 1 - j], 0xB1);
            swappedY[j] = _mm256_permute_ps(y[N - 1 - j], 0xB1);
            swappedZ[j] = _mm256_permute_ps(z[N - 1 - j], 0xB1);
        }
        int apart = 0;
        for (size_t j = 0; j < (N + 1) / 2; ++j)
        {
            const Wide offsetX = _mm256_sub_ps(x[j], swappedX[j]);
            const Wide offsetY = _mm256_sub_ps(y[j], swappedY[j]);
            const Wide offsetZ = _mm256_sub_ps(z[j], swappedZ[j]);
            const Wide squared =
                _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(offsetX, offsetX), _mm256_mul_ps(offsetY, offsetY)),
                              _mm256_mul_ps(offsetZ, offsetZ));
            // A NaN is not apart, as in SolveFixed.
            apart |= _mm256_movemask_ps(_mm256_cmp_ps(squared, tolerance, _CMP_GT_OQ));
        }
        for (size_t j = 0; j < N; ++j)
        {
            x[j] = _mm256_mul_ps(half, _mm256_add_ps(x[j], swappedX[j]));
            y[j] = _mm256_mul_ps(half, _mm256_add_ps(y[j], swappedY[j]));
            z[j] = _mm256_mul_ps(half, _mm256_add_ps(z[j], swappedZ[j]));
        }
        ++iterations;

        unsigned finished = ~static_cast<unsigned>(s_ChainsOfLanes.chains[apart]) & ~done & 0xFu;
        if (iterations >= lowestLimit)
        {
            for (size_t k = 0; k < 4; ++k)
            {
                if (iterations >= limits[k])
                {
                    finished |= (1u << k) & ~done;
                }
            }
        }
        if (finished != 0)
        {
            // The finished chains keep these positions; their lanes go on
            // with the others' iterations, unread.
            alignas(32) float columnX[N][8];
            alignas(32) float columnY[N][8];
            alignas(32) float columnZ[N][8];
            for (size_t i = 0; i < N; ++i)
            {
                _mm256_store_ps(columnX[i], x[i]);
                _mm256_store_ps(columnY[i], y[i]);
                _mm256_store_ps(columnZ[i], z[i]);
            }
            for (size_t k = 0; k < 4; ++k)
            {
                if ((finished & (1u << k)) != 0)
                {
                    Float4* positions = chains[k]->positions;
                    for (size_t i = 0; i < N; ++i)
                    {
                        positions[i] = Float4{columnX[i][2 * k], columnY[i][2 * k], columnZ[i][2 * k], 0.0f};
                    }
                }
            }
            done |= finished;
            // A chain left alone goes on as SolveFixedWide solves one, with
            // half the instructions of an iteration in columns.
            const unsigned left = ~done & 0xFu;
            if (left != 0 && (left & (left - 1)) == 0)
            {
                const size_t k = static_cast<size_t>(__builtin_ctz(left));
                std::array<Wide, N> both;
                const size_t r = 2 * k + 1;
                for (size_t i = 0; i < N; ++i)
                {
                    both[i] = Pair(Float4{columnX[i][2 * k], columnY[i][2 * k], columnZ[i][2 * k], 0.0f},
                                   Float4{columnX[i][r], columnY[i][r], columnZ[i][r], 0.0f});
                }
                const FABRIK::LaneSolve& solve = *chains[k];
                GoOnWide<N>(both, solve.positions, solve.lengths, solve.tolerance * solve.tolerance, iterations,
                            solve.iterationLimit);
                return;
            }
        }
    } while (done != 0xFu);
}
} // namespace columns
} // namespace

// A group of one to four chains of N joints.
template <size_t N>
KALVO_AVX void SolveGroupWide(const FABRIK::LaneSolve* const* group, size_t size)
{
    if (size == 1)
    {
        const FABRIK::LaneSolve& solve = *group[0];
        SolveFixedWide<N>(solve.positions, solve.lengths, solve.tolerance * solve.tolerance, solve.iterationLimit);
        return;
    }
    columns::Solve<N>(group, size);
}

template void SolveGroupWide<2>(const FABRIK::LaneSolve* const*, size_t);
template void SolveGroupWide<3>(const FABRIK::LaneSolve* const*, size_t);
template void SolveGroupWide<4>(const FABRIK::LaneSolve* const*, size_t);
template void SolveGroupWide<5>(const FABRIK::LaneSolve* const*, size_t);
template void SolveGroupWide<6>(const FABRIK::LaneSolve* const*, size_t);
} // namespace FabrikForms
} // namespace Definitions
} // namespace HubraLite
#endif
