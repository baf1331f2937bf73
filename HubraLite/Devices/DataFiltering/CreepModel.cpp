#include "HubraLite/Devices/DataFiltering/CreepModel.h"

#include <algorithm>
#include <cmath>

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Tarvi
{
namespace CreepModel
{
namespace
{
// The memory entry whose value the creep step compares the newest value with,
// counted from the oldest.
constexpr size_t s_ReferencePosition = 9;
// Hold while the stress has not fallen by this much over its history ...
constexpr float s_HoldStressDrop = -0.01f;
// ... the value has not risen by this much since the reference entry ...
constexpr float s_HoldRise = 0.001f;
// ... and the value is above this.
constexpr float s_HoldMinimumValue = 0.1f;
// Share of a fall that the held offset gives up per step.
constexpr float s_OffsetRelease = 0.5f;

float ClampToUnit(float value) noexcept
{
    return std::min(1.0f, std::max(0.0f, value));
}
} // namespace

void CreepModelJoint::InitModelParams(const CreepCharacteristics& characteristics) noexcept
{
    m_Params = characteristics;
}

float CreepModelJoint::Compensate(int64_t time, float value) noexcept
{
    if (!std::isfinite(value))
    {
        // A broken sample says nothing about the finger: keep reporting what
        // was reported last and leave the history alone.
        return m_LastOutput;
    }
    UpdateMemory(time, value);
    if (m_Memory.Size() < 2)
    {
        // The first finite record of this flex value (the glove's first
        // frame, unless it was broken): no history to compensate against,
        // so the value passes through, clamped to 0..1 like every output,
        // with no stress entry, offset or active-memory term made for it. It
        // also becomes the last output, so that the second record's hold
        // compares against what the glove reported rather than the 0 the
        // model started with: a finger held bent from the first frame keeps
        // its value instead of dropping to 0 on the second.
        m_LastOutput = ClampToUnit(value);
        return m_LastOutput;
    }
    m_PreviousOutput = m_LastOutput;
    const float faded = ComputeFadedMemory();
    const float active = ComputeActiveMemory();
    UpdateStress((m_Params.m_M1 + m_Params.m_M2) * (active + faded));
    m_LastOutput = ClampToUnit(CompensateCreep());
    return m_LastOutput;
}

void CreepModelJoint::UpdateMemory(int64_t time, float value) noexcept
{
    m_Memory.PushBack(MemoryData(time, value));
}

float CreepModelJoint::ComputeFadedMemory() const noexcept
{
    if (m_Memory.Empty())
    {
        return 0.0f;
    }
    const MemoryData& oldest = m_Memory.Front();
    const MemoryData& newest = m_Memory.Back();
    const float m1 = m_Params.m_M1;
    const float m2 = m_Params.m_M2;
    const float k = -(m1 * m2) / ((m1 + m2) * m_Params.m_M3);
    const float fade =
        static_cast<float>(std::exp(static_cast<double>(k) * static_cast<double>(newest.m_Time - oldest.m_Time)));
    return (1.0f / m1 - m2 / (m1 * (m1 + m2)) * fade) * oldest.m_Value;
}

float CreepModelJoint::ComputeActiveMemory() noexcept
{
    const MemoryData& newest = m_Memory.Back();
    const MemoryData& second = m_Memory.At(1);
    const float span = static_cast<float>(newest.m_Time - second.m_Time);
    const float change = newest.m_Value - second.m_Value;

    const size_t current = static_cast<size_t>(m_RingIndex);
    m_Changes[current] = change;
    m_Terms[current] = (m_Params.m_M4 - m_Params.m_M5) * change;
    if (!std::isfinite(m_Terms[current]))
    {
        ResetTerm(current);
    }
    float sum = m_Terms[current];

    const float decay = std::exp(span * m_Params.m_M6);
    const float pull = (decay - 1.0f) * m_Params.m_M4 / decay;
    // After a long enough pause the decay underflows and the pull overflows;
    // the older terms have then decayed completely and start afresh.
    const bool decayUsable = std::isnormal(decay) && std::isfinite(pull);
    for (size_t slot = 0; slot < s_TermCount; ++slot)
    {
        if (slot == current)
        {
            continue;
        }
        const float updated = (m_Terms[slot] - pull * m_Changes[slot]) * decay;
        if (decayUsable && std::isfinite(updated))
        {
            m_Terms[slot] = updated;
        }
        else
        {
            ResetTerm(slot);
        }
        sum += m_Terms[slot];
    }

    m_RingIndex = (current + 1 < s_TermCount) ? static_cast<int32_t>(current + 1) : 0;
    return sum;
}

void CreepModelJoint::ResetTerm(size_t slot) noexcept
{
    m_Terms[slot] = 0.0f;
    m_Changes[slot] = 0.0f;
}

void CreepModelJoint::UpdateStress(float stress) noexcept
{
    // A stress that overflowed would block the hold for the whole history.
    if (std::isfinite(stress))
    {
        m_StressHistory.PushBack(stress);
    }
}

float CreepModelJoint::CompensateCreep() noexcept
{
    if (m_Memory.Empty())
    {
        return m_PreviousOutput;
    }
    const size_t referencePosition = m_Memory.Size() > s_ReferencePosition ? s_ReferencePosition : 0;
    const float reference = m_Memory.At(referencePosition).m_Value;
    const float current = m_Memory.Back().m_Value;
    const float rise = current - reference;

    if (!m_StressHistory.Empty())
    {
        const float stress = m_StressHistory.Back();
        const float oldestStress = m_StressHistory.Front();
        if (stress - oldestStress > s_HoldStressDrop && rise < s_HoldRise && stress > m_PreviousOutput &&
            current > s_HoldMinimumValue)
        {
            m_CreepOffset = m_PreviousOutput - current;
            return m_PreviousOutput;
        }
    }

    float offset = m_CreepOffset + (rise <= 0.0f ? rise * s_OffsetRelease : 0.0f);
    offset = std::max(0.0f, std::min(current, offset));
    m_CreepOffset = offset;
    return current + offset;
}
} // namespace CreepModel
} // namespace Tarvi
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
