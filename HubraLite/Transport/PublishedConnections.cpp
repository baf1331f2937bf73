/*
 * Keeps a locked list of guid and address pairs that can be searched by either half. The lookups
 * go through Find, which scans from the oldest entry and copies the match out, so callers never
 * hold a reference into the list after the lock is released.
 */
#include "HubraLite/Transport/PublishedConnections.h"

#include <algorithm>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
void PublishedConnections::Add(const PeerGuid& guid, const SystemAddress& address)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Duplicates are not looked for: a pair added twice needs two calls of Remove.
    m_Entries.push_back(Entry{guid, address});
}

void PublishedConnections::Remove(const PeerGuid& guid, const SystemAddress& address)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // Both halves must match, so removing an old connection leaves a newer one with the same guid
    // but another address in place.
    const auto found = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const Entry& entry) {
        return entry.guid == guid && entry.address == address;
    });
    if (found != m_Entries.end())
    {
        m_Entries.erase(found);
    }
}

void PublishedConnections::Clear()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    m_Entries.clear();
}

bool PublishedConnections::HasAny() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return !m_Entries.empty();
}

bool PublishedConnections::Has(const SystemAddress& address) const
{
    PeerGuid guid;
    return FindGuid(address, guid);
}

// The match runs with m_Mutex held, so it must not call back into this object.
template <typename Match>
bool PublishedConnections::Find(Match match, Entry& found) const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    const auto entry = std::find_if(m_Entries.begin(), m_Entries.end(), match);
    if (entry == m_Entries.end())
    {
        return false;
    }
    found = *entry;
    return true;
}

bool PublishedConnections::FindAddress(const PeerGuid& guid, SystemAddress& address) const
{
    // The caller's address is written only when an entry was found.
    Entry found;
    if (!Find([&](const Entry& entry) { return entry.guid == guid; }, found))
    {
        return false;
    }
    address = found.address;
    return true;
}

bool PublishedConnections::FindGuid(const SystemAddress& address, PeerGuid& guid) const
{
    Entry found;
    if (!Find([&](const Entry& entry) { return entry.address == address; }, found))
    {
        return false;
    }
    guid = found.guid;
    return true;
}
} // namespace Transport
} // namespace HubraLite
