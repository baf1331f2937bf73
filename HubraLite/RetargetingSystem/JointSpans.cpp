#include "HubraLite/RetargetingSystem/JointSpans.h"

#include <algorithm>
#include <cmath>

namespace HubraLite
{
namespace RetargetingSystem
{
void JointSpans::Rebuild(size_t count, uint32_t proxyCount)
{
    m_Spans.clear();
    const uint32_t lastProxy = proxyCount - 1;
    for (size_t i = 0; i < count; ++i)
    {
        const float share = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        // The position along the proxy's joints; whole part and fraction are
        // taken from one product so that they always agree.
        const float along = share * static_cast<float>(lastProxy);
        const uint32_t j = std::min(static_cast<uint32_t>(std::max(std::floor(along), 0.0f)), lastProxy);
        const uint32_t k = std::min(j + 1, lastProxy);
        m_Spans.push_back({j, k, std::clamp(along - static_cast<float>(j), 0.0f, 1.0f)});
    }
    m_ProxyCount = proxyCount;
}
} // namespace RetargetingSystem
} // namespace HubraLite
