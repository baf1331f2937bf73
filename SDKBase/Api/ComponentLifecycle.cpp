#include "SDKBase/Api/ComponentLifecycle.h"

#include <exception>

#include "SDKBase/Log.h"

namespace KalvoSDK
{
namespace Api
{
ComponentLifecycle::ComponentLifecycle(const char* name,
                                       const DispatchResults<int>& results,
                                       const char* initializedText,
                                       PlatformSpecific::ServiceThread awaited)
    : m_Results(results)
    , m_InitializedText(initializedText)
    , m_Awaited(awaited)
    , m_Lifetime(name, results.notInitializedText)
{
}

bool ComponentLifecycle::IsRefused(std::string_view tag) const noexcept
{
    return Components::IsCallRefusedHere(tag, m_Lifetime.IsCallingThreadInside());
}

bool ComponentLifecycle::IsWaitRefused(std::string_view tag) const noexcept
{
    return Components::IsWaitRefusedHere(tag, m_Awaited, m_Lifetime.IsInsideStartOrStop());
}

int ComponentLifecycle::Initialize(std::string_view tag, const MakeEngine& make) noexcept
{
    return Call(tag, [&]() -> int {
        if (IsRefused(tag))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        bool made = false;
        const Lifetime::Outcome outcome = m_Lifetime.Start(
            tag,
            [&] {
                m_Engine = make();
                made = m_Engine != nullptr;
                return made;
            },
            [this] { m_Engine.reset(); });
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

int ComponentLifecycle::ShutDown(std::string_view tag) noexcept
{
    return Call(tag, [&]() -> int {
        // Checked before anything else: the component stays as it is. Its
        // threads would have to be joined from themselves, or the call in
        // progress would lose its engine.
        if (IsRefused(tag))
        {
            return SdkResult_FunctionCalledAtWrongTime;
        }
        const Lifetime::Outcome outcome = m_Lifetime.Stop(
            tag,
            // The holds taken may be waiting in the engine: what they wait for
            // ends first, then they are waited for.
            [this] { m_Engine->EndRequests(); },
            [&] {
                std::unique_ptr<Components::ComponentEngine> deleted = std::move(m_Engine);
                // Whatever happens here, the engine is deleted afterwards.
                return deleted->SaveBeforeDeletion();
            });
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

int ComponentLifecycle::Start(std::string_view tag) noexcept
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
