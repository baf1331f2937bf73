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
    m_Samples.emplace_back(sample.Clone());
}

GloveSampleQueue::SamplePtr GloveSampleQueue::TakeForOutput(std::chrono::system_clock::time_point moment,
                                                            float limitMs, float* ageMs)
{
    SamplePtr selected;
    float age = 0.0f;
    while (!m_Samples.empty())
    {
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
    m_Samples.clear();
    return newest;
}
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
