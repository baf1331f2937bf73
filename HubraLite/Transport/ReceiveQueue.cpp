/*
 * Queues items per source and hands them out in turn, within a budget per source and interval. Add
 * charges an item's weight to its source and to the total, and Take, Drop and DropUnreliable give
 * the same weight back. m_Turns must list exactly the sources that have items, each once, as Take
 * and NextRelease read the front item of each listed source without checking for one.
 */
#include "HubraLite/Transport/ReceiveQueue.h"

#include <algorithm>

namespace HubraLite
{
namespace Transport
{
size_t ReceiveQueue::Item::Weight() const
{
    // The overhead makes an empty item count too, so a flood of tiny packets still reaches the
    // limits.
    return s_ItemOverhead + name.size() + (packet != nullptr ? packet->data.size() : 0);
}

// 35 packets a second give 35 * 100 / 1000 = 3 per interval. 5 would give 0, which means no limit,
// so it is raised to 1; only a rate of 0 stays 0. The product is formed in 64 bits so that a high
// rate does not overflow.
ReceiveQueue::ReceiveQueue(uint32_t packetsPerSecond)
    : m_PerInterval(packetsPerSecond == 0 ? 0
                                          : std::max<uint32_t>(1, static_cast<uint32_t>(
                                                                      static_cast<uint64_t>(packetsPerSecond) *
                                                                      s_Interval.count() / 1000)))
{
}

ReceiveQueue::Outcome ReceiveQueue::Add(uint64_t source, Item&& item, size_t sourceLimit, size_t totalLimit)
{
    // Taken before the item is moved into the queue, after which its name and packet are gone from
    // here.
    const size_t weight = item.Weight();
    auto found = m_Sources.find(source);
    // Notices skip both limits but their weight is still added below, so they can use up room that
    // later packets would need. A refused item returns before a source is created for it.
    if (!item.notice)
    {
        const size_t held = found != m_Sources.end() ? found->second.bytes : 0;
        if (held + weight > sourceLimit)
        {
            return Outcome::OverSourceShare;
        }
        if (m_TotalBytes + weight > totalLimit)
        {
            return Outcome::OverTotal;
        }
    }
    if (found == m_Sources.end())
    {
        // Sweeping happens only when an unknown source arrives, so no iterator in use is
        // invalidated. Sources that are not idle stay, and the map may grow past this number.
        if (m_Sources.size() >= s_SourcesBeforeSweep)
        {
            Sweep(Clock::now());
        }
        found = m_Sources.emplace(source, Source()).first;
    }
    Source& entry = found->second;
    // Only a source that had nothing queued joins the turns; adding it for every item would give a
    // busy source several turns a round.
    if (entry.items.empty())
    {
        m_Turns.push_back(source);
    }
    entry.items.push_back(std::move(item));
    entry.bytes += weight;
    m_TotalBytes += weight;
    return Outcome::Queued;
}

bool ReceiveQueue::MayTake(Source& source, Clock::time_point now) const
{
    if (m_PerInterval == 0 || source.items.front().notice)
    {
        return true;
    }
    // An interval starts with the first check after the last one ended, not on a fixed grid. With
    // 3 per interval and a start at 0 ms, a fourth packet waits until 100 ms.
    if (now - source.intervalStart >= s_Interval)
    {
        source.intervalStart = now;
        source.taken = 0;
    }
    return source.taken < m_PerInterval;
}

bool ReceiveQueue::Take(Item& out, Clock::time_point now)
{
    // One round at most: each source is tried once, and those over budget go to the back, so the
    // loop ends even when all are held back.
    for (size_t turns = m_Turns.size(); turns > 0; --turns)
    {
        const uint64_t id = m_Turns.front();
        m_Turns.pop_front();
        Source& source = m_Sources[id];
        if (!MayTake(source, now))
        {
            m_Turns.push_back(id);
            continue;
        }
        out = std::move(source.items.front());
        source.items.pop_front();
        const size_t weight = out.Weight();
        source.bytes -= std::min(source.bytes, weight);
        m_TotalBytes -= std::min(m_TotalBytes, weight);
        if (!out.notice)
        {
            ++source.taken;
        }
        // A source left empty gives up its turn but stays in m_Sources: erasing it here would
        // forget what it has taken and give it a fresh budget within the same interval.
        if (!source.items.empty())
        {
            m_Turns.push_back(id);
        }
        return true;
    }
    return false;
}

void ReceiveQueue::Sweep(Clock::time_point now)
{
    for (auto entry = m_Sources.begin(); entry != m_Sources.end();)
    {
        // Waiting for the interval to end keeps a source from regaining its budget early by being
        // forgotten.
        const bool idle = entry->second.items.empty() && now - entry->second.intervalStart >= s_Interval;
        entry = idle ? m_Sources.erase(entry) : std::next(entry);
    }
}

void ReceiveQueue::Drop(uint64_t source)
{
    const auto found = m_Sources.find(source);
    if (found == m_Sources.end())
    {
        return;
    }
    Source& entry = found->second;
    std::deque<Item> notices;
    for (Item& item : entry.items)
    {
        // Weighed before the item may be moved away. Notices keep their order and their charge,
        // and the source keeps its turn while it has one.
        const size_t weight = item.Weight();
        if (item.notice)
        {
            notices.push_back(std::move(item));
            continue;
        }
        entry.bytes -= std::min(entry.bytes, weight);
        m_TotalBytes -= std::min(m_TotalBytes, weight);
    }
    entry.items = std::move(notices);
    if (entry.items.empty())
    {
        m_Turns.erase(std::remove(m_Turns.begin(), m_Turns.end(), source), m_Turns.end());
        m_Sources.erase(found);
    }
}

size_t ReceiveQueue::DropUnreliable(uint64_t source, size_t bytes)
{
    const auto found = m_Sources.find(source);
    if (found == m_Sources.end())
    {
        return 0;
    }
    Source& entry = found->second;
    size_t freed = 0;
    // Whole items go, so more than asked may be freed: for 200 bytes, two items of 170 are dropped
    // and 340 is returned.
    for (auto item = entry.items.begin(); item != entry.items.end() && freed < bytes;)
    {
        if (item->notice || item->reliable)
        {
            ++item;
            continue;
        }
        const size_t weight = item->Weight();
        entry.bytes -= std::min(entry.bytes, weight);
        m_TotalBytes -= std::min(m_TotalBytes, weight);
        freed += weight;
        item = entry.items.erase(item);
    }
    // A source emptied here must leave the turns as well, since Take would otherwise read the
    // front of an empty queue.
    if (entry.items.empty())
    {
        m_Turns.erase(std::remove(m_Turns.begin(), m_Turns.end(), source), m_Turns.end());
        m_Sources.erase(found);
    }
    return freed;
}

void ReceiveQueue::Clear()
{
    m_Sources.clear();
    m_Turns.clear();
    m_TotalBytes = 0;
}

size_t ReceiveQueue::BytesOf(uint64_t source) const
{
    const auto found = m_Sources.find(source);
    return found != m_Sources.end() ? found->second.bytes : 0;
}

ReceiveQueue::Clock::time_point ReceiveQueue::NextRelease() const
{
    Clock::time_point earliest = Clock::time_point::max();
    if (m_PerInterval == 0)
    {
        return earliest;
    }
    for (const uint64_t id : m_Turns)
    {
        const Source& source = m_Sources.at(id);
        // The count is renewed only in MayTake, so the time returned may already have passed,
        // which means that Take can be tried at once.
        if (!source.items.front().notice && source.taken >= m_PerInterval)
        {
            earliest = std::min(earliest, source.intervalStart + s_Interval);
        }
    }
    return earliest;
}
} // namespace Transport
} // namespace HubraLite
