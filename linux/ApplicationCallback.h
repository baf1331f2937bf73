#pragma once

#include <atomic>
#include <utility>

#include "linux/CallPlace.h"

namespace KalvoSDK
{
namespace PlatformSpecific
{
// The one road into the application's code: every callback of the
// application (OnLog, OnConnect, the streams, the components' callbacks, the
// dongle library's callbacks) is called through CallApplication or through an
// ApplicationCallback, which puts a CallbackMark around the call. The mark is
// made right before the call, after every lock the caller took: the test
// build's check (HeldLockCheck in CallPlace.h) then sees the locks the thread
// holds as the application's code starts to run. What it costs per call is a
// thread-local count and one atomic load (the check, null outside the test
// build); nothing is allocated.

// Calls function(args...) as one call of the application's code.
template <typename Function, typename... Args>
inline void CallApplication(Function function, Args&&... args)
{
    const CallbackMark mark;
    function(std::forward<Args>(args)...);
}

// One callback of the application (a plain function returning nothing, as
// every callback of the library's interfaces) that the application registers
// and replaces at any time (null: none). Registrations and calls come from any
// threads: one atomic pointer, so a call uses the function it read and a
// registration is seen by every call that reads after it. The function is
// reached only through Call, which marks it (or ForLaterCall, for a place
// that marks its own call).
template <typename Function>
class ApplicationCallback;

template <typename... Params>
class ApplicationCallback<void (*)(Params...)>
{
public:
    using Function = void (*)(Params...);

    ApplicationCallback() = default;
    ApplicationCallback(const ApplicationCallback&) = delete;
    ApplicationCallback& operator=(const ApplicationCallback&) = delete;

    void Set(Function function) noexcept { m_Function.store(function, std::memory_order_release); }
    bool IsSet() const noexcept { return m_Function.load(std::memory_order_acquire) != nullptr; }

    // Calls the function registered now with the arguments (converted as a
    // direct call converts them), marked; false (nothing called) when none is.
    bool Call(Params... params) const
    {
        const Function function = m_Function.load(std::memory_order_acquire);
        if (function == nullptr)
        {
            return false;
        }
        const CallbackMark mark;
        function(params...);
        return true;
    }

    // The function registered now, for a place that keeps it and calls it
    // later through CallApplication (a line kept until a lock is let go).
    Function ForLaterCall() const noexcept { return m_Function.load(std::memory_order_acquire); }

private:
    std::atomic<Function> m_Function{nullptr};
};
} // namespace PlatformSpecific
} // namespace KalvoSDK
