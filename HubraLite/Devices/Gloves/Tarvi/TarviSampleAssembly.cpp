/*
 * Checks and copies flex and IMU records and holds the orientation and battery conversions of
 * second-generation gloves. ReadIMUs fills the array that ApplyTarviTwoIMUOffsets then corrects in
 * place.
 */
#include "HubraLite/Devices/Gloves/Tarvi/TarviSampleAssembly.h"

#include <cmath>
#include <vector>

#include "HubraLite/Definitions/GloveSensorData.h"
#include "HubraLite/Devices/LibraryData/FlexData.h"
#include "HubraLite/Devices/LibraryData/IMUData.h"
#include "Math/QuaternionHelpers.h"
#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Devices
{
namespace Gloves
{
namespace TarviSampleAssembly
{
namespace
{
constexpr float s_Deg2Rad = 0.017453292f;
} // namespace

bool CopyFlexValues(const LibraryData::FlexData& record, Definitions::TarviGloveSensorData& sample)
{
    const std::vector<float>& values = record.GetValues();
    // Surplus values are tolerated and ignored here, whereas ReadIMUs insists on the exact count.
    if (values.size() < s_FlexCount)
    {
        KalvoSDK::Log::Warn("ApplyFlexData", "Flex count should be at least {}, it is {}", s_FlexCount,
                            values.size());
        return false;
    }
    for (size_t index = 0; index < s_FlexCount; ++index)
    {
        sample.SetFlexValue(static_cast<uint32_t>(index), values[index]);
    }
    return true;
}

bool ReadIMUs(const LibraryData::IMUData& record, IMUArray& imus)
{
    const std::vector<glm::quat>& values = record.GetValues();
    if (values.size() != s_IMUCount)
    {
        KalvoSDK::Log::Warn("ApplyIMUData", "IMU count should be {}, it is {}", s_IMUCount, values.size());
        return false;
    }
    for (size_t index = 0; index < s_IMUCount; ++index)
    {
        imus[index] = values[index];
    }
    return true;
}

void ApplyTarviTwoIMUOffsets(IMUArray& imus, Definitions::Side side)
{
    for (size_t index = 0; index < s_IMUCount; ++index)
    {
        const glm::quat& q = imus[index];
        if (((q.x + q.y) + q.z) + q.w == 0.0f)
        {
            // Substituted before the offsets are applied, so the copy of IMU 0 still receives this
            // IMU's own mounting turn below.
            imus[index] = imus[0];
        }
    }
    const std::array<float, 6>& offsets =
        side == Definitions::Side::Left ? s_TarviTwoIMUOffsetLeft : s_TarviTwoIMUOffsetRight;
    // Starts at 1: IMU 0 keeps its orientation as read, without normalisation.
    for (size_t index = 1; index < s_IMUCount; ++index)
    {
        // A quaternion holds half the rotation angle: 6 degrees gives about 0.0524 rad, so w is
        // 0.9986 and y 0.0523.
        const float half = offsets[index] * s_Deg2Rad * 0.5f;
        const glm::quat turn(std::cos(half), 0.0f, std::sin(half), 0.0f);
        // Multiplied on the right, the turn is about the IMU's own Y axis, not the fixed one.
        imus[index] = ::Math::NormalizeNonZeroOrIdentity(imus[index]) * turn;
    }
}

uint32_t TarviTwoBatteryPercentage(uint16_t raw)
{
    // The factors cancel out apart from rounding, so the raw reading is in effect already in
    // millivolts.
    const float millivolts = static_cast<float>(raw) / 4200.0f * 100.0f * 4.2f / 100.0f * 1000.0f;
    // 3700 gives 50, and 3860 gives atan(1) * 35 + 50, about 77. The curve runs from roughly -5 to
    // 105, hence the limits below; converting a negative float to unsigned would be undefined.
    const float percentage = std::atan((millivolts - 3700.0f) * 0.00625f) * 35.0f + 50.0f;
    if (percentage < 0.0f)
    {
        return 0;
    }
    if (percentage > 100.0f)
    {
        return 100;
    }
    return static_cast<uint32_t>(percentage);
}
} // namespace TarviSampleAssembly
} // namespace Gloves
} // namespace Devices
} // namespace HubraLite
