#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HubraLite/InterHubra/Command/InterHubraCommands.h"
#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "HubraLite/InterHubra/RecordingBudget.h"
#include "SDKBase/Log.h"
#include "linux/Clock.h"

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
        _SetNextStep(new AsyncRPCCall(m_Connector, "StartInterHubraRecording", &arguments, &m_Response),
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
            std::lock_guard<std::mutex> lock(data.m_Mutex);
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
                        data.m_LastFrameID = std::max(data.m_LastFrameID, frame->m_FrameID);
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

// Threads: as the start.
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
            _SetNextStep(new AsyncRPCCall(m_Connector, "StopInterHubraRecording", &arguments, m_Response.get()),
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
            std::lock_guard<std::mutex> lock(m_Data.m_Mutex);
            // A new recording replaces one not yet handed out.
            m_Data.m_SyncedFrames.clear();
            m_Data.m_SyncedMissingFrames = 0;
            m_Data.m_SyncedEndMissing = false;
            wasRecording = m_Data.m_IsRecording;
            m_Data.m_IsRecording = false;
            m_Frames.swap(m_Data.m_RecordedFrames);
            // The service keeps a connection that is gone while it holds
            // recorded frames: these are still held, by this stop.
            m_Data.m_StopHoldsFrames = !m_Frames.empty();
            interrupted = m_Data.m_ConnectionInterrupted;
            offset = m_Data.m_TimeOffset;
            m_NotRecorded = m_Data.m_RecordingBudget.GetDropped();
        }
        // No stop call made: the connection was gone.
        const bool lost = interrupted || !m_StopCallMade;
        if (wasRecording && (lost || !answered))
        {
            // Whether the net device streamed frames after the last one
            // received, and until when, cannot be told: the recording's end
            // is unknown.
            m_EndUnknown = lost ? s_ConnectionEnded : s_StopNotAnswered;
        }
        if (answered && IsPlausibleCalendarTime(remoteStop))
        {
            // The net device recorded until then: frames after the newest
            // one held and before then are fetched.
            m_StopTime = ShiftToLocalClock(remoteStop, offset);
            m_HaveStopTime = true;
        }
        // Stable: frames with equal ids keep their order.
        m_Frames.sort([](const auto& a, const auto& b) { return a->m_FrameID < b->m_FrameID; });
        if (m_Frames.empty() || !answered || interrupted || m_NotRecorded > 0)
        {
            // Nothing is fetched: the frames missed stay missing.
            m_NotFetched |= lost ? s_ConnectionEnded : 0u;
            m_NotFetched |= !answered && !lost ? s_StopNotAnswered : 0u;
            m_NotFetched |= m_NotRecorded > 0 ? s_RecordingFull : 0u;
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
        uint32_t first = 0;
        uint32_t last = 0;
        {
            std::lock_guard<std::mutex> lock(m_Data.m_Mutex);
            first = m_Data.m_FirstFrameID;
            last = m_Data.m_LastFrameID;
        }
        m_Missing.clear();
        m_Cursor = 0;
        m_Bound = MissingFramesBound(m_Frames.size());
        if (last >= first)
        {
            auto held = m_Frames.begin();
            for (uint64_t id = first; id <= last; ++id)
            {
                while (held != m_Frames.end() && (*held)->m_FrameID < id)
                {
                    ++held;
                }
                if (held != m_Frames.end() && (*held)->m_FrameID == id)
                {
                    continue;
                }
                if (m_Missing.size() >= m_Bound)
                {
                    m_NotFetched |= s_CountBound;
                    m_Connector->PeerLog().Warn(m_Connector->PeerKey(), PeerLineKind(PeerLine::MissingFrame),
                                                "StartRequestMissingFrames",
                                                "More than {} frames are missing from a recording of {}; only the "
                                                "first {} are fetched",
                                                m_Bound, m_Frames.size(), m_Bound);
                    break;
                }
                m_Missing.push_back(static_cast<uint32_t>(id));
            }
        }
        // The frames after the last one received, when it is not younger
        // than the net device's stop: asked for one by one after the others,
        // until the net device has none. Time stamps count milliseconds: the
        // net device may have recorded more frames in the millisecond of the
        // last one received, up to its stop.
        const InterHubraStreamMessage& newest = *m_Frames.back();
        m_FetchEnd = m_HaveStopTime && newest.m_Timestamp <= m_StopTime && newest.m_FrameID != UINT32_MAX;
        m_NextEndFrame = newest.m_FrameID + (m_FetchEnd ? 1u : 0u);
        Log::Info("StartRequestMissingFrames", "Starting frame syncing, trying to fetch [{}] frames", m_Missing.size());
        m_FetchDeadline = Clock::SteadyNow() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(s_MissingFramesFetchSeconds));
        _SetNextStep(nullptr, [this] { return RequestMissingFrames(); });
        return StepResult::Continue;
    }

    StepResult RequestMissingFrames()
    {
        if (m_Cursor < m_Missing.size() && Clock::SteadyNow() < m_FetchDeadline)
        {
            return Fetch(m_Missing[m_Cursor++], false);
        }
        if (m_Cursor < m_Missing.size())
        {
            m_NotFetched |= s_TimeBound;
            m_Connector->PeerLog().Warn(m_Connector->PeerKey(), PeerLineKind(PeerLine::MissingFrame, 1),
                                        "RequestMissingFrames",
                                        "Frame syncing ended after {} s; {} of {} missing frames were not fetched",
                                        s_MissingFramesFetchSeconds, m_Missing.size() - m_Cursor, m_Missing.size());
        }
        Log::Info("RequestMissingFrames", "Requested {} frames", m_Cursor);
        if (m_FetchEnd)
        {
            _SetNextStep(nullptr, [this] { return RequestEndFrames(); });
            return StepResult::Continue;
        }
        _SetNextStep(nullptr, [this] { return Finish(); });
        return StepResult::Continue;
    }

    // The next frame after the newest one held, until the net device says it
    // has no more; what keeps the end from being fetched leaves it missing.
    StepResult RequestEndFrames()
    {
        if (!m_FetchEnd)
        {
            _SetNextStep(nullptr, [this] { return Finish(); });
            return StepResult::Continue;
        }
        uint32_t whyNot = 0;
        if ((m_NotFetched & s_TimeBound) != 0 || Clock::SteadyNow() >= m_FetchDeadline)
        {
            whyNot = s_TimeBound;
        }
        else if (m_Cursor + m_EndFetches >= m_Bound)
        {
            whyNot = s_CountBound;
        }
        if (whyNot != 0)
        {
            EndNotFetched(whyNot);
            _SetNextStep(nullptr, [this] { return Finish(); });
            return StepResult::Continue;
        }
        ++m_EndFetches;
        return Fetch(m_NextEndFrame, true);
    }

    StepResult Fetch(uint32_t id, bool end)
    {
        m_FetchingEnd = end;
        m_Response = std::make_unique<AsyncRPCCallResponse>();
        Brotocol::GetInterHubraRecordedFrame arguments(id);
        // No fetch outlives the fetching's own end.
        _SetNextStep(new AsyncRPCCall(m_Connector, "GetInterHubraRecordedFrame", &arguments, m_Response.get(), 0.0,
                                      m_FetchDeadline),
                     [this] { return WaitForRequestedFrame(); });
        return StepResult::Yield;
    }

    // The frames at the end are not all fetched, for that reason.
    void EndNotFetched(uint32_t why)
    {
        m_FetchEnd = false;
        m_EndMissing = true;
        m_EndNotFetched |= why;
    }

    StepResult WaitForRequestedFrame()
    {
        const AsyncRPCCallResult result = m_Response->GetResult();
        std::unique_ptr<BrotoMessage> answer = m_Response->GetResponse();
        m_Response.reset();
        Transport::PeerLogLimiter& log = m_Connector->PeerLog();
        const uint64_t peer = m_Connector->PeerKey();
        const auto next = [this] {
            if (m_FetchingEnd)
            {
                _SetNextStep(nullptr, [this] { return RequestEndFrames(); });
            }
            else
            {
                _SetNextStep(nullptr, [this] { return RequestMissingFrames(); });
            }
            return StepResult::Continue;
        };
        if (result != AsyncRPCCallResult::ResponseReceived)
        {
            if (m_FetchingEnd)
            {
                EndNotFetched(s_NotAnswered);
            }
            else
            {
                m_NotFetched |= s_NotAnswered;
            }
            // An answer that did not come in time has had its line.
            if (result != AsyncRPCCallResult::NoResponse)
            {
                log.Warn(peer, PeerLineKind(PeerLine::MissingFrame, 2), "WaitForRequestedFrame",
                         "Could not call get inter hubra recorded frame rpc function, assuming an error occurred.");
            }
            return next();
        }
        if (answer && answer->GetRegisteredType() == BrotoMessageType::InterHubraStream)
        {
            std::unique_ptr<InterHubraStreamMessage> frame(static_cast<InterHubraStreamMessage*>(answer.release()));
            frame->m_Timestamp = m_Connector->CheckPeerTime(frame->m_Timestamp);
            int64_t offset = 0;
            bool fits = false;
            {
                std::lock_guard<std::mutex> lock(m_Data.m_Mutex);
                offset = m_Data.m_TimeOffset;
                fits = m_Data.m_RecordingBudget.TryAdd(*frame);
            }
            if (!fits)
            {
                // The recording is full: the frames still missing stay missing.
                m_NotFetched |= s_RecordingFull;
                m_Cursor = m_Missing.size();
                if (m_FetchingEnd || m_FetchEnd)
                {
                    EndNotFetched(s_RecordingFull);
                }
                return next();
            }
            frame->m_Timestamp = ShiftToLocalClock(frame->m_Timestamp, offset);
            const uint32_t id = frame->m_FrameID;
            const auto after = std::find_if(m_Frames.begin(), m_Frames.end(),
                                            [id](const auto& held) { return held->m_FrameID > id; });
            m_Frames.insert(after, std::move(frame));
            if (m_FetchingEnd)
            {
                if (id == UINT32_MAX || id != m_NextEndFrame)
                {
                    // Past the highest id, or not the frame asked for: the
                    // end is taken as it is.
                    m_FetchEnd = false;
                }
                m_NextEndFrame = id + 1;
            }
            return next();
        }
        // The net device's refusal ("Frame missing!"): it no longer keeps
        // that frame, or, after the newest one held, it has none: the
        // recording ended there.
        const bool refused = answer && answer->GetRegisteredType() == BrotoMessageType::RPCError;
        if (m_FetchingEnd)
        {
            if (refused)
            {
                m_FetchEnd = false;
            }
            else
            {
                EndNotFetched(s_NotAnswered);
            }
            if (!refused)
            {
                log.Warn(peer, PeerLineKind(PeerLine::MissingFrame, 3), "WaitForRequestedFrame",
                         "Returned type is not interhubra stream message, assuming an error occurred.");
            }
            return next();
        }
        m_Refused += refused ? 1 : 0;
        m_NotFetched |= refused ? 0u : s_NotAnswered;
        log.Warn(peer, PeerLineKind(PeerLine::MissingFrame, 3), "WaitForRequestedFrame",
                 "Returned type is not interhubra stream message, assuming an error occurred.");
        return next();
    }

    StepResult Finish()
    {
        const size_t missed = MissingFromRange();
        ReportCut(missed);
        {
            std::lock_guard<std::mutex> lock(m_Data.m_Mutex);
            m_Data.m_ConnectionInterrupted = false;
            m_Data.m_SyncedFrames.clear();
            m_Data.m_SyncedFrames.swap(m_Frames);
            m_Data.m_StopHoldsFrames = false;
            m_Data.m_SyncedMissingFrames = m_NotRecorded + missed;
            m_Data.m_SyncedEndMissing = m_EndUnknown != 0 || m_EndMissing;
        }
        m_Command->Finish(CommandResult::Succeeded);
        return StepResult::Done;
    }

    // The ids from the first frame recorded to the highest one that the
    // sorted frames lack: frames the net device streamed that this client
    // missed and did not fetch.
    size_t MissingFromRange() const
    {
        uint32_t first = 0;
        uint32_t last = 0;
        {
            std::lock_guard<std::mutex> lock(m_Data.m_Mutex);
            first = m_Data.m_FirstFrameID;
            last = m_Data.m_LastFrameID;
        }
        if (m_Frames.empty() || first == 0 || last < first)
        {
            return 0;
        }
        uint64_t held = 0;
        const InterHubraStreamMessage* previous = nullptr;
        for (const auto& frame : m_Frames)
        {
            const uint32_t id = frame->m_FrameID;
            if (id >= first && id <= last && (previous == nullptr || previous->m_FrameID != id))
            {
                ++held;
                previous = frame.get();
            }
        }
        const uint64_t span = uint64_t{last} - first + 1;
        return static_cast<size_t>(span - std::min(held, span));
    }

    // The reasons of the bits set, in the line's order.
    static std::string Reasons(uint32_t bits)
    {
        std::string why;
        for (const NotFetchedReason& reason : s_NotFetchedReasons)
        {
            if ((bits & reason.bit) != 0)
            {
                why += (why.empty() ? "" : ", ") + std::string(reason.text);
            }
        }
        return why;
    }

    // One warning when the recording handed out lacks frames: how many, and
    // why (the client's limit, the net device's refusals, the fetching), and
    // when its end is unknown or missing.
    void ReportCut(size_t missed) const
    {
        if (m_NotRecorded == 0 && missed == 0 && m_EndUnknown == 0 && !m_EndMissing)
        {
            return;
        }
        std::string parts;
        const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : "; ") + part; };
        if (m_NotRecorded > 0)
        {
            size_t frames = 0;
            size_t bytes = 0;
            size_t maxBytes = 0;
            {
                std::lock_guard<std::mutex> lock(m_Data.m_Mutex);
                frames = m_Data.m_RecordingBudget.GetFrames();
                bytes = m_Data.m_RecordingBudget.GetBytes();
                maxBytes = m_Data.m_RecordingBudget.GetMaxBytes();
            }
            add(fmt::format("{} frames were not recorded once it held {} frames ({} bytes), as much as its limit "
                            "of {} MiB (\"clientRecordingLimitMiB\") keeps",
                            m_NotRecorded, frames, bytes,
                            static_cast<double>(maxBytes) / static_cast<double>(RecordingBudget::s_BytesPerMiB)));
        }
        const size_t refused = std::min(m_Refused, missed);
        if (refused > 0)
        {
            add(fmt::format("{} frames missed on the network were no longer kept by the net device (beyond its "
                            "\"netDeviceRecordingLimitMiB\", or not recorded there)",
                            refused));
        }
        if (missed > refused)
        {
            const std::string why = Reasons(m_NotFetched);
            add(fmt::format("{} frames missed on the network were not fetched ({})", missed - refused,
                            why.empty() ? "not asked for" : why));
        }
        const std::string newest =
            m_Frames.empty() ? std::string("it holds no frame")
                             : fmt::format("frames the net device streamed after frame {} may be missing",
                                           m_Frames.back()->m_FrameID);
        if (m_EndUnknown != 0)
        {
            add(fmt::format("its end is unknown ({}): {}",
                            m_EndUnknown == s_ConnectionEnded ? "the connection was lost during the recording"
                                                              : "the stop was not answered",
                            newest));
        }
        else if (m_EndMissing && !m_Frames.empty())
        {
            const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_StopTime.ToUTCTimePoint() - m_Frames.back()->m_Timestamp.ToUTCTimePoint());
            add(fmt::format("its end is missing: the frames of its last {} ms before the net device's stop, after "
                            "frame {}, were not fetched ({})",
                            gap.count(), m_Frames.back()->m_FrameID, Reasons(m_EndNotFetched)));
        }
        const size_t lacking = m_NotRecorded + missed;
        if (lacking > 0)
        {
            Log::Warn("StopRecording", "Client| The recording was cut: net device {}'s recording lacks {} frames: {}",
                      m_Data.m_NetDeviceID, lacking, parts);
        }
        else
        {
            Log::Warn("StopRecording", "Client| The recording was cut: net device {}'s recording: {}",
                      m_Data.m_NetDeviceID, parts);
        }
    }

    // Why frames missed were not fetched (m_NotFetched), and why the end of
    // a recording is unknown (m_EndUnknown) or missing (m_EndNotFetched).
    static constexpr uint32_t s_ConnectionEnded = 1;
    static constexpr uint32_t s_StopNotAnswered = 2;
    static constexpr uint32_t s_RecordingFull = 4;
    static constexpr uint32_t s_CountBound = 8;
    static constexpr uint32_t s_TimeBound = 16;
    static constexpr uint32_t s_NotAnswered = 32;
    struct NotFetchedReason
    {
        uint32_t bit;
        const char* text;
    };
    // The line's words for each, in the order it gives them.
    static constexpr NotFetchedReason s_NotFetchedReasons[] = {
        {s_ConnectionEnded, "the connection ended"},
        {s_StopNotAnswered, "the stop did not reach the net device"},
        {s_RecordingFull, "the recording was full"},
        {s_CountBound, "more were missing than a stop fetches"},
        {s_TimeBound, "the fetching's time ran out"},
        {s_NotAnswered, "fetches were not answered"},
    };

    std::shared_ptr<ICommand> m_Command;
    InterHubraConnector* m_Connector;
    ConnectorData& m_Data;
    bool m_StopCallMade = false;
    ConnectorData::FrameList m_Frames;
    std::vector<uint32_t> m_Missing;
    size_t m_Cursor = 0;
    // The most frames a stop fetches, missed ones and those at the end
    // together.
    size_t m_Bound = 0;
    // Frames the client's limit kept out during the recording; fetches the
    // net device refused; why frames missed were not fetched.
    size_t m_NotRecorded = 0;
    size_t m_Refused = 0;
    uint32_t m_NotFetched = 0;
    // The net device's stop on the local clock, when it answered one.
    Definitions::Timestamp m_StopTime;
    bool m_HaveStopTime = false;
    // The frames after the newest one held: still to be asked for, the next
    // id, how many were asked for, whether the current fetch is one of them.
    bool m_FetchEnd = false;
    uint32_t m_NextEndFrame = 0;
    size_t m_EndFetches = 0;
    bool m_FetchingEnd = false;
    // The end is unknown (why: s_ConnectionEnded or s_StopNotAnswered; 0:
    // known), or known to be missing (why not fetched).
    uint32_t m_EndUnknown = 0;
    bool m_EndMissing = false;
    uint32_t m_EndNotFetched = 0;
    // The fetching of missing frames ends by then, whatever is left.
    std::chrono::steady_clock::time_point m_FetchDeadline;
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
        bool last = false;
        bool cut = false;
        {
            std::lock_guard<std::mutex> lock(data.m_Mutex);
            if (data.m_IsRecording)
            {
                Log::Warn("Function", "Could not get synced frames during recording");
                m_Command->Finish(CommandResult::Failed);
                return StepResult::Done;
            }
            if (!data.m_SyncedFrames.empty())
            {
                frame = std::move(data.m_SyncedFrames.front());
                data.m_SyncedFrames.pop_front();
                last = data.m_SyncedFrames.empty();
                cut = data.m_SyncedMissingFrames > 0 || data.m_SyncedEndMissing;
            }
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
