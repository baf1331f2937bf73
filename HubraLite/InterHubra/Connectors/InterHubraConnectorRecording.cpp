#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "HubraLite/InterHubra/Connectors/RecordingCut.h"
#include "HubraLite/InterHubra/Connectors/RecordingFetch.h"
#include "HubraLite/InterHubra/FrameIds.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"
#include "linux/Lock.h"

// The client side of a remote recording: the start (clock offset), the stop
// (sorting, fetching the frames missed) and handing out the synced frames.
namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;
using Brotocol::BrotoMessage;
using Brotocol::BrotoMessageType;
using Brotocol::InterHubraStreamMessage;
using Command::AsyncRPCCall;
using Command::AsyncRPCCallResponse;
using Command::AsyncRPCCallResult;

// Threads: the connector's network thread only; the connector data is read
// and written under its lock, never across a remote call.
class InterHubraConnector::StartRecordingRoutine : public YieldInstruction
{
public:
    StartRecordingRoutine(std::shared_ptr<ICommand> command, InterHubraConnector* connector)
        : m_Command(std::move(command)), m_Connector(connector)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    StepResult Function()
    {
        const Definitions::Timestamp localStart =
            static_cast<const Command::StartInterHubraRecording&>(*m_Command).GetTimestamp();
        if (!IsPlausibleCalendarTime(localStart))
        {
            // Its clock arithmetic would run out of range.
            Log::Error("StartRecording", "Client| The recording start time {:#x} is unset or no calendar time; the "
                                         "recording is not started",
                       localStart.GetTime());
            return Fail();
        }
        // A recording running already goes on untouched until the net
        // device has answered: a start that fails leaves it as it was.
        m_LocalStart = localStart;
        m_CallTime = Clock::SteadyNow();
        Brotocol::RPCVoid arguments;
        _SetNextStep(new AsyncRPCCall(m_Connector, "StartInterHubraRecording", &arguments, &m_Response, 0.0,
                                      AsyncRPCCall::TimePoint::max(),
                                      m_Connector->GetTimeLimit(RequestKind::Recording)),
                     [this] { return StartRecording(); });
        return StepResult::Yield;
    }

    StepResult StartRecording()
    {
        const auto now = Clock::SteadyNow();
        const AsyncRPCCallResult result = m_Response.GetResult();
        std::unique_ptr<BrotoMessage> answer = m_Response.GetResponse();
        m_Response.SetResponse(nullptr);
        Transport::PeerLogLimiter& log = m_Connector->PeerLog();
        const uint64_t peer = m_Connector->PeerKey();
        if (result != AsyncRPCCallResult::ResponseReceived)
        {
            // An answer that did not come in time has had its line.
            if (result != AsyncRPCCallResult::NoResponse)
            {
                log.Warn(peer, PeerLineKind(PeerLine::NoAcknowledgement, s_StartKind), "StartRecording",
                         "Could not call start recording rpc function, assuming an error occurred.");
            }
            return Fail();
        }
        if (!answer || answer->GetRegisteredType() != BrotoMessageType::ResultStartInterHubraRecording)
        {
            log.Warn(peer, PeerLineKind(PeerLine::WrongAnswer, s_StartKind), "StartRecording",
                     "Returned type is not result start inter hubra recording, assuming an error occurred.");
            return Fail();
        }
        Definitions::Timestamp remoteStart =
            static_cast<const Brotocol::ResultStartInterHubraRecording&>(*answer).m_Timestamp;
        if (!remoteStart.IsValid())
        {
            return Fail();
        }
        remoteStart = m_Connector->CheckPeerTime(remoteStart);

        ConnectorData& data = *m_Connector->m_ConnectorData;
        const Definitions::Timestamp localStart = m_LocalStart;
        const double roundTrip = std::chrono::duration<double, std::milli>(now - m_CallTime).count();
        const RecordingClockSync sync = ComputeRecordingClockSync(localStart, remoteStart, roundTrip);
        Log::Info("StartRecording", "Roundtrip took: {} ms, going to use {} ms as an offset",
                  2.0 * sync.halfRoundTripMs, sync.halfRoundTripMs);
        Log::Warn("StartRecording", "Time difference between machines is {}ms", sync.differenceMs);
        Log::Warn("StartRecording", "After all time offsets are applied the difference in time is: {}ms",
                  std::chrono::duration_cast<std::chrono::milliseconds>(sync.recordingStartTime.ToUTCTimePoint() -
                                                                        localStart.ToUTCTimePoint())
                      .count());

        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
            // A start during a recording starts it anew, as the net device
            // does with its own: the frames held from before the new start
            // go, those from it on stay (they are the new recording's first
            // ones), and the one limit counts again from nothing.
            const bool restart = data.m_IsRecording;
            ConnectorData::FrameList candidates;
            int64_t shift = sync.timeOffsetMs;
            if (restart)
            {
                // Already on the local clock by the old offset.
                candidates.swap(data.m_RecordedFrames);
                shift = sync.timeOffsetMs - data.m_TimeOffset;
            }
            else
            {
                candidates = data.m_History.TakeAll();
            }
            data.m_History.Clear();
            data.m_RecordedFrames.clear();
            data.m_LocalStartTime = localStart;
            data.m_TimeOffset = sync.timeOffsetMs;
            data.m_RecordingStartTime = sync.recordingStartTime;
            data.m_ConnectionInterrupted = false;
            data.m_FirstFrameID = 0;
            data.m_LastFrameID = 0;
            data.m_IsRecording = true;
            data.m_RecordingBudget.Reset();
            for (auto& frame : candidates)
            {
                frame->m_Timestamp = ShiftToLocalClock(frame->m_Timestamp, shift);
                if (frame->m_Timestamp >= data.m_RecordingStartTime && data.m_RecordingBudget.TryAdd(*frame))
                {
                    if (restart)
                    {
                        // Frames that came as recorded frames: the stop
                        // fetches the ones missed between them.
                        data.m_LastFrameID = FrameIds::Later(data.m_LastFrameID, frame->m_FrameID);
                    }
                    data.m_RecordedFrames.push_back(std::move(frame));
                }
            }
            if (!data.m_RecordedFrames.empty())
            {
                data.m_FirstFrameID = data.m_RecordedFrames.front()->m_FrameID;
            }
        }
        m_Connector->SetConnectionTimeout(s_RecordingTimeout);
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    StepResult Fail()
    {
        m_Command->Finish(CommandResult::Failed);
        return StepResult::Done;
    }

    static constexpr uint32_t s_StartKind = 1;

    std::shared_ptr<ICommand> m_Command;
    InterHubraConnector* m_Connector;
    Definitions::Timestamp m_LocalStart;
    std::chrono::steady_clock::time_point m_CallTime;
    AsyncRPCCallResponse m_Response;
};

// The stop: ends the recording at the net device, takes its frames, fetches
// what the parts say is missing (MissedFrames between the first and the last
// frame, RecordingEnd after the newest) within one count and one time, and
// hands the frames over with the cut line (RecordingCut) when they lack any.
//
// Threads: as the start. Its parts hold no lock of their own: they are its
// alone.
class InterHubraConnector::StopRecordingRoutine : public YieldInstruction
{
public:
    StopRecordingRoutine(std::shared_ptr<ICommand> command, InterHubraConnector* connector)
        : m_Command(std::move(command)), m_Connector(connector), m_Data(*connector->m_ConnectorData)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    StepResult Function()
    {
        m_Response = std::make_unique<AsyncRPCCallResponse>();
        if (m_Connector->IsConnected() && !m_Connector->IsTimedOut())
        {
            m_StopCallMade = true;
            Brotocol::RPCVoid arguments;
            _SetNextStep(new AsyncRPCCall(m_Connector, "StopInterHubraRecording", &arguments, m_Response.get(), 0.0,
                                          AsyncRPCCall::TimePoint::max(),
                                          m_Connector->GetTimeLimit(RequestKind::Recording)),
                         [this] { return EndRecording(); });
            return StepResult::Yield;
        }
        m_StopCallMade = false;
        _SetNextStep(nullptr, [this] { return EndRecording(); });
        return StepResult::Continue;
    }

    StepResult EndRecording()
    {
        bool answered = false;
        Definitions::Timestamp remoteStop;
        if (m_StopCallMade)
        {
            const std::unique_ptr<BrotoMessage> answer = m_Response->GetResponse();
            answered = m_Response->GetResult() == AsyncRPCCallResult::ResponseReceived && answer &&
                       answer->GetRegisteredType() == BrotoMessageType::ResultStopInterHubraRecording;
            if (answered)
            {
                remoteStop = static_cast<const Brotocol::ResultStopInterHubraRecording&>(*answer).m_Timestamp;
            }
        }
        m_Response.reset();
        m_Connector->SetConnectionTimeout(m_Connector->GetOptions().transport.connectionTimeoutMs);

        bool interrupted = false;
        bool wasRecording = false;
        int64_t offset = 0;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Data.m_Mutex);
            // A new recording replaces one not yet handed out.
            m_Data.m_SyncedFrames.clear();
            m_Data.m_SyncedMissingFrames = 0;
            m_Data.m_SyncedEndMissing = false;
            m_Data.m_SyncedIdsRanBackwards = false;
            wasRecording = m_Data.m_IsRecording;
            m_Data.m_IsRecording = false;
            m_Frames.swap(m_Data.m_RecordedFrames);
            // The service keeps a connection that is gone while it holds
            // recorded frames: these are still held, by this stop.
            m_Data.m_StopHoldsFrames = !m_Frames.empty();
            interrupted = m_Data.m_ConnectionInterrupted;
            offset = m_Data.m_TimeOffset;
            m_NotRecorded = m_Data.m_RecordingBudget.GetDropped();
            m_FirstID = m_Data.m_FirstFrameID;
            m_LastID = m_Data.m_LastFrameID;
        }
        // No stop call made: the connection was gone.
        const bool lost = interrupted || !m_StopCallMade;
        if (wasRecording && (lost || !answered))
        {
            // Whether the net device streamed frames after the last one
            // received, and until when, cannot be told.
            m_End.SetUnknown(lost ? CutReason::ConnectionEnded : CutReason::StopNotAnswered);
        }
        if (answered && IsPlausibleCalendarTime(remoteStop))
        {
            // The net device recorded until then.
            m_End.SetStopTime(ShiftToLocalClock(remoteStop, offset));
        }
        // The frames as they arrived: a net device streams its ids in order
        // (the transport drops a frame that arrives after a later one), so one
        // whose id comes before that of a frame that arrived earlier means ids
        // that ran backwards (a net device numbering anew, or one whose ids do
        // not follow its streaming). Sorted by id such frames are not in the
        // order they were streamed, and frames missed among them cannot be
        // told: the recording says it was cut.
        const auto backwards = std::adjacent_find(m_Frames.begin(), m_Frames.end(), [](const auto& a, const auto& b) {
            return FrameIds::Before(b->m_FrameID, a->m_FrameID);
        });
        if (backwards != m_Frames.end())
        {
            m_Backwards.ran = true;
            m_Backwards.after = (*backwards)->m_FrameID;
            m_Backwards.id = (*std::next(backwards))->m_FrameID;
        }
        // In the order the ids were given, across their wrap, seen from the
        // first one. Stable: frames with equal ids keep their order.
        m_Frames.sort([this](const auto& a, const auto& b) {
            return FrameIds::From(m_FirstID, a->m_FrameID) < FrameIds::From(m_FirstID, b->m_FrameID);
        });
        if (m_Frames.empty() || !answered || interrupted || m_NotRecorded > 0)
        {
            // Nothing is fetched: the frames missed stay missing.
            m_Missed.NotFetched(lost ? CutReason::ConnectionEnded : 0u);
            m_Missed.NotFetched(!answered && !lost ? CutReason::StopNotAnswered : 0u);
            m_Missed.NotFetched(m_NotRecorded > 0 ? CutReason::RecordingFull : 0u);
            _SetNextStep(nullptr, [this] { return Finish(); });
        }
        else
        {
            _SetNextStep(nullptr, [this] { return StartRequestMissingFrames(); });
        }
        return StepResult::Continue;
    }

    StepResult StartRequestMissingFrames()
    {
        m_Bound = MissingFramesBound(m_Frames.size());
        if (!m_Missed.Plan(m_Frames, m_FirstID, m_LastID, m_Bound))
        {
            m_Connector->PeerLog().Warn(m_Connector->PeerKey(), PeerLineKind(PeerLine::MissingFrame),
                                        "StartRequestMissingFrames",
                                        "More than {} frames are missing from a recording of {}; only the first {} "
                                        "are fetched",
                                        m_Bound, m_Frames.size(), m_Bound);
        }
        // The frames after the newest one are asked for after the others.
        m_End.Plan(*m_Frames.back());
        Log::Info("StartRequestMissingFrames", "Starting frame syncing, trying to fetch [{}] frames", m_Missed.Count());
        m_FetchDeadline = Clock::SteadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(s_MissingFramesFetchSeconds));
        _SetNextStep(nullptr, [this] { return RequestMissingFrames(); });
        return StepResult::Continue;
    }

    StepResult RequestMissingFrames()
    {
        if (m_Missed.HasNext() && Clock::SteadyNow() < m_FetchDeadline)
        {
            return Fetch(m_Missed.TakeNext(), false);
        }
        if (m_Missed.HasNext())
        {
            m_Missed.NotFetched(CutReason::TimeBound);
            m_Connector->PeerLog().Warn(m_Connector->PeerKey(), PeerLineKind(PeerLine::MissingFrame, 1),
                                        "RequestMissingFrames",
                                        "Frame syncing ended after {} s; {} of {} missing frames were not fetched",
                                        s_MissingFramesFetchSeconds, m_Missed.Left(), m_Missed.Count());
        }
        Log::Info("RequestMissingFrames", "Requested {} frames", m_Missed.Asked());
        _SetNextStep(nullptr, [this] { return RequestEndFrames(); });
        return StepResult::Continue;
    }

    // The next frame after the newest one held, until the net device says it
    // has no more, within the fetching's time and count.
    StepResult RequestEndFrames()
    {
        if (!m_End.Wanted())
        {
            _SetNextStep(nullptr, [this] { return Finish(); });
            return StepResult::Continue;
        }
        uint32_t whyNot = 0;
        if ((m_Missed.GetNotFetched() & CutReason::TimeBound) != 0 || Clock::SteadyNow() >= m_FetchDeadline)
        {
            whyNot = CutReason::TimeBound;
        }
        else if (m_Missed.Asked() + m_End.GetAsked() >= m_Bound)
        {
            whyNot = CutReason::CountBound;
        }
        if (whyNot != 0)
        {
            m_End.NotFetched(whyNot);
            _SetNextStep(nullptr, [this] { return Finish(); });
            return StepResult::Continue;
        }
        m_End.Asked();
        return Fetch(m_End.NextID(), true);
    }

    StepResult Fetch(uint32_t id, bool end)
    {
        m_FetchingEnd = end;
        m_AskedID = id;
        m_Response = std::make_unique<AsyncRPCCallResponse>();
        Brotocol::GetInterHubraRecordedFrame arguments(id);
        // No fetch outlives the fetching's own end.
        _SetNextStep(new AsyncRPCCall(m_Connector, "GetInterHubraRecordedFrame", &arguments, m_Response.get(), 0.0,
                                      m_FetchDeadline, m_Connector->GetTimeLimit(RequestKind::Recording)),
                     [this] { return WaitForRequestedFrame(); });
        return StepResult::Yield;
    }

    // The fetch brought no frame, for that reason.
    void NotFetched(uint32_t why)
    {
        if (m_FetchingEnd)
        {
            m_End.NotFetched(why);
        }
        else
        {
            m_Missed.NotFetched(why);
        }
    }

    StepResult WaitForRequestedFrame()
    {
        const AsyncRPCCallResult result = m_Response->GetResult();
        std::unique_ptr<BrotoMessage> answer = m_Response->GetResponse();
        m_Response.reset();
        Transport::PeerLogLimiter& log = m_Connector->PeerLog();
        const uint64_t peer = m_Connector->PeerKey();
        _SetNextStep(nullptr, [this] { return m_FetchingEnd ? RequestEndFrames() : RequestMissingFrames(); });
        if (result != AsyncRPCCallResult::ResponseReceived)
        {
            NotFetched(CutReason::NotAnswered);
            // An answer that did not come in time has had its line.
            if (result != AsyncRPCCallResult::NoResponse)
            {
                log.Warn(peer, PeerLineKind(PeerLine::MissingFrame, 2), "WaitForRequestedFrame",
                         "Could not call get inter hubra recorded frame rpc function, assuming an error occurred.");
            }
            return StepResult::Continue;
        }
        if (answer && answer->GetRegisteredType() == BrotoMessageType::InterHubraStream)
        {
            std::unique_ptr<InterHubraStreamMessage> frame(static_cast<InterHubraStreamMessage*>(answer.release()));
            if (frame->m_FrameID != m_AskedID)
            {
                // Not the frame asked for (one from before the start, or
                // after the stop, or again one held): it is not taken, and
                // the fetch counts as not answered.
                NotFetched(CutReason::NotAnswered);
                log.Warn(peer, PeerLineKind(PeerLine::MissingFrame, 4), "WaitForRequestedFrame",
                         "The net device answered the fetch of frame {} with frame {}; the frame is not taken",
                         m_AskedID, frame->m_FrameID);
                return StepResult::Continue;
            }
            Keep(std::move(frame));
            return StepResult::Continue;
        }
        // The net device's refusal ("Frame missing!"): it no longer keeps
        // that frame, or, after the newest one held, it has none: the
        // recording ended there.
        const bool refused = answer && answer->GetRegisteredType() == BrotoMessageType::RPCError;
        if (m_FetchingEnd && refused)
        {
            m_End.Refused();
            return StepResult::Continue;
        }
        if (refused)
        {
            m_Missed.Refused();
        }
        else
        {
            NotFetched(CutReason::NotAnswered);
        }
        log.Warn(peer, PeerLineKind(PeerLine::MissingFrame, 3), "WaitForRequestedFrame",
                 "Returned type is not interhubra stream message, assuming an error occurred.");
        return StepResult::Continue;
    }

    // A fetched frame of the id asked for: into its place in the recording,
    // as far as the recording's limit leaves room.
    void Keep(std::unique_ptr<InterHubraStreamMessage> frame)
    {
        frame->m_Timestamp = m_Connector->CheckPeerTime(frame->m_Timestamp);
        int64_t offset = 0;
        bool fits = false;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Data.m_Mutex);
            offset = m_Data.m_TimeOffset;
            fits = m_Data.m_RecordingBudget.TryAdd(*frame);
        }
        if (!fits)
        {
            // The recording is full: the frames still missing stay missing.
            m_Missed.GiveUp(CutReason::RecordingFull);
            if (m_FetchingEnd || m_End.Wanted())
            {
                m_End.NotFetched(CutReason::RecordingFull);
            }
            return;
        }
        frame->m_Timestamp = ShiftToLocalClock(frame->m_Timestamp, offset);
        const int64_t at = FrameIds::From(m_FirstID, frame->m_FrameID);
        const uint32_t id = frame->m_FrameID;
        const auto after = std::find_if(m_Frames.begin(), m_Frames.end(), [this, at](const auto& held) {
            return FrameIds::From(m_FirstID, held->m_FrameID) > at;
        });
        m_Frames.insert(after, std::move(frame));
        if (m_FetchingEnd)
        {
            m_End.Fetched(id);
        }
    }

    StepResult Finish()
    {
        const RecordingCut cut = Cut();
        cut.Report(m_Data.m_NetDeviceID);
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Data.m_Mutex);
            m_Data.m_ConnectionInterrupted = false;
            m_Data.m_SyncedFrames.clear();
            m_Data.m_SyncedFrames.swap(m_Frames);
            m_Data.m_StopHoldsFrames = false;
            m_Data.m_SyncedMissingFrames = cut.Lacking();
            m_Data.m_SyncedEndMissing = cut.endUnknown != 0 || cut.endMissing;
            m_Data.m_SyncedIdsRanBackwards = cut.idsRanBackwards;
        }
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    // What the recording to be handed out lacks.
    RecordingCut Cut() const
    {
        RecordingCut cut;
        Definitions::Timestamp localStart;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Data.m_Mutex);
            localStart = m_Data.m_LocalStartTime;
            cut.heldFrames = m_Data.m_RecordingBudget.GetFrames();
            cut.heldBytes = m_Data.m_RecordingBudget.GetBytes();
            cut.maxBytes = m_Data.m_RecordingBudget.GetMaxBytes();
            cut.mostFrames = m_Data.m_RecordingBudget.GetMostFrames();
        }
        cut.notRecorded = m_NotRecorded;
        cut.missed = MissedFrames::Uncovered(m_Frames, m_FirstID, m_LastID);
        cut.refused = m_Missed.GetRefused();
        cut.notFetched = m_Missed.GetNotFetched();
        cut.holdsFrames = !m_Frames.empty();
        cut.endUnknown = m_End.GetUnknown();
        cut.endMissing = m_End.IsMissing();
        cut.endNotFetched = m_End.GetNotFetched();
        cut.idsRanBackwards = m_Backwards.ran;
        cut.backwardsAfterID = m_Backwards.after;
        cut.backwardsID = m_Backwards.id;
        if (cut.holdsFrames)
        {
            const InterHubraStreamMessage& newest = *m_Frames.back();
            cut.newestFrameID = newest.m_FrameID;
            if (cut.endMissing && IsPlausibleCalendarTime(newest.m_Timestamp))
            {
                // Only a stop answered with a calendar time is fetched up to.
                cut.endGapMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   m_End.GetStopTime().ToUTCTimePoint() - newest.m_Timestamp.ToUTCTimePoint())
                                   .count();
            }
        }
        if (IsPlausibleCalendarTime(localStart))
        {
            // The end's frames lie within the recording, which has not lasted
            // longer than the local clock has run since its start.
            cut.mostMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::SystemNow() -
                                                                               localStart.ToUTCTimePoint())
                             .count();
        }
        return cut;
    }

    std::shared_ptr<ICommand> m_Command;
    InterHubraConnector* m_Connector;
    ConnectorData& m_Data;
    bool m_StopCallMade = false;
    // The recording's frames, sorted by id once taken.
    ConnectorData::FrameList m_Frames;
    // Frames the client's limit kept out during the recording.
    size_t m_NotRecorded = 0;
    // The recording's first id and the latest id of the frames recorded as
    // they arrived (0: none), taken at the stop.
    uint32_t m_FirstID = 0;
    uint32_t m_LastID = 0;
    MissedFrames m_Missed;
    RecordingEnd m_End;
    // Whether the ids ran backwards: the first frame that arrived after one
    // with a later id.
    struct
    {
        bool ran = false;
        uint32_t after = 0;
        uint32_t id = 0;
    } m_Backwards;
    // The most frames a stop fetches, missed ones and those at the end
    // together; the fetching ends by the deadline, whatever is left.
    size_t m_Bound = 0;
    std::chrono::steady_clock::time_point m_FetchDeadline;
    // The current fetch: the id asked for, and whether it is one of the end.
    uint32_t m_AskedID = 0;
    bool m_FetchingEnd = false;
    std::unique_ptr<AsyncRPCCallResponse> m_Response;
};

// Threads: as the start.
class InterHubraConnector::NextRecordingFrameRoutine : public YieldInstruction
{
public:
    NextRecordingFrameRoutine(std::shared_ptr<ICommand> command, InterHubraConnector* connector)
        : m_Command(std::move(command)), m_Connector(connector)
    {
        _SetNextStep(nullptr, [this] { return Function(); });
    }

private:
    StepResult Function()
    {
        ConnectorData& data = *m_Connector->m_ConnectorData;
        auto& command = static_cast<Command::GetNextInterHubraRecordingFrame&>(*m_Command);
        std::unique_ptr<InterHubraStreamMessage> frame;
        bool recording = false;
        bool last = false;
        bool cut = false;
        {
            KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(data.m_Mutex);
            recording = data.m_IsRecording;
            if (!recording && !data.m_SyncedFrames.empty())
            {
                frame = std::move(data.m_SyncedFrames.front());
                data.m_SyncedFrames.pop_front();
                last = data.m_SyncedFrames.empty();
                cut = data.m_SyncedMissingFrames > 0 || data.m_SyncedEndMissing || data.m_SyncedIdsRanBackwards;
            }
        }
        if (recording)
        {
            Log::Warn("Function", "Could not get synced frames during recording");
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        if (!frame)
        {
            Log::Warn("Function", "No synced frames left to get");
            m_Command->Finish(CommandResult::Failed);
            return StepResult::Done;
        }
        command.SetFrameData(std::move(frame));
        command.SetIsLastFrame(last);
        command.SetRecordingWasCut(cut);
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    std::shared_ptr<ICommand> m_Command;
    InterHubraConnector* m_Connector;
};

void InterHubraConnector::RegisterRecordingCommands()
{
    const auto add = [this](uint32_t typeID, auto make) {
        RegisterCommandFactory(typeID, RoutineFactoryFor(typeID, make));
    };
    add(Command::StartInterHubraRecording::StaticTypeID(),
        [](const std::shared_ptr<ICommand>& command, InterHubraConnector* connector) -> YieldInstruction* {
            return new StartRecordingRoutine(command, connector);
        });
    add(Command::StopInterHubraRecording::StaticTypeID(),
        [](const std::shared_ptr<ICommand>& command, InterHubraConnector* connector) -> YieldInstruction* {
            return new StopRecordingRoutine(command, connector);
        });
    add(Command::GetNextInterHubraRecordingFrame::StaticTypeID(),
        [](const std::shared_ptr<ICommand>& command, InterHubraConnector* connector) -> YieldInstruction* {
            return new NextRecordingFrameRoutine(command, connector);
        });
}
} // namespace InterHubra
} // namespace HubraLite
