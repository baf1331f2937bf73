#include "HubraLite/Definitions/NodeSettings.h"

#include "Math/Math.h"

namespace HubraLite
{
namespace Definitions
{
glm::quat NodeSettingsRotationOffset::GetOffsetToFixedRotation() const noexcept
{
    return m_IsApplied ? glm::s_IdentityQuaternion : m_RotationOffset;
}

glm::quat NodeSettingsRotationOffset::GetOffsetToOriginalRotation() const noexcept
{
    // glm's inverse is the conjugate divided by the squared norm.
    return m_IsApplied ? glm::inverse(m_RotationOffset) : glm::s_IdentityQuaternion;
}
} // namespace Definitions
} // namespace HubraLite
