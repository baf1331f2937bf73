#include "HubraLite/InterHubra/Command/AsyncRPCCall.h"

#include <utility>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Command
{
namespace Log = KalvoSDK::Log;

std::unique_ptr<Brotocol::BrotoMessage> AsyncRPCCallResponse::GetResponse() const
{
    return m_Response ? m_Response->Clone() : nullptr;
}

AsyncRPCCall::AsyncRPCCall(IRPCCaller* caller, const std::string& name, Brotocol::BrotoMessage* arguments,
                           AsyncRPCCallResponse* response)
    : m_Caller(caller),
      m_StartTime(std::chrono::steady_clock::now()),
      m_AcknowledgementTimeout(caller != nullptr ? caller->GetAcknowledgementTimeout() : s_AcknowledgementTimeout),
      m_Response(response)
{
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
    if (m_Waiting && m_Caller != nullptr)
    {
        m_Caller->AbandonRPCCall(m_CallID);
    }
}

YieldInstruction::StepResult AsyncRPCCall::Function()
{
    if (!m_Waiting)
    {
        return StepResult::Done;
    }
    _SetNextStep(nullptr, [this] { return WaitForAcknowledgement(); });
    return StepResult::Continue;
}

YieldInstruction::StepResult AsyncRPCCall::WaitForAcknowledgement()
{
    if (m_Caller->HasAcknowledgement(m_CallID))
    {
        m_Caller->GetAcknowledgement(m_CallID);
        _SetNextStep(nullptr, [this] { return WaitForResponse(); });
        return StepResult::Continue;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - m_StartTime;
    if (elapsed.count() >= m_AcknowledgementTimeout)
    {
        End(AsyncRPCCallResult::NoAcknowledgement);
        return StepResult::Done;
    }
    return StepResult::Repeat;
}

YieldInstruction::StepResult AsyncRPCCall::WaitForResponse()
{
    if (!m_Caller->HasResponse(m_CallID))
    {
        return StepResult::Repeat;
    }
    m_Response->SetResponse(m_Caller->GetResponse(m_CallID));
    End(AsyncRPCCallResult::ResponseReceived);
    return StepResult::Done;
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
