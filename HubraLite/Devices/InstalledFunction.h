#pragma once

#include <utility>

#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
// A process-wide function that tests (or a host) may replace while the
// engine runs; an empty one stands for the caller's default.
//
// Threads: any thread; guarded by a lock of its own. Get hands out a copy,
// so the function is called outside the lock.
template <typename Function>
class InstalledFunction
{
public:
    void Set(Function function)
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        m_Function = std::move(function);
    }
    Function Get() const
    {
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(m_Mutex);
        return m_Function;
    }

private:
    mutable KalvoSDK::Mutex m_Mutex;
    Function m_Function;
};
} // namespace Devices
} // namespace HubraLite
