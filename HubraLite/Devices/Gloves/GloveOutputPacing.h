#pragma once

#include <chrono>
#include <cstdint>

#include "HubraLite/Definitions/Math/SimpleMovingAverage.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
// The moment at which a glove produces its next frame, and the statistics of
// those moments.
//
// A paced glove (target rate above 0) produces frames on a grid of one period:
// each output moves the countdown on by a period, and a small correction drawn
// from the mean phase error of the shown samples keeps the grid between the
// arrivals of the samples. An unpaced glove produces a frame on every tick,
// stamped with the current moment.
//
// The device service ticks a glove only when something is due, so ticks come
// at any spacing: the tick-duration average counts a tick as at most the
// service's update interval (a long sleep is not a coarse tick), and the
// moments that fell due while the glove slept with no sample waiting pass at
// the next tick as the empty outputs they would have been (see Advance).
//
// Threads: owned by one glove and used on the device service thread only; no
// lock.
class GloveOutputPacing
{
public:
    static constexpr uint64_t s_TickDurationWindow = 120;
    static constexpr uint64_t s_PhaseErrorWindow = 30;
    static constexpr uint64_t s_FrameIntervalWindow = 120;
    static constexpr uint64_t s_DataDelayWindow = 120;
    // Intervals between output moments at or above this do not count (pauses).
    static constexpr float s_MaxFrameIntervalMs = 100.0f;
    // The longest tick counted into the tick-duration average: the device
    // service's update interval.
    static constexpr float s_LongestCountedTickSeconds = 0.0005f;

    struct OutputMoment
    {
        std::chrono::system_clock::time_point time;
        // The output period and half of it in milliseconds; both 0 when unpaced.
        float periodMs = 0.0f;
        float halfPeriodMs = 0.0f;

        bool IsPaced() const noexcept { return periodMs > 0.0f; }
        // Samples at least this old at the output moment are skipped while a
        // younger one is queued: one and a half periods.
        float GetSelectionLimitMs() const noexcept { return periodMs + halfPeriodMs; }
    };

    // The precise time of a tick, read from the clock only when the tick
    // needs it (an output moment, or due moments to pass): most ticks of a
    // glove that shares its service with others are no output moment.
    class TickTime
    {
    public:
        using ReadFunction = std::chrono::system_clock::time_point (*)();
        explicit TickTime(ReadFunction read) noexcept : m_Read(read) {}
        explicit TickTime(std::chrono::system_clock::time_point time) noexcept : m_Time(time), m_Known(true) {}

        std::chrono::system_clock::time_point Get()
        {
            if (!m_Known)
            {
                m_Time = m_Read();
                m_Known = true;
            }
            return m_Time;
        }
        bool IsRead() const noexcept { return m_Known; }

    private:
        ReadFunction m_Read = nullptr;
        std::chrono::system_clock::time_point m_Time{};
        bool m_Known = false;
    };

    GloveOutputPacing();

    // One tick of dt seconds at the precise time now. True when this tick is an
    // output moment, filled into `moment`; the moment then also counts as the
    // last output moment.
    bool Advance(float deltaSeconds, float targetRateHz, std::chrono::system_clock::time_point now,
                 OutputMoment& moment);
    // The same for a glove whose service ticks only when something is due:
    // for a paced glove, every due moment before `firstSample` (the received
    // time of the oldest queued sample; null: none queued) first passes as an
    // empty output: it counts as an output moment and moves the countdown on
    // by a period, as a tick that found no sample would have done. False when
    // no due moment is left for a sample.
    bool AdvanceToSample(float deltaSeconds, float targetRateHz, std::chrono::system_clock::time_point now,
                         OutputMoment& moment, const std::chrono::system_clock::time_point* firstSample);
    // The same, with the time read only when the tick needs it.
    bool AdvanceToSample(float deltaSeconds, float targetRateHz, TickTime& now, OutputMoment& moment,
                         const std::chrono::system_clock::time_point* firstSample);

    // Seconds from the last tick until the next output moment is due (never
    // below 0).
    double GetSecondsUntilDue() const noexcept;

    // Feeds the age (milliseconds) of the sample shown at a paced output moment
    // into the data-delay and phase-error statistics, and corrects the
    // countdown by 2 % of the mean phase error (at most +0.02 ms per output).
    // Ignored for an unpaced moment, which has no grid.
    void AddShownSampleAge(const OutputMoment& moment, float ageMs);

    double GetOutputCountdown() const noexcept { return m_OutputCountdown; }
    float GetAverageFrameIntervalMs() const noexcept { return m_FrameIntervals.GetValue(); }
    float GetAverageDataDelayMs() const noexcept { return m_DataDelays.GetValue(); }
    float GetAveragePhaseErrorMs() const noexcept { return m_PhaseErrors.GetValue(); }

    // Milliseconds from `from` to `to`, through whole microseconds (truncated).
    static float MillisecondsBetween(std::chrono::system_clock::time_point from,
                                     std::chrono::system_clock::time_point to) noexcept;

private:
    double GetThreshold() const noexcept;
    bool Step(float deltaSeconds, float targetRateHz, TickTime& now, OutputMoment& moment, bool passEmptyMoments,
              const std::chrono::system_clock::time_point* firstSample);
    // Records an output moment in the frame-interval statistics.
    void CountOutputMoment(std::chrono::system_clock::time_point time);
    void PassEmptyMoments(double period, double threshold, std::chrono::system_clock::time_point now,
                          const std::chrono::system_clock::time_point* firstSample);

    double m_OutputCountdown = 0.0;
    Definitions::Math::SimpleMovingAverage m_TickDurations;
    Definitions::Math::SimpleMovingAverage m_PhaseErrors;
    std::chrono::system_clock::time_point m_LastOutputMoment{};
    Definitions::Math::SimpleMovingAverage m_FrameIntervals;
    Definitions::Math::SimpleMovingAverage m_DataDelays;
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
