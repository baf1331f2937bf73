#pragma once

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "linux/Lock.h"

namespace HubraLite
{
// Streams published by one thread and taken over, all at once and in
// publishing order, by another.
//
// Threads: any thread publishes; one thread takes. m_Mutex guards the vector
// and is held only for an append or a swap; m_Count lets the taker skip an
// empty queue without the lock.
template <typename Stream>
class StreamQueue
{
public:
    using Pointer = std::shared_ptr<Stream>;

    // An empty pointer is ignored.
    void Publish(Pointer stream)
    {
        if (!stream)
        {
            return;
        }
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Streams.push_back(std::move(stream));
        m_Count.store(m_Streams.size(), std::memory_order_release);
    }

    // Moves every queued stream into `taken` (which is emptied first) and
    // leaves the queue empty. The vectors trade their storage, so a taker that
    // keeps `taken` alive between calls allocates only while queues grow.
    void TakeAll(std::vector<Pointer>& taken)
    {
        taken.clear();
        if (m_Count.load(std::memory_order_acquire) == 0)
        {
            return;
        }
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Streams.swap(taken);
        m_Count.store(0, std::memory_order_release);
    }

    size_t Size() const { return m_Count.load(std::memory_order_acquire); }

private:
    KalvoSDK::Mutex m_Mutex;
    std::vector<Pointer> m_Streams;
    std::atomic<size_t> m_Count{0};
};
} // namespace HubraLite
