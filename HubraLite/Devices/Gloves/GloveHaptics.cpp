/*
 * Stores five clamped vibration levels and sends them through the bridge. Set only marks them as
 * unsent; Process alone calls the bridge.
 */
#include "HubraLite/Devices/Gloves/GloveHaptics.h"

#include "HubraLite/Devices/LibraryBridge/ILibraryBridge.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
float GloveHaptics::ClampLevel(float level) noexcept
{
    // Negated because a comparison with NaN is false: NaN lands here too.
    if (!(level > 0.0f))
    {
        return 0.0f;
    }
    return level > 1.0f ? 1.0f : level;
}

bool GloveHaptics::Set(const Levels& levels) noexcept
{
    Levels clamped{};
    for (size_t index = 0; index < clamped.size(); ++index)
    {
        clamped[index] = ClampLevel(levels[index]);
    }
    // Compared after clamping, so 1.5 following a stored 1.0 is no change and leaves the countdown
    // alone.
    if (clamped == m_Levels)
    {
        return false;
    }
    m_Levels = clamped;
    m_ResendCountdown = s_HaptixResendTime;
    m_Sent = false;
    return true;
}

void GloveHaptics::Process(float deltaSeconds, LibraryBridge::ILibraryBridge* bridge, uint32_t gloveId)
{
    m_ResendCountdown -= deltaSeconds;
    if (m_ResendCountdown < 0.0f)
    {
        m_ResendCountdown = s_HaptixResendTime;
        m_Sent = false;
    }
    if (!m_Sent && bridge != nullptr)
    {
        // A refusal leaves m_Sent false, so the next tick tries again.
        m_Sent = bridge->SetLRAs(gloveId, m_Levels[0], m_Levels[1], m_Levels[2], m_Levels[3], m_Levels[4]);
    }
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
