#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/Components/ComponentEngine.h"
#include "SDKBase/Lifetime.h"

namespace KalvoSDK
{
namespace Api
{
// The life of one component behind its exports (Devices_, Calibration_,
// InterHubra_): its engine, made by Initialize and deleted by ShutDown, and
// the road of every other export to it. The states, holds and callback scopes
// are the library's one lifetime machine (KalvoSDK::Lifetime), as for the
// integrated engine: Initialize is its start, ShutDown its stop.
//
// Every call that uses the engine takes a hold on it (Dispatch): while a hold
// exists the engine stays whole; while the component is absent, being made or
// being shut down a hold is refused at once and the call gives the
// not-initialised result. ShutDown first refuses new holds, then ends the
// requests waiting in the engine (its threads stop and its queues refuse
// work), then waits for the calls in flight to end, lets the engine write
// what it has not written yet, and only then deletes the engine.
//
// Initialize, Start and ShutDown ask the library's one rule for lifecycle
// calls (PlatformSpecific::IsCallRefusedHere): on a thread of the library, inside
// any callback (the component's own run on its threads inside a
// CallbackScope), or inside another call of the library they are refused at
// once with FunctionCalledAtWrongTime and change nothing. Every request that
// waits for the component's threads (Request, FlagRequest) asks the rule for
// waiting requests (PlatformSpecific::IsWaitRefusedHere): refused the same way only
// where its wait could not end (on the thread it waits for, on one that
// thread may wait for, where nothing may wait, inside the component's own
// initialisation or shut-down), else it waits. Each refusal writes one line
// through the limiter of refusal lines beside the rules (linux/CallPlace.h),
// so a callback that calls one on every frame does not flood the log.
//
// At the end of the process the library's own stop (ArrangeStopAtProcessEnd)
// shuts every component still initialised down as ShutDown does, so that a
// later call (an exit handler of the application that runs after it) finds
// it absent and answers as while it was never initialised; Initialize is then
// refused (IsRefusedAtProcessEnd), so nothing starts again unstopped.
//
// Threads: any application thread. The lifetime guards the state, the hold
// count and (through them) the engine pointer: m_Engine is written only in
// the lifetime's start and stop steps, while no hold can exist, and read
// under a hold. Every lifecycle is listed, for the stop at the end of the
// process, in a process-wide list under a lock of its own.
class ComponentLifecycle
{
public:
    // name: the component in lines ("The device component"); results: the
    // component's results; initializedText: the error line of a second
    // Initialize; awaited: the kind of the service thread its requests wait
    // for.
    ComponentLifecycle(const char* name,
                       const DispatchResults<int>& results,
                       const char* initializedText,
                       PlatformSpecific::ServiceThread awaited);
    ~ComponentLifecycle();
    ComponentLifecycle(const ComponentLifecycle&) = delete;
    ComponentLifecycle& operator=(const ComponentLifecycle&) = delete;

    // The stop at the end of the process, for every lifecycle (the last made
    // first): as ShutDown, without its refusal and without a line when the
    // component is absent. On one of the library's threads, or on a thread
    // inside a call or callback of the component (exit() there), no call in
    // flight is waited for and the engine is not deleted: the component only
    // stops taking calls (the not-initialised result from then on). Its
    // threads were told to end as the process began to end on a library
    // thread; on an application thread they are stopped here.
    static void StopAllAtProcessEnd() noexcept;

    using MakeEngine = std::function<std::unique_ptr<Components::ComponentEngine>()>;

    // Success once make gave an engine; FunctionCalledAtWrongTime (one log
    // line) while the component exists, is being made or shut down, when
    // make gives none, or once the library's stop at the end of the process
    // has begun (nothing made stays: an engine made while the stop began is
    // shut down again at once); the error result when make throws
    // (one line).
    int Initialize(const char* tag, const MakeEngine& make) noexcept;
    // Success once the engine is deleted; the error result when it is
    // deleted but could not write what it keeps in its files first
    // (ComponentEngine::SaveBeforeDeletion, which logs why); the
    // not-initialised result while there is none (or another shut-down
    // runs).
    int ShutDown(const char* tag) noexcept;
    // Starts the engine's threads: Success, the not-initialised result, or
    // the error result when the system refused a thread (one line names the
    // service and the reason; a later Start may try again).
    int Start(const char* tag) noexcept;

    // DispatchOn with the component's results over a hold on its engine (as
    // Engine, the component's interface).
    template <typename Engine, typename Body, typename... Required>
    int Dispatch(const char* tag, Body&& body, const Required&... required) noexcept
    {
        if (PlatformSpecific::IsForkedChild())
        {
            // Refused by DispatchOn before anything else; no hold is taken,
            // whose lock another thread of the parent may have held.
            return DispatchOn(tag, m_Results, static_cast<Engine*>(nullptr), std::forward<Body>(body), required...);
        }
        const Lifetime::Hold hold = m_Lifetime.Acquire();
        Engine* engine = hold ? static_cast<Engine*>(m_Engine.get()) : nullptr;
        return DispatchOn(tag, m_Results, engine, std::forward<Body>(body), required...);
    }

    // DispatchOn with the component's results for a body that needs no engine.
    template <typename Body, typename... Required>
    int Call(const char* tag, Body&& body, const Required&... required) noexcept
    {
        return DispatchOn(tag, m_Results, static_cast<Components::ComponentEngine*>(nullptr),
                          std::forward<Body>(body), required...);
    }

    // Dispatch for a call that waits for the component's threads, on the
    // lifetime's one road of such requests (Lifetime::AcquireForRequest, as
    // the engine's): asks the rule for waiting requests first (refused only
    // where the wait could not end), then takes a hold. Outputs are cleared
    // by the caller before. A shut-down during the wait ends it (the request
    // then answers as its command failed).
    template <typename Engine, typename Body, typename... Required>
    int Request(const char* tag, Body&& body, const Required&... required) noexcept
    {
        return Call(tag, [&]() -> int {
            bool refused = false;
            const Lifetime::Hold hold = m_Lifetime.AcquireForRequest(tag, m_Awaited, refused);
            if (!hold)
            {
                return refused ? static_cast<int>(SdkResult_FunctionCalledAtWrongTime) : m_Results.notInitialized;
            }
            if (Detail::IsAnyMissing(tag, required...))
            {
                return m_Results.nullPointer;
            }
            return static_cast<int>(body(*static_cast<Engine*>(m_Engine.get())));
        });
    }

    // A request with an out flag: the flag is cleared first, then set to what
    // request(engine) gives; the result is Success when it is true, else
    // failed. Refused as Request.
    template <typename Engine, typename Body>
    int FlagRequest(const char* tag, bool* success, Body&& request, int failed = SdkResult_Success) noexcept
    {
        if (success != nullptr)
        {
            *success = false;
        }
        return Request<Engine>(
            tag,
            [&](Engine& engine) {
                *success = request(engine);
                return *success ? static_cast<int>(SdkResult_Success) : failed;
            },
            success);
    }

    // True on a thread that runs one of the component's callbacks now (inside
    // a CallbackScope of this component).
    bool IsInsideCallback() const noexcept { return m_Lifetime.IsInsideCallback(); }

    // Marks the calling thread as inside one of the component's callbacks
    // while it exists.
    class CallbackScope
    {
    public:
        explicit CallbackScope(const ComponentLifecycle& lifecycle) : m_Scope(lifecycle.m_Lifetime) {}

    private:
        const Lifetime::CallbackScope m_Scope;
    };

private:
    // The one rule, asked inside the export's own dispatch: true (one line
    // through the limiter) when the call must be refused here.
    bool IsRefused(std::string_view tag) const noexcept;
    // The lifetime's stop of ShutDown: ends the requests, waits for the
    // holds, saves and deletes the engine.
    Lifetime::Outcome StopEngine(std::string_view tag);
    void StopAtProcessEnd() noexcept;

    const DispatchResults<int> m_Results;
    const char* const m_InitializedText;
    const PlatformSpecific::ServiceThread m_Awaited;

    Lifetime m_Lifetime;
    std::unique_ptr<Components::ComponentEngine> m_Engine;
};

// A component's lifecycle with the interface of its engine (Engine) bound: the
// roads of the component's exports, as ComponentLifecycle's, without naming
// the interface at every call. `failed` is what a request with an out flag
// gives when its command failed.
//
// Threads: as ComponentLifecycle; its own member, `failed`, is set when it is
// made and only read after.
template <typename Engine>
class EngineLifecycle : public ComponentLifecycle
{
public:
    EngineLifecycle(const char* name,
                    const DispatchResults<int>& results,
                    const char* initializedText,
                    PlatformSpecific::ServiceThread awaited,
                    int failed = SdkResult_Success)
        : ComponentLifecycle(name, results, initializedText, awaited), m_Failed(failed)
    {
    }

    // A call that hands something to the engine and does not wait for it
    // (Dispatch).
    template <typename Body, typename... Required>
    int OnEngine(const char* tag, Body&& body, const Required&... required) noexcept
    {
        return Dispatch<Engine>(tag, std::forward<Body>(body), required...);
    }

    // A call that waits for the component's threads: refused where its wait
    // could not end (ComponentLifecycle::Request).
    template <typename Body, typename... Required>
    int Request(const char* tag, Body&& body, const Required&... required) noexcept
    {
        return ComponentLifecycle::Request<Engine>(tag, std::forward<Body>(body), required...);
    }

    // A request with an out flag: the flag is cleared first; Success when
    // request(engine) gives true, else `failed`, the component's unless given
    // (ComponentLifecycle::FlagRequest).
    template <typename Body>
    int FlagRequest(const char* tag, bool* success, Body&& request) noexcept
    {
        return FlagRequest(tag, success, std::forward<Body>(request), m_Failed);
    }
    template <typename Body>
    int FlagRequest(const char* tag, bool* success, Body&& request, int failed) noexcept
    {
        return ComponentLifecycle::FlagRequest<Engine>(tag, success, std::forward<Body>(request), failed);
    }

private:
    const int m_Failed;
};
} // namespace Api
} // namespace KalvoSDK
