/*
 * Turns the counts of received samples and sent frames into rates, a discard share and a signal
 * strength.
 */
#include "HubraLite/Devices/Gloves/GloveDatarate.h"

#include <cmath>

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
bool GloveDatarate::EndWindow(float seconds, Report& report) noexcept
{
    // Also keeps the division by the received count below from dividing by zero.
    if (m_ReceivedCount == 0)
    {
        return false;
    }
    const float received = static_cast<float>(m_ReceivedCount);
    const float sent = static_cast<float>(m_SentCount);
    report.rateInHz = received / seconds;
    report.rateOutHz = sent / seconds;
    // With 100 received and 90 sent this gives 10; with 50 received and 60 sent it gives -20,
    // which is reported as 0.
    const float discarded = (received - sent) / received * 100.0f;
    report.discardedPercentage = discarded < 0.0f ? 0.0f : discarded;
    m_ReceivedCount = 0;
    m_SentCount = 0;
    return true;
}

bool GloveDatarate::TakeFirstWindow() noexcept
{
    if (m_FirstWindowSeen)
    {
        return false;
    }
    m_FirstWindowSeen = true;
    return true;
}

int32_t GloveDatarate::ComputeSignalStrength(float rateOutHz, float targetRateHz, bool wired) noexcept
{
    if (wired)
    {
        return 100;
    }
    const float floor = targetRateHz * s_MinDataratePercentage;
    // With the floor at 0, an output of 45 Hz against a target of 90 Hz gives 50.
    const float strength = 100.0f * (rateOutHz - floor) / (targetRateHz - floor);
    // Also catches NaN (a target rate at the floor), which reads as no signal.
    if (!(strength >= 0.0f))
    {
        return 0;
    }
    if (strength > 100.0f)
    {
        return 100;
    }
    return static_cast<int32_t>(std::round(strength));
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
