/*
 * Works out where the end of a chain should go when approximation records pull it towards other
 * chains. Begin pairs each record with the snapshots it matches, and Target then runs the end
 * position through those pairs in order. FixStill, called between the two, stores the points of
 * pulls whose snapshots will not move, so that Target recomputes only the others. The snapshots
 * are held by plain pointer and must outlive the pulls.
 */
#include "HubraLite/RetargetingSystem/ChainPulls.h"

#include <algorithm>
#include <cmath>

#include "HubraLite/Definitions/Chain.h"
#include "HubraLite/Definitions/Fabrik.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/RetargetingSystem/ChainRetargeter.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace RetargetingSystem
{
namespace
{
using Definitions::ChainTransforms;
using Definitions::Transform;

// The pose at a fraction (0 to 1) along a chain snapshot: the position and
// rotation between the two transforms that enclose it.
void PoseAlongChain(const std::vector<Transform*>& transforms, float percentage, glm::vec3& position,
                    glm::quat& rotation)
{
    // The list must not be empty, or the subtraction wraps round; PullsTowards turns such
    // snapshots away.
    const size_t last = transforms.size() - 1;
    if (last == 0)
    {
        position = transforms[0]->GetPosition();
        rotation = transforms[0]->GetRotation();
        return;
    }
    const float step = 1.0f / static_cast<float>(last);
    // With five transforms the step is 0.25, so 0.6 gives j = 2, k = 3 and f = 0.4: four tenths of
    // the way from the third to the fourth. At 1.0, j is the last index and k stays on it, so
    // nothing past the end is read. The lower bound comes before the cast because a negative float
    // has no valid size_t value.
    const size_t j = std::min(static_cast<size_t>(std::max(std::floor(percentage / step), 0.0f)), last);
    const size_t k = j < last ? j + 1 : j;
    const float f = (percentage - static_cast<float>(j) * step) / step;
    position = transforms[j]->GetPosition() * (1.0f - f) + transforms[k]->GetPosition() * f;
    rotation = glm::Blend(transforms[j]->GetRotation(), transforms[k]->GetRotation(), f);
}
} // namespace

// The end rotation and influence keep their old values until the next Begin, so check IsActive
// before relying on them.
void ChainPulls::Clear() noexcept
{
    m_Proxy = nullptr;
    m_ChainProxy = nullptr;
    m_Pulls.clear();
}

void ChainPulls::Begin(const Definitions::ProxyDataBase* proxy, const std::vector<ChainTransforms*>& others)
{
    m_Proxy = proxy;
    m_ChainProxy = m_ChainView.Of(proxy);
    m_EndRotation = EndRotationOf(*proxy, m_ChainProxy);
    m_Influence = 0.0f;
    m_Pulls.clear();
    for (const Definitions::ApproximationData* approximation : proxy->GetApproxmationsDataPtrs())
    {
        if (approximation == nullptr)
        {
            continue;
        }
        for (ChainTransforms* other : others)
        {
            if (PullsTowards(*approximation, *other))
            {
                // A new pull starts as not still, so without FixStill its point is worked out
                // afresh in each Target.
                m_Pulls.push_back({approximation, other});
                m_Influence = std::max(m_Influence, approximation->GetInfluence());
            }
        }
    }
}

Transform ChainPulls::Target(glm::vec3 endPosition) const
{
    glm::vec3 position = endPosition;
    float influence = 0.0f;
    // The order of the pulls matters, as each blends from the result of the one before. From 0,
    // points 1 and 3 at influence 0.5 each give 0.5, then 1.75; the other way round they give 1.5,
    // then 1.25.
    for (const Pull& pull : m_Pulls)
    {
        if (pull.still)
        {
            BlendTowardsPoint(*pull.approximation, pull.point, position, influence);
        }
        else
        {
            BlendPull(*pull.approximation, *pull.transforms, position, influence);
        }
    }
    Transform target = Transform::Default();
    target.SetRotation(m_EndRotation);
    target.SetPosition(position);
    return target;
}

void ChainPulls::FixStill(const std::vector<ChainTransforms*>& moved)
{
    for (Pull& pull : m_Pulls)
    {
        // Set both ways for each pull, so a later call with another list also turns a still pull
        // back into a moving one. Snapshots are compared by address, not by content.
        pull.still = std::find(moved.begin(), moved.end(), pull.transforms) == moved.end();
        if (pull.still)
        {
            pull.point = PullPoint(*pull.approximation, *pull.transforms);
        }
    }
}

void ChainPulls::AddRead(ChainTransforms* own, std::vector<ChainTransforms*>& read) const
{
    const auto add = [&read](ChainTransforms* transforms) {
        if (std::find(read.begin(), read.end(), transforms) == read.end())
        {
            read.push_back(transforms);
        }
    };
    add(own);
    for (const Pull& pull : m_Pulls)
    {
        add(pull.transforms);
    }
}

bool ChainPulls::ReadsMoving(const ChainTransforms* transforms) const noexcept
{
    return std::any_of(m_Pulls.begin(), m_Pulls.end(),
                       [transforms](const Pull& pull) { return !pull.still && pull.transforms == transforms; });
}

// Falls back in steps: the end of the chain view, else the world rotation of the last node, else
// the default rotation of a proxy without nodes.
glm::quat ChainPulls::EndRotationOf(const Definitions::ProxyDataBase& proxy,
                                    const Definitions::ProxyDataChain* chainProxy)
{
    if (chainProxy != nullptr)
    {
        return chainProxy->GetEndPtr()->GetRotation();
    }
    if (proxy.GetNodeCount() > 0)
    {
        return proxy.GetNodePtrAt(proxy.GetNodeCount() - 1)->GetWorldRotation();
    }
    return Transform::Default().GetRotation();
}

// BlendPull does not repeat these checks, so a caller using it directly must have passed this test
// first.
bool ChainPulls::PullsTowards(const Definitions::ApproximationData& approximation,
                              const ChainTransforms& transforms) noexcept
{
    const Definitions::Chain* chain = transforms.GetChainPtr();
    return chain != nullptr && !transforms.GetTransformPtrs().empty() &&
           chain->GetType() == approximation.GetChainType() && chain->GetSide() == approximation.GetSide();
}

void ChainPulls::BlendPull(const Definitions::ApproximationData& approximation, const ChainTransforms& transforms,
                           glm::vec3& position, float& influence)
{
    BlendTowardsPoint(approximation, PullPoint(approximation, transforms), position, influence);
}

glm::vec3 ChainPulls::PullPoint(const Definitions::ApproximationData& approximation,
                                const ChainTransforms& transforms)
{
    glm::vec3 point;
    glm::quat rotation;
    PoseAlongChain(transforms.GetTransformPtrs(), approximation.GetPercentageInChain(), point, rotation);
    // The record's offset is local to the chain, so the rotation interpolated at that spot turns
    // it before it is added; the point therefore swings with the other chain as well as moving
    // with it.
    point += ChainRetargeter::s_ApproximationOffsetFactor *
             (rotation * approximation.GetLocalTransform().GetPosition());
    return point;
}

void ChainPulls::BlendTowardsPoint(const Definitions::ApproximationData& approximation, glm::vec3 point,
                                   glm::vec3& position, float& influence)
{
    const float weight = approximation.GetInfluence();
    // Influence 0 leaves the position alone and 1 puts it on the point; 0.25 takes 2 towards 6 as
    // far as 3.
    position = position * (1.0f - weight) + point * weight;
    influence = std::max(influence, weight);
}
} // namespace RetargetingSystem
} // namespace HubraLite
