/*
 * Moves sample objects between a waiting queue and a small pool of spares that later pushes
 * refill. Each object has one owner at a time: the queue, the pool or the caller that took it out.
 */
#include "HubraLite/Devices/Gloves/GloveSampleQueue.h"

#include <utility>

#include "HubraLite/Devices/Gloves/GloveOutputPacing.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
void GloveSampleQueue::Push(const Definitions::GloveSensorData& sample)
{
    // The newest spare first; one of another class is passed over.
    for (size_t index = m_Spare.size(); index > 0; --index)
    {
        SamplePtr& spare = m_Spare[index - 1];
        if (spare->AssignFrom(sample))
        {
            m_Samples.push_back(std::move(spare));
            // Erased at once, because the move left a null pointer here that the next Push would
            // dereference.
            m_Spare.erase(m_Spare.begin() + static_cast<std::ptrdiff_t>(index - 1));
            return;
        }
    }
    m_Samples.emplace_back(sample.Clone());
}

void GloveSampleQueue::Recycle(SamplePtr sample)
{
    // With four spares already held, the sample is destroyed when this call ends.
    if (sample != nullptr && m_Spare.size() < s_MaxSpareSamples)
    {
        m_Spare.push_back(std::move(sample));
    }
}

GloveSampleQueue::SamplePtr GloveSampleQueue::TakeForOutput(std::chrono::system_clock::time_point moment,
                                                            float limitMs, float* ageMs)
{
    SamplePtr selected;
    float age = 0.0f;
    // With a limit of 15 ms and ages 30, 18, 9 and 2, the first two are recycled, 9 is returned
    // and 2 stays queued. With only 30 and 18, the loop runs dry and returns 18.
    while (!m_Samples.empty())
    {
        Recycle(std::move(selected));
        selected = std::move(m_Samples.front());
        m_Samples.pop_front();
        age = GloveOutputPacing::MillisecondsBetween(selected->GetDataReceivedTime(), moment);
        if (age < limitMs)
        {
            break;
        }
    }
    if (selected != nullptr && ageMs != nullptr)
    {
        *ageMs = age;
    }
    return selected;
}

GloveSampleQueue::SamplePtr GloveSampleQueue::TakeNewest()
{
    if (m_Samples.empty())
    {
        return nullptr;
    }
    SamplePtr newest = std::move(m_Samples.back());
    m_Samples.pop_back();
    for (SamplePtr& dropped : m_Samples)
    {
        Recycle(std::move(dropped));
    }
    m_Samples.clear();
    return newest;
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
