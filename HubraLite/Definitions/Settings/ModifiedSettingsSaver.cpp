/*
 * Decides when a modified settings record is written, with a single time point as its state. A
 * failed save by either method moves that point ahead, and a successful one clears it; only
 * SaveIfModified waits for it.
 */
#include "HubraLite/Definitions/Settings/ModifiedSettingsSaver.h"

#include "HubraLite/Definitions/Settings/BaseSettings.h"

namespace HubraLite
{
namespace Definitions
{
namespace Settings
{
bool ModifiedSettingsSaver::SaveIfModified(BaseSettings* settings, std::chrono::steady_clock::time_point now)
{
    if (settings == nullptr || !settings->IsModifiedSinceLastSave() || now < m_NextAttempt)
    {
        return false;
    }
    if (settings->Save())
    {
        m_NextAttempt = {};
        return true;
    }
    // A failure at 10.0 s blocks ticks before 11.0 s; the one at exactly 11.0 s tries again.
    m_NextAttempt = now + s_RetryInterval;
    return false;
}

bool ModifiedSettingsSaver::SaveNow(BaseSettings* settings,
                                    std::chrono::steady_clock::time_point now,
                                    std::string& failure)
{
    if (settings == nullptr)
    {
        failure = "No settings to save";
        return false;
    }
    if (!settings->IsModifiedSinceLastSave())
    {
        // Leaves the failure text untouched.
        return true;
    }
    if (settings->Save(failure))
    {
        m_NextAttempt = {};
        return true;
    }
    m_NextAttempt = now + s_RetryInterval;
    return false;
}
} // namespace Settings
} // namespace Definitions
} // namespace HubraLite
