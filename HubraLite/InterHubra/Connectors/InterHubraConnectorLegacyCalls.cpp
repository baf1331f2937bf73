#include <atomic>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"
#include "linux/PlatformThread.h"

// The remote calls of net devices older than 3.1.0, which acknowledge
// nothing: each is a blocking call on a short-lived thread of its own, whose
// answer is filed in the call table like any other.
namespace HubraLite
{
namespace InterHubra
{
bool InterHubraConnector::StartLegacyCall(const std::string& name, uint32_t callID, std::vector<uint8_t> bytes)
{
    KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_LegacyMutex);
    if (m_LegacyClosed)
    {
        return false;
    }
    // Call threads that have ended are joined here, so the list stays short.
    for (auto call = m_LegacyThreads.begin(); call != m_LegacyThreads.end();)
    {
        if (call->done->load(std::memory_order_acquire))
        {
            call->thread.join();
            call = m_LegacyThreads.erase(call);
        }
        else
        {
            ++call;
        }
    }
    m_Calls.Open(callID);
    // The call's place in the list is made before its thread starts, so that
    // keeping a started thread can fail no more.
    bool placed = false;
    bool started = false;
    std::string reason;
    try
    {
        m_LegacyThreads.emplace_back();
        placed = true;
        LegacyCall& call = m_LegacyThreads.back();
        call.done = std::make_shared<std::atomic<bool>>(false);
        started = KalvoSDK::PlatformSpecific::StartThread(
            call.thread, "Legacy call", KalvoSDK::PlatformSpecific::ThreadRole::Worker,
            [this, name, callID, done = call.done, bytes = std::move(bytes)] {
                // An older net device acknowledges nothing: the call counts
                // as acknowledged at once.
                m_Calls.StoreAcknowledgement(callID);
                m_Calls.StoreResponse(callID, CallBlockingRPCFunction(name, bytes));
                done->store(true, std::memory_order_release);
            },
            reason);
    }
    catch (const std::bad_alloc&)
    {
        reason = "no memory";
    }
    if (!started)
    {
        if (placed)
        {
            m_LegacyThreads.pop_back();
        }
        m_Calls.Close(callID);
        lock.unlock();
        KalvoSDK::Log::Error("CallRPCFunction", "Client| The call thread could not be started: {}", reason);
        return false;
    }
    return true;
}

void InterHubraConnector::JoinLegacyCalls()
{
    std::list<LegacyCall> calls;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_LegacyMutex);
        m_LegacyClosed = true;
        calls.swap(m_LegacyThreads);
    }
    for (LegacyCall& call : calls)
    {
        if (call.thread.joinable())
        {
            call.thread.join();
        }
    }
}
} // namespace InterHubra
} // namespace HubraLite
