/*
 * Keeps the identity and times of one target together with the proxy data it owns. Once proxy data
 * exists, the time getters answer from it, and SetFrameTime writes both places so that the next
 * reset starts from the current frame.
 */
#include "HubraLite/EstimationSystem/TargetData.h"

#include "HubraLite/Definitions/User.h"

namespace HubraLite
{
namespace EstimationSystem
{
TargetData::TargetData(unsigned int id, TimePoint time, const Settings::EstimationSystemSettings* settings,
                       const Users::User* user)
    : m_Settings(settings), m_UserID(user != nullptr ? user->GetUserID() : 0), m_ID(id), m_InitTimestamp(time),
      m_LastFrameTime(time)
{
}

TargetData::~TargetData()
{
    delete m_SkeletonProxyData;
}

void TargetData::ResetSkeletonProxyData()
{
    delete m_SkeletonProxyData;
    // From here on GetInitTimestamp reports the time of this reset's frame, not the target's
    // creation, and proxy data pointers fetched earlier are dangling.
    m_SkeletonProxyData = new Definitions::SkeletonProxyData(m_ID, m_LastFrameTime);
}

void TargetData::SetFrameTime(TimePoint time) noexcept
{
    m_LastFrameTime = time;
    if (m_SkeletonProxyData != nullptr)
    {
        m_SkeletonProxyData->SetFrameTime(time);
    }
}

TargetData::TimePoint TargetData::GetLastFrameTime() const noexcept
{
    return m_SkeletonProxyData != nullptr ? m_SkeletonProxyData->GetLastFrameTime() : m_LastFrameTime;
}

TargetData::TimePoint TargetData::GetInitTimestamp() const noexcept
{
    return m_SkeletonProxyData != nullptr ? m_SkeletonProxyData->GetInitTimestamp() : m_InitTimestamp;
}
} // namespace EstimationSystem
} // namespace HubraLite
