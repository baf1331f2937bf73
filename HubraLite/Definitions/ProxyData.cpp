/*
 * Stores the nodes, approximation entries and chain length of proxy data. The setters that can
 * refuse input log an error, return false and keep the earlier state, whereas approximation
 * fractions are forced into range. Approximation objects are deleted on clearing or destruction;
 * nodes are not deleted here.
 */
#include "HubraLite/Definitions/ProxyData.h"

#include <algorithm>
#include <cmath>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace
{
constexpr const char* s_ProxyDataTag = "ProxyData";

// A fraction or weight within 0 to 1; anything that is not a number is 0.
float ToUnitInterval(float value) noexcept
{
    // Tested first because std::clamp compares with less-than, which is false for NaN, and would
    // pass it through.
    if (std::isnan(value))
    {
        return 0.0f;
    }
    return std::clamp(value, 0.0f, 1.0f);
}
} // namespace

ApproximationData::ApproximationData(const ChainType& chainType, const Side& side, const float& percentageInChain,
                                     const float& influence, const Transform& localTransform) noexcept
    : m_ChainType(chainType),
      m_Side(side),
      m_PercentageInChain(ToUnitInterval(percentageInChain)),
      m_Influence(ToUnitInterval(influence)),
      m_LocalTransform(localTransform)
{
}

ProxyDataBase::~ProxyDataBase()
{
    ClearApproximationData();
}

Node* ProxyDataBase::GetNodePtrAt(uint32_t index) const noexcept
{
    return index < m_Nodes.size() ? m_Nodes[index] : nullptr;
}

bool ProxyDataBase::SetNodePtrs(const std::vector<Node*>& nodes)
{
    // The whole list is checked before the assignment, so one null entry leaves the old nodes in
    // place; an empty list is accepted.
    if (std::find(nodes.begin(), nodes.end(), nullptr) != nodes.end())
    {
        KalvoSDK::Log::Error(s_ProxyDataTag, "Refused a node list with a missing node for chain type {}",
                             static_cast<int32_t>(m_Type));
        return false;
    }
    m_Nodes = nodes;
    return true;
}

bool ProxyDataBase::AddApproximationData(ApproximationData* approximation)
{
    if (approximation == nullptr)
    {
        KalvoSDK::Log::Error(s_ProxyDataTag, "Refused to add missing approximation data");
        return false;
    }
    // From here ClearApproximationData deletes the object, so it must come from new and be added
    // only once.
    m_Approximations.push_back(approximation);
    return true;
}

void ProxyDataBase::ClearApproximationData() noexcept
{
    for (ApproximationData* approximation : m_Approximations)
    {
        delete approximation;
    }
    m_Approximations.clear();
}

ProxyDataChain::ProxyDataChain() noexcept : m_Start(Transform::Default()), m_End(Transform::Default())
{
}

ProxyDataChain::~ProxyDataChain() = default;

bool ProxyDataChain::SetLength(float length)
{
    // NaN fails no less-than test, hence the finite check; a length of 0 is accepted.
    if (!std::isfinite(length) || length < 0.0f)
    {
        KalvoSDK::Log::Error(s_ProxyDataTag, "Refused chain length {}", length);
        return false;
    }
    m_Length = length;
    return true;
}

ProxyDataPoint::ProxyDataPoint() noexcept : m_Point(Transform::Default())
{
}

ProxyDataPoint::~ProxyDataPoint() = default;
} // namespace Definitions
} // namespace HubraLite
