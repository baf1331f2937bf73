/*
 * Drives one remote call as a chain of steps: the constructor sends it, Function starts the
 * waiting, and WaitForAcknowledgement leads to WaitForResponse. A step returns Repeat to be run
 * again, Continue to go to the step just set, or Done. The outcome lands in the
 * AsyncRPCCallResponse, and m_Waiting records whether the call id is still to be abandoned at the
 * caller. End and the destructor both test that flag, so an id is abandoned once. Time-outs are
 * looked at only when a step runs.
 */
#include "HubraLite/InterHubra/Command/AsyncRPCCall.h"

#include <algorithm>
#include <utility>

#include "SDKBase/Log.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Command
{
namespace Log = KalvoSDK::Log;
namespace Clock = KalvoSDK::PlatformSpecific::Clock;

namespace
{
// A year: far beyond any limit, and far within the clock's range.
constexpr double s_LongestTimeLimitSeconds = 365.0 * 24.0 * 3600.0;

// Seconds since a time point, on the engine's steady clock.
double SecondsSince(AsyncRPCCall::TimePoint since, AsyncRPCCall::TimePoint now)
{
    return std::chrono::duration<double>(now - since).count();
}

RPCTimeLimit Effective(RPCTimeLimit limit)
{
    // Not NaN, positive, and within what a time point can hold.
    if (!(limit.seconds > 0.0))
    {
        limit.seconds = RPCTimeLimit::s_DefaultSeconds;
    }
    // Caps at 31,536,000 s, so that infinity, which passes the test above, doesn't overflow the
    // cast to a clock duration in the constructor.
    limit.seconds = std::min(limit.seconds, s_LongestTimeLimitSeconds);
    return limit;
}
} // namespace

void IRPCCaller::ReportNoAnswer(const std::string& name, uint32_t callID, double seconds)
{
    Log::Warn("AsyncRPCCall", "The call '{}' (id {}) was acknowledged but not answered within {:.1f} s; it fails", name,
              callID, seconds);
}

void IRPCCaller::ReportTimeLimit(const std::string& name, uint32_t callID, const RPCTimeLimit& limit)
{
    if (limit.setting != nullptr)
    {
        Log::Warn("AsyncRPCCall",
                  "The call '{}' (id {}) was not answered within its time limit of {:.1f} s (\"{}\"), though the "
                  "remote still acknowledged it; it fails",
                  name, callID, limit.seconds, limit.setting);
        return;
    }
    Log::Warn("AsyncRPCCall",
              "The call '{}' (id {}) was not answered within its time limit of {:.1f} s, though the remote still "
              "acknowledged it; it fails",
              name, callID, limit.seconds);
}

std::unique_ptr<Brotocol::BrotoMessage> AsyncRPCCallResponse::GetResponse() const
{
    return m_Response ? m_Response->Clone() : nullptr;
}

// Members are initialised in their declared order, and m_TimeLimitEnd is worked out from
// m_StartTime and m_TimeLimit, so both must stay declared before it. The clock is read before
// sending, so the time spent in CallRPCFunction counts against the limits.
AsyncRPCCall::AsyncRPCCall(IRPCCaller* caller, const std::string& name, Brotocol::BrotoMessage* arguments,
                           AsyncRPCCallResponse* response, double responseTimeout, TimePoint latest,
                           RPCTimeLimit timeLimit)
    : m_Caller(caller),
      m_Name(name),
      m_StartTime(Clock::SteadyNow()),
      m_Latest(latest),
      m_TimeLimit(Effective(timeLimit)),
      m_TimeLimitEnd(m_StartTime + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                       std::chrono::duration<double>(m_TimeLimit.seconds))),
      m_AcknowledgementTimeout(caller != nullptr ? caller->GetAcknowledgementTimeout() : s_AcknowledgementTimeout),
      m_ResponseTimeout(responseTimeout > 0.0  ? responseTimeout
                        : caller != nullptr    ? caller->GetResponseTimeout()
                                               : IRPCCaller::s_DefaultResponseTimeout),
      m_Response(response)
{
    // Cleared before the call is tried, so a record used again doesn't show the result or answer
    // of an earlier call.
    if (m_Response != nullptr)
    {
        m_Response->SetResult(AsyncRPCCallResult::Pending);
        m_Response->SetResponse(nullptr);
    }
    bool made = false;
    if (m_Caller == nullptr || arguments == nullptr || m_Response == nullptr)
    {
        Log::Error("AsyncRPCCall", "The call '{}' needs a caller, its arguments and a response record", name);
    }
    else
    {
        made = m_Caller->CallRPCFunction(name, *arguments, m_CallID);
    }
    if (!made || m_CallID == 0)
    {
        if (made)
        {
            // Sent without a call id: nothing can ever be matched to it.
            Log::Error("AsyncRPCCall", "The call '{}' went out without a call id", name);
        }
        if (m_Response != nullptr)
        {
            m_Response->SetResult(AsyncRPCCallResult::CallNotMade);
        }
    }
    else
    {
        m_Waiting = true;
    }
    _SetNextStep(nullptr, [this] { return Function(); });
}

AsyncRPCCall::~AsyncRPCCall()
{
    // Still true only when the call is destroyed before End ran, so a finished call isn't
    // abandoned twice.
    if (m_Waiting && m_Caller != nullptr)
    {
        m_Caller->AbandonRPCCall(m_CallID);
    }
}

YieldInstruction::StepResult AsyncRPCCall::Function()
{
    // A call that was not sent ends on its first step; the constructor has already set
    // CallNotMade.
    if (!m_Waiting)
    {
        return StepResult::Done;
    }
    _SetNextStep(nullptr, [this] { return WaitForAcknowledgement(); });
    return StepResult::Continue;
}

YieldInstruction::StepResult AsyncRPCCall::WaitForAcknowledgement()
{
    const TimePoint now = Clock::SteadyNow();
    if (m_Caller->HasAcknowledgement(m_CallID))
    {
        // Taken from the caller here, so that WaitForResponse counts only a further
        // acknowledgement as new.
        m_Caller->GetAcknowledgement(m_CallID);
        m_AcknowledgedTime = now;
        _SetNextStep(nullptr, [this] { return WaitForResponse(); });
        return StepResult::Continue;
    }
    // Comes after the look for an acknowledgement, so one already there counts even past the
    // limit. The overall limits end this phase as NoAcknowledgement too, without a report.
    if (SecondsSince(m_StartTime, now) >= m_AcknowledgementTimeout || now >= m_Latest || now >= m_TimeLimitEnd)
    {
        End(AsyncRPCCallResult::NoAcknowledgement);
        return StepResult::Done;
    }
    return StepResult::Repeat;
}

YieldInstruction::StepResult AsyncRPCCall::WaitForResponse()
{
    // An answer already here wins over a time-out. It has to be taken before End abandons the id.
    if (m_Caller->HasResponse(m_CallID))
    {
        m_Response->SetResponse(m_Caller->GetResponse(m_CallID));
        End(AsyncRPCCallResult::ResponseReceived);
        return StepResult::Done;
    }
    const TimePoint now = Clock::SteadyNow();
    if (m_Caller->GetAcknowledgement(m_CallID))
    {
        // Acknowledged again: the remote still works on the call, and the
        // wait for its answer starts anew.
        m_AcknowledgedTime = now;
    }
    // With a response time-out of 10 s, an acknowledgement at 0 s and another seen at 8 s, the
    // wait runs out at 18 s instead of 10 s, unless m_Latest or the time limit comes first.
    const double waited = SecondsSince(m_AcknowledgedTime, now);
    const uint32_t callID = m_CallID;
    if (waited >= m_ResponseTimeout || now >= m_Latest)
    {
        End(AsyncRPCCallResult::NoResponse);
        m_Caller->ReportNoAnswer(m_Name, callID, waited);
        return StepResult::Done;
    }
    if (now >= m_TimeLimitEnd)
    {
        // The remote kept acknowledging the call, which alone would keep
        // it waiting for ever.
        End(AsyncRPCCallResult::NoResponse);
        m_Caller->ReportTimeLimit(m_Name, callID, m_TimeLimit);
        return StepResult::Done;
    }
    return StepResult::Repeat;
}

void AsyncRPCCall::End(AsyncRPCCallResult result)
{
    m_Response->SetResult(result);
    if (m_Waiting)
    {
        m_Waiting = false;
        // Taken or given up: anything still arriving for the id is dropped.
        m_Caller->AbandonRPCCall(m_CallID);
    }
}
} // namespace Command
} // namespace InterHubra
} // namespace HubraLite
