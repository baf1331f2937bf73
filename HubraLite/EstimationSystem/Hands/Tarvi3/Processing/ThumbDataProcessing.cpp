#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/ThumbDataProcessing.h"

#include <algorithm>
#include <cmath>

#include "HubraLite/EstimationSystem/Hands/Tarvi3/Processing/AxisTurns.h"
#include "Math/Math.h"

namespace HubraLite
{
namespace EstimationSystem
{
namespace Hands
{
namespace Processing
{
ThumbDataProcessing::ThumbDataProcessing(Definitions::Side side) noexcept
    : m_Sign(side == Definitions::Side::Left ? -1.0f : 1.0f)
{
}

glm::quat ThumbDataProcessing::CalcThumbCompensation(const std::array<glm::vec3, 5>& positions)
{
    const glm::vec3& thumb = positions[0];
    bool contact = false;
    float dz = 0.0f;
    for (size_t k = 1; k < positions.size() && !contact; ++k)
    {
        const glm::vec3& finger = positions[k];
        if (finger.x >= thumb.x - m_XMargin && thumb.y >= finger.y - m_YMargin &&
            std::fabs(finger.z - thumb.z) < m_ZBand)
        {
            contact = true;
            dz = finger.z - thumb.z;
        }
    }

    if (contact)
    {
        m_Angle += glm::Sign(dz) * (std::fabs(dz) - m_ZBand) * 90.0f;
        m_Angle -= glm::Sign(m_Angle) * (m_Angle / 180.0f) * (m_Angle / 180.0f);
    }
    else
    {
        // A long contact can carry the angle past 90 degrees, where the
        // relaxation factor would turn negative and make the angle swing ever
        // wider; there it drops to 0 at once instead.
        const float relax = std::max(0.0f, 1.0f - (m_Angle / 90.0f) * (m_Angle / 90.0f));
        m_Angle = m_Angle * m_Decay * relax;
    }
    if (!std::isfinite(m_Angle))
    {
        m_Angle = 0.0f;
    }
    return TurnAboutZ(m_Angle * m_Sign);
}
} // namespace Processing
} // namespace Hands
} // namespace EstimationSystem
} // namespace HubraLite
