// FABRIK's entry points and the choice among the solver's forms, and the
// chain snapshots. Every form gives the same positions to the bit, so the
// choice is only one of speed:
// - the list form (FabrikList.cpp): any chain on a std::vector of joints,
//   for chains of 7 or more joints;
// - the fixed-lane form (FabrikLanes.cpp): chains of 2 to 6 joints in
//   four-float lanes, where the processor has no AVX;
// - the 8-lane AVX form (FabrikAvx.cpp): one chain of 2 to 6 joints where it
//   has;
// - the columns form (FabrikColumns.cpp): two to four chains of one length
//   at once, for CalculateEqualLanesTogether where it has.
#include "HubraLite/Definitions/Fabrik.h"

#include <algorithm>
#include <array>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/FabrikForms.h"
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
using ::Math::Lanes::Float4;
using ::Math::Lanes::FromVec3;
using ::Math::Lanes::ToVec3;
using namespace FabrikForms;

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