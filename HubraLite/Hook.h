#pragma once

#include <cstdint>

#include "linux/Lock.h"

namespace HubraLite
{
// Where one service reaches another through a port that the wiring may set,
// replace or clear while the caller's thread runs. A caller takes a Hold for
// as long as it uses the port (never across a yield or a wait); Set returns
// once no hold on the port it replaced remains, so the wiring may then delete
// whatever stood behind that port. Holds of a port set later are not waited
// for, so a steady stream of short holds never keeps Set waiting.
//
// Threads: any thread takes holds and sets; m_Mutex guards the port, the
// generation and the two hold counts, m_SetMutex makes setters take turns. A
// thread must not call Set while it keeps a hold on the same hook (it would
// wait for itself).
template <typename Port>
class Hook
{
public:
    // The port as it was when the hold was taken (null when none was set); it
    // stays usable until the hold ends. Lives on the stack of the thread that
    // took it.
    class Hold
    {
    public:
        ~Hold()
        {
            if (m_Hook != nullptr)
            {
                m_Hook->Release(m_Generation);
            }
        }
        Hold(Hold&& other) noexcept : m_Hook(other.m_Hook), m_Port(other.m_Port), m_Generation(other.m_Generation)
        {
            other.m_Hook = nullptr;
            other.m_Port = nullptr;
        }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Hold& operator=(Hold&&) = delete;

        Port* Get() const { return m_Port; }
        Port* operator->() const { return m_Port; }
        Port& operator*() const { return *m_Port; }
        explicit operator bool() const { return m_Port != nullptr; }

    private:
        friend class Hook;
        Hold(const Hook* hook, Port* port, uint64_t generation) : m_Hook(hook), m_Port(port), m_Generation(generation)
        {
        }

        const Hook* m_Hook;
        Port* m_Port;
        uint64_t m_Generation;
    };

    explicit Hook(Port* port = nullptr) : m_Port(port) {}
    Hook(const Hook&) = delete;
    Hook& operator=(const Hook&) = delete;

    // Any thread: the current port, held. An empty hold (nothing to release)
    // when no port is set.
    Hold Take() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        if (m_Port == nullptr)
        {
            return Hold(nullptr, nullptr, 0);
        }
        ++m_CurrentHolds;
        return Hold(this, m_Port, m_Generation);
    }

    // Any thread (see above): from now on holds get the port; returns once no
    // hold on an earlier port remains.
    void Set(Port* port)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> turn(m_SetMutex);
        KalvoSDK::UniqueLock<KalvoSDK::Mutex> lock(m_Mutex);
        // The previous setter waited for the holds before its own, so only
        // the holds of the port now replaced can be left.
        m_Port = port;
        ++m_Generation;
        m_EarlierHolds = m_CurrentHolds;
        m_CurrentHolds = 0;
        m_EarlierHoldsEnded.wait(lock, [this] { return m_EarlierHolds == 0; });
    }

    // The port set now, not held: for looking at the wiring, never for
    // calling the port from another thread than the wiring's.
    Port* Peek() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_Port;
    }

private:
    void Release(uint64_t generation) const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        if (generation == m_Generation)
        {
            --m_CurrentHolds;
        }
        else if (--m_EarlierHolds == 0)
        {
            m_EarlierHoldsEnded.notify_all();
        }
    }

    mutable KalvoSDK::Mutex m_Mutex;
    mutable KalvoSDK::ConditionVariable m_EarlierHoldsEnded;
    KalvoSDK::Mutex m_SetMutex;
    Port* m_Port;
    uint64_t m_Generation = 0;
    mutable uint32_t m_CurrentHolds = 0;
    mutable uint32_t m_EarlierHolds = 0;
};
} // namespace HubraLite
