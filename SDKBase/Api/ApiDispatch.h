#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

#include "SDKBase/HubraConnection.h"
#include "SDKBase/Records/RecordValues.h"
#include "linux/CallPlace.h"
#include "linux/ForkedChild.h"

namespace KalvoSDK
{
namespace Api
{
// The slot of the process-wide connection: an atomic pointer, so that a call
// on any thread reads either the connection or null, never half of a change.
// HubraSdk_InitializeIntegrated installs the connection and
// HubraSdk_ShutDown takes it out and deletes it (the application makes those
// two while no other call of its own runs). The library's stop at the end of
// the process takes it out too, but never deletes it: another thread of the
// application may still be inside a call that read it (see
// ArrangeStopAtProcessEnd). Constant-initialised and with nothing to destroy,
// so an export called at any moment of the process (before main, after the
// static objects are gone) reads it.
class ProcessConnection
{
public:
    constexpr ProcessConnection() noexcept = default;
    ProcessConnection(const ProcessConnection&) = delete;
    ProcessConnection& operator=(const ProcessConnection&) = delete;

    HubraConnection* get() const noexcept { return m_Connection.load(); }
    HubraConnection* operator->() const noexcept { return get(); }
    HubraConnection& operator*() const noexcept { return *get(); }
    friend bool operator==(const ProcessConnection& slot, std::nullptr_t) noexcept { return slot.get() == nullptr; }
    friend bool operator!=(const ProcessConnection& slot, std::nullptr_t) noexcept { return slot.get() != nullptr; }

    // Makes the connection the process-wide one (the slot is empty).
    void Install(std::unique_ptr<HubraConnection> connection) noexcept { m_Connection.store(connection.release()); }
    // Empties the slot and hands its connection over (null when empty):
    // calls from here on find none.
    [[nodiscard]] HubraConnection* TakeOut() noexcept { return m_Connection.exchange(nullptr); }

private:
    std::atomic<HubraConnection*> m_Connection{nullptr};
};
static_assert(std::is_trivially_destructible_v<ProcessConnection>, "never destroyed: read at the process's end");

// The process-wide connection behind every exported function; null until
// HubraSdk_InitializeIntegrated.
extern ProcessConnection s_HubraConnection;

// Makes the connection the process-wide one and arranges the library's stop
// at the end of the process (ArrangeStopAtProcessEnd). The caller has checked
// that none is set.
void InstallConnection(std::unique_ptr<HubraConnection> connection);

// Arranges, once, the library's own stop at the end of the process (exit(), a
// return from main; dlclose never unloads the library): the process-wide connection
// still set is stopped and destroyed as by HubraSdk_ShutDown, and every
// component still initialised is shut down as by its ShutDown
// (ComponentLifecycle::StopAllAtProcessEnd). It runs as an exit handler
// registered at the first Initialize of any family: after the exit handlers
// and static destructors the application registers later, before those it
// registered earlier. Every export answers as documented after it (the
// not-initialised result of its family; every Initialize is refused, see
// IsRefusedAtProcessEnd), and the objects it reads are never destroyed. The
// connection is not deleted either: its stop waits for the calls in flight
// that use the engine (and for a connect or disconnect in flight), and then
// it is taken out of the process-wide slot and kept, refusing to start
// again, so that another thread of the application still inside a call of it
// (one that read the slot before) goes on in a whole object and returns. The
// stop runs once per process, on the first thread that ends it
// (PlatformSpecific::ProcessEndStop): a second thread calling exit() at the
// same time runs none of it. Before registering it, the library initialises
// OpenSSL without its own exit handler, and libcurl's global state
// (SetUpSharedLibraries), so that nothing the library uses
// is torn down under a call or under this stop.
void ArrangeStopAtProcessEnd();

// True, with one line (the tag: the process is ending), once the library's
// stop at the end of the process has begun on any thread: every Initialize
// asks it first and is then refused (FunctionCalledAtWrongTime), so that
// nothing the stop has stopped starts again and runs on unstopped. False
// before it, also in an exit handler that runs before it. Any thread; no
// lock.
bool IsRefusedAtProcessEnd(std::string_view tag) noexcept;

// An array argument with its element count: it may be null when the count is 0,
// since nothing is then read or written through it.
struct ArrayArgument
{
    const void* data;
    uint32_t count;
};

inline ArrayArgument Array(const void* data, uint32_t count)
{
    return ArrayArgument{data, count};
}

// The number a caller passed for an enumeration.
template <typename Enum>
int32_t RawValue(const Enum& value) noexcept
{
    return HubraLite::EnumNumber(value);
}

namespace Detail
{
inline bool IsMissing(const void* pointer)
{
    return pointer == nullptr;
}

inline bool IsMissing(const ArrayArgument& array)
{
    return array.data == nullptr && array.count != 0;
}

// One log line each; they never throw.
void LogNotInitialized(std::string_view tag, const char* text) noexcept;
void LogNullPointer(std::string_view tag) noexcept;
void LogException(std::string_view tag, const char* what) noexcept;

// True, with one log line, when a required argument is missing.
template <typename... Required>
bool IsAnyMissing(std::string_view tag, const Required&... required) noexcept
{
    if ((IsMissing(required) || ...))
    {
        LogNullPointer(tag);
        return true;
    }
    return false;
}
} // namespace Detail

// The results a family of exported functions gives for the failures found on
// the road below, before its body runs.
template <typename Result>
struct DispatchResults
{
    Result notInitialized;
    Result nullPointer;
    Result error;
    // The error line for a missing target (the tag goes before it).
    const char* notInitializedText;
};

// The C API's own results.
inline constexpr DispatchResults<SdkResult> s_SdkDispatchResults{
    SdkResult_SdkNotInitialized, SdkResult_NullPointer, SdkResult_Error,
    "The SDK is not initialized; call HubraSdk_InitializeIntegrated first."};

// The one road of every exported function into the library, over the target
// the function's family works on (the process-wide connection for the C API;
// a component's own service for a component API).
//
// With a body that takes the target: returns results.notInitialized when the
// target is null, without calling the body. A body that takes nothing runs
// without a target.
// Then: returns results.nullPointer when one of the required pointers (or a
// non-empty Array) is null, without calling the body. Otherwise returns the
// body's result. An exception that leaves the body is logged and turned into
// results.error; none leaves this function.
//
// Each failure found here logs one line with the tag (the export's name).
//
// In a child of fork() made while the library was in use
// (PlatformSpecific::IsForkedChild) it returns FunctionCalledAtWrongTime at
// once, before anything else, with one refusal line that takes no lock
// (PlatformSpecific::WriteForkedChildRefusal): nothing of the parent's threads
// is there to answer, and its locks may be taken for good.
//
// For as long as it runs, the calling thread is marked as inside a call of
// the library, this export (the tag: the export's __func__, or another
// NUL-terminated name that outlives the call) the innermost one
// (PlatformSpecific::LibraryCallMark): a callback made from inside it
// (OnLog on the calling thread first of all) knows where it is, and a
// refusal of the library's rules names the export.
template <typename Result, typename Target, typename Body, typename... Required>
Result DispatchOn(const char* tag,
                  const DispatchResults<Result>& results,
                  Target* target,
                  Body&& body,
                  const Required&... required) noexcept
{
    constexpr bool needsTarget = std::is_invocable_v<Body&, Target&>;
    static_assert(needsTarget || std::is_invocable_v<Body&>, "the body takes the target or nothing");
    const PlatformSpecific::LibraryCallMark insideCall(tag);
    if (PlatformSpecific::IsForkedChild())
    {
        // The parent's threads, and the locks they held, are not here.
        PlatformSpecific::WriteForkedChildRefusal(tag);
        return static_cast<Result>(SdkResult_FunctionCalledAtWrongTime);
    }
    try
    {
        if constexpr (needsTarget)
        {
            if (target == nullptr)
            {
                Detail::LogNotInitialized(tag, results.notInitializedText);
                return results.notInitialized;
            }
            if (Detail::IsAnyMissing(tag, required...))
            {
                return results.nullPointer;
            }
            return static_cast<Result>(body(*target));
        }
        else
        {
            if (Detail::IsAnyMissing(tag, required...))
            {
                return results.nullPointer;
            }
            return static_cast<Result>(body());
        }
    }
    catch (const std::exception& exception)
    {
        Detail::LogException(tag, exception.what());
    }
    catch (...)
    {
        Detail::LogException(tag, nullptr);
    }
    return results.error;
}

// DispatchOn over the process-wide connection with the C API's results.
template <typename Body, typename... Required>
SdkResult Dispatch(const char* tag, Body&& body, const Required&... required) noexcept
{
    return DispatchOn(tag, s_SdkDispatchResults, s_HubraConnection.get(), std::forward<Body>(body), required...);
}
// An export that hands its arguments as they are to one operation of the
// connection.
template <auto Operation, typename... Arguments>
SdkResult Forward(const char* tag, const Arguments&... arguments) noexcept
{
    return Dispatch(tag, [&](HubraConnection& connection) { return (connection.*Operation)(arguments...); });
}

// The same with a required pointer (or Array) checked first.
template <auto Operation, typename Required, typename... Arguments>
SdkResult ForwardChecked(const char* tag, const Required& required, const Arguments&... arguments) noexcept
{
    return Dispatch(
        tag, [&](HubraConnection& connection) { return (connection.*Operation)(arguments...); }, required);
}

// An export whose last argument is a required output pointer, handed to the
// operation as a reference after the other arguments.
template <auto Operation, typename Output, typename... Arguments>
SdkResult ForwardToOutput(const char* tag, Output* output, const Arguments&... arguments) noexcept
{
    return Dispatch(
        tag, [&](HubraConnection& connection) { return (connection.*Operation)(arguments..., *output); }, output);
}
} // namespace Api
} // namespace KalvoSDK
