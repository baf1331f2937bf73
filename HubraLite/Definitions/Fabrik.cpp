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
using Lanes = float __attribute__((vector_size(16)));

inline Lanes ToLanes(const glm::vec3& v) noexcept
{
    return Lanes{v.x, v.y, v.z, 0.0f};
}

inline glm::vec3 ToVec3(Lanes v) noexcept
{
    return glm::vec3(v[0], v[1], v[2]);
}

inline Lanes Splat(float value) noexcept
{
    return Lanes{value, value, value, value};
}

// The joint placed at the length from the anchor, in the direction it has
// from the anchor now: anchor + glm::normalize(position - anchor) * length,
// one step of IKForward or IKBackward. Two such steps of independent
// chains (a and b) at once: their squared lengths are summed side by side
// and share one square root and one division, lane 0 for a and lane 1 for
// b, each lane the same operations in the same order as one step alone.
inline void ReachBoth(Lanes anchorA, Lanes& a, Lanes lengthA, Lanes anchorB, Lanes& b, Lanes lengthB) noexcept
{
    const Lanes offsetA = a - anchorA;
    const Lanes offsetB = b - anchorB;
    // glm::inversesqrt, 1 / sqrt(dot(offset, offset)).
    const Lanes inverseLengths =
        Splat(1.0f) / glm::lanes::Sqrt(glm::lanes::LengthsSquared(offsetA, offsetB));
    a = anchorA + (offsetA * glm::lanes::Shuffle<0, 0, 0, 0>(inverseLengths)) * lengthA;
    b = anchorB + (offsetB * glm::lanes::Shuffle<1, 1, 1, 1>(inverseLengths)) * lengthB;
}

// The squared distances of the joint pairs, four to a set of lanes: true
// when any is above the tolerance (a NaN is not, as in the plain check).
template <size_t N>
bool AnyApart(const std::array<Lanes, N>& offsets, Lanes toleranceSquared) noexcept
{
    bool apart = false;
    for (size_t j = 0; j < N; j += 4)
    {
        // A set with fewer than four pairs repeats its last one.
        const Lanes a = offsets[j];
        const Lanes b = offsets[std::min(j + 1, N - 1)];
        const Lanes c = offsets[std::min(j + 2, N - 1)];
        const Lanes d = offsets[std::min(j + 3, N - 1)];
        apart = glm::lanes::AnyGreater(glm::lanes::LengthsSquared(a, b, c, d), toleranceSquared) || apart;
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
void SolveFixed(Lanes* positions, const float* segmentLengths, float toleranceSquared, int iterationLimit)
{
    // fromStart[i] is joint i; fromEnd[k] is joint N - 1 - k of the same
    // chain seen from its other end. lengths[i] is the segment from joint i
    // to joint i + 1, which is segment N - 2 - i of the reversed chain.
    std::array<Lanes, N> fromStart;
    std::array<Lanes, N> fromEnd;
    std::array<Lanes, N - 1> lengths;
    for (size_t i = 0; i < N; ++i)
    {
        fromStart[i] = positions[i];
        fromEnd[N - 1 - i] = fromStart[i];
    }
    for (size_t i = 0; i + 1 < N; ++i)
    {
        lengths[i] = Splat(segmentLengths[i]);
    }
    const Lanes start = fromStart[0];
    const Lanes end = fromStart[N - 1];
    const Lanes half = Splat(0.5f);
    const Lanes tolerance = Splat(toleranceSquared);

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

        std::array<Lanes, N> offsets;
        for (size_t j = 0; j < N; ++j)
        {
            Lanes& a = fromStart[j];
            Lanes& b = fromEnd[N - 1 - j];
            offsets[j] = a - b;
            const Lanes average = half * (a + b);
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

KALVO_AVX inline Wide Pair(Lanes low, Lanes high) noexcept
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

template <size_t N>
KALVO_AVX void SolveFixedWide(Lanes* positions, const float* segmentLengths, float toleranceSquared,
                              int iterationLimit)
{
    // both[i]: joint i of the chain, and joint i of the reversed chain
    // (joint N - 1 - i of the chain seen from its other end).
    std::array<Wide, N> both;
    for (size_t i = 0; i < N; ++i)
    {
        both[i] = Pair(positions[i], positions[N - 1 - i]);
    }
    // The lengths of the backward step onto joint i (from joint i + 1) and
    // of the forward step onto joint i (from joint i - 1), for both chains.
    std::array<Wide, N> backward;
    std::array<Wide, N> forward;
    for (size_t i = 1; i + 1 < N; ++i)
    {
        backward[i] = SplatPair(segmentLengths[i], segmentLengths[N - 2 - i]);
    }
    for (size_t i = 1; i < N; ++i)
    {
        forward[i] = SplatPair(segmentLengths[i - 1], segmentLengths[N - 1 - i]);
    }
    const Lanes start = positions[0];
    const Lanes end = positions[N - 1];
    // The chain's last joint goes to the end and the reversed chain's to
    // the start; the chain's first joint goes back to the start, the
    // reversed chain's stays where the averages put it.
    const Wide ends = Pair(end, start);
    const Wide starts = Pair(start, start);
    const Wide half = _mm256_set1_ps(0.5f);
    const Wide tolerance = _mm256_set1_ps(toleranceSquared);

    int iterations = 0;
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

    for (size_t i = 0; i < N; ++i)
    {
        positions[i] = _mm256_castps256_ps128(both[i]);
    }
}
#endif

// The short-chain solver in the form the processor runs best.
template <size_t N>
void SolveShort(Lanes* positions, const float* segmentLengths, float toleranceSquared, int iterationLimit)
{
#if defined(__x86_64__)
    if (glm::lanes::AvxInUse())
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
    std::array<Lanes, N> positions;
    std::array<float, N - 1> lengths;
    for (size_t i = 0; i < N; ++i)
    {
        positions[i] = ToLanes(joints[i].GetPosition());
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

bool FABRIK::CalculateEqualLanes(glm::lanes::Lanes* positions, const float* lengths, size_t count, float tolerance,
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
