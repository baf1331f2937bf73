#include "HubraLite/Devices/Embedded/EmbeddedLibraryLog.h"

#include <cstring>
#include <memory>
#include <string>

#include "Embedded/LibraryCode/KalvoLogLines.h"
#include "HubraLite/Transport/PeerLogLimiter.h"
#include "SDKBase/Log.h"
#include "linux/Lock.h"

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
namespace EmbeddedLibraryLog
{
namespace
{
// Two budgets: the DEBUG lines (many, and only wanted while debugging) have
// their own, so that they never crowd out an error line.
struct Limiter
{
    KalvoSDK::Mutex mutex;
    std::shared_ptr<Transport::PeerLogLimiter> limiter = std::make_shared<Transport::PeerLogLimiter>();
    std::shared_ptr<Transport::PeerLogLimiter> debugLimiter = std::make_shared<Transport::PeerLogLimiter>();
};

Limiter& GetLimiter()
{
    // Never destroyed: the library's threads may log while the process ends.
    static Limiter* const s_Limiter = new Limiter();
    return *s_Limiter;
}

std::shared_ptr<Transport::PeerLogLimiter> CurrentLimiter(bool debug)
{
    Limiter& limiter = GetLimiter();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(limiter.mutex);
    return debug ? limiter.debugLimiter : limiter.limiter;
}

KalvoSDK::Log::Level ToLevel(int level)
{
    switch (level)
    {
    case KALVO_LOG_LEVEL_DEBUG:
        return KalvoSDK::Log::Level::Debug;
    case KALVO_LOG_LEVEL_ERROR:
    case KALVO_LOG_LEVEL_FATAL:
        return KalvoSDK::Log::Level::Error;
    default:
        return KalvoSDK::Log::Level::Info;
    }
}
} // namespace

void OnLibraryLogLine(int level, const char* format, const char* text)
{
    const KalvoSDK::Log::Level engineLevel = ToLevel(level);
    if (text == nullptr || !KalvoSDK::Log::ShouldLog(engineLevel))
    {
        return;
    }
    // One kind per format text: the library's formats are string literals.
    const uint64_t kind = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(format));
    uint64_t heldBack = 0;
    if (!CurrentLimiter(level == KALVO_LOG_LEVEL_DEBUG)->Allow(kind, static_cast<uint32_t>(level), heldBack))
    {
        return;
    }
    size_t length = std::strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r'))
    {
        --length;
    }
    KalvoSDK::Log::WriteWithTag(engineLevel, s_LibraryLogTag,
                                Transport::PeerLogLimiter::WithHeldBack(std::string(text, length), heldBack));
}

void Register()
{
    kalvoSetLibraryLogRoute(&OnLibraryLogLine);
}

void Unregister()
{
    kalvoSetLibraryLogRoute(nullptr);
}

void SetLimits(const Transport::SourceBudget::Limits& limits)
{
    auto replacement = std::make_shared<Transport::PeerLogLimiter>(limits);
    auto debugReplacement = std::make_shared<Transport::PeerLogLimiter>(limits);
    Limiter& limiter = GetLimiter();
    KalvoSDK::LockGuard<KalvoSDK::Mutex> lock(limiter.mutex);
    limiter.limiter = std::move(replacement);
    limiter.debugLimiter = std::move(debugReplacement);
}
} // namespace EmbeddedLibraryLog
} // namespace LibraryBridge
} // namespace Devices
} // namespace HubraLite
