#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

#include "linux/Lock.h"

namespace HubraLite
{
// The latest delivered stream of one kind with the public info record that
// announced it.
//
// Threads: the callbacks thread replaces both; the application's threads read
// them. m_Mutex guards both; readers hold it for the whole of their read, so a
// stream is never released while it is being converted. The info record
// handed to a callback stays valid (and unchanged) until the next Replace,
// which runs on the same (callbacks) thread after the callback has returned;
// so one record is kept and overwritten, with no allocation per stream.
// m_RefusedAtSize is an atomic of its own, read and written by the queries.
template <typename Stream, typename Info>
class CurrentStream
{
public:
    // Makes the stream the current one and the info its record; returns the
    // record. The previous stream is released after the lock, so readers never
    // wait for its destruction.
    const Info* Replace(std::shared_ptr<Stream> stream, const Info& info)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        stream.swap(m_Stream);
        m_Info = info;
        return &m_Info;
    }

    // Clears the info record; the stream stays for the queries.
    void ResetInfo()
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Info = Info{};
    }

    // Calls read(const Stream*) under the lock; the pointer is null before the
    // first stream. Returns what read returns.
    template <typename Reader>
    auto Read(Reader&& read) const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return read(static_cast<const Stream*>(m_Stream.get()));
    }

    // For queries past the end of the stream, which an application polling a
    // fixed range of indices makes many times a second: true for the first
    // such refusal, then false while they repeat, until one is refused at
    // another number of entries.
    bool IsNewRefusal(size_t available) const { return m_RefusedAtSize.exchange(available) != available; }

private:
    mutable std::atomic<size_t> m_RefusedAtSize{static_cast<size_t>(-1)};
    mutable KalvoSDK::Mutex m_Mutex;
    std::shared_ptr<Stream> m_Stream;
    Info m_Info{};
};
} // namespace HubraLite
