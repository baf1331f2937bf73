/*
 * Collects packets from senders up to a limit in bytes, until one call takes them all.
 */
#include "HubraLite/Transport/Outbox.h"

#include <enet/enet.h>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Transport
{
// Entries not yet taken still own their packets.
Outbox::~Outbox()
{
    for (const Entry& entry : m_Entries)
    {
        enet_packet_destroy(entry.packet);
    }
}

bool Outbox::Defer(const Entry& entry, size_t bytes)
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // With a maximum of 1000 and 900 waiting, 100 more bytes fit and 101 do not.
    if (!m_Open || m_Bytes + bytes > m_MaxBytes)
    {
        return false;
    }
    m_Entries.push_back(entry);
    m_Bytes += bytes;
    return true;
}

void Outbox::Open()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    m_Open = true;
}

void Outbox::Close()
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    m_Open = false;
}

void Outbox::TakeAll(std::vector<Entry>& into)
{
    into.clear();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    // The swap keeps the lock short and leaves the caller's emptied vector, with its capacity, for
    // the next entries.
    into.swap(m_Entries);
    m_Bytes = 0;
}

bool Outbox::IsEmpty() const
{
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
    return m_Entries.empty();
}
} // namespace Transport
} // namespace HubraLite
