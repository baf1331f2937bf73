/*
 * Matches what arrives for remote calls to the calls still waiting for it. Three tables share one
 * mutex, and a call id must be opened before anything can be stored for it, so the acknowledgement
 * and response tables hold no id that is missing from the outstanding set. Taking a response or
 * closing the call removes the id from all three in one locked step.
 */
#include "HubraLite/InterHubra/RPCCallTable.h"

#include <utility>

#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace InterHubra
{
namespace Log = KalvoSDK::Log;

bool RPCCallTable::Open(uint32_t callID)
{
    if (callID == 0)
    {
        return false;
    }
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // The set refuses a duplicate, so opening an id that is still outstanding returns false and
    // leaves what has arrived for it in place.
    return m_Outstanding.insert(callID).second;
}

bool RPCCallTable::IsOutstanding(uint32_t callID) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Outstanding.count(callID) != 0;
}

void RPCCallTable::Close(uint32_t callID)
{
    // Declared outside the locked block so that the answer is destroyed after the mutex is
    // released; freeing a large message then holds up no other thread.
    std::unique_ptr<Brotocol::BrotoMessage> dropped;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Outstanding.erase(callID);
        m_Acknowledgements.erase(callID);
        const auto response = m_Responses.find(callID);
        if (response != m_Responses.end())
        {
            dropped = std::move(response->second);
            m_Responses.erase(response);
        }
    }
}

size_t RPCCallTable::GetOutstandingCount() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Outstanding.size();
}

size_t RPCCallTable::GetAcknowledgementCount() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Acknowledgements.size();
}

bool RPCCallTable::StoreAcknowledgement(uint32_t callID)
{
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        // Check and write share one lock. Were they split, a Close in between would leave an entry
        // for a call nobody waits for.
        if (m_Outstanding.count(callID) != 0)
        {
            m_Acknowledgements[callID] = true;
            return true;
        }
    }
    Log::Debug("RPCCallTable", "Dropped an acknowledgement of call {}, which is not outstanding", callID);
    return false;
}

bool RPCCallTable::StoreResponse(uint32_t callID, std::unique_ptr<Brotocol::BrotoMessage> answer)
{
    std::unique_ptr<Brotocol::BrotoMessage> replaced;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        if (m_Outstanding.count(callID) != 0)
        {
            // The first answer creates a null entry here; a repeated one finds the earlier answer,
            // which moves to `replaced` and is freed after unlocking.
            std::unique_ptr<Brotocol::BrotoMessage>& entry = m_Responses[callID];
            replaced = std::move(entry);
            entry = std::move(answer);
            return true;
        }
    }
    Log::Debug("RPCCallTable", "Dropped a response to call {}, which is not outstanding", callID);
    return false;
}

bool RPCCallTable::HasAcknowledgement(uint32_t callID) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Acknowledgements.count(callID) != 0;
}

// Unlike GetResponse, this leaves the call open, so a repeated acknowledgement is stored again.
bool RPCCallTable::GetAcknowledgement(uint32_t callID)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    const auto entry = m_Acknowledgements.find(callID);
    if (entry == m_Acknowledgements.end())
    {
        return false;
    }
    const bool value = entry->second;
    m_Acknowledgements.erase(entry);
    return value;
}

bool RPCCallTable::HasResponse(uint32_t callID) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Responses.count(callID) != 0;
}

// Null is also what a failed call stores, so ask HasResponse first to tell that from no answer
// yet.
std::unique_ptr<Brotocol::BrotoMessage> RPCCallTable::GetResponse(uint32_t callID)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    const auto entry = m_Responses.find(callID);
    if (entry == m_Responses.end())
    {
        return nullptr;
    }
    std::unique_ptr<Brotocol::BrotoMessage> answer = std::move(entry->second);
    m_Responses.erase(entry);
    m_Outstanding.erase(callID);
    m_Acknowledgements.erase(callID);
    return answer;
}

void RPCCallTable::Clear()
{
    std::map<uint32_t, std::unique_ptr<Brotocol::BrotoMessage>> dropped;
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Outstanding.clear();
        m_Acknowledgements.clear();
        dropped.swap(m_Responses);
    }
}
} // namespace InterHubra
} // namespace HubraLite
