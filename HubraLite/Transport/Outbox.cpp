#include "HubraLite/Transport/Outbox.h"

#include <enet/enet.h>

namespace HubraLite
{
namespace Transport
{
Outbox::~Outbox()
{
    for (const Entry& entry : m_Entries)
    {
        enet_packet_destroy(entry.packet);
    }
}

bool Outbox::Defer(const Entry& entry, size_t bytes)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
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
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Open = true;
}

void Outbox::Close()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Open = false;
}

void Outbox::TakeAll(std::vector<Entry>& into)
{
    into.clear();
    std::lock_guard<std::mutex> lock(m_Mutex);
    into.swap(m_Entries);
    m_Bytes = 0;
}

bool Outbox::IsEmpty() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Entries.empty();
}
} // namespace Transport
} // namespace HubraLite
