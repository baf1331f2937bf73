#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "HubraLite/Definitions/GloveSensorData.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
// The complete sensor samples of a glove that wait for an output moment,
// oldest first. Each is an own copy, stamped with the time its data was
// received. Samples dropped or handed back (Recycle) are kept, a few at most,
// and reused by the next pushes, so a streaming glove queues without
// allocating.
//
// Threads: owned by one glove and used on the device service thread only; no
// lock.
class GloveSampleQueue
{
public:
    using SamplePtr = std::unique_ptr<Definitions::GloveSensorData>;

    // Queues a copy of the sample.
    void Push(const Definitions::GloveSensorData& sample);

    // The sample to show at an output moment: the oldest one younger than the
    // limit (milliseconds of age at the moment), or else the newest. Every
    // older sample is dropped with it. Null when the queue is empty. When
    // `ageMs` is given it receives the age of the returned sample.
    SamplePtr TakeForOutput(std::chrono::system_clock::time_point moment, float limitMs, float* ageMs = nullptr);
    // The newest sample; every older one is dropped. Null when empty.
    SamplePtr TakeNewest();
    // Hands a sample taken out back for reuse: the next Push copies into it
    // instead of allocating a copy (null is ignored).
    void Recycle(SamplePtr sample);

    // The received time of the oldest sample; false when the queue is empty.
    bool GetOldestReceivedTime(std::chrono::system_clock::time_point& time) const noexcept
    {
        if (m_Samples.empty())
        {
            return false;
        }
        time = m_Samples.front()->GetDataReceivedTime();
        return true;
    }
    size_t GetSize() const noexcept { return m_Samples.size(); }
    bool IsEmpty() const noexcept { return m_Samples.empty(); }

    static constexpr size_t s_MaxSpareSamples = 4;

private:
    std::deque<SamplePtr> m_Samples;
    std::vector<SamplePtr> m_Spare;
};
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
