#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/InterHubra/RecordingBudget.h"

namespace HubraLite
{
namespace InterHubra
{
// The per-connection record of a connection connector: the net id the
// service gave it, the net device's host name, the remote recording state
// and the frame lists (history while idle, recorded frames while recording,
// synced frames once a recording has ended). Owns every frame in its lists.
//
// Threads: the net id is fixed at construction. m_Mutex guards everything
// else; the connector's network thread files frames and runs the recording
// routines, the service thread reads the name, the recording state and
// whether frames are held. The fields are public for the connector's
// routines, which take the lock themselves; nobody else touches them
// without it.
class ConnectorData
{
public:
    using FrameList = std::list<std::unique_ptr<Brotocol::InterHubraStreamMessage>>;

    static constexpr int s_DefaultHistorySize = 120;

    // maxRecordedBytes: the memory one recording may take (m_RecordingBudget).
    explicit ConnectorData(uint32_t netDeviceID, size_t maxRecordedBytes = RecordingBudget::s_DefaultMaxBytes)
        : m_NetDeviceID(netDeviceID), m_RecordingBudget("Client| ", "clientRecordingLimitMiB", maxRecordedBytes)
    {
    }
    ConnectorData(const ConnectorData&) = delete;
    ConnectorData& operator=(const ConnectorData&) = delete;

    uint32_t GetNetDeviceID() const { return m_NetDeviceID; }
    std::string GetName() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Name;
    }
    void SetName(std::string name)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Name = std::move(name);
    }
    bool IsRecording() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_IsRecording;
    }
    size_t GetHistoryCount() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_History.size();
    }
    size_t GetSyncedFrameCount() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SyncedFrames.size();
    }
    // Frames the net device streamed during the recording of the synced
    // frames that they lack (0: complete, as far as the client can tell).
    size_t GetSyncedMissingFrames() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SyncedMissingFrames;
    }
    // Whether the synced frames may lack frames at their end: the stop was
    // not answered, the connection was lost during the recording, or the
    // frames after the newest one received until the net device's stop
    // could not all be fetched.
    bool GetSyncedEndMissing() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_SyncedEndMissing;
    }

    const uint32_t m_NetDeviceID;
    mutable std::mutex m_Mutex;
    std::string m_Name;
    bool m_IsRecording = false;
    bool m_ConnectionInterrupted = false;
    int m_HistorySize = s_DefaultHistorySize;
    FrameList m_History;
    Definitions::Timestamp m_LocalStartTime;
    Definitions::Timestamp m_RecordingStartTime;
    int64_t m_TimeOffset = 0;
    uint32_t m_FirstFrameID = 0;
    uint32_t m_LastFrameID = 0;
    FrameList m_RecordedFrames;
    // A stop holds the recording's frames (sorting them, fetching the ones
    // missed) between taking them from m_RecordedFrames and handing them to
    // m_SyncedFrames.
    bool m_StopHoldsFrames = false;
    FrameList m_SyncedFrames;
    // Frames m_SyncedFrames lack: those the client's limit kept out, and
    // those missed on the network between the first and the last frame
    // recorded that could not be fetched.
    size_t m_SyncedMissingFrames = 0;
    // Their end is unknown or missing (GetSyncedEndMissing).
    bool m_SyncedEndMissing = false;
    // Counts what the recording holds: the frames recorded and fetched.
    RecordingBudget m_RecordingBudget;
};
} // namespace InterHubra
} // namespace HubraLite
