#include "HubraLite/Devices/Gloves/GloveOutputPacing.h"

#include <algorithm>
#include <cmath>

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
namespace
{
// Above this quotient a float has no fractional part left to floor.
constexpr float s_LargestFlooredQuotient = 8388608.0f;
// Share of the mean phase error that corrects the countdown per output.
constexpr double s_PhaseCorrectionFactor = 0.02;
// The correction never pushes the next output later than this (seconds).
constexpr double s_MaxPhaseCorrectionSeconds = 0.02 / 1000.0;
// The range of whole periods an age is counted in (the largest floats that
// still fit a 32-bit integer).
constexpr float s_SmallestPeriodIndex = -2147483648.0f;
constexpr float s_LargestPeriodIndex = 2147483520.0f;
} // namespace

GloveOutputPacing::GloveOutputPacing()
    : m_TickDurations(s_TickDurationWindow)
    , m_PhaseErrors(s_PhaseErrorWindow)
    , m_FrameIntervals(s_FrameIntervalWindow)
    , m_DataDelays(s_DataDelayWindow)
{
}

float GloveOutputPacing::MillisecondsBetween(std::chrono::system_clock::time_point from,
                                             std::chrono::system_clock::time_point to) noexcept
{
    const int64_t nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<float>(nanoseconds / 1000) / 1000.0f;
}

double GloveOutputPacing::GetThreshold() const noexcept
{
    return m_TickDurations.GetIsSaturated() ? m_TickDurations.GetValue() * 0.5 : 0.0;
}

double GloveOutputPacing::GetSecondsUntilDue() const noexcept
{
    const double until = m_OutputCountdown - GetThreshold();
    return until > 0.0 ? until : 0.0;
}

void GloveOutputPacing::CountOutputMoment(std::chrono::system_clock::time_point time)
{
    const float intervalMs = MillisecondsBetween(m_LastOutputMoment, time);
    if (intervalMs < s_MaxFrameIntervalMs)
    {
        m_FrameIntervals.AddValue(intervalMs);
    }
    m_LastOutputMoment = time;
}

void GloveOutputPacing::PassEmptyMoments(double period, double threshold, std::chrono::system_clock::time_point now,
                                         const std::chrono::system_clock::time_point* firstSample)
{
    const auto momentAt = [&](double countdown) {
        const auto micros = std::chrono::microseconds(static_cast<int64_t>(countdown * 1000000.0));
        return now + std::chrono::duration_cast<std::chrono::system_clock::duration>(micros);
    };
    // After a long sleep only the last moments can still count (the averages
    // hold 120 values; longer gaps are not intervals): the rest pass at once,
    // whole periods, so the grid keeps its phase.
    constexpr double s_CountedMoments = static_cast<double>(s_FrameIntervalWindow) + 2.0;
    double overdue = std::floor((threshold - m_OutputCountdown) / period);
    if (firstSample != nullptr)
    {
        const double beforeSample =
            std::chrono::duration<double>(*firstSample - momentAt(m_OutputCountdown)).count() / period;
        overdue = std::min(overdue, std::floor(beforeSample));
    }
    if (overdue > s_CountedMoments)
    {
        m_OutputCountdown += (overdue - s_CountedMoments) * period;
    }
    while (m_OutputCountdown < threshold)
    {
        const auto time = momentAt(m_OutputCountdown);
        if (firstSample != nullptr && time >= *firstSample)
        {
            break;
        }
        CountOutputMoment(time);
        m_OutputCountdown += period;
    }
}

bool GloveOutputPacing::Advance(float deltaSeconds, float targetRateHz, std::chrono::system_clock::time_point now,
                                OutputMoment& moment)
{
    TickTime time(now);
    return Step(deltaSeconds, targetRateHz, time, moment, false, nullptr);
}

bool GloveOutputPacing::AdvanceToSample(float deltaSeconds, float targetRateHz,
                                        std::chrono::system_clock::time_point now, OutputMoment& moment,
                                        const std::chrono::system_clock::time_point* firstSample)
{
    TickTime time(now);
    return Step(deltaSeconds, targetRateHz, time, moment, true, firstSample);
}

bool GloveOutputPacing::AdvanceToSample(float deltaSeconds, float targetRateHz, TickTime& now, OutputMoment& moment,
                                        const std::chrono::system_clock::time_point* firstSample)
{
    return Step(deltaSeconds, targetRateHz, now, moment, true, firstSample);
}

bool GloveOutputPacing::Step(float deltaSeconds, float targetRateHz, TickTime& tickTime, OutputMoment& moment,
                             bool passEmptyMoments, const std::chrono::system_clock::time_point* firstSample)
{
    m_TickDurations.AddValue(std::min(deltaSeconds, s_LongestCountedTickSeconds));
    const double threshold = GetThreshold();

    m_OutputCountdown -= deltaSeconds;
    if (m_OutputCountdown >= threshold)
    {
        return false;
    }
    const std::chrono::system_clock::time_point now = tickTime.Get();
    if (passEmptyMoments && targetRateHz > 0.0f)
    {
        PassEmptyMoments(1.0f / targetRateHz, threshold, now, firstSample);
        if (m_OutputCountdown >= threshold)
        {
            // Every due moment found no sample.
            return false;
        }
    }

    moment = OutputMoment{};
    if (targetRateHz > 0.0f)
    {
        const auto countdown = std::chrono::microseconds(static_cast<int64_t>(m_OutputCountdown * 1000000.0));
        moment.time = now + std::chrono::duration_cast<std::chrono::system_clock::duration>(countdown);
    }
    else
    {
        // Without a grid the countdown would only run further into the past
        // and drag the frame times with it: every tick outputs now.
        m_OutputCountdown = 0.0;
        moment.time = now;
    }

    CountOutputMoment(moment.time);

    if (targetRateHz > 0.0f)
    {
        const float period = 1.0f / targetRateHz;
        moment.periodMs = period * 1000.0f;
        moment.halfPeriodMs = moment.periodMs * 0.5f;
        m_OutputCountdown += period;
    }
    return true;
}

void GloveOutputPacing::AddShownSampleAge(const OutputMoment& moment, float ageMs)
{
    if (!moment.IsPaced())
    {
        return;
    }
    const float period = moment.periodMs;
    const float half = moment.halfPeriodMs;

    float periods = ageMs / period;
    if (std::fabs(periods) < s_LargestFlooredQuotient)
    {
        periods = std::floor(periods);
    }
    m_DataDelays.AddValue(ageMs - periods * period);

    // Clamped so that an absurd age (a sample stamped long ago) cannot
    // overflow the conversion.
    const float rounded = std::round((ageMs - half) / period);
    const int32_t nearest = static_cast<int32_t>(std::clamp(rounded, s_SmallestPeriodIndex, s_LargestPeriodIndex));
    const float phaseError = static_cast<float>(nearest) * period + half - ageMs;
    m_PhaseErrors.AddValue(phaseError);
    if (m_PhaseErrors.GetIsSaturated())
    {
        const float mean = m_PhaseErrors.GetValue();
        if (mean < 1.0f)
        {
            m_OutputCountdown += mean * s_PhaseCorrectionFactor / 1000.0;
        }
        else
        {
            m_OutputCountdown += s_MaxPhaseCorrectionSeconds;
        }
    }
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
