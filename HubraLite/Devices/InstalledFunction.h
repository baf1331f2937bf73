#pragma once

#include <mutex>
#include <utility>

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
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Function = std::move(function);
    }
    Function Get() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Function;
    }

private:
    mutable std::mutex m_Mutex;
    Function m_Function;
};
} // namespace Devices
} // namespace HubraLite
