/*
 * Takes in the stream frames of one net device and converts between its clock and the local one. A
 * frame first gets a checked time stamp and the net id on its landscape, then is copied under the
 * connector data's lock into either the recording or the history, and last goes to the sink with
 * the lock released. The recording start computes the clock offset that is applied here to each
 * frame while recording; the stop later uses the first and last frame ids kept here to find missed
 * frames.
 */
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "HubraLite/InterHubra/FrameIds.h"
#include "HubraSdkLandscapeTypes.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

// The stream frames of a connection: checked, tagged with the net id, kept as
// history or recorded, handed to the sink; and the clock arithmetic that puts
// a recording's frames on the local clock.
namespace HubraLite
{
namespace InterHubra
{
namespace Clock = KalvoSDK::PlatformSpecific::Clock;
using Definitions::Timestamp;
using Definitions::TimestampInfo;

const char* const InterHubraConnector::s_DeviceLandscapeIDPrefix = "InterHubrasDevices_";

// Half the round trip is taken off the remote start, as the answer's travel time. With a local
// start at 1000 ms, a remote start at 5030 and a round trip of 60, remote becomes 5000, the offset
// 4000 and the recording start 1000. The offset is cut to whole milliseconds, so the recording
// start can differ from the local start by a fraction of one.
RecordingClockSync ComputeRecordingClockSync(Timestamp localStart, Timestamp remoteStart, double roundTripMs)
{
    using std::chrono::milliseconds;
    RecordingClockSync sync;
    sync.halfRoundTripMs = roundTripMs * 0.5;
    const auto remote = remoteStart.ToUTCTimePoint() - milliseconds(static_cast<int64_t>(sync.halfRoundTripMs));
    sync.differenceMs = std::chrono::duration<double, std::milli>(remote - localStart.ToUTCTimePoint()).count();
    sync.timeOffsetMs = static_cast<int64_t>(sync.differenceMs);
    const auto start = remote - milliseconds(sync.timeOffsetMs);
    sync.recordingStartTime = TimestampInfo(std::chrono::time_point_cast<std::chrono::system_clock::duration>(start))
                                  .ToTimestamp();
    return sync;
}

// A positive offset means that the remote clock is ahead: 5250 with an offset of 4000 becomes
// 1250.
Timestamp ShiftToLocalClock(Timestamp remote, int64_t timeOffsetMs)
{
    const auto moved = remote.ToUTCTimePoint() - std::chrono::milliseconds(timeOffsetMs);
    return TimestampInfo(std::chrono::time_point_cast<std::chrono::system_clock::duration>(moved)).ToTimestamp();
}

Timestamp InterHubraConnector::CheckPeerTime(Timestamp time)
{
    if (IsPlausibleCalendarTime(time))
    {
        // Every frame passes here: no clock is read for a good time stamp.
        return time;
    }
    // The name is passed as a callable, so it is looked up only if Checked asks for it.
    return m_PeerTimes.Checked(time, Clock::SteadyNow(), [this] { return m_ConnectorData->GetName(); });
}

bool InterHubraConnector::OnInterHubraStreamMessage(Brotocol::BrotoMessage* message, const Context&)
{
    if (message == nullptr || message->GetType() != Brotocol::BrotoMessageType::InterHubraStream)
    {
        return true;
    }
    auto* frame = static_cast<Brotocol::InterHubraStreamMessage*>(message);
    ConnectorData& data = *m_ConnectorData;
    const uint32_t netID = data.GetNetDeviceID();
    frame->m_Timestamp = CheckPeerTime(frame->m_Timestamp);

    if (frame->m_DeviceLandscape)
    {
        Definitions::DeviceLandscape& landscape = *frame->m_DeviceLandscape;
        // The net id keeps the landscapes of different net devices apart: id 7 gives
        // "InterHubrasDevices_7".
        landscape.SetID(s_DeviceLandscapeIDPrefix + std::to_string(netID));
        landscape.SetLastSeen(Clock::SystemNow());
        for (auto& glove : landscape.GetGloves())
        {
            if (glove.second)
            {
                glove.second->SetNetDeviceID(netID);
            }
        }
        for (auto& dongle : landscape.GetDongles())
        {
            if (dongle.second)
            {
                dongle.second->SetNetDeviceID(netID);
            }
        }
        LogLandscapeCuts(landscape);
    }

    {
        // Held over both the test and the storing, so a start or stop cannot switch m_IsRecording
        // between them and leave the frame in the wrong list.
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
        if (data.m_IsRecording)
        {
            // Must come before the comparison, as m_RecordingStartTime is on the local clock. The
            // frame itself is changed, so the sink sees local time during a recording and the net
            // device's time otherwise. History frames stay unshifted until a start shifts them.
            frame->m_Timestamp = ShiftToLocalClock(frame->m_Timestamp, data.m_TimeOffset);
            if (frame->m_Timestamp >= data.m_RecordingStartTime)
            {
                // A frame that the budget refuses is neither stored nor counted in the ids, but
                // still reaches the sink.
                if (data.m_RecordingBudget.TryAdd(*frame))
                {
                    data.m_RecordedFrames.push_back(std::make_unique<Brotocol::InterHubraStreamMessage>(*frame));
                    // An id of 0 stands for no frame recorded yet.
                    if (data.m_FirstFrameID == 0)
                    {
                        data.m_FirstFrameID = frame->m_FrameID;
                    }
                    data.m_LastFrameID = FrameIds::Later(data.m_LastFrameID, frame->m_FrameID);
                }
            }
        }
        else
        {
            data.m_History.Add(std::make_unique<Brotocol::InterHubraStreamMessage>(*frame));
        }
    }

    // Loaded once, so the pointer tested is the one called even if the sink is exchanged
    // meanwhile.
    if (IInterHubraStreamSink* sink = m_StreamSink.load(std::memory_order_acquire))
    {
        sink->OnInterHubraStreamMessage(netID, *frame);
    }
    return true;
}

// Only warns; the landscape goes on whole. The numbers 1 and 2 give the dongle and glove warnings
// separate line kinds.
void InterHubraConnector::LogLandscapeCuts(const Definitions::DeviceLandscape& landscape)
{
    static constexpr const char* kTag = "DeviceLandscapeToWrapper";
    const size_t dongles = landscape.GetDongles().size();
    if (dongles > HUBRASDK_MAX_DONGLES)
    {
        m_PeerLog.Warn(PeerKey(), PeerLineKind(PeerLine::LandscapeCut, 1), kTag,
                       "Dongle count of {} is greater than the max allowed of {}", dongles, HUBRASDK_MAX_DONGLES);
    }
    const size_t gloves = landscape.GetGloves().size();
    if (gloves > HUBRASDK_MAX_GLOVES)
    {
        m_PeerLog.Warn(PeerKey(), PeerLineKind(PeerLine::LandscapeCut, 2), kTag,
                       "Glove count of {} is greater than the max allowed of {}", gloves, HUBRASDK_MAX_GLOVES);
    }
}

bool InterHubraConnector::HasRecordedData() const
{
    const ConnectorData& data = *m_ConnectorData;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
    // m_StopHoldsFrames covers the time in which a stop has taken the recorded frames but not yet
    // put them into m_SyncedFrames; without it, both lists would look empty.
    return (data.m_IsRecording && !data.m_RecordedFrames.empty()) || data.m_StopHoldsFrames ||
           !data.m_SyncedFrames.empty();
}

void InterHubraConnector::ConnectionWasInterrupted()
{
    ConnectorData& data = *m_ConnectorData;
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
    // The stop reads this flag: it then fetches no missed frames and reports the recording's end
    // as unknown.
    if (data.m_IsRecording)
    {
        data.m_ConnectionInterrupted = true;
    }
}
} // namespace InterHubra
} // namespace HubraLite
