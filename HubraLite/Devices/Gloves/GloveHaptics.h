#pragma once

#include <array>
#include <cstdint>

namespace HubraLite
{
namespace Devices
{
namespace LibraryBridge
{
class ILibraryBridge;
}

namespace Gloves
{
// The finger vibration of a glove: the five strengths last set (thumb, index,
// middle, ring, pinky; 0 to 1) and their delivery to the bridge, repeated
// every tick until the bridge accepts them and then once per resend period.
//
// Threads: owned by one glove and used on the device service thread only; no
// lock.
class GloveHaptics
{
public:
    using Levels = std::array<float, 5>;

    // Seconds between two sends of accepted values.
    static constexpr float s_HaptixResendTime = 1.0f;

    // A vibration strength within [0, 1]; NaN counts as 0.
    static float ClampLevel(float level) noexcept;

    // Stores the levels, each clamped. False when they equal the stored ones
    // (nothing to send); otherwise they go out on the next Process, which
    // restarts the resend period.
    bool Set(const Levels& levels) noexcept;

    // One tick of dt seconds: when due, sends the levels through the bridge
    // for the glove id. A null bridge sends nothing.
    void Process(float deltaSeconds, LibraryBridge::ILibraryBridge* bridge, uint32_t gloveId);

    const Levels& GetLevels() const noexcept { return m_Levels; }
    bool IsSent() const noexcept { return m_Sent; }
    // Seconds until the next send: 0 while the bridge has not accepted the
    // levels (retried every tick), otherwise the resend countdown, which ends
    // once it has fallen below 0.
    double GetSecondsUntilDue() const noexcept
    {
        return m_Sent ? (m_ResendCountdown > 0.0f ? m_ResendCountdown : 0.0) + 1.0e-6 : 0.0;
    }

private:
    float m_ResendCountdown = 0.0f;
    Levels m_Levels{};
    bool m_Sent = false;
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
