#include "SDKBase/Api/ComponentLifecycle.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "SDKBase/Log.h"
#include "linux/CallPlace.h"
#include "linux/ForkedChild.h"
#include "linux/Lock.h"
#include "linux/NeverDestroyed.h"
#include "linux/PlatformThread.h"

namespace KalvoSDK
{
namespace Api
{
namespace
{
// Every lifecycle there is, in the order made. Never destroyed: the stop at
// the end of the process reads it after static objects are gone.
struct Lifecycles
{
    KalvoSDK::Mutex mutex;
    std::vector<ComponentLifecycle*> all;
};

Lifecycles& AllLifecycles()
{
    static NeverDestroyed<Lifecycles> s_Lifecycles;
    return *s_Lifecycles;
}
} // namespace

ComponentLifecycle::ComponentLifecycle(const char* name,
                                       const DispatchResults<int>& results,
                                       const char* initializedText,
                                       PlatformSpecific::ServiceThread awaited)
    : m_Results(results)
    , m_InitializedText(initializedText)
    , m_Awaited(awaited)
    , m_Lifetime(name, results.notInitializedText)
{
    Lifecycles& lifecycles = AllLifecycles();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(lifecycles.mutex);
    lifecycles.all.push_back(this);
}

ComponentLifecycle::~ComponentLifecycle()
{
    Lifecycles& lifecycles = AllLifecycles();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(lifecycles.mutex);
    lifecycles.all.erase(std::remove(lifecycles.all.begin(), lifecycles.all.end(), this), lifecycles.all.end());
}

void ComponentLifecycle::StopAllAtProcessEnd() noexcept
{
    // In a child of fork() made while the library was in use the engines and
    // their threads are the parent's: nothing is stopped or deleted.
    if (PlatformSpecific::IsForkedChild())
    {
        return;
    }
    std::vector<ComponentLifecycle*> all;
    {
        Lifecycles& lifecycles = AllLifecycles();
        KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(lifecycles.mutex);
        all = lifecycles.all;
    }
    for (auto lifecycle = all.rbegin(); lifecycle != all.rend(); ++lifecycle)
    {
        (*lifecycle)->StopAtProcessEnd();
    }
}

void ComponentLifecycle::StopAtProcessEnd() noexcept
{
    try
    {
        const bool libraryThread = PlatformSpecific::IsCurrentThreadALibraryThread();
        if (!libraryThread && !m_Lifetime.IsCallingThreadInside())
        {
            StopEngine("ProcessEnd");
            return;
        }
        // A library thread may be one the engine would join (its threads were
        // told to end as the process began to end); a call or callback still
        // on this thread's stack would lose the engine under it. New calls are
        // refused from here on; on an application thread the engine's threads
        // end first.
        m_Lifetime.StopAtProcessEnd([this, libraryThread] {
            if (!libraryThread)
            {
                m_Engine->EndRequests();
            }
        });
    }
    catch (...)
    {
        // The process ends all the same.
    }
}

Lifetime::Outcome ComponentLifecycle::StopEngine(std::string_view tag)
{
    return m_Lifetime.Stop(
        tag,
        // The holds taken may be waiting in the engine: what they wait for
        // ends first, then they are waited for.
        [this] { m_Engine->EndRequests(); },
        [&] {
            std::unique_ptr<Components::ComponentEngine> deleted = std::move(m_Engine);
            // Whatever happens here, the engine is deleted afterwards.
            return deleted->SaveBeforeDeletion();
        });
}

bool ComponentLifecycle::IsRefused(std::string_view tag) const noexcept
{
    return PlatformSpecific::IsCallRefusedHere(tag, m_Lifetime.IsCallingThreadInside());
}

int ComponentLifecycle::Initialize(const char* tag, const MakeEngine& make) noexcept
{
    return Call(tag, [&]() -> int {
        if (IsRefused(tag) || IsRefusedAtProcessEnd(tag))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        // Before the engine and its threads exist.
        ArrangeStopAtProcessEnd();
        bool made = false;
        const Lifetime::Outcome outcome = m_Lifetime.Start(
            tag,
            [&] {
                m_Engine = make();
                made = m_Engine != nullptr;
                return made;
            },
            [this] { m_Engine.reset(); });
        if (outcome == Lifetime::Outcome::Done && IsRefusedAtProcessEnd(tag))
        {
            // The library's stop began meanwhile and may have found the
            // component still being made: it goes again at once.
            (void)StopEngine(tag);
            return SdkResult_FunctionCalledAtWrongTime;
        }
        switch (outcome)
        {
        case Lifetime::Outcome::Done: return SdkResult_Success;
        case Lifetime::Outcome::Threw: return m_Results.error;
        default:
            KalvoSDK::Log::Error(tag, std::string_view(m_InitializedText));
            return SdkResult_FunctionCalledAtWrongTime;
        }
    });
}

int ComponentLifecycle::ShutDown(const char* tag) noexcept
{
    return Call(tag, [&]() -> int {
        // Checked before anything else: the component stays as it is. Its
        // threads would have to be joined from themselves, or the call in
        // progress would lose its engine.
        if (IsRefused(tag))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        const Lifetime::Outcome outcome = StopEngine(tag);
        switch (outcome)
        {
        case Lifetime::Outcome::Done: return SdkResult_Success;
        case Lifetime::Outcome::Failed:
        case Lifetime::Outcome::Threw: return m_Results.error;
        default:
            Detail::LogNotInitialized(tag, m_Results.notInitializedText);
            return m_Results.notInitialized;
        }
    });
}

int ComponentLifecycle::Start(const char* tag) noexcept
{
    return Call(tag, [&]() -> int {
        if (IsRefused(tag))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        const Lifetime::Hold hold = m_Lifetime.Acquire();
        if (!hold)
        {
            Detail::LogNotInitialized(tag, m_Results.notInitializedText);
            return m_Results.notInitialized;
        }
        if (m_Engine->Start())
        {
            return SdkResult_Success;
        }
        // The service said why (its thread was refused); it stays as it was.
        return m_Results.error;
    });
}
} // namespace Api
} // namespace KalvoSDK
