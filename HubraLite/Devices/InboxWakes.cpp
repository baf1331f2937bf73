/*
 * Both methods answer whether to wake the service and share one flag: once either has returned
 * true, both return false until OnInboxTaken clears it.
 */
#include "HubraLite/Devices/InboxWakes.h"

#include <algorithm>

namespace HubraLite
{
namespace Devices
{
bool InboxWakes::OnRecord(LibraryData::LibraryDataType type, uint32_t deviceId) noexcept
{
    if (m_WakeAsked)
    {
        return false;
    }
    using Type = LibraryData::LibraryDataType;
    const bool sensor = type == Type::FlexData || type == Type::IMUData || type == Type::LumarData;
    if (sensor && std::find(m_WaitingGloves.begin(), m_WaitingGloves.end(), deviceId) != m_WaitingGloves.end())
    {
        // The flag stays clear, so a later record that cannot wait still gets its wake.
        return false;
    }
    m_WakeAsked = true;
    return true;
}

bool InboxWakes::SetWaitingGloves(const std::vector<uint32_t>& gloves, bool recordsWaiting)
{
    // Order counts: {1, 2} after {2, 1} is a change.
    if (gloves == m_WaitingGloves)
    {
        return false;
    }
    m_WaitingGloves.assign(gloves.begin(), gloves.end());
    if (!recordsWaiting || m_WakeAsked)
    {
        return false;
    }
    m_WakeAsked = true;
    return true;
}
} // namespace Devices
} // namespace HubraLite
