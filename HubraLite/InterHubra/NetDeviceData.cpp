/*
 * Keeps streamed frames in one of two places, a bounded history or the running recording, with
 * m_IsRecording deciding which. Starting a recording moves the history into it, so a client also
 * gets the frames from just before the start. Stopping only clears the flag, which leaves the
 * recorded frames searchable.
 */
#include "HubraLite/InterHubra/NetDeviceData.h"

#include <utility>

#include "linux/Lock.h"


namespace HubraLite
{
namespace InterHubra
{
NetDeviceData::NetDeviceData(size_t maxRecordedBytes)
    : m_RecordingBudget("Server| ", "netDeviceRecordingLimitMiB", maxRecordedBytes)
{
}

// A separate load and store is enough because a single thread counts. A plain fetch_add would give
// 0 after 0xFFFFFFFF.
uint32_t NetDeviceData::NextFrameID()
{
    const uint32_t id = FrameIds::Next(m_LastFrameID.load(std::memory_order_relaxed));
    m_LastFrameID.store(id, std::memory_order_relaxed);
    return id;
}

void NetDeviceData::StoreFrame(std::unique_ptr<Frame> frame)
{
    if (frame == nullptr)
    {
        return;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    if (m_IsRecording)
    {
        // Set before the budget is asked, so a dropped frame counts too: if frame 50 no longer
        // fits, the mark is still 50.
        m_LastRecordingFrameID = frame->m_FrameID;
        if (m_RecordingBudget.TryAdd(*frame))
        {
            m_RecordedFrames.push_back(std::move(frame));
        }
        // Recorded frames never enter the history, so a recording started right after a stop
        // begins empty.
        return;
    }
    m_History.push_back(std::move(frame));
    // The 121st frame pushes out the oldest.
    if (m_History.size() > s_MaxHistorySize)
    {
        m_History.pop_front();
    }
}

bool NetDeviceData::StartRecordingLocked()
{
    const bool wasRecording = m_IsRecording;
    if (wasRecording)
    {
        // Concerns the old recording, so it comes before Reset.
        m_RecordingBudget.ReportDropped();
    }
    m_IsRecording = true;
    m_RecordingBudget.Reset();
    m_RecordedFrames.clear();
    m_RecordedFrames.reserve(m_History.size());
    // Read before the loop, which may move the last frame out and leave a null pointer at the
    // back.
    m_LastRecordingFrameID = m_History.empty() ? 0 : m_History.back()->m_FrameID;
    for (auto& frame : m_History)
    {
        if (m_RecordingBudget.TryAdd(*frame))
        {
            m_RecordedFrames.push_back(std::move(frame));
        }
    }
    // Removes the emptied pointers and releases the frames the budget refused.
    m_History.clear();
    return wasRecording;
}

bool NetDeviceData::StopRecordingLocked()
{
    const bool wasRecording = m_IsRecording;
    if (wasRecording)
    {
        m_RecordingBudget.ReportDropped();
    }
    m_IsRecording = false;
    return wasRecording;
}

// The pointer is good only while the lock is held, since the next start releases the frames.
const NetDeviceData::Frame* NetDeviceData::FindRecordedFrameLocked(uint32_t frameID) const
{
    for (const auto& frame : m_RecordedFrames)
    {
        if (frame->m_FrameID == frameID)
        {
            return frame.get();
        }
    }
    return nullptr;
}

size_t NetDeviceData::GetHistorySize()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_History.size();
}

size_t NetDeviceData::GetRecordedFrameCount()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_RecordedFrames.size();
}

size_t NetDeviceData::GetDroppedFrameCount()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_RecordingBudget.GetDropped();
}

void NetDeviceData::SetRecordingLimit(size_t maxBytes)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    m_RecordingBudget.SetMaxBytes(maxBytes);
}
} // namespace InterHubra
} // namespace HubraLite
