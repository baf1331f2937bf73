#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "HubraLite/Transport/SourceBudget.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Transport
{
// Keeps the log lines that remote peers cause (bad packets, refused
// connections, unknown calls ...) from flooding the log: per peer (any 64-bit
// key, such as SystemAddress::host) and kind of line (any number the caller
// chooses) at most one line a second, and at most five a second for every peer
// together. A line let through after some were held back ends with the number
// held back: "... (12 similar lines suppressed)". The text is only formatted
// for lines that are written.
//
// The layers of one peer share one limiter, so that the five a second hold
// for all of them together; each layer numbers its kinds in a range of its
// own: the transport from 1, named calls from s_NamedCallKinds, the layers
// above from s_KindsAbove.
//
// Threads: any thread (the budget has its own lock).
class PeerLogLimiter
{
public:
    static constexpr uint32_t s_NamedCallKinds = 100;
    static constexpr uint32_t s_KindsAbove = 1000;

    PeerLogLimiter() = default;
    explicit PeerLogLimiter(SourceBudget::Limits limits) : m_Budget(limits) {}

    template <typename... Args>
    void Info(uint64_t peer, uint32_t kind, std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
    {
        Write(KalvoSDK::Log::Level::Info, peer, kind, tag, format, std::forward<Args>(args)...);
    }

    template <typename... Args>
    void Warn(uint64_t peer, uint32_t kind, std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
    {
        Write(KalvoSDK::Log::Level::Warn, peer, kind, tag, format, std::forward<Args>(args)...);
    }

    template <typename... Args>
    void Error(uint64_t peer, uint32_t kind, std::string_view tag, fmt::format_string<Args...> format, Args&&... args)
    {
        Write(KalvoSDK::Log::Level::Error, peer, kind, tag, format, std::forward<Args>(args)...);
    }

    // Whether a line of the peer and kind may be written now; heldBack as in
    // SourceBudget::Allow. For callers that write the line themselves.
    bool Allow(uint64_t peer, uint32_t kind, uint64_t& heldBack) { return m_Budget.Allow(peer, kind, heldBack); }

    // The message with the count of held-back lines appended when there were
    // any.
    static std::string WithHeldBack(std::string message, uint64_t heldBack);

private:
    template <typename... Args>
    void Write(KalvoSDK::Log::Level level, uint64_t peer, uint32_t kind, std::string_view tag,
               fmt::format_string<Args...> format, Args&&... args)
    {
        uint64_t heldBack = 0;
        if (!KalvoSDK::Log::ShouldLog(level) || !m_Budget.Allow(peer, kind, heldBack))
        {
            return;
        }
        KalvoSDK::Log::Write(level, tag, WithHeldBack(fmt::format(format, std::forward<Args>(args)...), heldBack));
    }

    SourceBudget m_Budget;
};
} // namespace Transport
} // namespace HubraLite
