#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "HubraLite/Brotocol/BrotoMessages.h"
#include "HubraLite/Definitions/Timestamp.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
// The latest frames a connection received while no recording runs; a start
// takes those not before its start time into the recording. At most
// s_MaxFrames of them, and at most s_MaxBytes as a recording counts its
// frames (ApproximateFrameBytes), the newest one always kept: a net device
// sending the largest frames a receiver takes makes a connection hold at most
// s_MaxBytes and one such frame here, not 120 of them.
//
// Threads: no lock of its own; its owner's lock guards it (the connector
// data's).
class FrameHistory
{
public:
    using FrameList = std::list<std::unique_ptr<Brotocol::InterHubraStreamMessage>>;

    static constexpr size_t s_MaxFrames = 120;
    // Far above 120 frames of 16 gloves and a device landscape of 16 gloves
    // on 8 dongles (about 8 KB each).
    static constexpr size_t s_MaxBytes = 4 * RecordingBudget::s_BytesPerMiB;

    // Keeps the frame, dropping the oldest ones beyond the bounds.
    void Add(std::unique_ptr<Brotocol::InterHubraStreamMessage> frame)
    {
        m_Bytes += ApproximateFrameBytes(*frame);
        m_Frames.push_back(std::move(frame));
        while (m_Frames.size() > s_MaxFrames || (m_Bytes > s_MaxBytes && m_Frames.size() > 1))
        {
            m_Bytes -= std::min(m_Bytes, ApproximateFrameBytes(*m_Frames.front()));
            m_Frames.pop_front();
        }
    }
    // Hands over every frame, oldest first, and is empty then.
    FrameList TakeAll()
    {
        FrameList frames;
        frames.swap(m_Frames);
        m_Bytes = 0;
        return frames;
    }
    void Clear() { TakeAll(); }

    size_t size() const { return m_Frames.size(); }
    bool empty() const { return m_Frames.empty(); }
    const std::unique_ptr<Brotocol::InterHubraStreamMessage>& front() const { return m_Frames.front(); }
    const std::unique_ptr<Brotocol::InterHubraStreamMessage>& back() const { return m_Frames.back(); }
    // What the frames held take, as ApproximateFrameBytes counts.
    size_t GetBytes() const { return m_Bytes; }

private:
    FrameList m_Frames;
    size_t m_Bytes = 0;
};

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

    static constexpr int s_DefaultHistorySize = static_cast<int>(FrameHistory::s_MaxFrames);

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
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_Name;
    }
    void SetName(std::string name)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Name = std::move(name);
    }
    bool IsRecording() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_IsRecording;
    }
    size_t GetHistoryCount() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_History.size();
    }
    size_t GetSyncedFrameCount() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_SyncedFrames.size();
    }
    // Frames the net device streamed during the recording of the synced
    // frames that they lack (0: complete, as far as the client can tell).
    size_t GetSyncedMissingFrames() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_SyncedMissingFrames;
    }
    // Whether the synced frames may lack frames at their end: the stop was
    // not answered, the connection was lost during the recording, or the
    // frames after the newest one received until the net device's stop
    // could not all be fetched.
    bool GetSyncedEndMissing() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_SyncedEndMissing;
    }
    // Whether the frame ids of the synced frames ran backwards as they
    // arrived: handed out by id, they are not in the order they were
    // streamed, and frames they lack may go untold.
    bool GetSyncedIdsRanBackwards() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_SyncedIdsRanBackwards;
    }

    const uint32_t m_NetDeviceID;
    mutable KalvoSDK::Mutex m_Mutex;
    std::string m_Name;
    bool m_IsRecording = false;
    bool m_ConnectionInterrupted = false;
    FrameHistory m_History;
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
    // Their ids ran backwards (GetSyncedIdsRanBackwards).
    bool m_SyncedIdsRanBackwards = false;
    // Counts what the recording holds: the frames recorded and fetched.
    RecordingBudget m_RecordingBudget;
};
} // namespace InterHubra
} // namespace HubraLite
