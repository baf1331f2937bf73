#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "SDKBase/Api/ApiDispatch.h"
#include "SDKBase/Components/ComponentEngine.h"

namespace KalvoSDK
{
namespace Api
{
// The life of one component behind its exports (Devices_, Calibration_,
// InterHubra_): its engine, made by Initialize and deleted by ShutDown, and
// the road of every other export to it.
//
// Every call that uses the engine takes a hold on it (Dispatch): while a hold
// exists the engine stays whole; while the component is absent, being made or
// being shut down a hold is refused at once and the call gives the
// not-initialised result. ShutDown first refuses new holds, then ends the
// requests waiting in the engine (its threads stop and its queues refuse
// work), then waits for the calls in flight to end, lets the engine write
// what it has not written yet, and only then deletes the engine.
//
// The component's callbacks run on its own threads (inside a CallbackScope).
// From there, ShutDown, which would have to join the thread it runs on, and
// every request that waits for the component's threads (Request,
// FlagRequest) are refused at once with FunctionCalledAtWrongTime; their
// error line goes through the engine's limiter of repeated lines (one a
// second per function), so a callback that calls one on every frame does
// not flood the log. Start does nothing there: the component runs already.
//
// Threads: any application thread. m_Mutex guards the state, the hold count
// and the engine pointer; it is never held while the engine is made, ended or
// deleted, nor while a call runs.
class ComponentLifecycle
{
public:
    // results: the component's results; initializedText: the error line of a
    // second Initialize; refusedInCallbackText: the error line of a call
    // refused inside one of its callbacks.
    ComponentLifecycle(const DispatchResults<int>& results,
                       const char* initializedText,
                       const char* refusedInCallbackText);
    ComponentLifecycle(const ComponentLifecycle&) = delete;
    ComponentLifecycle& operator=(const ComponentLifecycle&) = delete;

    using MakeEngine = std::function<std::unique_ptr<Components::ComponentEngine>()>;

    // Success once make gave an engine; FunctionCalledAtWrongTime (one log
    // line) while the component exists, is being made or shut down, or when
    // make gives none.
    int Initialize(std::string_view tag, const MakeEngine& make) noexcept;
    // Success once the engine is deleted; the error result when it is
    // deleted but could not write what it keeps in its files first
    // (ComponentEngine::SaveBeforeDeletion, which logs why); the
    // not-initialised result while there is none (or another shut-down
    // runs); FunctionCalledAtWrongTime inside one of the component's
    // callbacks (RefusedInCallback), whatever the state.
    int ShutDown(std::string_view tag) noexcept;
    // Starts the engine's threads: Success, the not-initialised result, or
    // the error result when the system refused a thread (one line names the
    // service and the reason; a later Start may try again). Inside one of the
    // component's callbacks Success without touching the engine (it runs:
    // its thread called back).
    int Start(std::string_view tag) noexcept;

    // DispatchOn with the component's results over a hold on its engine (as
    // Engine, the component's interface).
    template <typename Engine, typename Body, typename... Required>
    int Dispatch(std::string_view tag, Body&& body, const Required&... required) noexcept
    {
        const Hold hold(*this);
        return DispatchOn(tag, m_Results, static_cast<Engine*>(hold.Get()), std::forward<Body>(body), required...);
    }

    // DispatchOn with the component's results for a body that needs no engine.
    template <typename Body, typename... Required>
    int Call(std::string_view tag, Body&& body, const Required&... required) noexcept
    {
        return DispatchOn(tag, m_Results, static_cast<Components::ComponentEngine*>(nullptr),
                          std::forward<Body>(body), required...);
    }

    // Dispatch for a call that waits for the component's threads: refused
    // inside one of its callbacks (RefusedInCallback). Outputs are cleared
    // by the caller before.
    template <typename Engine, typename Body, typename... Required>
    int Request(std::string_view tag, Body&& body, const Required&... required) noexcept
    {
        if (RefusedInCallback(tag))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        return Dispatch<Engine>(tag, std::forward<Body>(body), required...);
    }

    // A request with an out flag: the flag is cleared first, then set to what
    // request(engine) gives; the result is Success when it is true, else
    // failed. Refused as Request inside a callback.
    template <typename Engine, typename Body>
    int FlagRequest(std::string_view tag, bool* success, Body&& request, int failed = SdkResult_Success) noexcept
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
    bool IsInsideCallback() const noexcept;
    // True inside one of the component's callbacks, with the refusal line for
    // the function (tag) written through the limiter: the caller then returns
    // FunctionCalledAtWrongTime at once, having done nothing but clear its
    // outputs.
    bool RefusedInCallback(std::string_view tag) const noexcept;

    // Marks the calling thread as inside one of the component's callbacks
    // while it exists: the component is not shut down from there.
    class CallbackScope
    {
    public:
        explicit CallbackScope(const ComponentLifecycle& lifecycle);
        ~CallbackScope();
        CallbackScope(const CallbackScope&) = delete;
        CallbackScope& operator=(const CallbackScope&) = delete;

    private:
        const ComponentLifecycle* const m_Outer;
    };

private:
    enum class State
    {
        Absent,
        Initializing,
        Running,
        ShuttingDown,
    };

    // A hold on the engine, or none (Get() null) when it is not running.
    class Hold
    {
    public:
        explicit Hold(ComponentLifecycle& lifecycle);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;
        Components::ComponentEngine* Get() const { return m_Engine; }

    private:
        ComponentLifecycle& m_Lifecycle;
        Components::ComponentEngine* m_Engine = nullptr;
    };

    int InitializeNow(std::string_view tag, const MakeEngine& make);
    int ShutDownNow(std::string_view tag);
    // The engine's SaveBeforeDeletion; an exception counts as a failure.
    static bool SaveBeforeDeletion(std::string_view tag, Components::ComponentEngine& engine) noexcept;
    void SetState(State state);

    const DispatchResults<int> m_Results;
    const char* const m_InitializedText;
    const char* const m_RefusedInCallbackText;

    std::mutex m_Mutex;
    std::condition_variable m_HoldsEnded;
    State m_State = State::Absent;
    uint32_t m_Holds = 0;
    std::unique_ptr<Components::ComponentEngine> m_Engine;
};
} // namespace Api
} // namespace KalvoSDK
