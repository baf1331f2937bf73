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
// what it has not written yet, and only then deletes the engine. It is refused on one of the component's own threads (a callback),
// which it would have to join.
//
// Threads: any application thread. m_Mutex guards the state, the hold count
// and the engine pointer; it is never held while the engine is made, ended or
// deleted, nor while a call runs.
class ComponentLifecycle
{
public:
    // results: the component's results; initializedText: the error line of a
    // second Initialize.
    ComponentLifecycle(const DispatchResults<int>& results, const char* initializedText);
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
    // runs); FunctionCalledAtWrongTime on one of the component's threads.
    int ShutDown(std::string_view tag) noexcept;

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

    // A request with an out flag: the flag is cleared first, then set to what
    // request(engine) gives; the result is Success when it is true, else
    // failed.
    template <typename Engine, typename Request>
    int FlagRequest(std::string_view tag, bool* success, Request&& request, int failed = SdkResult_Success) noexcept
    {
        if (success != nullptr)
        {
            *success = false;
        }
        return Dispatch<Engine>(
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

    std::mutex m_Mutex;
    std::condition_variable m_HoldsEnded;
    State m_State = State::Absent;
    uint32_t m_Holds = 0;
    std::unique_ptr<Components::ComponentEngine> m_Engine;
};
} // namespace Api
} // namespace KalvoSDK
