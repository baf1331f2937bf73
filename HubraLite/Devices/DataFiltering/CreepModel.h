#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "HubraLite/Devices/DataFiltering/BoundedQueue.h"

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
// One remembered raw flex value: milliseconds since the compensation started
// and the value.
//
// Threads: plain data without a lock, kept by the model that owns it.
struct MemoryData
{
    MemoryData() = default;
    MemoryData(int64_t time, float value) noexcept : m_Time(time), m_Value(value) {}

    int64_t m_Time = 0;
    float m_Value = 0.0f;
};

// The six parameters of the viscoelastic model. The defaults are the ones
// every flex glove uses; they satisfy m5 = m2 / (1 + m2) and
// m6 = -m2 / (m3 * (1 + m2)) with m1 = m4 = 1.
//
// Threads: plain data without a lock; copied into the model.
struct CreepCharacteristics
{
    float m_M1 = 1.0f;
    float m_M2 = 0.6666666f;   // the float just below 2/3
    float m_M3 = 1599.9999f;   // milliseconds; the float just below 1600
    float m_M4 = 1.0f;
    float m_M5 = 0.39999998f;  // the float just below 0.4
    float m_M6 = -0.00025f;    // decay rate per millisecond
};

// The creep model of one flex value. It remembers the recent raw values,
// derives a stress value from a faded part (the oldest remembered value) and
// an active part (a ring of decaying terms, one per step) of that history,
// and holds its output steady while the value rests, letting the held offset
// go as the value falls. Outputs lie within 0 and 1.
//
// Robustness: a raw value that is not finite is refused (the state stays as
// it was and the last output is reported again), and an active-memory term
// whose decay underflows or whose update is not finite is reset to zero, so a
// long pause in the data or a broken sample never leaves the model unusable.
//
// Threads: owned by the device service thread through the glove's
// compensation; no lock. Fixed-size storage only, so a step never allocates.
class CreepModelJoint
{
public:
    static constexpr size_t s_MemoryCapacity = 1000;
    static constexpr size_t s_StressCapacity = 10;
    static constexpr size_t s_TermCount = 1000;

    CreepModelJoint() = default;

    void InitModelParams(const CreepCharacteristics& characteristics) noexcept;
    const CreepCharacteristics& GetModelParams() const noexcept { return m_Params; }

    // One model step for a time in milliseconds and a raw value; returns the
    // compensated value.
    float Compensate(int64_t time, float value) noexcept;

    float GetLastOutput() const noexcept { return m_LastOutput; }
    float GetPreviousOutput() const noexcept { return m_PreviousOutput; }
    float GetCreepOffset() const noexcept { return m_CreepOffset; }
    const BoundedQueue<float, s_StressCapacity>& GetStressHistory() const noexcept { return m_StressHistory; }
    const BoundedQueue<MemoryData, s_MemoryCapacity>& GetMemory() const noexcept { return m_Memory; }
    int32_t GetRingIndex() const noexcept { return m_RingIndex; }

private:
    void UpdateMemory(int64_t time, float value) noexcept;
    float ComputeFadedMemory() const noexcept;
    float ComputeActiveMemory() noexcept;
    void ResetTerm(size_t slot) noexcept;
    void UpdateStress(float stress) noexcept;
    float CompensateCreep() noexcept;

    CreepCharacteristics m_Params;
    float m_LastOutput = 0.0f;
    float m_PreviousOutput = 0.0f;
    float m_CreepOffset = 0.0f;
    BoundedQueue<float, s_StressCapacity> m_StressHistory;
    BoundedQueue<MemoryData, s_MemoryCapacity> m_Memory;
    std::array<float, s_TermCount> m_Terms{};
    std::array<float, s_TermCount> m_Changes{};
    int32_t m_RingIndex = 0;
};
} // namespace CreepModel
} // namespace Tarvi
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
