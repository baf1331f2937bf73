#include "SDKBase/Api/ComponentLifecycle.h"

#include <exception>

#include "SDKBase/Log.h"

namespace KalvoSDK
{
namespace Api
{
ComponentLifecycle::ComponentLifecycle(const DispatchResults<int>& results,
                                       const char* initializedText,
                                       const char* refusedInCallbackText)
    : m_Results(results)
    , m_InitializedText(initializedText)
    , m_RefusedInCallbackText(refusedInCallbackText)
{
}

namespace
{
// The component whose callback the calling thread runs, if any.
thread_local const ComponentLifecycle* t_InsideCallbackOf = nullptr;
} // namespace

ComponentLifecycle::CallbackScope::CallbackScope(const ComponentLifecycle& lifecycle)
    : m_Outer(t_InsideCallbackOf)
{
    t_InsideCallbackOf = &lifecycle;
}

ComponentLifecycle::CallbackScope::~CallbackScope()
{
    t_InsideCallbackOf = m_Outer;
}

bool ComponentLifecycle::IsInsideCallback() const noexcept
{
    return t_InsideCallbackOf == this;
}

bool ComponentLifecycle::RefusedInCallback(std::string_view tag) const noexcept
{
    if (!IsInsideCallback())
    {
        return false;
    }
    try
    {
        Components::LogRefusedInCallback(tag, std::string_view(m_RefusedInCallbackText));
    }
    catch (...)
    {
        // Refused all the same; the line is lost.
    }
    return true;
}

ComponentLifecycle::Hold::Hold(ComponentLifecycle& lifecycle) : m_Lifecycle(lifecycle)
{
    std::lock_guard<std::mutex> lock(m_Lifecycle.m_Mutex);
    if (m_Lifecycle.m_State == State::Running)
    {
        ++m_Lifecycle.m_Holds;
        m_Engine = m_Lifecycle.m_Engine.get();
    }
}

ComponentLifecycle::Hold::~Hold()
{
    if (m_Engine == nullptr)
    {
        return;
    }
    std::lock_guard<std::mutex> lock(m_Lifecycle.m_Mutex);
    if (--m_Lifecycle.m_Holds == 0)
    {
        m_Lifecycle.m_HoldsEnded.notify_all();
    }
}

int ComponentLifecycle::Initialize(std::string_view tag, const MakeEngine& make) noexcept
{
    return Call(tag, [&]() { return InitializeNow(tag, make); });
}

int ComponentLifecycle::ShutDown(std::string_view tag) noexcept
{
    // Checked before anything else: the component stays as it is. Its
    // threads would have to be joined from themselves.
    if (RefusedInCallback(tag))
    {
        return SdkResult_FunctionCalledAtWrongTime;
    }
    return Call(tag, [&]() { return ShutDownNow(tag); });
}

int ComponentLifecycle::Start(std::string_view tag) noexcept
{
    return Dispatch<Components::ComponentEngine>(tag, [this](Components::ComponentEngine& engine) {
        if (IsInsideCallback() || engine.Start())
        {
            return static_cast<int>(SdkResult_Success);
        }
        // The service said why (its thread was refused); it stays as it was.
        return m_Results.error;
    });
}

int ComponentLifecycle::InitializeNow(std::string_view tag, const MakeEngine& make)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_State != State::Absent)
        {
            KalvoSDK::Log::Error(tag, std::string_view(m_InitializedText));
            return SdkResult_FunctionCalledAtWrongTime;
        }
        m_State = State::Initializing;
    }
    std::unique_ptr<Components::ComponentEngine> engine;
    try
    {
        engine = make();
    }
    catch (...)
    {
        SetState(State::Absent);
        throw;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (engine == nullptr)
    {
        m_State = State::Absent;
        KalvoSDK::Log::Error(tag, std::string_view(m_InitializedText));
        return SdkResult_FunctionCalledAtWrongTime;
    }
    m_Engine = std::move(engine);
    m_State = State::Running;
    return SdkResult_Success;
}

int ComponentLifecycle::ShutDownNow(std::string_view tag)
{
    Components::ComponentEngine* engine = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_State == State::Running)
        {
            engine = m_Engine.get();
        }
    }
    if (engine == nullptr)
    {
        Detail::LogNotInitialized(tag, m_Results.notInitializedText);
        return m_Results.notInitialized;
    }
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (m_State != State::Running)
        {
            // Another thread shut it down meanwhile.
            Detail::LogNotInitialized(tag, m_Results.notInitializedText);
            return m_Results.notInitialized;
        }
        m_State = State::ShuttingDown;
    }
    // The holds taken may be waiting in the engine: what they wait for ends
    // first, then they are waited for.
    engine->EndRequests();
    std::unique_ptr<Components::ComponentEngine> deleted;
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_HoldsEnded.wait(lock, [this] { return m_Holds == 0; });
        deleted = std::move(m_Engine);
    }
    const bool saved = SaveBeforeDeletion(tag, *deleted);
    deleted.reset();
    SetState(State::Absent);
    return saved ? static_cast<int>(SdkResult_Success) : m_Results.error;
}

bool ComponentLifecycle::SaveBeforeDeletion(std::string_view tag, Components::ComponentEngine& engine) noexcept
{
    // Whatever happens here, the engine is deleted afterwards.
    try
    {
        return engine.SaveBeforeDeletion();
    }
    catch (const std::exception& exception)
    {
        Detail::LogException(tag, exception.what());
    }
    catch (...)
    {
        Detail::LogException(tag, "unknown exception");
    }
    return false;
}

void ComponentLifecycle::SetState(State state)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_State = state;
}
} // namespace Api
} // namespace KalvoSDK
