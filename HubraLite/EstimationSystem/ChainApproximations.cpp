// The chain geometry of TargetData: closest points on chains and the
// approximation records of pinch compensation.
#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>
#include <vector>

#include "HubraLite/Definitions/Node.h"
#include "HubraLite/Definitions/ProxyData.h"
#include "HubraLite/EstimationSystem/TargetData.h"
#include "Math/GlmVec3.h"
#include "Math/Math.h"
#include "Math/QuaternionHelpers.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace
{
using Definitions::ChainType;
using Definitions::Node;
using Definitions::ProxyDataBase;
using Definitions::ProxyDataChain;

// Below this squared length a segment or quaternion counts as degenerate.
constexpr float s_DegenerateLengthSqr = 1e-12f;
constexpr float s_CurlStart = 10.0f;
constexpr float s_CurlFull = 60.0f;
constexpr float s_FullInfluenceFraction = 0.1f;
constexpr float s_NoInfluenceFraction = 0.4f;

using ::Math::IsFinite;

bool IsFingerType(ChainType type, ChainType first)
{
    return type >= first && type <= ChainType::FingerPinky;
}

// The sum of the bend angles at the inner joints of the chain, in degrees.
float GetCurl(const ProxyDataBase& proxy)
{
    float curl = 0.0f;
    const uint32_t count = proxy.GetNodeCount();
    for (uint32_t j = 1; j + 1 < count; ++j)
    {
        const Node* node = proxy.GetNodePtrAt(j);
        const Node* next = proxy.GetNodePtrAt(j + 1);
        const Node* parent = node->GetParent();
        const glm::vec3 segment = next->GetWorldPosition() - node->GetWorldPosition();
        if (parent == nullptr || glm::dot(segment, segment) <= s_DegenerateLengthSqr)
        {
            continue;
        }
        const glm::vec3 forward = parent->GetWorldRotation() * glm::vec3(0.0f, 0.0f, 1.0f);
        const float angle = glm::Angle(glm::normalize(segment), forward);
        if (std::isfinite(angle))
        {
            curl += angle;
        }
    }
    return curl;
}

// How strongly a source proxy pulls: by its curl for the fingers, fully for
// any other chain; below 0 when it does not pull at all.
float GetSourceScale(const ProxyDataBase& proxy)
{
    if (!IsFingerType(proxy.GetType(), ChainType::FingerThumb))
    {
        return 1.0f;
    }
    const float curl = GetCurl(proxy);
    if (curl < s_CurlStart)
    {
        return -1.0f;
    }
    const float scale = glm::InverseLerp(s_CurlStart, s_CurlFull, curl);
    return scale < 1.0f ? scale : 1.0f;
}

// The proxy as a chain, or null. Fingers, nearly all of them, skip the full
// cross cast.
const ProxyDataChain* AsChain(const ProxyDataBase& proxy)
{
    if (typeid(proxy) == typeid(Definitions::FingerProxyData))
    {
        return static_cast<const Definitions::FingerProxyData*>(&proxy);
    }
    return dynamic_cast<const ProxyDataChain*>(&proxy);
}

// The point of a chain closest to a point, with what its rotation is
// blended from: no node (identity), one node (its rotation) or the two ends
// of a segment and the fraction along it. The blend is left to RotationAt so
// that only the hits that are used pay for it.
struct ChainHit
{
    glm::vec3 point{0.0f};
    float percentage = 0.0f;
    const Node* from = nullptr;
    const Node* to = nullptr;
    float fraction = 0.0f;
};

glm::quat RotationAt(const ChainHit& hit)
{
    if (hit.from == nullptr)
    {
        return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
    if (hit.to == nullptr)
    {
        return hit.from->GetWorldRotation();
    }
    return glm::Blend(hit.from->GetWorldRotation(), hit.to->GetWorldRotation(), hit.fraction);
}

// The closest point on the chain of `count` nodes given by nodeAt(index),
// each node read once.
template <typename NodeAt>
ChainHit FindClosestOnChain(size_t count, NodeAt nodeAt, const glm::vec3& point)
{
    ChainHit hit;
    if (count == 1)
    {
        hit.from = nodeAt(0);
        hit.point = hit.from->GetWorldPosition();
        return hit;
    }
    if (count < 2)
    {
        return hit;
    }
    const float step = 1.0f / static_cast<float>(count - 1);
    float best = std::numeric_limits<float>::max();
    const Node* next = nodeAt(0);
    glm::vec3 b = next->GetWorldPosition();
    for (size_t s = 0; s + 1 < count; ++s)
    {
        const Node* current = next;
        const glm::vec3 a = b;
        next = nodeAt(s + 1);
        b = next->GetWorldPosition();
        glm::vec3 closest(0.0f);
        TargetData::FindClosestPointOnLineSegment(point, a, b, closest);
        const float distance = glm::length(closest - point);
        if (!(distance < best))
        {
            continue;
        }
        best = distance;
        hit.point = closest;
        const float segmentLength = glm::length(a - b);
        const float f = segmentLength > 0.0f ? glm::length(a - closest) / segmentLength : 0.0f;
        hit.from = current;
        hit.to = next;
        hit.fraction = f;
        hit.percentage = static_cast<float>(s) * step + f * step;
    }
    return hit;
}

// A sphere round a chain's nodes, so round every point of its segments: a
// point farther from it than a reach cannot come within that reach of the
// chain, and the closest-point search can be left out.
struct ChainBounds
{
    glm::vec3 center{0.0f};
    float radius = 0.0f;
    bool usable = false;
};

ChainBounds BoundsOf(const ProxyDataBase& chain)
{
    ChainBounds bounds;
    const uint32_t count = chain.GetNodeCount();
    if (count == 0)
    {
        return bounds;
    }
    glm::vec3 low(std::numeric_limits<float>::max());
    glm::vec3 high(-std::numeric_limits<float>::max());
    for (uint32_t i = 0; i < count; ++i)
    {
        const glm::vec3 position = chain.GetNodePtrAt(i)->GetWorldPosition();
        low = glm::min(low, position);
        high = glm::max(high, position);
    }
    bounds.center = (low + high) * 0.5f;
    for (uint32_t i = 0; i < count; ++i)
    {
        bounds.radius = std::max(bounds.radius, glm::length(chain.GetNodePtrAt(i)->GetWorldPosition() - bounds.center));
    }
    bounds.usable = IsFinite(bounds.center) && std::isfinite(bounds.radius);
    return bounds;
}

// True when the point is certainly farther than `reach` from every point of
// the chain. The margin keeps rounding from ever leaving out a chain that
// the search would have found within reach.
bool IsOutOfReach(const ChainBounds& bounds, const glm::vec3& point, float reach)
{
    if (!bounds.usable || !std::isfinite(reach))
    {
        return false;
    }
    const float distance = glm::length(point - bounds.center);
    const float margin = 1.0e-4f * (distance + bounds.radius + reach) + 1.0e-6f;
    return distance - bounds.radius > reach + margin;
}

void AddApproximation(ProxyDataBase& source, float length, float scale, const ProxyDataBase& target)
{
    const Node* tip = source.GetNodePtrAt(source.GetNodeCount() - 1);
    const glm::vec3 tipPosition = tip->GetWorldPosition();

    const ChainHit hit = FindClosestOnChain(
        target.GetNodeCount(), [&target](size_t index) { return target.GetNodePtrAt(static_cast<uint32_t>(index)); },
        tipPosition);
    const glm::vec3 closest = hit.point;
    const float percentage = hit.percentage;

    const float distance = glm::length(closest - tipPosition);
    if (!(distance <= s_NoInfluenceFraction * length))
    {
        return;
    }
    const glm::quat tipRotation = tip->GetWorldRotation();
    const glm::quat rotation = RotationAt(hit);
    const float normSqr = glm::dot(rotation, rotation);
    if (!(normSqr > s_DegenerateLengthSqr) || !IsFinite(rotation))
    {
        return;
    }
    const glm::quat inverse = glm::conjugate(rotation) / normSqr;
    const float weight =
        glm::InverseLerpClamped(s_FullInfluenceFraction * length, s_NoInfluenceFraction * length, distance);
    const float influence = (1.0f - weight) * scale;
    const Definitions::Transform local(inverse * (tipPosition - closest), inverse * tipRotation, glm::vec3(1.0f));
    if (!IsFinite(local.GetPosition()) || !IsFinite(local.GetRotation()) || !std::isfinite(influence))
    {
        return;
    }
    source.AddApproximationData(
        new Definitions::ApproximationData(target.GetType(), target.GetSide(), percentage, influence, local));
}
} // namespace

void TargetData::FindClosestPointOnLineSegment(const glm::vec3& point, const glm::vec3& start, const glm::vec3& end,
                                               glm::vec3& out)
{
    const glm::vec3 direction = end - start;
    if (glm::dot(point - start, direction) < 0.0f)
    {
        out = start;
        return;
    }
    if (glm::dot(point - end, start - end) < 0.0f)
    {
        out = end;
        return;
    }
    if (glm::dot(direction, direction) <= s_DegenerateLengthSqr)
    {
        out = start;
        return;
    }
    const glm::vec3 unit = glm::normalize(direction);
    out = start + unit * glm::dot(point - start, unit);
}

float TargetData::GetClosestPointOnChain(const ChainType& /*type*/, const std::vector<Node*>& nodes,
                                         const glm::vec3& point, glm::vec3& outPoint, glm::quat& outRotation,
                                         float& outPercentage)
{
    const ChainHit hit =
        FindClosestOnChain(nodes.size(), [&nodes](size_t index) -> const Node* { return nodes[index]; }, point);
    outPoint = hit.point;
    outRotation = RotationAt(hit);
    outPercentage = hit.percentage;
    return outPercentage;
}

void TargetData::GetChainApproximations(Definitions::SkeletonProxyData* proxyData)
{
    if (proxyData == nullptr)
    {
        return;
    }
    // Reused from tick to tick so that the pass does not allocate lists.
    thread_local Definitions::SkeletonProxyData::ProxyList proxies;
    proxyData->GetAllProxyData(proxies);

    // Each chain's bounds, worked out when first needed.
    thread_local std::vector<ChainBounds> bounds;
    thread_local std::vector<bool> bounded;
    bounds.assign(proxies.size(), ChainBounds{});
    bounded.assign(proxies.size(), false);

    for (ProxyDataBase* source : proxies)
    {
        const ProxyDataChain* chain = AsChain(*source);
        if (chain == nullptr || source->GetNodeCount() == 0)
        {
            continue;
        }
        const float scale = GetSourceScale(*source);
        if (scale < 0.0f)
        {
            continue;
        }
        const float length = chain->GetLength();
        const glm::vec3 tip = source->GetNodePtrAt(source->GetNodeCount() - 1)->GetWorldPosition();
        for (size_t t = 0; t < proxies.size(); ++t)
        {
            const ProxyDataBase* target = proxies[t];
            // A chain without nodes has no closest point to pull towards.
            if (target == source || target->GetNodeCount() == 0 ||
                (IsFingerType(source->GetType(), ChainType::FingerIndex) &&
                                     IsFingerType(target->GetType(), ChainType::FingerIndex)))
            {
                continue;
            }
            if (!bounded[t])
            {
                bounds[t] = BoundsOf(*target);
                bounded[t] = true;
            }
            if (IsOutOfReach(bounds[t], tip, s_NoInfluenceFraction * length))
            {
                continue;
            }
            AddApproximation(*source, length, scale, *target);
        }
    }
}
} // namespace EstimationSystem
} // namespace HubraLite
