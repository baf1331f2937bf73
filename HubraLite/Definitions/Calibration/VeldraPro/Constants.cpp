/*
 * Turns the stored tables and dimensions into the values the calibration works with. Per-finger
 * lookups go through one bounds-checked helper that logs a bad index and yields 0, and a getter
 * that adds or scales lengths stops there. Stored lengths are divided by 1000 to leave in metres,
 * while the two getters for measured digits take metres and return millimetres. Ratios and angles
 * pass through unscaled.
 */
#include "HubraLite/Definitions/Calibration/VeldraPro/Constants.h"

#include <string_view>

#include "SDKBase/Log.h"

namespace HubraLite
{
namespace Definitions
{
namespace Calibration
{
namespace VeldraPro
{
namespace Constants
{
namespace
{
constexpr float s_MillimetresPerMetre = 1000.0f;

// The finger's entry of a per-finger table; 0 with an error line under the
// caller's name for an index past the table.
bool TryGetFingerValue(const std::array<float, 4>& table, unsigned int finger, std::string_view tag, float& value)
{
    // The index is unsigned, so this one test also catches a negative number converted by the
    // caller: it wraps to a huge value.
    if (finger >= table.size())
    {
        KalvoSDK::Log::Error(tag, "No value for finger with index {}", finger);
        value = 0.0f;
        return false;
    }
    value = table[finger];
    return true;
}
} // namespace

float GetFingerSpacingPercentage(unsigned int finger)
{
    float spacing = 0.0f;
    // The result can be ignored because the helper writes 0 on failure. The values are fractions
    // from 0 to 1, not percentages: finger 2 gives 0.72.
    TryGetFingerValue(s_FingerSpacingPercentages, finger, "GetFingerSpacingPercentage", spacing);
    return spacing;
}

float GetFingerDefaultThickness(unsigned int finger)
{
    float height = 0.0f;
    if (!TryGetFingerValue(s_DefaultFingerHeightsMM, finger, "GetFingerDefaultThickness", height))
    {
        return 0.0f;
    }
    return height / s_MillimetresPerMetre;
}

float GetFingerDefaultSensorYOffset(unsigned int finger)
{
    float height = 0.0f;
    if (!TryGetFingerValue(s_DefaultFingerHeightsMM, finger, "GetFingerDefaultSensorYOffset", height))
    {
        // Without this return a bad index would still produce 0.00522, the housing distance alone,
        // instead of 0.
        return 0.0f;
    }
    // Half the height reaches from the middle of the finger to its surface, and the housing
    // distance goes on to the sensor centre. Finger 0: 0.5 * 11 + 5.22 = 10.72 mm, returned as
    // 0.01072.
    return (0.5f * height + s_SensorSourceToBottomDistanceMM) / s_MillimetresPerMetre;
}

float GetFingerDefaultSensorZOffset(unsigned int finger)
{
    float frontToTip = 0.0f;
    if (!TryGetFingerValue(s_DefaultSensorFrontToFingerTipDistanceMM, finger, "GetFingerDefaultSensorZOffset", frontToTip))
    {
        return 0.0f;
    }
    // For finger 0 this is 7.443 + 5 = 12.443 mm, returned as 0.012443.
    return (s_SensorSourceToFrontDistanceMM + frontToTip) / s_MillimetresPerMetre;
}

float GetFingerDefaultTipToCasingZOffset(unsigned int finger)
{
    float frontToTip = 0.0f;
    if (!TryGetFingerValue(s_DefaultSensorFrontToFingerTipDistanceMM, finger, "GetFingerDefaultTipToCasingZOffset",
                           frontToTip))
    {
        return 0.0f;
    }
    return frontToTip / s_MillimetresPerMetre;
}

float GetThumbDefaultThickness()
{
    return s_DefaultThumbHeightMM / s_MillimetresPerMetre;
}

float GetThumbDefaultSensorYOffset()
{
    // 0.5 * 13 + 5.22 = 11.72 mm, returned as 0.01172.
    return (0.5f * s_DefaultThumbHeightMM + s_SensorSourceToBottomDistanceMM) / s_MillimetresPerMetre;
}

float GetThumbDefaultSensorZOffset()
{
    return (s_SensorSourceToFrontDistanceMM + s_DefaultSensorFrontToThumbTipDistanceMM) / s_MillimetresPerMetre;
}

float GetThumbDefaultTipToCasingZOffset()
{
    return s_DefaultSensorFrontToThumbTipDistanceMM / s_MillimetresPerMetre;
}

float GetSensorToBottomOffset()
{
    return s_SensorSourceToBottomDistanceMM / s_MillimetresPerMetre;
}

float GetSensorToFrontOffset()
{
    return s_SensorSourceToFrontDistanceMM / s_MillimetresPerMetre;
}

float GetMeasuredSensorYOffsetMM(float tipThickness)
{
    // Both terms are in metres until the final scaling. A thickness of 0.012 gives 1000 * (0.006 +
    // 0.00522) = 11.22 mm.
    return s_MillimetresPerMetre * (0.5f * tipThickness + GetSensorToBottomOffset());
}

float GetMeasuredSensorZOffsetMM(float tipToCasing)
{
    return s_MillimetresPerMetre * (GetSensorToFrontOffset() + tipToCasing);
}

float GetSourceToCasingBottomOffset()
{
    return s_SourceToCasingBottomDistanceMM / s_MillimetresPerMetre;
}

float GetCasingBottomRadius()
{
    return s_CasingBottomRadiusMM / s_MillimetresPerMetre;
}

glm::vec3 GetCasingSourceToFingerSideOffset(Side side, bool flag)
{
    // Gives (0.04, -0.03, 0) in metres. The cases below flip only the sign of x, so y and z are
    // the same for both hands and both ends.
    const glm::vec3 offset = s_CasingSourceToFingerSideOffsetMM / s_MillimetresPerMetre;
    // The left hand's flagged end lies towards +x, the right hand's towards -x.
    switch (side)
    {
    case Side::Left:
        return flag ? offset : glm::vec3(-offset.x, offset.y, offset.z);
    case Side::Right:
        return flag ? glm::vec3(-offset.x, offset.y, offset.z) : offset;
    default:
        return glm::vec3(0.0f, 0.0f, 0.0f);
    }
}

float GetMinAllowedDistanceToCasing()
{
    // The constant is in millimetres although its name lacks the suffix, so it needs the same
    // division: 5 becomes 0.005.
    return s_MinAllowedMcpDistanceToCasing / s_MillimetresPerMetre;
}

float GetMcpWidthToCmcWidthMultiplier()
{
    return s_McpWidthToCmcWidthMultiplier;
}

float GetMagicPalmWidthToMeasurementMultiplier()
{
    return s_MagicPalmWidthToMeasurementMultiplier;
}

float GetMagicWristWidthToMeasurementMultiplier()
{
    return s_MagicWristWidthToMeasurementMultiplier;
}

float GetFistSensorDistanceToPalmWidthMultiplier()
{
    return s_FistSensorDistanceToPalmWidthMultiplier;
}

float GetThumbRollAngle()
{
    return s_ThumbRollAngle;
}

float GetThumbPitchAngle()
{
    return s_ThumbPitchAngle;
}

float GetMaxFingerMcpAngle(unsigned int finger)
{
    float angle = 0.0f;
    // An unknown finger gets a limit of 0 degrees, which a caller cannot tell from a real limit
    // except by the error line.
    TryGetFingerValue(s_MaxFingerMcpAngles, finger, "GetMaxFingerMcpAngle", angle);
    return angle;
}

float GetMaxFingerPipAngle(unsigned int finger)
{
    float angle = 0.0f;
    TryGetFingerValue(s_MaxFingerPipAngles, finger, "GetMaxFingerPipAngle", angle);
    return angle;
}

float GetMaxFingerDipAngle(unsigned int finger)
{
    float angle = 0.0f;
    TryGetFingerValue(s_MaxFingerDipAngles, finger, "GetMaxFingerDipAngle", angle);
    return angle;
}
} // namespace Constants
} // namespace VeldraPro
} // namespace Calibration
} // namespace Definitions
} // namespace HubraLite
