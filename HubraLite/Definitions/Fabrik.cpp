#include "HubraLite/Definitions/Fabrik.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/ISkeleton.h"
#include "HubraLite/Definitions/Node.h"
#include "Math/Lanes.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
float DistanceSquared(const glm::vec3& a, const glm::vec3& b) noexcept
{
    const glm::vec3 d = a - b;
    return glm::dot(d, d);
}
} // namespace

void FABRIK::IKForward(const glm::vec3& root, std::vector<JointData>& joints)
{
    const size_t count = joints.size();
    if (count < 2)
    {
        return;
    }
    joints[0].SetPosition(root);
    for (size_t i = 1; i < count; ++i)
    {
        const glm::vec3& previous = joints[i - 1].GetPosition();
        joints[i].SetPosition(previous +
                              glm::normalize(joints[i].GetPosition() - previous) * joints[i - 1].GetLength());
    }
}

void FABRIK::IKBackward(const glm::vec3& target, std::vector<JointData>& joints)
{
    const size_t count = joints.size();
    if (count < 2)
    {
        return;
    }
    joints[count - 1].SetPosition(target);
    for (size_t i = count - 2; i >= 1; --i)
    {
        const glm::vec3& next = joints[i + 1].GetPosition();
        joints[i].SetPosition(next + glm::normalize(joints[i].GetPosition() - next) * joints[i].GetLength());
    }
}

namespace
{
// A position in four lanes (x, y, z and an unused zero), so that each step
// of the short-chain solver below is a few vector instructions. Lane by lane
// the operations are the ones glm performs on a vec3, in the same order, so
// the results are the same to the bit.
using ::Math::Lanes::Float4;
using ::Math::Lanes::FromVec3;
using ::Math::Lanes::Splat;
using ::Math::Lanes::ToVec3;

// The joint placed at the length from the anchor, in the direction it has
// from the anchor now: anchor + glm::normalize(position - anchor) * length,
// one step of IKForward or IKBackward. Two such steps of independent
// chains (a and b) at once: their squared lengths are summed side by side
// and share one square root and one division, lane 0 for a and lane 1 for
// b, each lane the same operations in the same order as one step alone.
inline void ReachBoth(Float4 anchorA, Float4& a, Float4 lengthA, Float4 anchorB, Float4& b, Float4 lengthB) noexcept
{
    const Float4 offsetA = a - anchorA;
    const Float4 offsetB = b - anchorB;
    // glm::inversesqrt, 1 / sqrt(dot(offset, offset)).
    const Float4 inverseLengths =
        Splat(1.0f) / ::Math::Lanes::Sqrt(::Math::Lanes::LengthsSquared(offsetA, offsetB));
    a = anchorA + (offsetA * ::Math::Lanes::Shuffle<0, 0, 0, 0>(inverseLengths)) * lengthA;
    b = anchorB + (offsetB * ::Math::Lanes::Shuffle<1, 1, 1, 1>(inverseLengths)) * lengthB;
}

// The squared distances of the joint pairs, four to a set of lanes: true
// when any is above the tolerance (a NaN is not, as in the plain check).
template <size_t N>
bool AnyApart(const std::array<Float4, N>& offsets, Float4 toleranceSquared) noexcept
{
    bool apart = false;
    for (size_t j = 0; j < N; j += 4)
    {
        // A set with fewer than four pairs repeats its last one.
        const Float4 a = offsets[j];
        const Float4 b = offsets[std::min(j + 1, N - 1)];
        const Float4 c = offsets[std::min(j + 2, N - 1)];
        const Float4 d = offsets[std::min(j + 3, N - 1)];
        apart = ::Math::Lanes::AnyGreater(::Math::Lanes::LengthsSquared(a, b, c, d), toleranceSquared) || apart;
    }
    return apart;
}

// CalculateEqual for a chain of N joints (N >= 2) in lanes (x, y, z and a
// lane of no use), changed in place, with both solutions in fixed-size local
// arrays that the compiler keeps in registers: the same steps on the same
// values in the same order as the passes of the general solver below.
// lengths[i] is the segment from joint i to joint i + 1. The two solutions
// do not depend on each other within an iteration, so their steps run side
// by side, one of each at a time.
template <size_t N>
void SolveFixed(Float4* positions, const float* segmentLengths, float toleranceSquared, int iterationLimit)
{
    // fromStart[i] is joint i; fromEnd[k] is joint N - 1 - k of the same
    // chain seen from its other end. lengths[i] is the segment from joint i
    // to joint i + 1, which is segment N - 2 - i of the reversed chain.
    std::array<Float4, N> fromStart;
    std::array<Float4, N> fromEnd;
    std::array<Float4, N - 1> lengths;
    for (size_t i = 0; i < N; ++i)
    {
        fromStart[i] = positions[i];
        fromEnd[N - 1 - i] = fromStart[i];
    }
    for (size_t i = 0; i + 1 < N; ++i)
    {
        lengths[i] = Splat(segmentLengths[i]);
    }
    const Float4 start = fromStart[0];
    const Float4 end = fromStart[N - 1];
    const Float4 half = Splat(0.5f);
    const Float4 tolerance = Splat(toleranceSquared);

    int iterations = 0;
    bool converged = false;
    do
    {
        // The chain: IKBackward towards the end, IKForward from the start.
        // The reversed chain: IKBackward towards the start, IKForward from
        // its own first joint.
        fromStart[N - 1] = end;
        fromEnd[N - 1] = start;
        for (size_t i = N - 2; i >= 1; --i)
        {
            ReachBoth(fromStart[i + 1], fromStart[i], lengths[i], fromEnd[i + 1], fromEnd[i], lengths[N - 2 - i]);
        }
        fromStart[0] = start;
        for (size_t i = 1; i < N; ++i)
        {
            ReachBoth(fromStart[i - 1], fromStart[i], lengths[i - 1], fromEnd[i - 1], fromEnd[i],
                      lengths[N - 1 - i]);
        }

        std::array<Float4, N> offsets;
        for (size_t j = 0; j < N; ++j)
        {
            Float4& a = fromStart[j];
            Float4& b = fromEnd[N - 1 - j];
            offsets[j] = a - b;
            const Float4 average = half * (a + b);
            a = average;
            b = average;
        }
        converged = !AnyApart(offsets, tolerance);
        ++iterations;
    } while (!converged && iterations < iterationLimit);

    for (size_t i = 0; i < N; ++i)
    {
        positions[i] = fromStart[i];
    }
}

#if defined(__x86_64__)
// SolveFixed with both solutions of a joint in one register of eight lanes:
// joint i of the chain in lanes 0 to 3 and joint i of the reversed chain in
// lanes 4 to 7. Each step of both solutions is then one instruction where
// SolveFixed needs two, and the three-operand forms need no copies. Lane by
// lane these are SolveFixed's operations in the same order, so the positions
// are the same to the bit (see KALVO_AVX).
using Wide = float __attribute__((vector_size(32)));

KALVO_AVX inline Wide Pair(Float4 low, Float4 high) noexcept
{
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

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

// SolveFixedWide from the given state of the solutions, after `iterations`
// of them: for a chain whose solve began in columns (below) and goes on
// alone.
template <size_t N>
KALVO_AVX void GoOnWide(WideChain<N>& chain, Float4* positions, const float* segmentLengths, float toleranceSquared,
                        int iterations, int iterationLimit)
{
    SetUpWide(chain, segmentLengths, positions[0], positions[N - 1]);
    RunWide(chain, toleranceSquared, iterations, iterationLimit);
    for (size_t i = 0; i < N; ++i)
    {
        positions[i] = _mm256_castps256_ps128(chain.both[i]);
    }
}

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
                WideChain<N> chain;
                const size_t r = 2 * k + 1;
                for (size_t i = 0; i < N; ++i)
                {
                    chain.both[i] = Pair(Float4{columnX[i][2 * k], columnY[i][2 * k], columnZ[i][2 * k], 0.0f},
                                         Float4{columnX[i][r], columnY[i][r], columnZ[i][r], 0.0f});
                }
                const FABRIK::LaneSolve& solve = *chains[k];
                GoOnWide(chain, solve.positions, solve.lengths, solve.tolerance * solve.tolerance, iterations,
                         solve.iterationLimit);
                return;
            }
        }
    } while (done != 0xFu);
}
} // namespace columns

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
#endif

// The short-chain solver in the form the processor runs best.
template <size_t N>
void SolveShort(Float4* positions, const float* segmentLengths, float toleranceSquared, int iterationLimit)
{
#if defined(__x86_64__)
    if (::Math::Lanes::AvxInUse())
    {
        SolveFixedWide<N>(positions, segmentLengths, toleranceSquared, iterationLimit);
        return;
    }
#endif
    SolveFixed<N>(positions, segmentLengths, toleranceSquared, iterationLimit);
}

// SolveFixed on a list of joints.
template <size_t N>
void CalculateEqualFixed(std::vector<JointData>& joints, float toleranceSquared, int iterationLimit)
{
    std::array<Float4, N> positions;
    std::array<float, N - 1> lengths;
    for (size_t i = 0; i < N; ++i)
    {
        positions[i] = FromVec3(joints[i].GetPosition());
    }
    for (size_t i = 0; i + 1 < N; ++i)
    {
        lengths[i] = joints[i].GetLength();
    }
    SolveShort<N>(positions.data(), lengths.data(), toleranceSquared, iterationLimit);
    for (size_t i = 0; i < N; ++i)
    {
        joints[i].SetPosition(ToVec3(positions[i]));
    }
}

// CalculateEqual for any length, with the passes on the lists themselves.
void CalculateEqualGeneral(std::vector<JointData>& joints, float toleranceSquared, int iterationLimit)
{
    const size_t count = joints.size();
    const glm::vec3 start = joints[0].GetPosition();
    const glm::vec3 end = joints[count - 1].GetPosition();

    // The same chain seen from its other end: each segment keeps its length.
    // Solving runs on every retargeting tick; the buffer is reused.
    thread_local std::vector<JointData> reversed;
    reversed.resize(count);
    for (size_t k = 0; k < count; ++k)
    {
        const float length = k + 1 < count ? joints[count - 2 - k].GetLength() : 0.0f;
        reversed[k] = JointData(joints[count - 1 - k].GetPosition(), length);
    }

    int iterations = 0;
    bool converged = false;
    do
    {
        FABRIK::IKBackward(end, joints);
        FABRIK::IKForward(start, joints);

        FABRIK::IKBackward(start, reversed);
        FABRIK::IKForward(reversed[0].GetPosition(), reversed);

        converged = true;
        for (size_t j = 0; j < count; ++j)
        {
            JointData& fromStart = joints[j];
            JointData& fromEnd = reversed[count - 1 - j];
            if (converged && DistanceSquared(fromStart.GetPosition(), fromEnd.GetPosition()) > toleranceSquared)
            {
                converged = false;
            }
            const glm::vec3 average = 0.5f * (fromStart.GetPosition() + fromEnd.GetPosition());
            fromStart.SetPosition(average);
            fromEnd.SetPosition(average);
        }
        ++iterations;
    } while (!converged && iterations < iterationLimit);
}
} // namespace

void FABRIK::CalculateEqual(std::vector<JointData>& joints, float tolerance, int iterationLimit)
{
    const float toleranceSquared = tolerance * tolerance;
    // Hands and fingers have chains of a few joints; those are solved on
    // local copies (every retargeting pass solves a finger up to two
    // hundred iterations).
    switch (joints.size())
    {
    case 0:
        return;
    case 2:
        CalculateEqualFixed<2>(joints, toleranceSquared, iterationLimit);
        return;
    case 3:
        CalculateEqualFixed<3>(joints, toleranceSquared, iterationLimit);
        return;
    case 4:
        CalculateEqualFixed<4>(joints, toleranceSquared, iterationLimit);
        return;
    case 5:
        CalculateEqualFixed<5>(joints, toleranceSquared, iterationLimit);
        return;
    case 6:
        CalculateEqualFixed<6>(joints, toleranceSquared, iterationLimit);
        return;
    default:
        CalculateEqualGeneral(joints, toleranceSquared, iterationLimit);
        return;
    }
}

bool FABRIK::CalculateEqualLanes(::Math::Lanes::Float4* positions, const float* lengths, size_t count, float tolerance,
                                 int iterationLimit)
{
    const float toleranceSquared = tolerance * tolerance;
    switch (count)
    {
    case 2:
        SolveShort<2>(positions, lengths, toleranceSquared, iterationLimit);
        return true;
    case 3:
        SolveShort<3>(positions, lengths, toleranceSquared, iterationLimit);
        return true;
    case 4:
        SolveShort<4>(positions, lengths, toleranceSquared, iterationLimit);
        return true;
    case 5:
        SolveShort<5>(positions, lengths, toleranceSquared, iterationLimit);
        return true;
    case 6:
        SolveShort<6>(positions, lengths, toleranceSquared, iterationLimit);
        return true;
    default:
        return false;
    }
}

void FABRIK::CalculateEqualLanesTogether(const LaneSolve* solves, size_t count)
{
#if defined(__x86_64__)
    if (count > 1 && ::Math::Lanes::AvxInUse())
    {
        // Up to four chains with the same number of joints run together.
        constexpr size_t groupSize = 4;
        constexpr size_t shortest = 2;
        constexpr size_t longest = 6;
        using GroupSolver = void (*)(const LaneSolve* const*, size_t);
        static constexpr GroupSolver solvers[] = {SolveGroupWide<2>, SolveGroupWide<3>, SolveGroupWide<4>,
                                                  SolveGroupWide<5>, SolveGroupWide<6>};
        const LaneSolve* groups[longest - shortest + 1][groupSize];
        size_t sizes[longest - shortest + 1] = {};
        for (size_t i = 0; i < count; ++i)
        {
            const size_t joints = solves[i].count;
            if (joints < shortest || joints > longest)
            {
                continue;
            }
            const size_t kind = joints - shortest;
            groups[kind][sizes[kind]++] = &solves[i];
            if (sizes[kind] == groupSize)
            {
                solvers[kind](groups[kind], groupSize);
                sizes[kind] = 0;
            }
        }
        for (size_t kind = 0; kind <= longest - shortest; ++kind)
        {
            if (sizes[kind] != 0)
            {
                solvers[kind](groups[kind], sizes[kind]);
            }
        }
        return;
    }
#endif
    for (size_t i = 0; i < count; ++i)
    {
        CalculateEqualLanes(solves[i].positions, solves[i].lengths, solves[i].count, solves[i].tolerance,
                            solves[i].iterationLimit);
    }
}

ChainTransforms::ChainTransforms(const Chain* chain) : m_Chain(chain)
{
    const size_t count = chain != nullptr ? chain->GetNodeSize() : 0;
    m_Transforms.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        const Node* node = chain->GetNode(i);
        m_Transforms.emplace_back(node->GetWorldPosition(), node->GetWorldRotation(), glm::s_Vector3Ones);
    }
    // The storage is never resized after this, so the pointers stay valid.
    m_TransformPtrs.reserve(count);
    for (Transform& transform : m_Transforms)
    {
        m_TransformPtrs.push_back(&transform);
    }
}

void ChainTransforms::UpdateTransforms()
{
    if (m_Chain == nullptr)
    {
        return;
    }
    const size_t count = std::min(m_Transforms.size(), m_Chain->GetNodeSize());
    for (size_t i = 0; i < count; ++i)
    {
        // One refresh of the node's world data for both values.
        const Transform world = m_Chain->GetNode(i)->GetWorldTransform();
        m_Transforms[i].SetPosition(world.GetPosition());
        m_Transforms[i].SetRotation(world.GetRotation());
    }
}

SkeletonTransforms::SkeletonTransforms(const ISkeleton* skeleton)
{
    if (skeleton == nullptr)
    {
        return;
    }
    for (const Chain* chain : skeleton->GetChains())
    {
        if (chain != nullptr && m_ChainTransforms.find(chain->GetID()) == m_ChainTransforms.end())
        {
            m_ChainTransforms.emplace(chain->GetID(), std::make_unique<ChainTransforms>(chain));
        }
    }
}

void SkeletonTransforms::UpdateTransforms()
{
    for (auto& entry : m_ChainTransforms)
    {
        entry.second->UpdateTransforms();
    }
}

ChainTransforms* SkeletonTransforms::GetChainTransformPtr(uint32_t chainID) const
{
    const auto it = m_ChainTransforms.find(chainID);
    return it != m_ChainTransforms.end() ? it->second.get() : nullptr;
}

std::vector<ChainTransforms*> SkeletonTransforms::GetChainTransformPtrs(const std::vector<uint32_t>& chainIDs) const
{
    std::vector<ChainTransforms*> found;
    found.reserve(chainIDs.size());
    for (uint32_t id : chainIDs)
    {
        if (ChainTransforms* entry = GetChainTransformPtr(id))
        {
            found.push_back(entry);
        }
    }
    return found;
}
} // namespace Definitions
} // namespace HubraLite
