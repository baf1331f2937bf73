#include "HubraLite/Transport/MemoryGuard.h"

#include "HubraLite/Transport/TransportPeerInternals.h"

namespace HubraLite
{
namespace Transport
{
using namespace PeerInternals;

void MemoryGuard::Open(size_t slots)
{
    m_Memory = std::make_unique<SlotMemory[]>(slots + 1);
    m_Slots = slots;
}

void MemoryGuard::Close()
{
    m_Memory.reset();
    m_Slots = 0;
}

int64_t MemoryGuard::CountAll()
{
    int64_t total = 0;
    for (size_t slot = 0; slot <= m_Slots; ++slot)
    {
        total += m_Memory[slot].Held();
    }
    m_LastTotal = total;
    return total;
}

void MemoryGuard::Run(Peer& peer, Clock::time_point now)
{
    m_LastRun = now;
    CountAll();
    std::vector<Connection*> over;
    const auto share = static_cast<int64_t>(m_Options.maxBytesPerConnection);
    for (const auto& connection : peer.Connections())
    {
        int64_t usage = UsageOf(peer, *connection);
        if (usage > share)
        {
            // What the library holds for a remote comes and goes (packets
            // read but not handed out yet, pieces being put together), while
            // the unreliable packets it already handed over wait within the
            // share as it was then. An unreliable packet over the share is
            // dropped, never a reason to close: those waiting go first, and
            // only what is left over the share (reliable data) closes it.
            peer.DropQueuedUnreliable(*connection, static_cast<size_t>(usage - share));
            usage = UsageOf(peer, *connection);
        }
        if (usage > share || peer.IsHoldingAGap(*connection, now))
        {
            over.push_back(connection.get());
        }
    }
    for (Connection* connection : over)
    {
        m_PeerLog.Warn(connection->address.host, kLineOverShare, kTag,
                       "Closed the connection from {}: it holds more than its share of {} bytes or {} pieces",
                       connection->address.ToString(), m_Options.maxBytesPerConnection,
                       m_Options.maxPiecesPerConnection);
        peer.CloseForHolding(*connection);
    }
    for (size_t slot = 0; slot < m_Slots; ++slot)
    {
        if (peer.IsHalfOpen(slot) && m_Memory[slot].Held() > static_cast<int64_t>(m_Options.maxBytesPerConnection))
        {
            peer.TurnAway(slot);
        }
    }
    for (;;)
    {
        const int64_t total = CountAll() + static_cast<int64_t>(peer.QueuedBytes());
        Connection* heaviest = total > static_cast<int64_t>(m_Options.maxBytesInAll) ? Heaviest(peer) : nullptr;
        if (heaviest == nullptr)
        {
            return;
        }
        CloseHeaviest(peer, *heaviest);
    }
}

int64_t MemoryGuard::UsageOf(Peer& peer, const Connection& connection) const
{
    return Of(peer.SlotOf(connection)).Held() + static_cast<int64_t>(peer.QueuedBytesOf(connection.id));
}

MemoryGuard::Connection* MemoryGuard::Heaviest(Peer& peer) const
{
    Connection* heaviest = nullptr;
    int64_t most = 0;
    for (const auto& connection : peer.Connections())
    {
        const int64_t usage = UsageOf(peer, *connection);
        if (usage > most)
        {
            most = usage;
            heaviest = connection.get();
        }
    }
    return heaviest;
}

void MemoryGuard::CloseHeaviest(Peer& peer, Connection& heaviest)
{
    m_PeerLog.Warn(heaviest.address.host, kLineOverTotal, kTag,
                   "Closed the connection from {}: it holds the most while all together hold more than {} bytes",
                   heaviest.address.ToString(), m_Options.maxBytesInAll);
    peer.CloseForHolding(heaviest);
}
} // namespace Transport
} // namespace HubraLite
