#pragma once

#include <cstdint>

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
// The data-rate window of a glove: the complete samples it received and the
// frames it handed out since the window began, and the signal strength that a
// paced glove derives from its output rate.
//
// Threads: owned by one glove and used on the device service thread only; no
// lock.
class GloveDatarate
{
public:
    // What one window saw, in Hz and percent.
    struct Report
    {
        float rateInHz = 0.0f;
        float rateOutHz = 0.0f;
        // Share of the received samples never shown; 0 when more went out.
        float discardedPercentage = 0.0f;
    };

    // The fraction of the target rate that counts as no signal at all.
    static constexpr float s_MinDataratePercentage = 0.0f;

    void CountReceived() noexcept { ++m_ReceivedCount; }
    void CountSent() noexcept { ++m_SentCount; }
    uint32_t GetReceivedCount() const noexcept { return m_ReceivedCount; }
    uint32_t GetSentCount() const noexcept { return m_SentCount; }

    // Ends a window of `seconds`. False, with the counts kept, when nothing
    // was received in it; otherwise fills the report and starts a new window.
    bool EndWindow(float seconds, Report& report) noexcept;

    // True once per glove: the first evaluation of a window only marks it, as
    // that window started with the glove and is not a full one.
    bool TakeFirstWindow() noexcept;

    // 0 to 100: 100 for a wired glove, otherwise the output rate's share of
    // the range from the no-signal floor to the target rate, rounded (halves
    // away from zero) and limited to 0 to 100.
    static int32_t ComputeSignalStrength(float rateOutHz, float targetRateHz, bool wired) noexcept;

private:
    uint32_t m_ReceivedCount = 0;
    uint32_t m_SentCount = 0;
    bool m_FirstWindowSeen = false;
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
