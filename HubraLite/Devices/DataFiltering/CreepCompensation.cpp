/*
 * Stamps a flex sample with the time since construction and overwrites its values in place, one
 * model per value index. Samples must arrive in time order, because the models' history and decay
 * build on earlier steps.
 */
#include "HubraLite/Devices/DataFiltering/CreepCompensation.h"

#include <algorithm>
#include <vector>

#include "HubraLite/Definitions/GloveSensorData.h"
#include "linux/Clock.h"

namespace HubraLite
{
namespace Devices
{
namespace DataFiltering
{
namespace Tarvi
{
CreepCompensation::CreepCompensation(unsigned int /*deviceId*/)
    : m_StartTime(KalvoSDK::PlatformSpecific::Clock::SteadyNow())
{
}

int64_t CreepCompensation::ElapsedMiliseconds() const
{
    const auto elapsed = KalvoSDK::PlatformSpecific::Clock::SteadyNow() - m_StartTime;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() / 1'000'000;
}

void CreepCompensation::Compensate(Definitions::TarviGloveSensorData* sample)
{
    if (sample == nullptr)
    {
        return;
    }
    // Read once before the loop, so that all values of one sample share a time stamp.
    const int64_t time = ElapsedMiliseconds();
    const std::vector<float>& values = sample->GetFlexValues();
    // A sample with 5 values steps joints 0 to 4 only; values past the tenth stay raw.
    const size_t count = std::min(values.size(), s_JointCount);
    for (size_t index = 0; index < count; ++index)
    {
        const float compensated = m_Joints[index].Compensate(time, values[index]);
        sample->SetFlexValue(static_cast<uint32_t>(index), compensated);
    }
}
} // namespace Tarvi
} // namespace DataFiltering
} // namespace Devices
} // namespace HubraLite
