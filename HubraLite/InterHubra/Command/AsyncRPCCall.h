#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "HubraLite/Brotocol/BrotoMessage.h"
#include "HubraLite/Broroutine.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Command
{
// The most a remote call may take in all, from its sending to its answer,
// however often the remote acknowledges it again, and the setting that gives
// it (named in the line of a call it ends; none when no setting does). No
// positive number of seconds gives s_DefaultSeconds: every call has one.
struct RPCTimeLimit
{
    static constexpr double s_DefaultSeconds = 600.0;

    double seconds = 0.0;
    const char* setting = nullptr;
};

// What an asynchronous remote call needs of the peer that makes it: the
// client connector implements it over its acknowledgement and response
// tables (RPCCallTable). All of it is used on that peer's network thread.
class IRPCCaller
{
public:
    virtual ~IRPCCaller() = default;

    // Sends the named call with the arguments; true with a non-zero call id
    // in callID when it went out.
    virtual bool CallRPCFunction(const std::string& name, Brotocol::BrotoMessage& arguments, uint32_t& callID) = 0;
    virtual bool HasAcknowledgement(uint32_t callID) = 0;
    // Takes the acknowledgement of the call id.
    virtual bool GetAcknowledgement(uint32_t callID) = 0;
    virtual bool HasResponse(uint32_t callID) = 0;
    // Takes the answer of the call id (the caller owns it; null when none).
    virtual std::unique_ptr<Brotocol::BrotoMessage> GetResponse(uint32_t callID) = 0;
    // The call will not wait any longer: whatever still arrives for it is
    // dropped.
    virtual void AbandonRPCCall(uint32_t callID) = 0;
    // Seconds a call waits for its acknowledgement.
    virtual double GetAcknowledgementTimeout() const = 0;
    // Seconds an acknowledged call waits for its answer after its latest
    // acknowledgement.
    virtual double GetResponseTimeout() const { return s_DefaultResponseTimeout; }
    // The one line about an acknowledged call whose answer did not come in
    // time; a caller may hold back repeats of it.
    virtual void ReportNoAnswer(const std::string& name, uint32_t callID, double seconds);
    // The one line about a call the remote still acknowledged but did not
    // answer within the call's time limit.
    virtual void ReportTimeLimit(const std::string& name, uint32_t callID, const RPCTimeLimit& limit);

    static constexpr double s_DefaultResponseTimeout = 10.0;
};

enum class AsyncRPCCallResult : int
{
    Pending = 0,
    // The call could not be sent, or got no call id.
    CallNotMade = 1,
    // No acknowledgement within the acknowledgement time-out.
    NoAcknowledgement = 2,
    // The answer arrived and is held.
    ResponseReceived = 3,
    // Acknowledged, but no answer within the response time-out of the latest
    // acknowledgement, within the call's time limit, or before the call's
    // latest end; reported with one line through the caller.
    NoResponse = 4,
};

// The outcome of a remote call and its answer, read by the routine that made
// the call after the call has ended.
//
// Threads: used by one network thread only; no lock.
class AsyncRPCCallResponse
{
public:
    AsyncRPCCallResponse() = default;
    AsyncRPCCallResponse(const AsyncRPCCallResponse&) = delete;
    AsyncRPCCallResponse& operator=(const AsyncRPCCallResponse&) = delete;
    ~AsyncRPCCallResponse() = default;

    void SetResult(AsyncRPCCallResult result) { m_Result = result; }
    AsyncRPCCallResult GetResult() const { return m_Result; }
    // Takes the message, deleting the one held before.
    void SetResponse(std::unique_ptr<Brotocol::BrotoMessage> response) { m_Response = std::move(response); }
    // A new copy of the held message, or null; the caller owns it.
    std::unique_ptr<Brotocol::BrotoMessage> GetResponse() const;
    // The held message itself, without a copy (null when none).
    const Brotocol::BrotoMessage* PeekResponse() const { return m_Response.get(); }

private:
    AsyncRPCCallResult m_Result = AsyncRPCCallResult::Pending;
    std::unique_ptr<Brotocol::BrotoMessage> m_Response;
};

// One remote call as a broroutine step: sends the call at once, waits for
// the remote's acknowledgement (at most the caller's acknowledgement
// time-out, 5 s by default) and then for its answer (at most the response
// time-out from the latest acknowledgement, the caller's unless the call is
// given its own: a net device acknowledges a request again while it still
// works on it), never past its time limit from the sending (so a remote that
// acknowledges forever cannot keep it waiting) nor past the call's latest
// end when it has one, and leaves the outcome in the response record. Installed as the awaited
// instruction of the routine that owns the record, so the routine's next
// step runs once the call has ended. A call given up, or destroyed before its
// answer came (its command aborted), is abandoned at the caller.
//
// Threads: made and advanced on the caller's network thread; no lock.
class AsyncRPCCall : public YieldInstruction
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    static constexpr double s_AcknowledgementTimeout = 5.0;

    // The arguments are only read during construction; caller and record
    // must outlive the call. A response time-out of 0 or less takes the
    // caller's; `latest` ends the call by then whatever phase it is in; the
    // time limit ends it that long after the sending.
    AsyncRPCCall(IRPCCaller* caller, const std::string& name, Brotocol::BrotoMessage* arguments,
                 AsyncRPCCallResponse* response, double responseTimeout = 0.0, TimePoint latest = TimePoint::max(),
                 RPCTimeLimit timeLimit = RPCTimeLimit());
    ~AsyncRPCCall() override;

    uint32_t GetCallID() const { return m_CallID; }

private:
    StepResult Function();
    StepResult WaitForAcknowledgement();
    StepResult WaitForResponse();
    void End(AsyncRPCCallResult result);

    uint32_t m_CallID = 0;
    IRPCCaller* m_Caller;
    std::string m_Name;
    TimePoint m_StartTime;
    TimePoint m_AcknowledgedTime;
    TimePoint m_Latest;
    RPCTimeLimit m_TimeLimit;
    TimePoint m_TimeLimitEnd;
    double m_AcknowledgementTimeout;
    double m_ResponseTimeout;
    AsyncRPCCallResponse* m_Response;
    bool m_Waiting = false;
};
} // namespace Command
} // namespace InterHubra
} // namespace HubraLite
