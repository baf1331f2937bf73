// The fixed-lane form of the FABRIK solver: a chain of 2 to 6 joints in
// four-float lanes held in local arrays, both solutions of an iteration side
// by side. It runs for such chains where the processor has no AVX (or a test
// turned the AVX forms off): from FABRIK::CalculateEqual,
// CalculateEqualLanes and, chain by chain, CalculateEqualLanesTogether. Its
// positions are the list form's to the bit: lane by lane it makes the
// operations glm makes on a vec3, in the same order, and the two solutions
// do not depend on each other within an iteration.
#include <algorithm>
#include <array>
#include <cstddef>

#include "HubraLite/Definitions/FabrikForms.h"
#include "Math/Lanes.h"

namespace HubraLite
{
namespace Definitions
{
namespace FabrikForms
{
namespace
{
using ::Math::Lanes::Splat;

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
} // namespace

// CalculateEqual for a chain of N joints (N >= 2) in lanes (x, y, z and a
// lane of no use), changed in place, with both solutions in fixed-size local
// arrays that the compiler keeps in registers: the same steps on the same
// values in the same order as the passes of the list form.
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

template void SolveFixed<2>(Float4*, const float*, float, int);
template void SolveFixed<3>(Float4*, const float*, float, int);
template void SolveFixed<4>(Float4*, const float*, float, int);
template void SolveFixed<5>(Float4*, const float*, float, int);
template void SolveFixed<6>(Float4*, const float*, float, int);
} // namespace FabrikForms
} // namespace Definitions
} // namespace HubraLite
