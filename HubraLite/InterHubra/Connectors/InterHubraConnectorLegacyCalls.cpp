#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "HubraLite/InterHubra/Connectors/InterHubraConnector.h"
#include "SDKBase/Log.h"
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
    std::lock_guard<std::mutex> lock(m_LegacyMutex);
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
    try
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([this, name, callID, done, bytes = std::move(bytes)] {
            // One of the library's own threads: a log callback on it cannot
            // stop what waits for it.
            const KalvoSDK::PlatformSpecific::LibraryThreadMark libraryThread;
            // An older net device acknowledges nothing: the call counts as
            // acknowledged at once.
            m_Calls.StoreAcknowledgement(callID);
            m_Calls.StoreResponse(callID, CallBlockingRPCFunction(name, bytes));
            done->store(true, std::memory_order_release);
        });
        m_LegacyThreads.push_back(LegacyCall{std::move(thread), std::move(done)});
    }
    catch (const std::system_error& error)
    {
        m_Calls.Close(callID);
        KalvoSDK::Log::Error("CallRPCFunction", "Client| The call thread could not be started: {}", error.what());
        return false;
    }
    return true;
}

void InterHubraConnector::JoinLegacyCalls()
{
    std::list<LegacyCall> calls;
    {
        std::lock_guard<std::mutex> lock(m_LegacyMutex);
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
