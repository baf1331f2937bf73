#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>

#include "HubraLite/Transport/DeadlineClock.h"
#include "HubraLite/Transport/TransportTypes.h"

namespace HubraLite
{
namespace Transport
{
// What waits for the caller of TransportPeer::Receive, by source (one
// connection, or the offline datagrams): the items of one source in the order
// they came, the sources in turn (one item from each source that has any,
// round and round), so that one remote's flood does not delay the others.
// A source that has handed out its packets for the current tenth of a second
// waits for the next one (its items stay queued); the transport's own notices
// are never held back and never refused. Each item weighs its bytes plus a
// fixed overhead, and the queue refuses an item that would take its source or
// the whole queue over the limits the caller gives.
//
// Threads: not thread-safe; the transport peer guards it with its queue lock.
class ReceiveQueue
{
public:
    using Clock = DeadlineClock;

    // A packet to hand out, or a named call to run, as the transport thread
    // queued it.
    struct Item
    {
        enum class Kind
        {
            Packet,
            Call,
            Signal,
            BlockingCall,
        };
        Kind kind = Kind::Packet;
        bool notice = false;   // the transport's own notice
        bool reliable = true;  // sent reliably by the remote
        std::unique_ptr<Packet> packet;
        std::string name;
        uint32_t token = 0;

        size_t Weight() const;
    };

    enum class Outcome
    {
        Queued,
        OverSourceShare, // the source would hold more than its limit
        OverTotal,       // the queue would hold more than its limit
    };

    // Per item, besides its bytes.
    static constexpr size_t s_ItemOverhead = 160;
    // The length of one budget interval.
    static constexpr std::chrono::milliseconds s_Interval{100};

    // packetsPerSecond: items a source may hand out per second (0: no limit).
    explicit ReceiveQueue(uint32_t packetsPerSecond);

    // Appends the item: a notice always, anything else only while its source
    // stays within sourceLimit bytes and the queue within totalLimit.
    Outcome Add(uint64_t source, Item&& item, size_t sourceLimit, size_t totalLimit);

    // The next item that may be handed out now; false when none may.
    bool Take(Item& out, Clock::time_point now = Clock::now());

    // Drops the source's items, its notices excepted.
    void Drop(uint64_t source);
    // Drops the source's oldest unreliable items until at least `bytes` are
    // freed or none is left; the bytes freed.
    size_t DropUnreliable(uint64_t source, size_t bytes);
    void Clear();

    size_t BytesOf(uint64_t source) const;
    size_t TotalBytes() const { return m_TotalBytes; }
    bool Empty() const { return m_Turns.empty(); }
    // When a source now held back by its budget may hand out again; max()
    // when none is held back.
    Clock::time_point NextRelease() const;

private:
    struct Source
    {
        std::deque<Item> items;
        size_t bytes = 0;
        Clock::time_point intervalStart;
        uint32_t taken = 0;
    };

    bool MayTake(Source& source, Clock::time_point now) const;
    // Forgets the sources with nothing queued whose interval is over.
    void Sweep(Clock::time_point now);

    // Sources remembered before the idle ones are swept out.
    static constexpr size_t s_SourcesBeforeSweep = 64;

    const uint32_t m_PerInterval;
    // Sources with items, and those without whose budget interval runs.
    std::unordered_map<uint64_t, Source> m_Sources;
    // Sources with items, each once, in the order they are served.
    std::deque<uint64_t> m_Turns;
    size_t m_TotalBytes = 0;
};
} // namespace Transport
} // namespace HubraLite
